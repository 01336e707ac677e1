#include "monitor/pictures/picturepage.h"

#include "common/services.h"
#include "maps/webmapbridge.h"
#include "widgets/windowplace.h"

#include <QApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QShortcut>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineSettings>

#include <cstdlib>
#include <memory>
#include <utility>

namespace {
// A page that never loads must not hold the pictures of a whole day.
constexpr int kMaxPending = 500;
// A second window for the picture of the window opened this long before
// is the same click asking again.
constexpr qint64 kSamePictureMs = 5000;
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

QString TPicturePage::PictureWindowTitle(const QString &engineTitle)
{
    static const QRegularExpression size(QStringLiteral("\\((\\d+)\\s*[×xX]\\s*(\\d+)\\)\\s*$"));
    const QRegularExpressionMatch m = size.match(engineTitle);
    if (!m.hasMatch())
        return QStringLiteral("图片浏览");
    return QStringLiteral("图片浏览（%1×%2）").arg(m.captured(1), m.captured(2));
}

QWebEngineView *TPicturePage::createWindow(QWebEnginePage::WebWindowType)
{
    // A window of its own (its own task-bar button) that the page frees
    // when it goes; the engine loads the picture into it. It stays hidden
    // until the engine names the picture: a page kept from an earlier
    // version opens a picture on each click of a double click, and on a
    // busy machine the second request comes late.
    auto *w = new QWebEngineView(this);
    w->setWindowFlag(Qt::Window);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->resize(800, 600);
    // The engine names a picture by its file and size ("picture (640×480)"):
    // the window says "图片浏览" and the picture's size.
    w->setWindowTitle(PictureWindowTitle(QString()));
    // Over the window it was opened from, within the screen; Esc closes it.
    PlaceOnFirstShow(w, TPlace::OverOwner);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), w), &QShortcut::activated, w, &QWidget::close);
    connect(w, &QWebEngineView::titleChanged, w,
            [w](const QString &title) { w->setWindowTitle(PictureWindowTitle(title)); });
    struct Request {
        QElapsedTimer at;
        bool decided = false;
    };
    auto request = std::make_shared<Request>();
    request->at.start();
    const auto decide = [this, w, request] {
        if (std::exchange(request->decided, true))
            return;
        const QUrl url = w->url();
        // The picture of the window just opened while it is still open:
        // the same click asking again. That window comes forward instead.
        if (lastWindow_ && lastWindow_ != w && lastWindow_->isVisible() && !url.isEmpty()
            && lastWindow_->url() == url && lastWindowAt_.isValid()
            && std::abs(request->at.msecsSinceReference() - lastWindowAt_.msecsSinceReference()) < kSamePictureMs) {
            lastWindow_->raise();
            w->deleteLater();
            return;
        }
        w->show();
        lastWindow_ = w;
        lastWindowAt_ = request->at;
        Q_EMIT pictureWindowOpened(w);
    };
    connect(w, &QWebEngineView::urlChanged, w, [decide](const QUrl &url) {
        if (!url.isEmpty())
            decide();
    });
    // An address the engine never names still opens its window.
    connect(w, &QWebEngineView::loadFinished, w, decide);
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
