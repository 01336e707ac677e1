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

QString idText(const FileId &id)
{
    return QStringLiteral("%1:%2:%3").arg(id.dev).arg(id.ino).arg(id.changedNs);
}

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
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return false;
    // after the name: state (field 3) … starttime (field 22)
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 20)
        return false;
    *state = fields.at(0).isEmpty() ? '?' : fields.at(0).at(0);
    *startTime = fields.at(19).toULongLong();
    return true;
}

const QString JournalName = QStringLiteral(".velmora-update-journal");

} // namespace

namespace {
FileId idOf(const struct stat &st)
{
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}
} // namespace

FileId FileId::of(const QString &path)
{
    struct stat st = {};
    if (path.isEmpty() || ::stat(encoded(path).constData(), &st) != 0)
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
    return of(QStringLiteral("/proc/self/exe"));
}

bool ProcessMark::alive() const
{
    char state = '?';
    quint64 start = 0;
    if (!readStat(pid, &state, &start))
        return false;
    return state != 'Z' && state != 'X' && (startTime == 0 || start == startTime);
}

ProcessMark ProcessMark::of(qint64 pid)
{
    char state = '?';
    quint64 start = 0;
    ProcessMark m;
    m.pid = pid;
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
    const int fd = ::open(encoded(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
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
    return FolderLock(dir).busy();
}

QString Journal::pathIn(const QString &dir)
{
    return QDir(dir).filePath(JournalName);
}

bool Journal::read(const QString &dir)
{
    QFile file(pathIn(dir));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QHash<QString, QString> values;
    const QStringList lines = QString::fromUtf8(file.read(64 * 1024)).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1));
    }
    const QString stateText = values.value(QStringLiteral("state"));
    if (stateText == QLatin1String("installed"))
        state = State::Installed;
    else if (stateText == QLatin1String("trying"))
        state = State::Trying;
    else
        return false;
    target = values.value(QStringLiteral("target"));
    kept = values.value(QStringLiteral("kept"));
    oldId = idFrom(values.value(QStringLiteral("old")));
    newId = idFrom(values.value(QStringLiteral("new")));
    updater = markFrom(values.value(QStringLiteral("updater")));
    started = markFrom(values.value(QStringLiteral("started")));
    // Only files of this folder are ever touched.
    const QString folder = QDir(dir).absolutePath();
    const auto inFolder = [&folder](const QString &path) {
        return !path.isEmpty() && QFileInfo(path).absolutePath() == folder;
    };
    return inFolder(target) && (kept.isEmpty() || inFolder(kept));
}

bool Journal::write(const QString &dir) const
{
    const QString path = pathIn(dir);
    const QString temp = path + QStringLiteral(".new");
    QByteArray text;
    text += "state=" + QByteArray(state == State::Installed ? "installed" : "trying") + '\n';
    text += "target=" + target.toUtf8() + '\n';
    text += "kept=" + kept.toUtf8() + '\n';
    text += "old=" + idText(oldId).toUtf8() + '\n';
    text += "new=" + idText(newId).toUtf8() + '\n';
    text += "updater=" + markText(updater).toUtf8() + '\n';
    text += "started=" + markText(started).toUtf8() + '\n';
    const int fd = ::open(encoded(temp).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(encoded(temp).constData(), encoded(path).constData()) != 0) {
        ::unlink(encoded(temp).constData());
        return false;
    }
    SyncFolder(dir);
    return true;
}

void Journal::remove(const QString &dir)
{
    QFile::remove(pathIn(dir));
    SyncFolder(dir);
}

QString PutBack(const Journal &journal)
{
    if (journal.kept.isEmpty()) { // there was no program before: the new one goes
        const FileId now = FileId::of(journal.target);
        if (now.valid() && !(now == journal.newId))
            return QStringLiteral("%1 已被其它程序替换").arg(journal.target);
        if (now.valid() && ::unlink(encoded(journal.target).constData()) != 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        return QString();
    }
    const FileId now = FileId::of(journal.target);
    if (QFileInfo(journal.target).isDir())
        return QStringLiteral("%1 是一个文件夹").arg(journal.target);
    if (now.valid() && !(now == journal.newId))
        return QStringLiteral("%1 已被其它程序替换").arg(journal.target);
    if (::rename(encoded(journal.kept).constData(), encoded(journal.target).constData()) != 0) {
        const int error = errno;
        if (error == EISDIR || error == ENOTEMPTY || error == EEXIST)
            return QStringLiteral("%1 是一个文件夹").arg(journal.target);
        return QString::fromLocal8Bit(std::strerror(error));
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
    // What an interrupted download left: ".velmora-update-XXXXXX" and a
    // journal never renamed into place.
    static const QRegularExpression leftover(QStringLiteral("^\\.velmora-update-[A-Za-z0-9]{6}$"));
    const QDir folder(dir);
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (leftover.match(name).hasMatch() || name == JournalName + QStringLiteral(".new"))
            QFile::remove(folder.filePath(name));
    }

    Journal j;
    if (!j.read(dir))
        return r;
    QString why;
    if (j.state == Journal::State::Trying) {
        why = QStringLiteral("升级未完成（升级程序被中断）");
    } else {
        if (!j.started.isSet() || j.started.alive())
            return r; // not started since, or running now
        why = QStringLiteral("升级后的新版本上次启动后未能登录即已结束");
    }
    r.acted = true;
    r.target = j.target;
    const FileId now = FileId::of(j.target);
    if (!j.kept.isEmpty() && !QFileInfo::exists(j.kept)) {
        // confirmed meanwhile, or put back already
        Journal::remove(dir);
        r.acted = false;
        return r;
    }
    if (now.valid() && now == j.oldId) { // the old program was never replaced
        if (!j.kept.isEmpty())
            QFile::remove(j.kept); // a copy, or a second name of the same file
        Journal::remove(dir);
        r.restored = true;
        r.text = QStringLiteral("%1，原程序未改动").arg(why);
        return r;
    }
    const QString problem = PutBack(j);
    if (problem.isEmpty()) {
        Journal::remove(dir);
        r.restored = true;
        r.replacedSelf = self.valid() && self == j.newId;
        r.text = QStringLiteral("%1，已恢复原程序").arg(why);
    } else {
        // The journal stays when the new build still stands there: the next
        // start tries again and says so again.
        if (now.valid() && !(now == j.newId))
            Journal::remove(dir);
        r.text = QStringLiteral("%1，%2").arg(why, KeptProgramText(problem, j.kept));
    }
    return r;
}

void NoteStart(const QString &dir, const FileId &self)
{
    Journal j;
    if (!self.valid() || !j.read(dir) || j.state != Journal::State::Installed || !(j.newId == self))
        return;
    if (j.started.isSet() && j.started.alive())
        return; // an earlier start still runs
    j.started = ProcessMark::self();
    j.write(dir);
}

void NoteCleanEnd(const QString &dir, const FileId &self)
{
    Journal j;
    if (!self.valid() || !j.read(dir) || !(j.newId == self) || j.started.pid != ::getpid())
        return;
    j.started = {};
    j.write(dir);
}

bool MarkUpdateGood(const QString &dir, const FileId &self)
{
    Journal j;
    if (!self.valid() || !j.read(dir) || !(j.newId == self) || !(FileId::of(j.target) == self))
        return false;
    if (!j.kept.isEmpty())
        QFile::remove(j.kept);
    Journal::remove(dir);
    return true;
}

void SyncFolder(const QString &dir)
{
    const int fd = ::open(encoded(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace upd
