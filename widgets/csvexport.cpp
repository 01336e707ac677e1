#include "widgets/csvexport.h"

#include <QFileInfo>

QString CsvCell(const QString &text)
{
    QString t = text;
    t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + t + QStringLiteral("\",");
}

QString AskCsvFileName(QWidget *parent, svc::Icon icon)
{
    // The program asks its own question about an existing file below, so
    // the dialog does not ask first.
    QString name = svc::prompts().saveFileName(parent, QStringLiteral("导出..."), QString(),
                                               QStringLiteral("文件(*.csv)"), svc::Overwrite::CallerAsks);
    if (name.isEmpty())
        return {};
    if (QFileInfo(name).suffix().toLower() != QLatin1String("csv"))
        name += QStringLiteral(".csv");
    if (QFileInfo::exists(name)
        && svc::prompts().message(parent, QStringLiteral("提示"), QStringLiteral("文件已经存在，确认覆盖吗？"),
                                  svc::Buttons::YesNo, icon)
               != svc::Answer::Yes)
        return {};
    return name;
}
