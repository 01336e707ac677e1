#pragma once
// "IE浏览": a maximised browser window of its own, freed when closed.

#include <QPointer>
#include <QWidget>

class QWebEngineView;

class Tfrmweb : public QWidget {
    Q_OBJECT
public:
    explicit Tfrmweb(QWidget *parent = nullptr);
    QWebEngineView *wb1 = nullptr;

    // Creates the window on first use, sets its caption, opens the address
    // and shows it.
    static Tfrmweb *open(const QString &caption, const QUrl &url);
};

extern QPointer<Tfrmweb> frmweb;
