/*
 * Keeps a journal file in the program folder so that replacing the program with a new build can be
 * undone after the updater is interrupted, or after a new build ends before logging in.
 * Transaction::keep writes the journal in the Trying state and then keeps the old program under a
 * second name (a hard link, or a copy). installed() marks the journal Installed with the started
 * process, and undo() or abandon() back out. RecoverUpdate later compares the FileId now at the
 * target with the recorded old and new ids and renames the kept program back when needed.
 * NoteStart, NoteCleanEnd and MarkUpdateGood record a new build's starts, clean ends and
 * confirmation, and FolderLock, an flock on the folder itself, tells whether another holder is
 * working there.
 */
#include "common/updatestate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace upd {

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Serialises a FileId as dev:ino:changedNs; for example, device 8, inode 42 and 5 ns give
// "8:42:5".
QString idText(const FileId &id)
{
    return QStringLiteral("%1:%2:%3").arg(id.dev).arg(id.ino).arg(id.changedNs);
}

// Text without exactly three colon-separated parts, such as an empty value or "8:42", yields a
// default FileId; a part that is not a number reads as 0.
FileId idFrom(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    FileId id;
    if (parts.size() == 3) {
        id.dev = parts.at(0).toULongLong();
        id.ino = parts.at(1).toULongLong();
        id.changedNs = parts.at(2).toLongLong();
    }
    return id;
}

QString markText(const ProcessMark &m)
{
    return QStringLiteral("%1:%2").arg(m.pid).arg(m.startTime);
}

ProcessMark markFrom(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    ProcessMark m;
    if (parts.size() == 2) {
        m.pid = parts.at(0).toLongLong();
        m.startTime = parts.at(1).toULongLong();
    }
    return m;
}

// The process's state letter and start time from /proc/<pid>/stat.
bool readStat(qint64 pid, char *state, quint64 *startTime)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The name in parentheses may itself contain spaces or ')', so the last ')' marks its end and
    // the fields after it split cleanly.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return false;
    // after the name: state (field 3) … starttime (field 22)
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Fields are counted from state at index 0, so starttime (field 22) is index 19 and needs at
    // least 20 parts.
    if (fields.size() < 20)
        return false;
    *state = fields.at(0).isEmpty() ? '?' : fields.at(0).at(0);
    *startTime = fields.at(19).toULongLong();
    return true;
}

const QString JournalName = QStringLiteral(".velmora-update-journal");
const QString KeptPrefix = QStringLiteral(".velmora-update-old-");

