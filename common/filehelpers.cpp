/*
 * Provides file helpers: making folders, reading and copying Qt resources, an archive format with
 * entries named FILE2, plain text replacement, and opening files or web addresses through
 * svc::shell(). An archive is a fixed header followed by entries; each entry has three fixed-width
 * fields (tag, name, decimal size), each a length byte plus text, followed by the entry's data.
 * UnpackFileArchive reads entries in order and checks each name with entryPath before writing it
 * through QSaveFile; file2::entryHead builds the same layout, with name rules that match what the
 * reader accepts. Errors end unpacking at the first bad entry, keeping the files already written.
 */
#include "common/filehelpers.h"

#include "common/gbk.h"
#include "common/services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

// Lets Windows-style names and user paths be split on one separator.
QString slashes(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p;
}

// Reads exactly n bytes; a shorter result means the stream ended early.
QByteArray readExactly(QIODevice &in, qint64 n)
{
    QByteArray buf;
    buf.resize(n);
    qint64 got = 0;
    while (got < n) {
        // A read may return fewer bytes than asked for, so the loop continues until n bytes arrive
        // or the stream gives 0 or -1.
        const qint64 r = in.read(buf.data() + got, n - got);
        if (r <= 0)
            break;
        got += r;
    }
    buf.resize(got);
    return buf;
}

// A length-prefixed text field: one length byte, then the text, padded to
// the field's size. A length byte beyond the field is cut to the field.
QByteArray fieldText(const QByteArray &field)
{
    if (field.isEmpty())
        return {};
    // Example: a 10-byte field with length byte 200 gives min(200, 9) = 9 text bytes.
    const int len = qMin(int(static_cast<unsigned char>(field.at(0))), int(field.size()) - 1);
    return field.mid(1, len);
}

QByteArray makeField(const QByteArray &text, int fieldSize)
{
    QByteArray f(fieldSize, '\0');
    // The text starts at byte 1 and the rest of the field stays NUL.
    f[0] = char(text.size());
    std::copy(text.begin(), text.end(), f.begin() + 1);
    return f;
}

bool hasControlChar(const QString &s)
{
    for (QChar c : s) {
        // Control characters below 0x20 and DEL count.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// The stored entry name made into a path relative to the target folder, or
// an empty text (with why) when the entry must not be written. A name with
// a drive letter keeps only its file name.
QString entryPath(const QString &storedName, QString *why)
{
    // Example: "C:\dir\a.txt" becomes "C:/dir/a.txt" and is cut after the last '/', leaving
    // "a.txt"; "C:a.txt" is cut after the ':'.
    QString name = slashes(storedName);
    if (name.contains(QLatin1Char(':'))) {
        const qsizetype cut = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char(':')));
        name = name.mid(cut + 1);
    }
    if (hasControlChar(name)) {
        *why = QStringLiteral("entry name holds a control character");
        return {};
    }
    if (name.startsWith(QLatin1Char('/'))) {
        *why = QStringLiteral("entry name is an absolute path: %1").arg(name);
        return {};
    }
    // Any ".." part is refused before cleanPath, so "a/../b" is refused even though it would stay
    // inside the folder.
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part == QLatin1String("..")) {
            *why = QStringLiteral("entry name leaves the target folder: %1").arg(name);
            return {};
        }
    }
    // After cleaning, a name that is empty, ".", ends in '/' (a folder) or still starts at the
    // root or above is refused.
    const QString clean = QDir::cleanPath(name);
    if (clean.isEmpty() || clean == QLatin1String(".") || name.endsWith(QLatin1Char('/'))
        || clean.startsWith(QLatin1Char('/')) || clean.startsWith(QLatin1String("../"))
        || clean == QLatin1String("..")) {
        *why = QStringLiteral("entry name is not a file name: %1").arg(name);
        return {};
    }
    return clean;
}

UnpackResult failed(UnpackResult r, const QString &why)
{
    r.status = UnpackResult::Failed;
    r.error = why;
    return r;
}

} // namespace

// The mkpath result is not used; the folder's existence afterwards decides.
bool EnsureDirectory(const QString &dir)
{
    const QString d = slashes(dir);
    if (d.isEmpty())
        return false;
    if (QFileInfo(d).isDir())
        return true;
    QDir().mkpath(d);
    return QFileInfo(d).isDir();
}

