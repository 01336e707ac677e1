/*
 * Keeps an INI file as a list of parsed lines. For each line it records the raw bytes, the section
 * the line belongs to, and whether the line is a header or a key. The lookups (value(),
 * sectionExists(), sections(), keys()) first call refresh(), which reparses the file only when its
 * modification time or size differs from the last load or save. A write edits the list in place
 * and rewrites the whole file through save(). save() records the new stamp, so the program's own
 * write is not reparsed. After loadFromBytes() the object is detached, and refresh() no longer
 * touches the lines.
 */
#include "common/inifile.h"

#include "common/gbk.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

IniFile::IniFile(const QString &fileName) : fileName_(fileName) {}

// Section and key names match regardless of letter case, so "[Sys]" and "[SYS]" are one section
// for every lookup.
bool IniFile::sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString IniFile::sectionHeader(const QString &section)
{
    return QLatin1Char('[') + section + QLatin1Char(']');
}

void IniFile::loadFromBytes(const QByteArray &bytes)
{
    parse(bytes);
    // Setting detached_ makes refresh() return at once, so later lookups and writes keep this
    // image instead of replacing it with the file's contents.
    detached_ = true;
}

void IniFile::parse(const QByteArray &bytes) const
{
    lines_.clear();
    // Lines are cut at LF before decoding, so that no byte sequence can
    // join two lines, and each keeps its bytes for writing back.
    const QList<QByteArray> raw = bytes.split('\n');
    // current holds the name of the last header seen. Lines before any header belong to the empty
    // section, and comments or blank lines after a header belong to that header.
    QString current;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        QByteArray b = raw.at(i);
        if (b.endsWith('\r'))
            b.chop(1);
        // Input that ends with a line end splits into one last empty piece, which is dropped. For
        // example "a\r\n" gives the single line "a", and empty input gives no lines.
        if (i == raw.size() - 1 && b.isEmpty())
            break; // the newline that ends the last line
        QString t = gbk::decode(b);
        // The byte order mark is removed only from the decoded text of the first line. raw still
        // holds it, so writing the line back keeps it.
        if (i == 0 && t.startsWith(QChar(0xFEFF)))
            t.remove(0, 1);
        Line l;
        l.text = t;
        l.raw = b;
        l.hasRaw = true;
        const QString s = t.trimmed();
        // A header needs a ']' after its opening '['. A lone "[" stays an ordinary line, while
        // "[]" is a header of the empty section.
        if (s.startsWith(QLatin1Char('[')) && s.indexOf(QLatin1Char(']')) > 0) {
            // The name is everything between the first '[' and the last ']',
            // so "[[sys]]" names the section "[sys]".
            const qsizetype close = s.lastIndexOf(QLatin1Char(']'));
            current = s.mid(1, close - 1).trimmed();
            l.isSection = true;
        } else if (!s.isEmpty() && !s.startsWith(QLatin1Char(';'))) {
            // The key is cut at the first '=' of the untrimmed line, so values may contain '='. A
            // line starting with '=', or whose key is only blanks, is kept but is not a key line.
            const qsizetype eq = t.indexOf(QLatin1Char('='));
            if (eq > 0) {
                l.key = t.left(eq).trimmed();
                l.isKey = !l.key.isEmpty();
            }
        }
        l.section = current;
        lines_.append(l);
    }
    // loaded_ lets refresh() tell an image that was never read apart from one whose file has not
    // changed.
    loaded_ = true;
}

QByteArray IniFile::toBytes() const
{
    QByteArray out;
    for (const Line &l : lines_) {
        // Unchanged lines go back as their raw bytes, while changed or new lines are GBK-encoded.
        // Every line, including the last, ends in CRLF, whatever line ends the file had.
        out += l.hasRaw ? l.raw : gbk::encode(l.text);
        out += "\r\n";
    }
    return out;
}

static bool gbkHolds(const QString &text)
{
    // This is true when encoding to GBK and decoding give the text back. writeString() refuses
    // text that fails this check rather than store characters that would read back differently.
    return gbk::decode(gbk::encode(text)) == text;
}

static bool isQuoted(const QString &v)
{
    // A value counts as quoted only when it has at least two characters and starts and ends with
    // the same kind of quote.
    return v.size() >= 2
        && ((v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
            || (v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\''))));
}

void IniFile::refresh() const
{
    if (detached_)
        return;
    const QFileInfo fi(fileName_);
    // A missing file reads as empty. Setting loadedSize_ to -1 means the file is parsed once it
    // appears.
    if (!fi.exists()) {
        lines_.clear();
        loaded_ = true;
        loadedSize_ = -1;
        loadedStamp_ = {};
        return;
    }
    const QDateTime stamp = fi.lastModified();
    // The file is reparsed only when its modification time or size differs from what was last read
    // or saved.
    if (loaded_ && stamp == loadedStamp_ && fi.size() == loadedSize_)
        return;
    QFile f(fileName_);
    QByteArray bytes;
    // A file that exists but cannot be opened parses as empty text, which gives no lines.
    if (f.open(QIODevice::ReadOnly))
        bytes = f.readAll();
    parse(bytes);
    loadedStamp_ = stamp;
    loadedSize_ = fi.size();
}

qsizetype IniFile::findKey(const QString &section, const QString &key) const
{
    // Only the key is trimmed here, because parse() already trimmed section names. When a key
    // occurs more than once in a section, the first occurrence is the one that is read, rewritten
    // or deleted.
    const QString k = key.trimmed();
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        const Line &l = lines_.at(i);
        if (l.isKey && sameName(l.section, section) && sameName(l.key, k))
            return i;
    }
    return -1;
}

