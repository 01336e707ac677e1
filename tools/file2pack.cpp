// Packs folders into a "FILE2" archive (the web-map archive embedded as
// resource "MAP").
//
//   file2pack OUT.file2 SRC_DIR [PREFIX=DIR ... | NAME=FILE ...]
//
// Every file under SRC_DIR is stored under its path relative to SRC_DIR,
// every file under each DIR under PREFIX/<path relative to DIR>, and each
// single FILE under NAME. Symbolic
// links are followed. Names are stored with '\' between folders, in GBK,
// and in sorted order, so that the same input always gives the same bytes.

#include "common/filehelpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <cstdio>

namespace {

struct Item {
    QString name; // inside the archive, '/' between folders
    QString path; // on disk
};

void warn(const QString &text)
{
    std::fprintf(stderr, "file2pack: %s\n", qPrintable(text));
}

// Collects the files under dir. ancestors holds the canonical paths of the
// folders being walked, so that a link back up the tree is not followed
// round and round.
bool collect(const QString &dir, const QString &prefix, QSet<QString> &ancestors, QList<Item> &items)
{
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    if (ancestors.contains(canonical)) {
        warn(QStringLiteral("skipping %1: it links back to a folder above it").arg(dir));
        return true;
    }
    ancestors.insert(canonical);
    const QFileInfoList entries = QDir(dir).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    bool ok = true;
    for (const QFileInfo &e : entries) {
        const QString name = prefix.isEmpty() ? e.fileName() : prefix + QLatin1Char('/') + e.fileName();
        if (e.isSymLink() && !e.exists()) {
            warn(QStringLiteral("skipping %1: broken link").arg(e.filePath()));
        } else if (e.isDir()) {
            ok = collect(e.filePath(), name, ancestors, items) && ok;
        } else if (e.isFile()) {
            items.append({name, e.filePath()});
        } else {
            warn(QStringLiteral("skipping %1: not a regular file").arg(e.filePath()));
        }
    }
    ancestors.remove(canonical);
    return ok;
}

bool addTree(const QString &dir, const QString &prefix, QList<Item> &items)
{
    if (!QFileInfo(dir).isDir()) {
        warn(QStringLiteral("%1 is not a folder").arg(dir));
        return false;
    }
    QSet<QString> ancestors;
    return collect(dir, prefix, ancestors, items);
}

bool writeItem(QSaveFile &out, const Item &item)
{
    QFile in(item.path);
    if (!in.open(QIODevice::ReadOnly)) {
        warn(QStringLiteral("cannot read %1: %2").arg(item.path, in.errorString()));
        return false;
    }
    const qint64 size = in.size();
    const QByteArray head = file2::entryHead(item.name, size);
    if (head.isEmpty()) {
        warn(QStringLiteral("cannot store the name %1 (GBK, at most 254 bytes, no ':')").arg(item.name));
        return false;
    }
    if (out.write(head) != head.size())
        return false;
    char buf[65536];
    qint64 left = size;
    while (left > 0) {
        const qint64 got = in.read(buf, qMin<qint64>(left, sizeof buf));
        if (got <= 0) {
            warn(QStringLiteral("%1 changed while it was read").arg(item.path));
            return false;
        }
        if (out.write(buf, got) != got)
            return false;
        left -= got;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: file2pack OUT.file2 SRC_DIR [PREFIX=DIR | NAME=FILE ...]\n");
        return 2;
    }

    QList<Item> items;
    bool ok = addTree(args.at(2), QString(), items);
    for (qsizetype i = 3; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        if (eq <= 0 || eq == arg.size() - 1) {
            warn(QStringLiteral("expected PREFIX=DIR or NAME=FILE, got %1").arg(arg));
            return 2;
        }
        QString prefix = arg.left(eq);
        prefix.replace(QLatin1Char('\\'), QLatin1Char('/'));
        while (prefix.startsWith(QLatin1Char('/')))
            prefix.remove(0, 1);
        while (prefix.endsWith(QLatin1Char('/')))
            prefix.chop(1);
        const QString source = arg.mid(eq + 1);
        if (QFileInfo(source).isFile() && !prefix.isEmpty())
            items.append({prefix, source});
        else
            ok = addTree(source, prefix, items) && ok;
    }
    if (!ok)
        return 1;

    std::sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.name < b.name; });
    for (qsizetype i = 1; i < items.size(); ++i) {
        if (items.at(i).name == items.at(i - 1).name) {
            warn(QStringLiteral("%1 and %2 would both be stored as %3")
                     .arg(items.at(i - 1).path, items.at(i).path, items.at(i).name));
            return 1;
        }
    }

    QSaveFile out(args.at(1));
    if (!out.open(QIODevice::WriteOnly)) {
        warn(QStringLiteral("cannot write %1: %2").arg(args.at(1), out.errorString()));
        return 1;
    }
    const QByteArray header = file2::header();
    if (out.write(header) != header.size()) {
        warn(QStringLiteral("cannot write %1").arg(args.at(1)));
        return 1;
    }
    for (const Item &item : items) {
        if (!writeItem(out, item)) {
            out.cancelWriting();
            return 1;
        }
    }
    if (!out.commit()) {
        warn(QStringLiteral("cannot write %1: %2").arg(args.at(1), out.errorString()));
        return 1;
    }
    return 0;
}
