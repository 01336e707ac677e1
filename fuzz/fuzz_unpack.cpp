// Unpacks arbitrary bytes as a "FILE2" archive into a fresh folder three
// levels below a private work folder, then checks that nothing was written
// beside the target folder or above it.

#include "common/filehelpers.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

// Every path under root except the target folder itself, its contents and
// the two folders leading to it.
QStringList strayEntries(const QString &root, const QString &target)
{
    QStringList stray;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        if (p == root + QLatin1String("/a") || p == root + QLatin1String("/a/b") || p == target
            || p.startsWith(target + QLatin1Char('/')))
            continue;
        stray << p;
    }
    return stray;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir work;
    if (!work.isValid())
        std::abort();
    const QString root = work.path();
    const QString target = root + QLatin1String("/a/b/target");
    QDir(target).removeRecursively();
    QDir().mkpath(target);

    QBuffer buf;
    buf.setData(reinterpret_cast<const char *>(data), qsizetype(size));
    buf.open(QIODevice::ReadOnly);
    const UnpackResult r = UnpackFileArchive(&buf, target);
    if (r.filesWritten < 0 || (r.status == UnpackResult::Failed && r.error.isEmpty()))
        std::abort();

    const QStringList stray = strayEntries(root, target);
    if (!stray.isEmpty()) {
        std::fprintf(stderr, "written outside the target folder: %s\n", qPrintable(stray.join(u' ')));
        std::abort();
    }
    QDir(target).removeRecursively();
    return 0;
}