std::optional<QString> IniFile::value(const QString &section, const QString &key) const
{
    refresh();
    const qsizetype i = findKey(section, key);
    if (i < 0)
        return std::nullopt;
    const QString &t = lines_.at(i).text;
    // The value is everything after the first '=', trimmed, and a value in matching quotes loses
    // one pair. For example, k = "  a " gives "  a " with its blanks.
    QString v = t.mid(t.indexOf(QLatin1Char('=')) + 1).trimmed();
    if (isQuoted(v))
        v = v.mid(1, v.size() - 2);
    return v;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    const auto v = value(section, key);
    return v ? *v : def;
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    const auto v = value(section, key);
    if (!v)
        return def;
    bool ok = false;
    const QString s = v->trimmed();
    // Decimal is tried first, and only a "0x" or "0X" prefix then falls back to hex. So "0x1F"
    // gives 31, while "1F" or a bare "0x" gives def.
    int n = s.toInt(&ok);
    if (!ok && (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)))
        n = s.mid(2).toInt(&ok, 16);
    return ok ? n : def;
}

bool IniFile::sectionExists(const QString &section) const
{
    refresh();
    for (const Line &l : lines_)
        if (l.isSection && sameName(l.section, section))
            return true;
    return false;
}

QStringList IniFile::sections() const
{
    refresh();
    QStringList out;
    // Names are compared without case, so a section whose header appears twice is listed once,
    // spelled as at its first header.
    for (const Line &l : lines_)
        if (l.isSection && !out.contains(l.section, Qt::CaseInsensitive))
            out << l.section;
    return out;
}

QStringList IniFile::keys(const QString &section) const
{
    refresh();
    QStringList out;
    // A key repeated within the section, including under a second header of the same name, is
    // listed once.
    for (const Line &l : lines_)
        if (l.isKey && sameName(l.section, section) && !out.contains(l.key, Qt::CaseInsensitive))
            out << l.key;
    return out;
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    QString v = value;
    // Line ends in the value become blanks so the written text stays on one line; the quoting test
    // below already sees these blanks.
    v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString k = key.trimmed();
    // Only what reads back as written is written.
    if (k.isEmpty() || k.contains(QLatin1Char('=')) || k.contains(QLatin1Char('\r')) || k.contains(QLatin1Char('\n'))
        || k.startsWith(QLatin1Char('[')) || k.startsWith(QLatin1Char(';')))
        return false;
    // The section must already be trimmed, because parse() trims header names and an untrimmed
    // name would never match again.
    if (section.contains(QLatin1Char('\r')) || section.contains(QLatin1Char('\n')) || section != section.trimmed())
        return false;
    // For example, a value with a leading blank is written inside double quotes. A value that is
    // already "x" in quotes is written as ""x"", and value() strips only the outer pair.
    if (v != v.trimmed() || isQuoted(v))
        v = QLatin1Char('"') + v + QLatin1Char('"');
    const QString text = k + QLatin1Char('=') + v;
    if (!gbkHolds(text) || !gbkHolds(section))
        return false;
    refresh();
    const qsizetype i = findKey(section, k);
    if (i >= 0) {
        // A file that already holds this line is not written again.
        if (lines_[i].text == text && !detached_)
            return true;
        // Clearing hasRaw makes toBytes() encode the new text. The line keeps its place but takes
        // the caller's spelling of the key.
        lines_[i].text = text;
        lines_[i].hasRaw = false;
    } else {
        // Append after the last line of the first matching section, or add
        // the section at the end.
        qsizetype insertAt = -1;
        for (qsizetype j = 0; j < lines_.size(); ++j) {
            const Line &l = lines_.at(j);
            // Blank lines are passed over, so a new key goes after the section's last header, key
            // or comment line. For example, with "[a]", "x=1", "", "[b]", insertAt becomes 1, then
            // 2. The blank line is skipped, "[b]" stops the scan, and the key lands at index 2,
            // before the blank line.
            if (sameName(l.section, section) && (l.isSection || l.isKey || !l.text.trimmed().isEmpty())) {
                if (l.isSection && insertAt >= 0)
                    break; // a second header of the same name: stay in the first
                insertAt = j + 1;
            } else if (insertAt >= 0 && l.isSection) {
                break;
            }
        }
        Line nl;
        nl.text = text;
        nl.section = section;
        nl.key = k;
        nl.isKey = true;
        // When no line belongs to the section, the header and the key go at the very end.
        if (insertAt < 0) {
            Line header;
            header.text = sectionHeader(section);
            header.section = section;
            header.isSection = true;
            lines_.append(header);
            lines_.append(nl);
        } else {
            lines_.insert(insertAt, nl);
        }
    }
    return save();
}

bool IniFile::deleteKey(const QString &section, const QString &key)
{
    refresh();
    const qsizetype i = findKey(section, key);
    // Deleting an absent key writes nothing and reports success. Only the first matching line is
    // removed.
    if (i < 0)
        return true;
    lines_.removeAt(i);
    return save();
}

bool IniFile::save()
{
    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // write leaves the old file in place.
    QSaveFile f(fileName_);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(toBytes());
    if (!f.commit())
        return false;
    // Recording the stamp and size of the file just written keeps the next refresh() from
    // reparsing the program's own write.
    const QFileInfo fi(fileName_);
    loadedStamp_ = fi.lastModified();
    loadedSize_ = fi.size();
    return true;
}
