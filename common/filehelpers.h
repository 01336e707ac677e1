#pragma once
// File and text helpers used across the program: folders, the embedded
// files (Qt resources under ":/MYDB/<TYPE>"), the "FILE2" archive in which
// the web-map pages travel, text replacement, opening with the desktop and
// file extensions.
//
// Paths use '/'; a '\' in an archive name or in a folder or file name
// argument is taken as a folder separator.

#include <QByteArray>
#include <QString>
#include <QStringList>

class QIODevice;

// Creates the folder with all missing parents when it does not exist.
// True when the folder exists afterwards. An empty path does nothing.
bool EnsureDirectory(const QString &dir);

// Path of the embedded file of the given type ("poi" finds "POI") under the
// resource prefix `name` ("MYDB"), or an empty text when there is none.
QString FindResourcePath(const QString &type, const QString &name);

// Writes the embedded file's bytes to fileName, creating or replacing it
// (atomically: a failed write leaves the old file as it was). False on any
// failure: missing resource, missing folder, file not writable.
bool SaveResourceToFile(const QString &type, const QString &name, const QString &fileName);

// Appends the embedded file's bytes to the end of the stream, which must be
// open for writing. False on any failure; the stream may then hold a part.
bool LoadResourceToStream(const QString &type, const QString &name, QIODevice &stream);

// The embedded file's bytes; ok (when given) tells whether it was found.
QByteArray LoadResource(const QString &type, const QString &name, bool *ok = nullptr);

// Outcome of UnpackFileArchive.
struct UnpackResult {
    enum Status {
        Ok,                 // every entry was written (or there was nothing to do)
        StoppedAtUnknownTag,// an entry's tag was not "KORVELD"; the entries before it are written
        Failed              // a read, a write, a size or an entry name failed; see error
    };
    Status status = Ok;
    int filesWritten = 0;
    QString error;

    bool ok() const { return status != Failed; }
    explicit operator bool() const { return ok(); }
};

// Unpacks a "FILE2" archive held in a random-access stream into folder.
// A missing stream or one of fewer than 10 bytes is left untouched and
// unpacks nothing. Every entry is written through a temporary file and only
// replaces the target once its data was read completely. Entries whose name
// would leave the folder (".." or an absolute path) are refused and end the
// unpacking, as do a short read and a size that is not a count of the bytes
// that remain. An empty folder means the current folder.
UnpackResult UnpackFileArchive(QIODevice *stream, const QString &folder);

// Writing the "FILE2" format (the archive packer and test fixtures).
namespace file2 {

inline constexpr int HeaderSize = 10;
inline constexpr int TagField = 10;   // length byte + up to 9 bytes
inline constexpr int NameField = 255; // length byte + up to 254 bytes
inline constexpr int SizeField = 20;  // length byte + up to 19 digits
inline constexpr char Tag[] = "KORVELD";

// "FILE2", three NUL bytes and two more bytes, which this writer sets to 0.
QByteArray header();

// One entry: tag, name (with '/' or '\' between folders; stored with '\',
// in GBK) and size, followed by the data. Empty when the name does not fit
// in 254 GBK bytes, holds a character GBK cannot represent, a ':' or a
// control character, or is empty.
QByteArray entry(const QString &name, const QByteArray &data);

// The entry's fixed-size part alone (tag, name, size) for a data length,
// so that large files can be streamed after it. Same refusals as entry().
QByteArray entryHead(const QString &name, qint64 dataSize);

} // namespace file2

// Every occurrence of oldText replaced by newText, scanning left to right
// and never rescanning replaced text. Without caseSensitive, occurrences
// match regardless of case and the untouched parts keep their case. An
// empty oldText changes nothing.
QString ReplaceAllText(const QString &text, const QString &oldText, const QString &newText,
                       bool caseSensitive);

// Asks the desktop to open a path or a web address. Web addresses are
// lower-cased before opening; local paths are kept as they are (file names
// are case-sensitive here).
void OpenWithShell(const QString &target);

// Starts the program with the parameter text when the file exists; true
// when it was started.
bool RunFile(const QString &fileName, const QString &parameters);

// True when the text is a web address (a scheme other than "file" followed
// by "//", "www." or "mailto:") rather than a local path.
bool IsWebAddress(const QString &target);

// The extension of the file name without its point, lower-cased; empty when
// the last path segment has no point.
QString GetFileExtLower(const QString &fileName);