QString FindResourcePath(const QString &type, const QString &name)
{
    // A type holding a separator is refused, so it cannot name a file in another resource folder.
    if (type.isEmpty() || name.isEmpty() || type.contains(QLatin1Char('/'))
        || type.contains(QLatin1Char('\\')))
        return {};
    const QString prefix = QStringLiteral(":/") + name;
    // Example: type "png" and name "logo" try ":/logo/PNG" first, then any file in ":/logo" named
    // png in any case.
    const QString direct = prefix + QLatin1Char('/') + type.toUpper();
    if (QFileInfo(direct).isFile())
        return direct;
    const QStringList entries = QDir(prefix).entryList(QDir::Files);
    for (const QString &e : entries) {
        if (e.compare(type, Qt::CaseInsensitive) == 0)
            return prefix + QLatin1Char('/') + e;
    }
    return {};
}

QByteArray LoadResource(const QString &type, const QString &name, bool *ok)
{
    if (ok)
        *ok = false;
    const QString path = FindResourcePath(type, name);
    if (path.isEmpty())
        return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = f.readAll();
    if (ok)
        *ok = data.size() == f.size();
    return data;
}

bool SaveResourceToFile(const QString &type, const QString &name, const QString &fileName)
{
    bool ok = false;
    const QByteArray data = LoadResource(type, name, &ok);
    if (!ok || fileName.isEmpty())
        return false;
    const QString target = slashes(fileName);
    // The parent folder must already exist; it is not created.
    if (!QFileInfo(QFileInfo(target).absolutePath()).isDir())
        return false;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so
    // cancelWriting leaves any earlier file in place.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (out.write(data) != data.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

bool LoadResourceToStream(const QString &type, const QString &name, QIODevice &stream)
{
    bool ok = false;
    const QByteArray data = LoadResource(type, name, &ok);
    if (!ok || !stream.isWritable())
        return false;
    // On a random-access device the data is appended at the end; a sequential device is written at
    // its current position.
    if (!stream.isSequential() && !stream.seek(stream.size()))
        return false;
    return stream.write(data) == data.size();
}

UnpackResult UnpackFileArchive(QIODevice *stream, const QString &folder)
{
    UnpackResult r;
    // A null stream, like a stream shorter than the header, returns the result as constructed,
    // without setting Failed.
    if (!stream)
        return r;
    if (!stream->isOpen() || !stream->isReadable())
        return failed(r, QStringLiteral("the archive stream is not open for reading"));
    // A sequential stream is refused because reading needs size() and seek().
    if (stream->isSequential())
        return failed(r, QStringLiteral("the archive stream cannot be rewound"));
    const qint64 total = stream->size();
    if (total < file2::HeaderSize)
        return r;
    if (!stream->seek(file2::HeaderSize))
        return failed(r, QStringLiteral("cannot skip the archive header"));

    // An empty folder means the current directory; the trailing slash lets base and rel be joined
    // directly.
    QString base = slashes(folder.trimmed());
    if (base.isEmpty())
        base = QDir::currentPath();
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');

    constexpr qint64 entryHead = file2::TagField + file2::NameField + file2::SizeField;
    char buf[2000];
    while (stream->pos() < total) {
        const QByteArray head = readExactly(*stream, entryHead);
        if (head.size() != entryHead)
            return failed(r, QStringLiteral("the archive ends inside an entry header"));
        const QByteArray tag = fieldText(head.left(file2::TagField));
        const QByteArray nameBytes = fieldText(head.mid(file2::TagField, file2::NameField));
        // The size field is parsed before the tag is compared, so a size that is not a number
        // fails even when the tag is unknown.
        const QByteArray sizeText = fieldText(head.mid(file2::TagField + file2::NameField));

        bool isNumber = false;
        const qint64 size = sizeText.trimmed().toLongLong(&isNumber, 10);
        if (!isNumber)
            return failed(r, QStringLiteral("entry size is not a number: %1").arg(QString::fromLatin1(sizeText)));
        // An unknown tag ends reading; files written before it stay, and filesWritten counts them.
        if (tag != file2::Tag) {
            r.status = UnpackResult::StoppedAtUnknownTag;
            return r;
        }
        const qint64 remaining = total - stream->pos();
        // The size is checked against the bytes left, so a wrong size fails before anything is
        // written for this entry.
        if (size < 0 || size > remaining)
            return failed(r, QStringLiteral("entry size %1 does not fit the %2 bytes that remain")
                                 .arg(size).arg(remaining));

        QString why;
        const QString rel = entryPath(gbk::decode(nameBytes), &why);
        if (rel.isEmpty())
            return failed(r, why);
        const QString target = base + rel;
        // Creates the subfolders of a nested name such as "a/b.txt".
        if (!EnsureDirectory(QFileInfo(target).path()))
            return failed(r, QStringLiteral("cannot create the folder of %1").arg(target));

        // The data goes to a temporary file that replaces the target only
        // when all of it was read and written.
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly))
            return failed(r, QStringLiteral("cannot write %1: %2").arg(target, out.errorString()));
        qint64 left = size;
        while (left > 0) {
            const qint64 want = qMin<qint64>(left, sizeof buf);
            const qint64 got = stream->read(buf, want);
            if (got <= 0) {
                out.cancelWriting();
                return failed(r, QStringLiteral("the archive ends inside the data of %1").arg(rel));
            }
            if (out.write(buf, got) != got) {
                out.cancelWriting();
                return failed(r, QStringLiteral("cannot write %1: %2").arg(target, out.errorString()));
            }
            left -= got;
        }
        if (!out.commit())
            return failed(r, QStringLiteral("cannot write %1: %2").arg(target, out.errorString()));
        // Counted only after the commit succeeded.
        ++r.filesWritten;
    }
    return r;
}