FileId idOf(const struct stat &st)
{
    // Device and inode tell which file sits at a path, and the modification time in nanoseconds
    // tells whether it was rewritten in place; for example, 2 s and 5 ns give 2000000005.
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Opens an update file for reading: never through a link, never waiting
// (a FIFO), and only a regular file. -1 with errno otherwise.
int openFileForReading(const QString &path)
{
    // O_NOFOLLOW fails with ELOOP on a symbolic link, and O_NONBLOCK keeps a FIFO from blocking
    // the open. Any other non-regular file is also reported as ELOOP, which Journal::load maps to
    // NotAFile.
    const int fd = ::open(encoded(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = ELOOP;
        return -1;
    }
    return fd;
}

// Creates a new regular file under name, replacing whatever entry had that
// name (a link or FIFO goes, its target stays untouched). -1 with errno.
int createFile(const QString &path, mode_t mode)
{
    const QByteArray name = encoded(path);
    // Removing the entry first and then opening with O_EXCL | O_NOFOLLOW means the data can only
    // go to a file this call created. An unlink refused because the name is a directory (EISDIR,
    // or EPERM) is reported as EISDIR.
    if (::unlink(name.constData()) != 0 && errno != ENOENT) {
        const int error = errno == EISDIR || errno == EPERM ? EISDIR : errno;
        errno = error;
        return -1;
    }
    return ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
}

bool writeAll(int fd, const char *data, qint64 size)
{
    // Loops over partial writes and retries on EINTR; a write of zero bytes counts as failure, so
    // the loop cannot spin.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

QString SystemErrorText(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘空间不足");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有权限");
    case EROFS:
        return QStringLiteral("文件系统只读");
    case ETXTBSY:
        return QStringLiteral("文件正被使用");
    case ENOENT:
        return QStringLiteral("文件或文件夹不存在");
    case EISDIR:
        return QStringLiteral("同名的文件夹占用了它的位置");
    case ELOOP:
        return QStringLiteral("不是普通文件");
    case EIO:
        return QStringLiteral("读写出错");
    default:
        return QStringLiteral("系统错误 %1").arg(error);
    }
}

Entry EntryAt(const QString &path)
{
    struct stat st = {};
    // lstat does not follow links, so a symbolic link counts as Other even when it leads to a
    // regular file.
    if (path.isEmpty() || ::lstat(encoded(path).constData(), &st) != 0)
        return Entry::Missing;
    return S_ISREG(st.st_mode) ? Entry::File : Entry::Other;
}

FileId FileId::of(const QString &path)
{
    struct stat st = {};
    if (path.isEmpty() || ::lstat(encoded(path).constData(), &st) != 0)
        return {};
    return idOf(st);
}

FileId FileId::ofDescriptor(int fd)
{
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        return {};
    return idOf(st);
}

FileId FileId::ofRunningProgram()
{
    struct stat st = {}; // the link of /proc is the program itself
    if (::stat("/proc/self/exe", &st) != 0)
        return {};
    return idOf(st);
}

bool ProcessMark::alive() const
{
    char state = '?';
    quint64 start = 0;
    if (!readStat(pid, &state, &start))
        return false;
    // A zombie (Z) or dead (X) process counts as gone. The start time guards against a reused pid:
    // mark 1234:5000 against a process 1234 that started at 7000 is not alive, while startTime 0
    // lets the pid alone decide.
    return state != 'Z' && state != 'X' && (startTime == 0 || start == startTime);
}

ProcessMark ProcessMark::of(qint64 pid)
{
    char state = '?';
    quint64 start = 0;
    ProcessMark m;
    m.pid = pid;
    // When /proc cannot be read the start time stays 0, so alive() later checks the pid only.
    if (readStat(pid, &state, &start))
        m.startTime = start;
    return m;
}

ProcessMark ProcessMark::self()
{
    return of(::getpid());
}

FolderLock::FolderLock(const QString &dir)
{
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting.
    const int fd = ::open(encoded(dir).constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Only EWOULDBLOCK means another holder; any other failure leaves the lock neither held
        // nor busy, and fd_ is set only once the lock is taken.
        busy_ = errno == EWOULDBLOCK;
        ::close(fd);
        return;
    }
    fd_ = fd;
}

FolderLock::~FolderLock()
{
    if (fd_ >= 0)
        ::close(fd_); // releases the lock
}

bool UpdateRunningIn(const QString &dir)
{
    // The temporary lock is released at the end of the statement. Because flock locks belong to
    // each open, a FolderLock held elsewhere in this same process also reads as busy.
    return FolderLock(dir).busy();
}

QString Journal::pathIn(const QString &dir)
{
    return QDir(dir).filePath(JournalName);
}

Journal::Found Journal::load(const QString &dir)
{
    const int fd = openFileForReading(pathIn(dir));
    // ENOENT means no journal, ELOOP or ENXIO means an entry that is not a regular file, and
    // anything else means unreadable.
    if (fd < 0) {
        if (errno == ENOENT)
            return Found::Nothing;
        return errno == ELOOP || errno == ENXIO ? Found::NotAFile : Found::Unreadable;
    }
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Reading stops at end of file, on an error, or once more than 64 KiB is held; the check
        // comes before the append, so up to 4 KiB more can be held.
        if (n <= 0 || bytes.size() > 64 * 1024)
            break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    // Every line ends with a line break: a journal cut short is no journal.
    if (!bytes.endsWith('\n'))
        return Found::Damaged;
    QHash<QString, QString> values;
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        // A line without '=', or one beginning with it, is skipped; a repeated key keeps its last
        // value.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1));
    }
    // All seven keys must be present even when empty; prior and priorstarted are optional and read
    // as defaults when missing.
    for (const char *key : {"state", "target", "kept", "old", "new", "updater", "started"})
        if (!values.contains(QLatin1String(key)))
            return Found::Damaged;
    const QString stateText = values.value(QStringLiteral("state"));
    if (stateText == QLatin1String("installed"))
        state = State::Installed;
    else if (stateText == QLatin1String("trying"))
        state = State::Trying;
    else
        return Found::Damaged;
    target = values.value(QStringLiteral("target"));
    kept = values.value(QStringLiteral("kept"));
    oldId = idFrom(values.value(QStringLiteral("old")));
    newId = idFrom(values.value(QStringLiteral("new")));
    updater = markFrom(values.value(QStringLiteral("updater")));
    started = markFrom(values.value(QStringLiteral("started")));
    prior = idFrom(values.value(QStringLiteral("prior")));
    priorStarted = markFrom(values.value(QStringLiteral("priorstarted")));
    // A kept program goes with the program it was; only files of this
    // folder are ever touched.
    const QString folder = QDir(dir).absolutePath();
    const auto inFolder = [&folder](const QString &path) {
        return !path.isEmpty() && QFileInfo(path).absolutePath() == folder;
    };
    // The new id must be valid, a kept name must exist exactly when a valid old id does, and
    // target and kept must lie directly in this folder. For example, an empty kept with a valid
    // old id is Damaged.
    if (!newId.valid() || kept.isEmpty() != !oldId.valid() || !inFolder(target)
        || !(kept.isEmpty() || inFolder(kept)))
        return Found::Damaged;
    return Found::Journal;
}

