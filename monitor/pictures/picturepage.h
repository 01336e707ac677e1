#pragma once
// The picture page "res/Show.html" of the program folder in a browser. Its
// script function addimg(car, path, dt, dn) adds one picture box.
//
// Every argument reaches the page JSON-encoded; the page puts the texts in as
// text, never as markup. Pictures come from the picture server: only an
// http or https address is shown and linked, here and in the page. A picture added while the page is (re)loading is
// kept and added once the page has loaded. A missing page leaves the browser
// empty and drops the pictures. A click on a picture opens the full picture
// in a browser window of its own (freed when closed, and with the page).
// Event loop's thread only.

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWebEnginePage>
#include <QWebEngineView>

class TPicturePage : public QWebEngineView {
    Q_OBJECT
public:
    explicit TPicturePage(QWidget *parent = nullptr);

    // Loads the page anew, which removes the pictures shown; pictures still
    // waiting for the earlier load are dropped.
    void Reload();
    void addimg(const QString &car, const QString &path, const QString &dt, qint64 dn);

    // The picture address when it is an http or https address, else empty.
    static QString PictureAddress(const QString &path);
    // The title of a picture window, from the engine's title of the
    // picture ("name (640×480)"): "图片浏览（640×480）", or "图片浏览".
    static QString PictureWindowTitle(const QString &engineTitle);

    bool isLoaded() const { return loaded_; }
    // The pictures waiting for the page to load.
    int pendingCount() const { return int(pending_.size()); }

Q_SIGNALS:
    // After each addimg call that went to the page, with the address it
    // was given (empty when the picture's was refused).
    void pictureAdded(const QString &car, const QString &path);
    // A picture's link asked for a window; `window` shows the picture.
    void pictureWindowOpened(QWebEngineView *window);

protected:
    // The page's links open in a new window ("_blank"), one per click. A
    // window is shown once the engine names its picture; a request for the
    // picture of the window opened just before, while that is still open,
    // brings that one forward and opens none (the second click of a double
    // click, however late it comes).
    QWebEngineView *createWindow(QWebEnginePage::WebWindowType type) override;

private:
    void pageLoaded(bool ok);
    bool loaded_ = false;
    bool hasPage_ = false;
    QList<QStringList> pending_; // car, path, dt, dn
    QPointer<QWebEngineView> lastWindow_;
    QElapsedTimer lastWindowAt_; // when the engine asked for lastWindow_
};