namespace file2 {

QByteArray header()
{
    // The length argument keeps the embedded NUL bytes, so the header has exactly HeaderSize
    // bytes.
    return QByteArray("FILE2\0\0\0\0\0", HeaderSize);
}

QByteArray entryHead(const QString &name, qint64 dataSize)
{
    // These refusals match what entryPath accepts when reading: no drive colon, no control
    // characters.
    if (name.isEmpty() || dataSize < 0 || name.contains(QLatin1Char(':')) || hasControlChar(name))
        return {};
    QString stored = name;
    stored.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (stored.startsWith(QLatin1Char('\\')) || stored.endsWith(QLatin1Char('\\'))
        || stored.split(QLatin1Char('\\')).contains(QStringLiteral("..")))
        return {};
    const QByteArray bytes = gbk::encode(stored);
    // The name must fit after its length byte, and it must come back unchanged from GBK; a
    // character GBK cannot hold would otherwise be stored under another name.
    if (bytes.size() > NameField - 1 || gbk::decode(bytes) != stored)
        return {};
    // Decimal text, which the reader parses with toLongLong in base 10.
    const QByteArray size = QByteArray::number(dataSize);
    return makeField(QByteArray(Tag), TagField) + makeField(bytes, NameField) + makeField(size, SizeField);
}

QByteArray entry(const QString &name, const QByteArray &data)
{
    // An empty head means the name or size was refused; the entry is then empty too.
    QByteArray head = entryHead(name, data.size());
    if (head.isEmpty())
        return {};
    return head + data;
}

} // namespace file2

QString ReplaceAllText(const QString &text, const QString &oldText, const QString &newText,
                       bool caseSensitive)
{
    // With an empty oldText, indexOf would match at every position and the loop would never
    // advance.
    if (oldText.isEmpty())
        return text;
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    QString result;
    result.reserve(text.size());
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(oldText, from, cs);
        if (at < 0) {
            result += QStringView(text).mid(from);
            break;
        }
        result += QStringView(text).mid(from, at - from);
        result += newText;
        // The search resumes after the match, so replaced text is not searched again. Example:
        // "aaa" with "aa" replaced by "b" gives "ba".
        from = at + oldText.size();
    }
    return result;
}

bool IsWebAddress(const QString &target)
{
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]+)://"));
    const QRegularExpressionMatch m = scheme.match(target);
    if (m.hasMatch())
        return m.captured(1).compare(QLatin1String("file"), Qt::CaseInsensitive) != 0;
    return target.startsWith(QLatin1String("www."), Qt::CaseInsensitive)
        || target.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive);
}

void OpenWithShell(const QString &target)
{
    if (target.isEmpty())
        return;
    svc::shell().open(IsWebAddress(target) ? target.toLower() : target);
}

bool RunFile(const QString &fileName, const QString &parameters)
{
    if (!QFileInfo::exists(fileName))
        return false;
    // The parameters are passed as one argument.
    return svc::shell().startProgram(fileName, {parameters});
}

QString GetFileExtLower(const QString &fileName)
{
    // A dot that comes before the last '/', '\\' or ':' belongs to a folder, so there is no
    // extension. Example: "C:\a.b\file" gives empty, and "x.TXT" gives "txt".
    const qsizetype sep = qMax(qMax(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\'))),
                               fileName.lastIndexOf(QLatin1Char(':')));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < sep)
        return {};
    return fileName.mid(dot + 1).toLower();
}