bool Journal::write(const QString &dir, int *error) const
{
    const QString path = pathIn(dir);
    // The text goes to a .new file, is flushed with fsync and is renamed over the journal, so
    // after a crash the journal on disk is either the previous one or this one whole.
    const QString temp = path + QStringLiteral(".new");
    QByteArray text;
    text += "state=" + QByteArray(state == State::Installed ? "installed" : "trying") + '\n';
    text += "target=" + target.toUtf8() + '\n';
    text += "kept=" + kept.toUtf8() + '\n';
    text += "old=" + idText(oldId).toUtf8() + '\n';
    text += "new=" + idText(newId).toUtf8() + '\n';
    text += "updater=" + markText(updater).toUtf8() + '\n';
    text += "started=" + markText(started).toUtf8() + '\n';
    if (prior.valid()) {
        text += "prior=" + idText(prior).toUtf8() + '\n';
        text += "priorstarted=" + markText(priorStarted).toUtf8() + '\n';
    }
    const auto failed = [&](int why) {
        ::unlink(encoded(temp).constData());
        if (error)
            *error = why;
        errno = why;
        return false;
    };
    const int fd = createFile(temp, 0644);
    // createFile made no file here, so there is nothing to remove, unlike the later failures.
    if (fd < 0) {
        const int why = errno;
        if (error)
            *error = why;
        return false;
    }
    if (!writeAll(fd, text.constData(), text.size()) || ::fsync(fd) != 0) {
        const int why = errno;
        ::close(fd);
        return failed(why);
    }
    if (::close(fd) != 0 || ::rename(encoded(temp).constData(), encoded(path).constData()) != 0)
        return failed(errno);
    SyncFolder(dir);
    return true;
}

bool Journal::remove(const QString &dir)
{
    if (::unlink(encoded(pathIn(dir)).constData()) != 0 && errno != ENOENT)
        return false;
    SyncFolder(dir);
    return true;
}

QString PutBack(const Journal &journal)
{
    const FileId now = FileId::of(journal.target);
    if (journal.kept.isEmpty()) { // there was no program before: the new one goes
        // Only the build the journal installed is removed; a different file now at the target is
        // left alone and reported.
        if (now.valid() && !(now == journal.newId))
            return QStringLiteral("%1 已被其它程序替换").arg(journal.target);
        if (now.valid() && ::unlink(encoded(journal.target).constData()) != 0)
            return SystemErrorText(errno);
        return QString();
    }
    // A directory at the target is refused, while a symbolic link there is simply replaced by the
    // rename.
    if (QFileInfo(journal.target).isDir() && !QFileInfo(journal.target).isSymLink())
        return QStringLiteral("%1 是一个文件夹").arg(journal.target);
    if (now.valid() && !(now == journal.newId))
        return QStringLiteral("%1 已被其它程序替换").arg(journal.target);
    switch (EntryAt(journal.kept)) {
    case Entry::Missing:
        return QStringLiteral("原程序的备份 %1 已不存在").arg(journal.kept);
    case Entry::Other:
        return QStringLiteral("原程序的备份 %1 不是普通文件").arg(journal.kept);
    case Entry::File:
        break;
    }
    // rename puts the kept program over the new build in one step, so the target never stands
    // empty.
    if (::rename(encoded(journal.kept).constData(), encoded(journal.target).constData()) != 0) {
        const int error = errno;
        if (error == EISDIR || error == ENOTEMPTY || error == EEXIST)
            return QStringLiteral("%1 是一个文件夹").arg(journal.target);
        return SystemErrorText(error);
    }
    SyncFolder(QFileInfo(journal.target).absolutePath());
    return QString();
}

