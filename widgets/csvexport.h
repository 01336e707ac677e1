#pragma once
// Small pieces shared by the windows that export their lists as CSV files.

#include "common/services.h"

#include <QString>

class QWidget;

// One quoted cell with its trailing comma; quotes inside are doubled.
QString CsvCell(const QString &text);

// Asks for the file to export to: ".csv" is added when missing, and an
// existing file is overwritten only after a yes (asked with `icon`).
// Returns the empty text when the user cancels either question.
QString AskCsvFileName(QWidget *parent, svc::Icon icon);
