// What a client start and a login do with the update a program folder holds:
// a new build that ends before any login is taken out again at the next
// start, one that logs in confirms itself, and nothing else does either.

#include "common/updatestate.h"
#include "support/smalldisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QByteArray OldProgram = "#!/bin/sh\n# old build\n";
const QByteArray NewProgram = "#!/bin/sh\n# new build\n";

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A process that has ended, known by its id and start time.
upd::ProcessMark endedProcess()
{
    QProcess p;
    p.start(QStringLiteral("/bin/true"));
    p.waitForStarted();
    const qint64 pid = p.processId();
    p.waitForFinished();
    return {pid, 1};
}

// Runs work on a thread of its own; when it has not ended after a few
// seconds (an open that waits on a FIFO) the FIFOs given are opened once
// to let it go, and false is returned.
bool endsWithoutWaiting(const std::function<void()> &work, const QStringList &fifos)
{
    std::atomic<bool> done = false;
    std::thread worker([&] {
        work();
        done = true;
    });
    for (int i = 0; i < 100 && !done; ++i)
        QThread::msleep(50);
    const bool ended = done;
    while (!done) {
        for (const QString &fifo : fifos) {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
            QThread::msleep(50);
            if (fd >= 0)
                ::close(fd);
        }
    }
    worker.join();
    return ended;
}

} // namespace

class TestUpdateState : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void startsOfTheNewBuild_data();
    void startsOfTheNewBuild();
    void onlyTheNewBuildConfirmsItself();
    void oneLockPerFolder();
    void updateFilesThatAreNotFiles_data();
    void updateFilesThatAreNotFiles();
    void confirmationWaitsForTheFolder();
    void failedNoteIsSaid_data();
    void failedNoteIsSaid();
    void recoveryIsSaid_data();
    void recoveryIsSaid();
    void putBackOnReadOnlyDiskIsSaidInChinese();
    void updateOverUnconfirmedBuildKeepsItsWayBack_data();
    void updateOverUnconfirmedBuildKeepsItsWayBack();
    void keepStepEndedAnywhereLeavesNoCopy();
    void replacedProgramStartsWhatStands_data();
    void replacedProgramStartsWhatStands();