QString KeptProgramText(const QString &why, const QString &kept)
{
    if (kept.isEmpty())
        return QStringLiteral("且无法恢复原程序（%1）").arg(why);
    return QStringLiteral("且无法恢复原程序（%1），原程序保存在 %2").arg(why, kept);
}

Recovery RecoverUpdate(const QString &dir, const FileId &self)
{
    Recovery r;
    const QDir folder(dir);
    // What an interrupted download left: ".velmora-update-XXXXXX" and a
    // journal never renamed into place (whatever they are: only the names go).
    static const QRegularExpression leftover(QStringLiteral("^\\.velmora-update-[A-Za-z0-9]{6}$"));
    // Hidden and System are needed because every leftover name begins with a dot. Each matching
    // name is unlinked whatever kind of entry it is, which also removes a half-made copy from
    // makeKept.
    const QStringList names = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (leftover.match(name).hasMatch() || name == JournalName + QStringLiteral(".new"))
            ::unlink(encoded(folder.filePath(name)).constData());
    }

    Journal j;
    switch (j.load(dir)) {
    case Journal::Found::NotAFile:
        // Not ours: the name goes, nothing it leads to is read or touched.
        if (::unlink(encoded(Journal::pathIn(dir)).constData()) == 0)
            r.text = QStringLiteral("升级记录 %1 不是普通文件，已删除").arg(Journal::pathIn(dir));
        else
            r.text = QStringLiteral("升级记录 %1 不是普通文件，已忽略").arg(Journal::pathIn(dir));
        return r;
    case Journal::Found::Unreadable:
        r.text = QStringLiteral("无法读取升级记录 %1（%2）").arg(Journal::pathIn(dir), SystemErrorText(errno));
        return r;
    case Journal::Found::Damaged:
        // A damaged journal is only reported; nothing in the folder is changed.
        r.text = QStringLiteral("升级记录 %1 不完整，无法判断是否需要恢复原程序；升级记录和原程序的备份均已保留")
                     .arg(Journal::pathIn(dir));
        return r;
    case Journal::Found::Nothing:
    case Journal::Found::Journal:
        break;
    }
    // With no journal, load leaves target empty and nothing is to be done.
    if (j.target.isEmpty())
        return r;

    const FileId now = FileId::of(j.target);
    // Example: build B, never confirmed, had replaced build A, and an update to C (prior = B)
    // stopped while B still stood at the target. The rewritten journal is B's own again, Installed
    // with B's start mark and still naming A as old, and the recursive call judges B alone; it
    // cannot recurse again because that journal has no prior.
    if (j.state == Journal::State::Trying && j.prior.valid() && now == j.prior) {
        // An update over a build not yet confirmed that stopped before it
        // replaced that build: the earlier update's journal stands again.
        const QString why = j.updater.isSet() ? QStringLiteral("升级未完成（升级程序被中断），原程序未改动")
                                              : QStringLiteral("升级未完成，原程序未改动");
        Journal earlier = j;
        earlier.state = Journal::State::Installed;
        earlier.newId = j.prior;
        earlier.started = j.priorStarted;
        earlier.prior = {};
        earlier.priorStarted = {};
        int error = 0;
        if (!earlier.write(dir, &error)) {
            r.text = QStringLiteral("%1，但无法写入升级记录（%2）").arg(why, SystemErrorText(error));
            return r;
        }
        const Recovery next = RecoverUpdate(dir, self);
        r = next;
        r.text = next.text.isEmpty() ? why : QStringLiteral("%1；%2").arg(why, next.text);
        return r;
    }

    QString why;
    if (j.state == Journal::State::Trying) {
        why = j.updater.isSet() ? QStringLiteral("升级未完成（升级程序被中断）") : QStringLiteral("升级未完成");
    } else {
        // An Installed build is left alone until it has been started and that process is gone. An
        // unset mark means it was not started since install, or it ended cleanly through
        // NoteCleanEnd.
        if (!j.started.isSet() || j.started.alive())
            return r; // not started since, or running now
        why = QStringLiteral("升级后的新版本上次启动后未能登录即已结束");
    }
    r.acted = true;
    r.target = j.target;
    // The target still holding the old id means no rename happened, so only the kept name and the
    // journal are dropped.
    if (now.valid() && now == j.oldId) { // the old program was never replaced
        if (!j.kept.isEmpty())
            ::unlink(encoded(j.kept).constData()); // a copy, or a second name of the same file
        Journal::remove(dir);
        r.restored = true;
        r.text = QStringLiteral("%1，原程序未改动").arg(why);
        return r;
    }
    // PutBack is called here only for its reason text; with no regular kept file it never renames
    // anything.
    if (!j.kept.isEmpty() && EntryAt(j.kept) != Entry::File) {
        // Nothing to go back to (deleted by hand): said once, and the journal goes.
        Journal::remove(dir);
        r.text = QStringLiteral("%1，%2").arg(why, KeptProgramText(PutBack(j), QString()));
        return r;
    }
    const QString problem = PutBack(j);
    if (problem.isEmpty()) {
        r.restored = true;
        // replacedSelf tells the caller that the running process is the build just taken away.
        r.replacedSelf = self.valid() && self == j.newId;
        r.text = QStringLiteral("%1，已恢复原程序").arg(why);
        if (!Journal::remove(dir))
            r.text += QStringLiteral("，但无法删除升级记录（%1）").arg(SystemErrorText(errno));
    } else {
        // The journal stays when the new build still stands there: the next
        // start tries again and says so again.
        if (now.valid() && !(now == j.newId))
            Journal::remove(dir);
        r.text = QStringLiteral("%1，%2").arg(why, KeptProgramText(problem, j.kept));
    }
    return r;
}

