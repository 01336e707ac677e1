// Arbitrary bytes as an INI file: reading, writing and reading back must
// neither crash nor change a value, and a value the program writes reads
// back as written.

#include "common/inifile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_ini";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;

    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    IniFile ini(dir.filePath(QStringLiteral("fuzz.ini")));
    ini.loadFromBytes(bytes);
    for (const QString &section : ini.sections())
        for (const QString &key : ini.keys(section)) {
            (void)ini.readString(section, key);
            (void)ini.readInteger(section, key, 7);
        }
    // Round trip through the written form keeps every value, also where
    // the bytes are not GBK: unchanged lines are written back as read.
    IniFile again(dir.filePath(QStringLiteral("again.ini")));
    again.loadFromBytes(ini.toBytes());
    if (again.sections() != ini.sections())
        __builtin_trap();
    for (const QString &section : ini.sections()) {
        if (again.keys(section) != ini.keys(section))
            __builtin_trap();
        for (const QString &key : ini.keys(section))
            if (ini.value(section, key) != again.value(section, key))
                __builtin_trap();
    }
    // A value written by the program reads back as written, or is refused.
    const QString key = QStringLiteral("k");
    const QString value = ini.sections().value(0);
    if (ini.writeString(QStringLiteral("s"), key, value)) {
        IniFile written(dir.filePath(QStringLiteral("written.ini")));
        written.loadFromBytes(ini.toBytes());
        QString expected = value;
        expected.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (written.readString(QStringLiteral("s"), key) != expected)
            __builtin_trap();
    }
    return 0;
}
