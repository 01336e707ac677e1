// What a client start and a login do with the update a program folder holds:
// a new build that ends before any login is taken out again at the next
// start, one that logs in confirms itself, and nothing else does either.

#include "common/updatestate.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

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

private:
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
    dir = std::make_unique<QTemporaryDir>();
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
    QVERIFY(!upd::MarkUpdateGood(dir->path(), upd::FileId::of(kept)));
    QVERIFY(!upd::MarkUpdateGood(dir->path(), upd::FileId::of(QStringLiteral("/bin/sh"))));
    QCOMPARE(readFile(kept), OldProgram);
    QVERIFY(upd::MarkUpdateGood(dir->path(), newBuild));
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

QTEST_GUILESS_MAIN(TestUpdateState)
#include "tst_updatestate.moc"