namespace {
QString noteFailedText(int error)
{
    return QStringLiteral("无法写入升级记录（%1）：新版本这次若未能登录即结束，下次启动时将无法判断是否需要恢复原程序")
        .arg(SystemErrorText(error));
}
} // namespace

// Only when the journal is Installed and names this very file as the new build does it record this
// process, so a later recovery can tell whether that start ended without logging in.
QString NoteStart(const QString &dir, const FileId &self)
{
    Journal j;
    if (!self.valid() || !j.read(dir) || j.state != Journal::State::Installed || !(j.newId == self))
        return QString();
    if (j.started.isSet() && j.started.alive())
        return QString(); // an earlier start still runs
    j.started = ProcessMark::self();
    int error = 0;
    return j.write(dir, &error) ? QString() : noteFailedText(error);
}

QString NoteCleanEnd(const QString &dir, const FileId &self)
{
    Journal j;
    // Only the process that NoteStart recorded clears the mark; another start of the same build
    // leaves it in place.
    if (!self.valid() || !j.read(dir) || !(j.newId == self) || j.started.pid != ::getpid())
        return QString();
    j.started = {};
    int error = 0;
    if (j.write(dir, &error))
        return QString();
    return QStringLiteral("无法写入升级记录（%1）：下次启动时新版本将被视为未能登录，原程序将被恢复")
        .arg(SystemErrorText(error));
}

Confirm MarkUpdateGood(const QString &dir, const FileId &self)
{
    Journal j;
    if (!self.valid())
        return Confirm::NotThisBuild;
    // While the folder is locked elsewhere it returns Busy at once, without waiting.
    FolderLock lock(dir);
    if (lock.busy())
        return Confirm::Busy;
    // Besides the journal naming this build, the build must still stand at the target; a folder
    // that cannot be opened also gives NotThisBuild.
    if (!lock.held() || !j.read(dir) || !(j.newId == self) || !(FileId::of(j.target) == self))
        return Confirm::NotThisBuild;
    // The journal first: a kept program that no journal names is cleared
    // away by the next recovery, a journal without its kept program is not.
    if (!Journal::remove(dir))
        return Confirm::Failed;
    if (!j.kept.isEmpty())
        ::unlink(encoded(j.kept).constData());
    return Confirm::Done;
}

