#include "maps/areas/areadraw.h"

#include "maps/frmmap.h"
#include "maps/maproute.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>
#include <QTimer>
#include <QXmlStreamReader>

#include <algorithm>
#include <memory>

namespace areas {

namespace {

// Longest stretch one slice may take before it yields to the event loop.
constexpr qint64 kSliceBudgetNs = 6'000'000;
// Shapes handed to the view in one go.
constexpr qsizetype kShapesPerCall = 256;

struct Drawing {
    QPointer<Tfrmmap> view;
    QList<maproute::TAreaRow> rows;
    qsizetype next = 0;
    std::function<bool()> stillWanted;
    std::function<void()> done;
};

// The text of the element the reader stands on, with the text of any
// elements inside it.
QString elementText(QXmlStreamReader &r)
{
    return r.readElementText(QXmlStreamReader::IncludeChildElements);
}

bool sameName(QStringView a, QLatin1String b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

void drawSlice(std::shared_ptr<Drawing> d)
{
    if (!d->view || (d->stillWanted && !d->stillWanted()))
        return;
    QElapsedTimer budget;
    budget.start();
    // A few hundred shapes go to the view at once; a web page gets each
    // such part as one call.
    while (d->next < d->rows.size()) {
        const qsizetype n = std::min(kShapesPerCall, d->rows.size() - d->next);
        d->view->ShowAreas(d->rows.mid(d->next, n));
        d->next += n;
        if (budget.nsecsElapsed() >= kSliceBudgetNs)
            break;
    }
    if (d->next < d->rows.size()) {
        QTimer::singleShot(0, d->view, [d] { drawSlice(d); });
        return;
    }
    if (d->done)
        d->done();
}

} // namespace

QList<maproute::TAreaRow> ReadAreaRows(const QString &reply)
{
    QList<maproute::TAreaRow> out;
    QXmlStreamReader r(reply);
    if (!r.readNextStartElement() || !sameName(r.name(), QLatin1String("root")))
        return {};
    bool inBody = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isEndElement() && inBody && sameName(r.name(), QLatin1String("body")))
            break;
        if (!r.isStartElement())
            continue;
        if (!inBody) {
            if (sameName(r.name(), QLatin1String("body")))
                inBody = true;
            else
                r.skipCurrentElement();
            continue;
        }
        if (r.name() != QLatin1String("row")) {
            r.skipCurrentElement();
            continue;
        }
        maproute::TAreaRow a;
        bool haveId = false, haveType = false, haveName = false, havePoints = false;
        while (r.readNextStartElement()) {
            const QStringView n = r.name();
            if (!haveId && sameName(n, QLatin1String("areaid"))) {
                a.areaId = elementText(r).trimmed().toInt();
                haveId = true;
            } else if (!haveType && sameName(n, QLatin1String("areatype"))) {
                a.areaType = elementText(r).trimmed().toInt();
                haveType = true;
            } else if (!haveName && sameName(n, QLatin1String("areaname"))) {
                a.areaName = elementText(r);
                haveName = true;
            } else if (!havePoints && sameName(n, QLatin1String("points"))) {
                a.points = elementText(r).trimmed();
                havePoints = true;
            } else {
                r.skipCurrentElement();
            }
        }
        if (!a.points.isEmpty())
            out.append(a);
    }
    // A reply cut short or not well formed carries nothing.
    if (r.hasError())
        return {};
    return out;
}

void DrawAreasReply(Tfrmmap *view, const QString &reply, std::function<bool()> stillWanted,
                    std::function<void()> done)
{
    auto d = std::make_shared<Drawing>();
    d->view = view;
    d->stillWanted = std::move(stillWanted);
    d->done = std::move(done);
    // Read on a worker; the rows come back to the view's thread by a queued
    // call, and are dropped when the view has gone meanwhile.
    QPointer<Tfrmmap> target(view);
    QThreadPool::globalInstance()->start([d, reply, target] {
        QList<maproute::TAreaRow> rows = ReadAreaRows(reply);
        if (!target)
            return;
        QMetaObject::invokeMethod(
            target.data(),
            [d, rows = std::move(rows)]() mutable {
                d->rows = std::move(rows);
                drawSlice(d);
            },
            Qt::QueuedConnection);
    });
}

} // namespace areas
