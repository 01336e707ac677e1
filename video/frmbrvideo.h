#pragma once
// "视频播放" through the project's video page ("res/video/video.html"): the
// window picks a channel and calls the page's script functions PlayVideo and
// CloseAllVideo, every argument JSON-encoded. The page plays the live
// pictures of the same streams as the video panes.
//
// A new window at every click of the main window's video button;
// frmbrvideo names the newest. Closing closes the page's video and frees
// the window once the page has done so. Event loop's thread only.
//
// Each window's page is on a browser profile of its own (off the record),
// freed with the window after the page: the browser opens at most six
// connections to one server per profile, and every channel of every window
// streams from the same video server.

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;
class QWebEngineProfile;
class QWebEngineView;

class Tfrmbrvideo : public QWidget {
    Q_OBJECT
public:
    explicit Tfrmbrvideo(QWidget *parent = nullptr);
    ~Tfrmbrvideo() override;

    QLineEdit *edt2 = nullptr;
    QLineEdit *edt1 = nullptr;
    QComboBox *cbb1 = nullptr;
    QPushButton *btn1 = nullptr;
    QPushButton *btn2 = nullptr;
    QWebEngineView *wbmapview = nullptr;
    bool isLoaded() const { return loaded_; }
    // The page address with the video settings and the device whose state
    // the page shows.
    static QString PageUrl(const QString &deviceId);

public Q_SLOTS:
    void btn1Click();
    void btn2Click();

protected:
    // The page is loaded when the window is first shown, by then knowing its
    // vehicle's device id (edt1).
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void run(const QString &call);
    QWebEngineProfile *profile_ = nullptr;
    bool loaded_ = false;
    bool loadStarted_ = false;
    bool closing_ = false;
    QStringList waiting_;
};

extern QPointer<Tfrmbrvideo> frmbrvideo;