QString ProgramStandingInstead(const FileId &self)
{
    char link[4096];
    const ssize_t n = ::readlink("/proc/self/exe", link, sizeof link - 1);
    if (n <= 0 || !self.valid())
        return QString();
    QString path = QFile::decodeName(QByteArray(link, int(n)));
    const QString gone = QStringLiteral(" (deleted)");
    // Linux appends " (deleted)" to the link of an unlinked file; the suffix is dropped only when
    // no file with the full name exists.
    if (path.endsWith(gone) && EntryAt(path) == Entry::Missing)
        path.chop(gone.size());
    const FileId now = FileId::of(path);
    // A path is returned only when a different, executable regular file now stands where this
    // process was started from, for example after another build was renamed over it.
    if (!now.valid() || now == self || EntryAt(path) != Entry::File || ::access(encoded(path).constData(), X_OK) != 0)
        return QString();
    return path;
}

Transaction::Transaction(const QString &target) : target_(target), dir_(QFileInfo(target).absolutePath()) {}

QString Transaction::keep(const FileId &newId)
{
    journal_ = Journal();
    journal_.target = target_;
    journal_.newId = newId;
    journal_.updater = ProcessMark::self();
    overEarlier_ = false;
    // A non-regular target is refused. A target that is an earlier journal's unconfirmed build,
    // with that journal's kept program intact, is updated over: its kept program and old id are
    // reused and the earlier build becomes prior. Any other existing target becomes the old
    // program under a fresh kept name, and a missing target leaves kept empty.
    const FileId now = FileId::of(target_);
    const Entry at = EntryAt(target_);
    if (at == Entry::Other)
        return QStringLiteral("%1 不是普通文件").arg(target_);
    Journal earlier;
    if (earlier.read(dir_) && earlier.target == target_ && earlier.newId == now
        && (earlier.kept.isEmpty() || EntryAt(earlier.kept) == Entry::File)) {
        journal_.kept = earlier.kept;
        journal_.oldId = earlier.oldId;
        journal_.prior = earlier.newId;
        journal_.priorStarted = earlier.started;
        earlier_ = earlier;
        overEarlier_ = true;
    } else if (now.valid()) {
        // An earlier update's kept program whose build was replaced by
        // hand since: no journal will name it any more.
        if (!earlier.kept.isEmpty() && earlier.target == target_ && !(FileId::of(earlier.kept) == now))
            ::unlink(encoded(earlier.kept).constData());
        journal_.oldId = now;
        journal_.kept = freeKeptName();
        if (journal_.kept.isEmpty())
            return QStringLiteral("无法保留原程序 %1").arg(target_);
    }
    // The journal comes first: whatever ends the updater from here on, the
    // next recovery finds what it began, a half-made copy included.
    int error = 0;
    if (!journal_.write(dir_, &error))
        return QStringLiteral("无法写入升级记录：%1").arg(SystemErrorText(error));
    active_ = true;
    // When updating over an earlier build nothing new is kept, and with no target there is nothing
    // to keep.
    if (!overEarlier_ && now.valid() && !makeKept()) {
        const int why = errno;
        ::unlink(encoded(journal_.kept).constData());
        Journal::remove(dir_);
        active_ = false;
        return QStringLiteral("无法保留原程序 %1：%2").arg(target_, SystemErrorText(why));
    }
    return QString();
}

QString Transaction::installed(const ProcessMark &started)
{
    if (!active_)
        return QString();
    // Clearing prior makes the journal compare the new build against the original old program
    // only.
    journal_.state = Journal::State::Installed;
    journal_.started = started;
    journal_.prior = {};
    journal_.priorStarted = {};
    int error = 0;
    if (!journal_.write(dir_, &error)) {
        journal_.state = Journal::State::Trying; // as it stands on the disk
        return QStringLiteral("无法写入升级记录：%1").arg(SystemErrorText(error));
    }
    // active_ stays set when the write fails, so undo() or abandon() can still act.
    active_ = false;
    return QString();
}

