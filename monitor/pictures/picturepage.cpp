#include "monitor/pictures/picturepage.h"

#include "common/services.h"
#include "maps/webmapbridge.h"

#include <QFileInfo>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineSettings>

namespace {
// A page that never loads must not hold the pictures of a whole day.
constexpr int kMaxPending = 500;
}

QString TPicturePage::PictureAddress(const QString &path)
{
    const QUrl url(path.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty())
        return path;
    return QString();
}

TPicturePage::TPicturePage(QWidget *parent) : QWebEngineView(parent)
{
    // The local page shows pictures from the picture server.
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    connect(this, &QWebEngineView::loadFinished, this, &TPicturePage::pageLoaded);
    Reload();
}

void TPicturePage::Reload()
{
    pending_.clear();
    loaded_ = false;
    const QString file = svc::appDir() + QStringLiteral("res/Show.html");
    hasPage_ = QFileInfo::exists(file);
    if (hasPage_)
        load(QUrl::fromLocalFile(file));
    else
        setHtml(QString());
}

void TPicturePage::addimg(const QString &car, const QString &path, const QString &dt, qint64 dn)
{
    if (!hasPage_)
        return;
    if (!loaded_) {
        if (pending_.size() >= kMaxPending)
            pending_.removeFirst();
        pending_.append({car, path, dt, QString::number(dn)});
        return;
    }
    // Any other address than the picture server's shows the box without a
    // picture or a link.
    const QString address = PictureAddress(path);
    const QString call = webmap::JsCall(QStringLiteral("addimg"), {car, address, dt, dn});
    page()->runJavaScript(call);
    Q_EMIT pictureAdded(car, address);
}

QWebEngineView *TPicturePage::createWindow(QWebEnginePage::WebWindowType)
{
    // A window of its own (no owner, its own task-bar button) that the page
    // frees when it goes; the engine loads the picture into it.
    auto *w = new QWebEngineView(this);
    w->setWindowFlag(Qt::Window);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->resize(800, 600);
    connect(w, &QWebEngineView::titleChanged, w, &QWidget::setWindowTitle);
    w->show();
    Q_EMIT pictureWindowOpened(w);
    return w;
}

void TPicturePage::pageLoaded(bool ok)
{
    if (!ok || !hasPage_)
        return; // a failed load keeps the pictures for the next one
    loaded_ = true;
    const QList<QStringList> waiting = std::exchange(pending_, {});
    for (const QStringList &p : waiting)
        addimg(p.at(0), p.at(1), p.at(2), p.at(3).toLongLong());
}
