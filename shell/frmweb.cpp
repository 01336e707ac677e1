/*
 * Keeps one shared browser window. open() creates it when the guarded pointer is null (never made,
 * or freed on close). It then sets the caption, loads the address, shows the window maximised and
 * raises it.
 */
#include "shell/frmweb.h"

#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

QPointer<Tfrmweb> frmweb;

Tfrmweb::Tfrmweb(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("frmweb"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("IE浏览"));
    wb1 = new QWebEngineView(this);
    wb1->setObjectName(QStringLiteral("wb1"));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(wb1);
}

Tfrmweb *Tfrmweb::open(const QString &caption, const QUrl &url)
{
    if (!frmweb)
        frmweb = new Tfrmweb(nullptr);
    frmweb->setWindowTitle(caption);
    frmweb->wb1->setUrl(url);
    frmweb->showMaximized();
    frmweb->raise();
    return frmweb;
}