void Transaction::abandon()
{
    if (!active_)
        return;
    active_ = false;
    // The earlier journal is written back only if its build still stands. Its kept program is
    // shared with this transaction, so it is never removed here.
    if (overEarlier_) {
        if (FileId::of(target_) == journal_.prior)
            earlier_.write(dir_); // else the next recovery finds the earlier build by its journal
        return;
    }
    // The journal goes when the old program was never replaced, or when there was no old program
    // to keep; the kept name goes only in the first case.
    if (FileId::of(target_) == journal_.oldId || !journal_.oldId.valid() || journal_.kept.isEmpty()) {
        if (!journal_.kept.isEmpty() && journal_.oldId.valid() && FileId::of(target_) == journal_.oldId)
            ::unlink(encoded(journal_.kept).constData());
        Journal::remove(dir_);
    }
}

QString Transaction::undo()
{
    if (!active_)
        return QString();
    // The folder's lock is held: no build confirms itself meanwhile, and a
    // journal gone or changed is not taken for one that did.
    if (FileId::of(target_) == journal_.oldId) { // never replaced
        abandon();
        return QString();
    }
    const QString why = PutBack(journal_);
    active_ = false;
    if (!why.isEmpty()) {
        // Given up on its own: the next start does not take it for interrupted.
        Journal left = journal_;
        left.updater = {};
        // The journal is written back only while the new build still stands, a state that recovery
        // can still undo.
        if (FileId::of(target_) == journal_.newId)
            left.write(dir_);
        return KeptProgramText(why, EntryAt(journal_.kept) == Entry::File ? journal_.kept : QString());
    }
    if (!Journal::remove(dir_))
        return QStringLiteral("已恢复原程序，但无法删除升级记录 %1：%2").arg(Journal::pathIn(dir_), SystemErrorText(errno));
    return QString();
}

QString Transaction::freeKeptName() const
{
    // Tries KeptPrefix followed by pid-0 up to pid-99 (for example 4321-0 for pid 4321) and
    // returns the first absent name. When all 100 are taken the result is empty, which keep()
    // refuses.
    for (int i = 0; i < 100; ++i) {
        const QString name = dir_ + QStringLiteral("/%1%2-%3").arg(KeptPrefix).arg(::getpid()).arg(i);
        if (EntryAt(name) == Entry::Missing)
            return name;
    }
    return QString();
}

bool Transaction::makeKept()
{
    const QByteArray kept = encoded(journal_.kept);
    // A hard link shares the old program's inode, so it keeps the old FileId and costs no space.
    // EEXIST means the name was taken meanwhile, and it is not overwritten.
    if (::link(encoded(target_).constData(), kept.constData()) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    // A file system without hard links: a copy, made under a download's
    // temporary name (which a recovery clears away), on the disk before it
    // takes the name the journal gives it.
    const int from = openFileForReading(target_);
    if (from < 0)
        return false;
    struct stat st = {};
    ::fstat(from, &st);
    QByteArray temp = encoded(dir_ + QStringLiteral("/.velmora-update-XXXXXX"));
    const int to = ::mkostemp(temp.data(), O_CLOEXEC);
    if (to < 0) {
        const int error = errno;
        ::close(from);
        errno = error;
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && !writeAll(to, buffer, n)))
            ok = false;
        if (n <= 0)
            break;
    }
    // Permission bits are copied so the kept program stays executable, and fsync puts the data on
    // disk before the rename gives it the kept name.
    ok = ok && ::fchmod(to, st.st_mode & 07777) == 0 && ::fsync(to) == 0;
    // The errno of the first failing step is kept; a failing close only counts when everything
    // before it succeeded.
    int error = errno;
    if (::close(to) != 0 && ok) {
        ok = false;
        error = errno;
    }
    ::close(from);
    if (ok && ::rename(temp.constData(), kept.constData()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.constData());
        errno = error;
        return false;
    }
    SyncFolder(dir_);
    return true;
}

void SyncFolder(const QString &dir)
{
    // fsync on the folder makes renames and unlinks in it durable; failures are ignored.
    const int fd = ::open(encoded(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace upd
