#pragma once
// INI files as this program has always kept them: GBK text, sections and keys
// compared without regard to case, the order of lines kept, and a section
// whose name has brackets of its own ("[sys]") written as "[[sys]]".
//
// Reads see the file as it is on disk: the image is reloaded whenever the
// file changed since it was read. Every write goes to disk at once, through
// QSaveFile, so a crash never leaves half a file.
//
// Writing and reading agree: lines the program did not change are written
// back byte for byte as they were read (bytes that are not GBK included),
// and a key is written only in a form that reads back as the same value.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

class IniFile {
public:
    explicit IniFile(const QString &fileName);

    QString fileName() const { return fileName_; }

    QString readString(const QString &section, const QString &key, const QString &def = {}) const;
    // The integer value of the key, or def when it is absent or not an integer.
    int readInteger(const QString &section, const QString &key, int def) const;
    // Absent key -> nullopt (an empty value is present).
    std::optional<QString> value(const QString &section, const QString &key) const;
    bool sectionExists(const QString &section) const;
    QStringList sections() const;
    QStringList keys(const QString &section) const;

    // Writes the key, creating the section and the file when needed. CR and
    // LF in the value become blanks; a value with blanks at either end, or
    // one wrapped in quotes, is written inside double quotes so that it
    // reads back unchanged. Returns false, writing nothing, for what could
    // not be read back (an empty key, a key holding "=", CR or LF or
    // starting with "[" or ";", a section holding CR, LF or blanks at either
    // end, a character GBK cannot hold) and when the file could not be
    // written (the value is lost).
    bool writeString(const QString &section, const QString &key, const QString &value);
    bool writeInteger(const QString &section, const QString &key, int value)
    {
        return writeString(section, key, QString::number(value));
    }
    bool deleteKey(const QString &section, const QString &key);

    // Parses INI text (GBK bytes) without touching any file; the object then
    // keeps this image instead of following the file (tests and fuzzing).
    void loadFromBytes(const QByteArray &bytes);
    QByteArray toBytes() const;

private:
    struct Line {
        QString text;     // the line as in the file
        QByteArray raw;   // its bytes as read, without the line end
        bool hasRaw = false; // false once the program changed the line
        QString section;  // section this line belongs to ("" before the first)
        QString key;      // key of a key line, else empty
        bool isSection = false;
        bool isKey = false;
    };

    void refresh() const;
    bool save();
    // Replaces the lines with those of INI text (GBK bytes).
    void parse(const QByteArray &bytes) const;
    qsizetype findKey(const QString &section, const QString &key) const;
    static bool sameName(const QString &a, const QString &b);
    static QString sectionHeader(const QString &section);

    QString fileName_;
    mutable QList<Line> lines_;
    mutable QDateTime loadedStamp_;
    mutable qint64 loadedSize_ = -1;
    mutable bool loaded_ = false;
    bool detached_ = false;
};
