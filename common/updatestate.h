#pragma once
// The state of an update in a program folder, shared by the updater
// ("Update.exe") and the client.
//
// One updater works on a folder at a time: it holds a lock on the folder
// itself (flock, released by the system when the updater ends in any way).
// Before it puts a new build in place it keeps the old program beside it
// (".velmora-update-old-…") and writes a journal (".velmora-update-journal")
// that names both; the kept program stays until the new build has reached a
// successful login and marks itself good (MarkUpdateGood). Whoever next
// takes the lock (an updater, a client start, the client after its updater
// was killed) reads the journal: an update that never finished, or a new
// build whose last start ended before any login, is undone and the old
// program put back (RecoverUpdate).

#include <QString>
#include <QtGlobal>

namespace upd {

// A file's identity (device, inode, and its last change, so that a new file
// that reuses a freed inode differs); invalid when the file is missing.
struct FileId {
    quint64 dev = 0;
    quint64 ino = 0;
    qint64 changedNs = 0;
    bool valid() const { return ino != 0; }
    bool operator==(const FileId &o) const { return dev == o.dev && ino == o.ino && changedNs == o.changedNs; }
    static FileId of(const QString &path);
    static FileId ofDescriptor(int fd);
    static FileId ofRunningProgram(); // this process's executable
};

// A process, by id and start time, so that a reused id is not taken for it.
struct ProcessMark {
    qint64 pid = 0;
    quint64 startTime = 0;
    bool isSet() const { return pid > 0; }
    bool alive() const; // still running (not a zombie), and the same process
    static ProcessMark of(qint64 pid);
    static ProcessMark self();
};

// The lock of one program folder, tried once without waiting; released
// when destroyed, or by the system when the process ends.
class FolderLock {
public:
    explicit FolderLock(const QString &dir);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    bool held() const { return fd_ >= 0; }
    bool busy() const { return busy_; } // another process holds it

private:
    int fd_ = -1;
    bool busy_ = false;
};

// True while another process (an updater) holds the folder's lock.
bool UpdateRunningIn(const QString &dir);

struct Journal {
    enum class State { Trying, Installed };
    State state = State::Trying; // Trying: being replaced or tried out; Installed: awaits its first login
    QString target;               // the program replaced
    QString kept;                 // the old program, kept beside it
    FileId oldId;                 // the program that stood at target before
    FileId newId;                 // the build put in its place
    ProcessMark updater;          // the updater that wrote it
    ProcessMark started;          // the last start of the new build that has not ended cleanly

    static QString pathIn(const QString &dir);
    bool read(const QString &dir);
    bool write(const QString &dir) const; // atomically, flushed to the disk
    static void remove(const QString &dir);
};

// Puts the journal's kept program back at its target, provided that what
// stands there is the new build the journal names (or nothing): a program
// put there by someone else stays. An empty text on success, else why not;
// the kept program is never deleted on failure.
QString PutBack(const Journal &journal);

// "，且无法恢复原程序（…），原程序保存在 <kept>" for a failed put back.
QString KeptProgramText(const QString &why, const QString &kept);

struct Recovery {
    bool acted = false;          // the journal was acted on
    bool restored = false;       // the old program is back at target
    bool replacedSelf = false;   // the program running (self) was the build taken out
    QString target;
    QString text;                // for the operator; empty when nothing happened
};

// With the folder's lock held by the caller: removes what an interrupted
// download left, and undoes an update that never finished (its updater
// ended before it was done) or whose new build's last start ended before
// it reached a login. self: the program that asks (a client start), or
// invalid (an updater).
Recovery RecoverUpdate(const QString &dir, const FileId &self = {});

// A client start of the folder's new, not yet confirmed build notes its
// start, so that a start that never reaches a login is known at the next
// one; a clean end without a login takes the note back. Both need the
// folder's lock; nothing happens for any other program.
void NoteStart(const QString &dir, const FileId &self);
void NoteCleanEnd(const QString &dir, const FileId &self);

// The new build has reached a successful login: the kept old program and
// the journal go. Nothing happens for any other program (an old client
// still running beside a new build does not confirm it).
bool MarkUpdateGood(const QString &dir, const FileId &self);

// Flushes a folder's entries (a rename, a new file) to the disk.
void SyncFolder(const QString &dir);

} // namespace upd