private:
    // The folder of init() in a folder of its own under base.
    void makeFolderAt(const QString &base);
    QStringList folderEntries() const
    {
        return QDir(dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    std::unique_ptr<QTemporaryDir> dir;
    QString target;
    QString kept;
    upd::FileId newBuild;
};

// A folder as a finished update leaves it: the new build at the target, the
// old program kept, the journal naming both.
void TestUpdateState::init()
{
    makeFolderAt(QDir::tempPath());
}

void TestUpdateState::makeFolderAt(const QString &base)
{
    dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/folder-XXXXXX"));
    QVERIFY(dir->isValid());
    target = dir->filePath(QStringLiteral("morvek"));
    kept = dir->filePath(QStringLiteral(".velmora-update-old-1-0"));
    QVERIFY(writeFile(kept, OldProgram));
    QVERIFY(writeFile(target, NewProgram));
    newBuild = upd::FileId::of(target);
    upd::Journal j;
    j.state = upd::Journal::State::Installed;
    j.target = target;
    j.kept = kept;
    j.oldId = upd::FileId::of(kept);
    j.newId = newBuild;
    QVERIFY(j.write(dir->path()));
}

// Starts of the new build, and what the next start finds.
void TestUpdateState::startsOfTheNewBuild_data()
{
    QTest::addColumn<QString>("before"); // what happened before the next start
    QTest::addColumn<QString>("said");   // empty: nothing is undone
    QTest::addColumn<bool>("replacedSelf");

    const QString noLogin = QStringLiteral("升级后的新版本上次启动后未能登录即已结束，已恢复原程序");
    QTest::newRow("only tried out, not started yet") << "" << "" << false;
    QTest::newRow("a start ended before any login") << "start, end without a trace" << noLogin << true;
    QTest::newRow("a start still runs") << "start" << "" << false;
    QTest::newRow("a start ended cleanly without a login") << "start, clean end" << "" << false;
    QTest::newRow("an old client's start and end") << "old start, end without a trace" << "" << false;
    QTest::newRow("the updater was interrupted") << "updater killed"
                                                 << "升级未完成（升级程序被中断），已恢复原程序" << true;
    QTest::newRow("someone else's program stands there")
        << "replaced, start, end without a trace"
        << QStringLiteral("升级后的新版本上次启动后未能登录即已结束，且无法恢复原程序（%1 已被其它程序替换），"
                          "原程序保存在 %2")
        << false;
}

void TestUpdateState::startsOfTheNewBuild()
{
    QFETCH(QString, before);
    QFETCH(QString, said);
    QFETCH(bool, replacedSelf);
    said.replace(QStringLiteral("%1"), target).replace(QStringLiteral("%2"), kept);

    upd::FileId self = newBuild;
    if (before.startsWith(QLatin1String("old ")))
        self = upd::FileId::of(kept);
    if (before.startsWith(QLatin1String("replaced"))) {
        QVERIFY(writeFile(target + QStringLiteral(".other"), "#!/bin/sh\n# someone else's\n"));
        QVERIFY(::rename(QFile::encodeName(target + QStringLiteral(".other")).constData(),
                         QFile::encodeName(target).constData()) == 0);
    }
    if (before.contains(QLatin1String("start")))
        upd::NoteStart(dir->path(), self);
    if (before.contains(QLatin1String("clean end")))
        upd::NoteCleanEnd(dir->path(), self);
    upd::Journal j;
    QVERIFY(j.read(dir->path()));
    if (before.contains(QLatin1String("without a trace")) && j.started.pid == QCoreApplication::applicationPid())
        j.started = endedProcess();
    if (before == QLatin1String("updater killed")) {
        j.state = upd::Journal::State::Trying;
        j.updater = endedProcess();
    }
    QVERIFY(j.write(dir->path()));

    const upd::Recovery r = upd::RecoverUpdate(dir->path(), newBuild);

    QCOMPARE(r.text, said);
    QCOMPARE(r.replacedSelf, replacedSelf);
    if (said.isEmpty()) {
        QCOMPARE(readFile(target), NewProgram);
        QCOMPARE(readFile(kept), OldProgram);
    } else if (r.restored) {
        QCOMPARE(readFile(target), OldProgram);
        QCOMPARE(folderEntries(), QStringList{QStringLiteral("morvek")});
    } else {
        QCOMPARE(readFile(kept), OldProgram); // kept, and named
    }
}

// Only a login of the new build itself confirms it: an old client that
// logs in beside it does not.
void TestUpdateState::onlyTheNewBuildConfirmsItself()
{
    QCOMPARE(upd::MarkUpdateGood(dir->path(), upd::FileId::of(kept)), upd::Confirm::NotThisBuild);
    QCOMPARE(upd::MarkUpdateGood(dir->path(), upd::FileId::of(QStringLiteral("/bin/sh"))), upd::Confirm::NotThisBuild);
    QCOMPARE(readFile(kept), OldProgram);
    QCOMPARE(upd::MarkUpdateGood(dir->path(), newBuild), upd::Confirm::Done);
    QCOMPARE(folderEntries(), QStringList{QStringLiteral("morvek")});
    QCOMPARE(readFile(target), NewProgram);
    // Confirmed, nothing is undone later.
    const upd::Recovery r = upd::RecoverUpdate(dir->path(), newBuild);
    QVERIFY(!r.acted);
}

// One holder of a folder at a time; the lock goes with its holder, also
// when that is a process killed outright.
void TestUpdateState::oneLockPerFolder()
{
    {
        upd::FolderLock first(dir->path());
        QVERIFY(first.held());
        upd::FolderLock second(dir->path());
        QVERIFY(!second.held());
        QVERIFY(second.busy());
    }
    QVERIFY(!upd::UpdateRunningIn(dir->path()));

    QProcess holder; // holds the folder as an updater does, until killed
    holder.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"),
                                             QStringLiteral("exec 9<\"$0\" && flock 9 && exec sleep 60"),
                                             dir->path()});
    QVERIFY(holder.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(upd::UpdateRunningIn(dir->path()), 10000);
    holder.kill();
    QVERIFY(holder.waitForFinished());
    // flock(1), the shell's child that took the lock, may still be ending
    QTRY_VERIFY_WITH_TIMEOUT(!upd::UpdateRunningIn(dir->path()), 10000);
}

// A link or a FIFO under the name of an update file (made by another user
// of the folder, or left by a tool): nothing is written, renamed or read
// through it, nothing waits on it, the program stays, and it is said.
void TestUpdateState::updateFilesThatAreNotFiles_data()
{
    QTest::addColumn<QString>("file");   // journal, journal.new, kept
    QTest::addColumn<QString>("kind");   // link, fifo
    QTest::addColumn<QString>("action"); // start, clean end, recover, confirm
    for (const char *kind : {"link", "fifo"}) {
        QTest::addRow("%s as the journal's new name, a start notes itself", kind) << "journal.new" << kind << "start";
        QTest::addRow("%s as the journal's new name, a clean end", kind) << "journal.new" << kind << "clean end";
        QTest::addRow("%s as the journal, a start recovers", kind) << "journal" << kind << "recover";
        QTest::addRow("%s as the journal, the build confirms itself", kind) << "journal" << kind << "confirm";
        QTest::addRow("%s as the kept program, a start recovers", kind) << "kept" << kind << "recover";
    }
}

