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
    // A page kept from an earlier version opens a picture on each click of
    // a double click: the second asks within the double-click time.
    if (lastWindow_ && lastWindowAge_.isValid()
        && lastWindowAge_.elapsed() < QApplication::doubleClickInterval())
        return nullptr;
    // A window of its own (its own task-bar button) that the page frees
    // when it goes; the engine loads the picture into it.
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
    w->show();
    lastWindow_ = w;
    lastWindowAge_.start();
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
