#pragma once
// Connects the menu or tool-bar action, or else the push button, that has
// this object name under `root` to `handler`.

#include <QAction>
#include <QPushButton>
#include <QWidget>

template <typename Handler>
void ConnectNamedControl(QWidget &root, const char *name, Handler handler)
{
    if (auto *a = root.findChild<QAction *>(QLatin1String(name)))
        QObject::connect(a, &QAction::triggered, &root, handler);
    else if (auto *b = root.findChild<QPushButton *>(QLatin1String(name)))
        QObject::connect(b, &QPushButton::clicked, &root, handler);
}