void TestUpdateState::updateFilesThatAreNotFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QFETCH(QString, action);
    if (action == QLatin1String("clean end"))
        QCOMPARE(upd::NoteStart(dir->path(), newBuild), QString());
    // A journal whose start ended before a login: a recovery acts on it.
    upd::Journal j;
    QVERIFY(j.read(dir->path()));
    if (action == QLatin1String("recover")) {
        j.started = endedProcess();
        QVERIFY(j.write(dir->path()));
    }
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString outsideFile = outside.filePath(QStringLiteral("outside"));
    QFile journalFile(upd::Journal::pathIn(dir->path()));
    QVERIFY(journalFile.open(QIODevice::ReadOnly));
    const QByteArray outsideBytes = journalFile.readAll(); // a journal that names this folder's files
    journalFile.close();
    QVERIFY(writeFile(outsideFile, outsideBytes));

    const QString name = file == QLatin1String("kept") ? kept : upd::Journal::pathIn(dir->path())
                                                                     + (file == QLatin1String("journal.new") ? QStringLiteral(".new") : QString());
    QFile::remove(name);
    if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(outsideFile, name));
    else
        QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0644), 0);

    upd::Recovery r;
    QString said;
    upd::Confirm confirmed = upd::Confirm::Done;
    const bool ended = endsWithoutWaiting(
        [&] {
            if (action == QLatin1String("start"))
                said = upd::NoteStart(dir->path(), newBuild);
            else if (action == QLatin1String("clean end"))
                said = upd::NoteCleanEnd(dir->path(), newBuild);
            else if (action == QLatin1String("recover"))
                r = upd::RecoverUpdate(dir->path(), newBuild);
            else
                confirmed = upd::MarkUpdateGood(dir->path(), newBuild);
        },
        kind == QLatin1String("fifo") ? QStringList{name} : QStringList{});

    QVERIFY(ended);
    QCOMPARE(readFile(outsideFile), outsideBytes);
    QVERIFY(QFileInfo(target).isFile() && !QFileInfo(target).isSymLink());
    QCOMPARE(readFile(target), NewProgram);
    if (action == QLatin1String("start") || action == QLatin1String("clean end")) {
        QCOMPARE(said, QString()); // the name was the journal's to take
        QVERIFY(j.read(dir->path()));
        QCOMPARE(j.started.pid, action == QLatin1String("start") ? QCoreApplication::applicationPid() : 0);
    } else if (action == QLatin1String("recover")) {
        QVERIFY2(r.text.contains(QStringLiteral("不是普通文件")), qPrintable(r.text));
        QVERIFY(!r.restored);
    } else {
        QCOMPARE(confirmed, upd::Confirm::NotThisBuild);
        QCOMPARE(readFile(kept), OldProgram);
    }
}

// The new build confirms itself only under the folder's lock: while an
// updater holds it, nothing goes, and the confirmation comes when it is free.
void TestUpdateState::confirmationWaitsForTheFolder()
{
    QProcess holder; // holds the folder as an updater does
    holder.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"),
                                             QStringLiteral("exec 9<\"$0\" && flock 9 && exec sleep 60"),
                                             dir->path()});
    QVERIFY(holder.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(upd::UpdateRunningIn(dir->path()), 10000);

    QCOMPARE(upd::MarkUpdateGood(dir->path(), newBuild), upd::Confirm::Busy);
    QCOMPARE(folderEntries(), (QStringList{QStringLiteral(".velmora-update-journal"),
                                           QStringLiteral(".velmora-update-old-1-0"), QStringLiteral("morvek")}));

    holder.kill();
    QVERIFY(holder.waitForFinished());
    // flock(1), the shell's child that took the lock, may still be ending
    QTRY_VERIFY_WITH_TIMEOUT(!upd::UpdateRunningIn(dir->path()), 10000);
    QCOMPARE(upd::MarkUpdateGood(dir->path(), newBuild), upd::Confirm::Done);
    QCOMPARE(folderEntries(), QStringList{QStringLiteral("morvek")});
}

