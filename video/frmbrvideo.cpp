#include "video/frmbrvideo.h"

#include "common/services.h"
#include "maps/webmapbridge.h"
#include "video/videosettings.h"
#include "widgets/windowplace.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

QPointer<Tfrmbrvideo> frmbrvideo;

QString Tfrmbrvideo::PageUrl(const QString &deviceId)
{
    const QUrl url = QUrl::fromLocalFile(svc::appDir() + QStringLiteral("res/video/video.html"));
    const QList<QPair<QString, QString>> items{
        {QStringLiteral("server"), videosettings::PageServer()},
        {QStringLiteral("port"), videosettings::PagePort()},
        {QStringLiteral("user"), videosettings::PageUser()},
        {QStringLiteral("password"), videosettings::PagePassword()},
        {QStringLiteral("stream"), videosettings::ReadTemplates().live},
        {QStringLiteral("device"), deviceId}};
    // Every value encoded, so that "&", "=" and "%" inside a value stay in it.
    QString encoded;
    for (const auto &item : items) {
        if (!encoded.isEmpty())
            encoded += QLatin1Char('&');
        encoded += item.first + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(item.second));
    }
    return url.toString(QUrl::FullyEncoded) + QLatin1Char('?') + encoded;
}

// A dialog window: the window manager keeps it above the windows of this
// program (above its owner, or above all of them when it has none), never
// above other programs' windows.
Tfrmbrvideo::Tfrmbrvideo(QWidget *parent) : QWidget(parent, Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmbrvideo"));
    setWindowTitle(QStringLiteral("视频播放"));
    resize(979, 563);
    PlaceOnFirstShow(this, TPlace::ScreenCentre);

    auto *top = new QWidget;
    top->setObjectName(QStringLiteral("pnlT1"));
    top->setFixedHeight(40);
    auto *tl = new QHBoxLayout(top);
    // The bar is 40 high: its buttons keep their own height within it.
    tl->setContentsMargins(6, 2, 6, 2);
    edt2 = new QLineEdit;
    edt2->setObjectName(QStringLiteral("edt2"));
    edt2->setReadOnly(true);
    edt2->setMaximumWidth(120);
    edt1 = new QLineEdit;
    edt1->setObjectName(QStringLiteral("edt1"));
    edt1->setVisible(false);
    cbb1 = new QComboBox;
    cbb1->setObjectName(QStringLiteral("cbb1"));
    cbb1->addItems({QStringLiteral("请选择通道"), QStringLiteral("第一路摄像头"), QStringLiteral("第二路摄像头"),
                    QStringLiteral("第三路摄像头"), QStringLiteral("第四路摄像头")});
    btn1 = new QPushButton(QStringLiteral("打开视频"));
    btn1->setObjectName(QStringLiteral("btn1"));
    btn2 = new QPushButton(QStringLiteral("全部关闭视频"));
    btn2->setObjectName(QStringLiteral("btn2"));
    tl->addWidget(new QLabel(QStringLiteral("车牌号：")));
    tl->addWidget(edt2);
    tl->addWidget(edt1);
    tl->addWidget(new QLabel(QStringLiteral("视频通道号：")));
    tl->addWidget(cbb1);
    tl->addWidget(btn1);
    tl->addWidget(btn2);
    tl->addStretch();
    connect(btn1, &QPushButton::clicked, this, &Tfrmbrvideo::btn1Click);
    connect(btn2, &QPushButton::clicked, this, &Tfrmbrvideo::btn2Click);

    wbmapview = new QWebEngineView;
    wbmapview->setObjectName(QStringLiteral("wbmapview"));
    // The page's own profile: its streams do not wait for the connections
    // of the other windows' pages (see the header). The page belongs to the
    // view; the profile goes after both (see the destructor).
    profile_ = new QWebEngineProfile(this);
    wbmapview->setPage(new QWebEnginePage(profile_, wbmapview));
    // The local page plays the video server's streams.
    wbmapview->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    connect(wbmapview, &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (!ok)
            return;
        loaded_ = true;
        for (const QString &call : std::exchange(waiting_, {}))
            wbmapview->page()->runJavaScript(call);
    });
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(top);
    lay->addWidget(wbmapview, 1);
}

Tfrmbrvideo::~Tfrmbrvideo()
{
    // A page must not outlive its profile: the view goes with its page
    // first, the profile then with the window's other children.
    delete wbmapview;
    wbmapview = nullptr;
}

void Tfrmbrvideo::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (loadStarted_)
        return;
    loadStarted_ = true;
    wbmapview->load(QUrl(PageUrl(edt1->text().trimmed())));
}

void Tfrmbrvideo::run(const QString &call)
{
    if (call.isEmpty())
        return;
    if (loaded_)
        wbmapview->page()->runJavaScript(call);
    else
        waiting_ << call;
}

void Tfrmbrvideo::btn1Click()
{
    const int index = cbb1->currentIndex();
    if (index < 1 || index > 4)
        return;
    run(webmap::JsCall(QStringLiteral("PlayVideo"),
                       {edt1->text(), QString::number(index), QStringLiteral("BE-16X-1"), QStringLiteral("SUB")}));
}

void Tfrmbrvideo::btn2Click()
{
    run(webmap::JsCall(QStringLiteral("CloseAllVideo"), {}));
}

void Tfrmbrvideo::closeEvent(QCloseEvent *event)
{
    if (closing_) {
        event->accept();
        return;
    }
    // The page closes its video first; the window goes once it has.
    event->ignore();
    closing_ = true;
    hide();
    QPointer<Tfrmbrvideo> self(this);
    const auto finish = [self] {
        if (self)
            self->deleteLater();
    };
    if (loaded_)
        wbmapview->page()->runJavaScript(webmap::JsCall(QStringLiteral("CloseAllVideo"), {}),
                                         [finish](const QVariant &) { finish(); });
    else
        finish();
    // A page that does not answer does not keep the window.
    QTimer::singleShot(3000, this, finish);
}
