#pragma once
// A test's own program folder: settings files, globals and prompts as on a
// first start, so each test begins from the same state.

#include "common/config.h"
#include "common/globals.h"
#include "common/services.h"

#include <QTemporaryDir>

#include <memory>

// Points the program at a new empty folder with default settings and
// globals, and answers its questions through `prompts`. nullptr when the
// folder could not be made.
inline std::unique_ptr<QTemporaryDir> FreshProgramFolder(std::shared_ptr<svc::Prompts> prompts)
{
    auto dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid())
        return nullptr;
    svc::setAppDir(dir->path());
    ResetConfigFiles();
    g::resetAll();
    svc::setPrompts(std::move(prompts));
    return dir;
}