// A note of a start or of a clean end that the full disk does not take is
// said, and the journal stays as it was.
void TestUpdateState::failedNoteIsSaid_data()
{
    QTest::addColumn<bool>("cleanEnd");
    QTest::newRow("start") << false;
    QTest::newRow("clean end") << true;
}

void TestUpdateState::failedNoteIsSaid()
{
    QFETCH(bool, cleanEnd);
    SmallDisk disk("64k");
    if (!disk.mounted)
        QSKIP("a small file system needs the right to mount one (root)");
    makeFolderAt(disk.dir.path());
    if (cleanEnd)
        QCOMPARE(upd::NoteStart(dir->path(), newBuild), QString());
    const QByteArray before = readFile(upd::Journal::pathIn(dir->path()));
    disk.fill();

    const QString said = cleanEnd ? upd::NoteCleanEnd(dir->path(), newBuild) : upd::NoteStart(dir->path(), newBuild);

    QVERIFY2(said.startsWith(QStringLiteral("无法写入升级记录（磁盘空间不足）")), qPrintable(said));
    QCOMPARE(readFile(upd::Journal::pathIn(dir->path())), before);
    QCOMPARE(folderEntries(), (QStringList{QStringLiteral(".velmora-update-journal"),
                                           QStringLiteral(".velmora-update-old-1-0"), QStringLiteral("morvek")}));
}

// What a recovery says matches what it found and did.
void TestUpdateState::recoveryIsSaid_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("said"); // %1 the journal, %2 the kept program
    QTest::addColumn<QByteArray>("program");
    QTest::newRow("journal cut short")
        << "cut" << "升级记录 %1 不完整，无法判断是否需要恢复原程序；升级记录和原程序的备份均已保留" << NewProgram;
    QTest::newRow("old program deleted by hand")
        << "kept deleted" << "升级后的新版本上次启动后未能登录即已结束，且无法恢复原程序（原程序的备份 %2 已不存在）"
        << NewProgram;
    QTest::newRow("updater gave up on its own") << "gave up" << "升级未完成，已恢复原程序" << OldProgram;
    QTest::newRow("updater interrupted") << "interrupted" << "升级未完成（升级程序被中断），已恢复原程序" << OldProgram;
}

void TestUpdateState::recoveryIsSaid()
{
    QFETCH(QString, before);
    QFETCH(QString, said);
    QFETCH(QByteArray, program);
    said.replace(QStringLiteral("%1"), upd::Journal::pathIn(dir->path())).replace(QStringLiteral("%2"), kept);
    upd::Journal j;
    QVERIFY(j.read(dir->path()));
    j.started = endedProcess();
    if (before == QLatin1String("gave up") || before == QLatin1String("interrupted")) {
        j.state = upd::Journal::State::Trying;
        j.started = {};
        j.updater = before == QLatin1String("interrupted") ? endedProcess() : upd::ProcessMark();
    }
    QVERIFY(j.write(dir->path()));
    if (before == QLatin1String("kept deleted"))
        QVERIFY(QFile::remove(kept));
    if (before == QLatin1String("cut")) { // its end lost: the kept program's line and after
        QFile f(upd::Journal::pathIn(dir->path()));
        QVERIFY(f.open(QIODevice::ReadWrite));
        const QByteArray text = f.readAll();
        QVERIFY(f.resize(text.indexOf("kept=")));
    }

    const upd::Recovery r = upd::RecoverUpdate(dir->path(), newBuild);

    QCOMPARE(r.text, said);
    QCOMPARE(readFile(target), program);
    if (before == QLatin1String("cut"))
        QCOMPARE(readFile(kept), OldProgram);
    else
        QCOMPARE(folderEntries(), QStringList{QStringLiteral("morvek")});
}

// A put back that the system refuses says why in the operator's words.
void TestUpdateState::putBackOnReadOnlyDiskIsSaidInChinese()
{
    SmallDisk disk("1m");
    if (!disk.mounted)
        QSKIP("a small file system needs the right to mount one (root)");
    makeFolderAt(disk.dir.path());
    upd::Journal j;
    QVERIFY(j.read(dir->path()));
    j.started = endedProcess();
    QVERIFY(j.write(dir->path()));
    QCOMPARE(::mount("tmpfs", QFile::encodeName(disk.dir.path()).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                     nullptr),
             0);

    const upd::Recovery r = upd::RecoverUpdate(dir->path(), newBuild);

    QCOMPARE(r.text, QStringLiteral("升级后的新版本上次启动后未能登录即已结束，且无法恢复原程序（文件系统只读），"
                                    "原程序保存在 %1")
                         .arg(kept));
    QCOMPARE(readFile(kept), OldProgram);
}

