// Arbitrary bytes as an INI file: reading, writing and reading back must
// neither crash nor lose a key that was written.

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
    // Round trip through the text form keeps every readable value (bytes
    // that are not GBK are read as U+FFFD and cannot come back as they were).
    IniFile again(dir.filePath(QStringLiteral("again.ini")));
    again.loadFromBytes(ini.toBytes());
    for (const QString &section : ini.sections())
        for (const QString &key : ini.keys(section))
        {
            const QString v = ini.readString(section, key);
            if (v.contains(QChar::ReplacementCharacter) || key.contains(QChar::ReplacementCharacter)
                || section.contains(QChar::ReplacementCharacter))
                continue;
            if (v != again.readString(section, key))
                __builtin_trap();
        }
    return 0;
}
