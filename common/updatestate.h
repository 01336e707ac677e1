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
//
// The files of an update are ours only as regular files: a link, a FIFO or
// anything else under one of their names is never opened through, followed
// or renamed into place, and no open of them waits.

#include <QString>
#include <QtGlobal>

namespace upd {

// A system error (errno) in the operator's words.
QString SystemErrorText(int error);

// What stands under a name, the name itself (a link is not followed).
enum class Entry { Missing, File, Other };
Entry EntryAt(const QString &path);

// A file's identity (device, inode, and its last change, so that a new file
// that reuses a freed inode differs); invalid when the file is missing.
struct FileId {
    quint64 dev = 0;
    quint64 ino = 0;
    qint64 changedNs = 0;
    bool valid() const { return ino != 0; }
    bool operator==(const FileId &o) const { return dev == o.dev && ino == o.ino && changedNs == o.changedNs; }
    static FileId of(const QString &path); // the entry itself: a link is not followed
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
    ProcessMark updater;          // the updater that wrote it; unset once it gave up on its own
    ProcessMark started;          // the last start of the new build that has not ended cleanly
    // An update over an earlier new build not yet confirmed: that build and
    // its last start, which stand again when this update never replaced it.
    FileId prior;
    ProcessMark priorStarted;

    enum class Found { Nothing, Journal, NotAFile, Unreadable, Damaged };
    static QString pathIn(const QString &dir);
    // Nothing: no journal; NotAFile: a link, FIFO or folder of its name;
    // Unreadable: not to be opened (errno says why); Damaged: cut short, or
    // naming files outside the folder.
    Found load(const QString &dir);
    bool read(const QString &dir) { return load(dir) == Found::Journal; }
    // Atomically, flushed to the disk; false with *error (errno) when not.
    bool write(const QString &dir, int *error = nullptr) const;
    static bool remove(const QString &dir); // false when it stays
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
// download left, and undoes an update that never finished (its
// updater ended before it was done) or whose new build's last start ended
// before it reached a login. self: the program that asks (a client start),
// or invalid (an updater).
Recovery RecoverUpdate(const QString &dir, const FileId &self = {});

// A client start of the folder's new, not yet confirmed build notes its
// start, so that a start that never reaches a login is known at the next
// one; a clean end without a login takes the note back. Both need the
// folder's lock; nothing happens for any other program. An empty text, or
// for the operator why the note could not be written.
QString NoteStart(const QString &dir, const FileId &self);
QString NoteCleanEnd(const QString &dir, const FileId &self);

// The new build has reached a successful login: under the folder's lock
// (taken here, never waited for) the journal and then the kept old program
// go. Nothing happens for any other program (an old client still running
// beside a new build does not confirm it).
enum class Confirm { Done, NotThisBuild, Busy, Failed };
Confirm MarkUpdateGood(const QString &dir, const FileId &self);

// The program that now stands where this process's program was started
// from, when it is another one (this one was replaced meanwhile); else an
// empty text.
QString ProgramStandingInstead(const FileId &self);

// The updater's part: the update of one target, with the old program kept
// beside it (a hard link, else a flushed copy) and the journal that names
// both, so that whoever comes next can put it back, whatever ends the
// updater. Needs the folder's lock.
class Transaction {
public:
    explicit Transaction(const QString &target);

    // Keeps the target (nothing to do when there is none) and writes the
    // journal for the new build newId; an empty text on success, else the
    // reason. An earlier new build that never reached a login is not kept:
    // the program kept before it, known to work, stays the one to go back
    // to, and the earlier journal stands again if this update never
    // replaces that build.
    QString keep(const FileId &newId);
    // The new build stands at the target and waits for its first login; an
    // empty text, else why the journal could not say so.
    QString installed(const ProcessMark &started = {});
    // Nothing was replaced after all: the kept name and the journal go, or
    // the earlier journal stands again.
    void abandon();
    // Puts the kept program back when what stands at the target is the
    // build this updater put there; an empty text on success, else the
    // reason with the kept program's name (it is never deleted then).
    QString undo();

private:
    QString freeKeptName() const;
    bool makeKept(); // the kept name for the target: a hard link, else a flushed copy

    QString target_;
    QString dir_;
    Journal journal_;
    Journal earlier_;
    bool overEarlier_ = false;
    bool active_ = false;
};

// Flushes a folder's entries (a rename, a new file) to the disk.
void SyncFolder(const QString &dir);

} // namespace upd
