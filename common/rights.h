#pragma once
// The user's right codes from the reply to "Q020".

#include "common/queryreply.h"

#include <QString>
#include <QStringList>

// The codes of a "Q020" reply, split as a delimited list. A code is held
// when an entry equals it exactly.
inline QStringList ParseRightCodes(const QString &reply) { return SplitDelimited(reply); }