// An update over a build not yet confirmed that is stopped before it
// replaces that build (cancelled, or killed in its keep step) leaves that
// build its way back: a later start of it that ends before a login still
// puts the old program back.
void TestUpdateState::updateOverUnconfirmedBuildKeepsItsWayBack_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("cancelled before its rename") << false;
    QTest::newRow("killed after its keep step") << true;
}

void TestUpdateState::updateOverUnconfirmedBuildKeepsItsWayBack()
{
    QFETCH(bool, killed);
    {
        upd::FolderLock lock(dir->path());
        upd::Transaction update(target);
        upd::FileId download = newBuild;
        download.ino += 1; // a build that never comes to stand there
        QCOMPARE(update.keep(download), QString());
        if (!killed)
            update.abandon();
    }
    const upd::Recovery next = upd::RecoverUpdate(dir->path(), newBuild);
    QCOMPARE(next.text, killed ? QStringLiteral("升级未完成（升级程序被中断），原程序未改动") : QString());
    QCOMPARE(readFile(target), NewProgram);
    QCOMPARE(readFile(kept), OldProgram);

    upd::Journal j; // the new build starts and ends before a login
    QVERIFY(j.read(dir->path()));
    QCOMPARE(j.state, upd::Journal::State::Installed);
    j.started = endedProcess();
    QVERIFY(j.write(dir->path()));
    const upd::Recovery after = upd::RecoverUpdate(dir->path(), newBuild);
    QCOMPARE(after.text, QStringLiteral("升级后的新版本上次启动后未能登录即已结束，已恢复原程序"));
    QCOMPARE(readFile(target), OldProgram);
    QCOMPARE(folderEntries(), QStringList{QStringLiteral("morvek")});
}

// An updater ended (killed) during or right after its keep step: the
// journal came first, so the next recovery takes the kept copy away again
// and the program is untouched.
void TestUpdateState::keepStepEndedAnywhereLeavesNoCopy()
{
    QVERIFY(upd::Journal::remove(dir->path()));
    QVERIFY(QFile::remove(kept));
    QVERIFY(QFile::remove(target));
    QVERIFY(writeFile(target, OldProgram));
    {
        upd::FolderLock lock(dir->path());
        upd::Transaction update(target);
        QCOMPARE(update.keep(newBuild), QString()); // and no further
    }
    QCOMPARE(folderEntries().size(), 3); // the program, its kept copy, the journal
    QVERIFY(writeFile(dir->filePath(QStringLiteral(".velmora-update-Ab12Cd")), "half a copy"));

    const upd::Recovery next = upd::RecoverUpdate(dir->path());

    QCOMPARE(next.text, QStringLiteral("升级未完成（升级程序被中断），原程序未改动"));
    QCOMPARE(readFile(target), OldProgram);
    QCOMPARE(folderEntries(), QStringList{QStringLiteral("morvek")});
}

// A start whose program was replaced (taken out by another start's
// recovery, or updated) before it got the folder runs what stands there now.
void TestUpdateState::replacedProgramStartsWhatStands_data()
{
    QTest::addColumn<bool>("replaced");
    QTest::newRow("replaced") << true;
    QTest::newRow("still standing") << false;
}

void TestUpdateState::replacedProgramStartsWhatStands()
{
    QFETCH(bool, replaced);
    const QString program = dir->filePath(QStringLiteral("client"));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
    QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));
    QVERIFY(writeFile(dir->filePath(QStringLiteral("other")), OldProgram));
    QVERIFY(QFile::setPermissions(dir->filePath(QStringLiteral("other")), QFile::ReadOwner | QFile::ExeOwner));
    QProcess copy;
    copy.start(program, {QStringLiteral("--standing"), replaced ? dir->filePath(QStringLiteral("other")) : QString()});
    QVERIFY(copy.waitForFinished(30000));
    QCOMPARE(copy.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(copy.readAllStandardOutput()).trimmed(), replaced ? program : QString());
}

int main(int argc, char **argv)
{
    // A copy of this program asked what it should start, once its own file
    // has been replaced by the one named (if any).
    if (argc == 3 && qstrcmp(argv[1], "--standing") == 0) {
        const upd::FileId self = upd::FileId::ofRunningProgram();
        char own[4096] = {};
        if (::readlink("/proc/self/exe", own, sizeof own - 1) <= 0 || (argv[2][0] != 0 && ::rename(argv[2], own) != 0))
            return 2;
        std::printf("%s\n", qPrintable(upd::ProgramStandingInstead(self)));
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestUpdateState test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_updatestate.moc"
