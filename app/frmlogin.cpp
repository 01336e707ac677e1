/*
 * Builds the login window, which does not log in itself but passes a filled-in login on as the
 * loginRequested signal. The constructor prefills the last user and, when remembered, the
 * password, and loads that user's cached settings. loginbutClick checks the fields, disables "确定"
 * and emits; the button stays disabled until attemptFailed or the handler of loginAccepted enables
 * it again. Closing ends the program unless the main window is visible, in which case only this
 * window is deleted.
 */
#include "app/frmlogin.h"

#include "app/frmappinit.h"
#include "app/versioncheck.h"
#include "widgets/dialogonce.h"
#include "common/config.h"
#include "common/des.h"
#include "common/globals.h"
#include "common/serversettings.h"
#include "common/services.h"
#include "common/settingscache.h"
#include "widgets/updatenotice.h"
#include "shell/frmmain.h"
#include "shell/logincontroller.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// A guarded pointer, so it reads null once the window has been deleted after a close; callers
// check it before use.
QPointer<Tfrmlogin> frmlogin;
bool Tfrmlogin::versionCheckEnabled = true;

Tfrmlogin::Tfrmlogin(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmlogin"));
    setWindowTitle(QStringLiteral("登录"));
    setModal(false);

    Label1 = new QLabel(QStringLiteral("欢迎登录") + g::AppTitle);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont f = Label1->font();
    f.setPointSize(f.pointSize() + 6);
    f.setBold(true);
    Label1->setFont(f);
    Label1->setAlignment(Qt::AlignCenter);

    usernameedit = new QLineEdit;
    usernameedit->setObjectName(QStringLiteral("usernameedit"));
    passwordedit = new QLineEdit;
    passwordedit->setObjectName(QStringLiteral("passwordedit"));
    passwordedit->setEchoMode(QLineEdit::Password);
    savebox = new QCheckBox(QStringLiteral("记住密码"));
    savebox->setObjectName(QStringLiteral("savebox"));
    loginbut = new QPushButton(QStringLiteral("确定"));
    loginbut->setObjectName(QStringLiteral("loginbut"));
    // No button is auto-default, so Enter in an edit is not also taken as a button click; the
    // returnPressed links below decide what Enter does.
    loginbut->setAutoDefault(false);
    bsSkinXFormButton2 = new QPushButton(QStringLiteral("取消"));
    bsSkinXFormButton2->setObjectName(QStringLiteral("bsSkinXFormButton2"));
    bsSkinXFormButton2->setAutoDefault(false);
    bsSkinXFormButton1 = new QPushButton(QStringLiteral("升级"));
    bsSkinXFormButton1->setObjectName(QStringLiteral("bsSkinXFormButton1"));
    bsSkinXFormButton1->setAutoDefault(false);
    bsSkinXFormButton3 = new QPushButton(QStringLiteral("设置"));
    bsSkinXFormButton3->setObjectName(QStringLiteral("bsSkinXFormButton3"));
    bsSkinXFormButton3->setAutoDefault(false);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("帐号："), usernameedit);
    form->addRow(QStringLiteral("密码："), passwordedit);
    form->addRow(QString(), savebox);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(bsSkinXFormButton3);
    buttons->addWidget(bsSkinXFormButton1);
    buttons->addStretch(1);
    buttons->addWidget(loginbut);
    buttons->addWidget(bsSkinXFormButton2);
    auto *v = new QVBoxLayout(this);
    v->addWidget(Label1);
    v->addLayout(form);
    v->addLayout(buttons);
    // A fixed size: the window manager then draws no resize border (a strip
    // along the bottom edge) and offers no maximise.
    const QMargins m = v->contentsMargins();
    // Together with the fixed-size constraint this keeps the window at least 360 pixels wide: with
    // margins of 9 on each side, the label gets at least 342.
    Label1->setMinimumWidth(360 - m.left() - m.right());
    v->setSizeConstraint(QLayout::SetFixedSize);

    connect(usernameedit, &QLineEdit::returnPressed, passwordedit, qOverload<>(&QWidget::setFocus));
    connect(passwordedit, &QLineEdit::returnPressed, this, &Tfrmlogin::loginbutClick);
    connect(loginbut, &QPushButton::clicked, this, &Tfrmlogin::loginbutClick);
    connect(bsSkinXFormButton1, &QPushButton::clicked, this, &Tfrmlogin::bsSkinXFormButton1Click);
    connect(bsSkinXFormButton2, &QPushButton::clicked, this, &Tfrmlogin::bsSkinXFormButton2Click);
    connect(bsSkinXFormButton3, &QPushButton::clicked, this, &Tfrmlogin::bsSkinXFormButton3Click);

    // The last user, and the password when it was remembered.
    const QString storedUser = ReadConfig(QStringLiteral("username"));
    if (!storedUser.isEmpty()) {
        // Both values are stored as encrypted hex and trimmed before decrypting; the box is ticked
        // only when the decrypted password is not blank.
        usernameedit->setText(DecryptHex(storedUser.trimmed()));
        const QString pw = DecryptHex(ReadConfig(QStringLiteral("password")).trimmed());
        passwordedit->setText(pw);
        savebox->setChecked(!pw.trimmed().isEmpty());
    }
    if (!usernameedit->text().isEmpty())
        LoadSettingsCache(usernameedit->text(), g::ServerSettings);
}

void Tfrmlogin::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    usernameedit->setFocus();
    if (!usernameedit->text().isEmpty() && !g::UpdateUrl.isEmpty())
        StartVersionCheck();
}

void Tfrmlogin::StartVersionCheck()
{
    if (!versionCheckEnabled || versionCheckStarted_)
        return;
    versionCheckStarted_ = true;
    CheckVersion(this);
}

void Tfrmlogin::loginbutClick()
{
    // Enter in the password field calls this directly, past the button, so the disabled button is
    // checked here to keep a second request from going out while one is pending.
    if (!loginbut->isEnabled() || ClientUpdateRunning())
        return; // an attempt, or the update that replaces the client, is under way
    if (usernameedit->text().size() < 1) {
        svc::confirmOkCancel(this, QStringLiteral("请输入您的用户名"));
        usernameedit->setFocus();
        return;
    }
    // A password shorter than three characters is refused, e.g. "ab"; a name needs only one
    // character.
    if (passwordedit->text().size() < 3) {
        svc::confirmOkCancel(this, QStringLiteral("请输入您的密码"));
        passwordedit->setFocus();
        return;
    }
    loginbut->setEnabled(false);
    if (frmmain)
        frmmain->Session->rememberPassword = savebox->isChecked();
    Q_EMIT loginRequested(usernameedit->text(), passwordedit->text());
}

void Tfrmlogin::attemptFailed()
{
    show();
    raise();
    loginbut->setEnabled(true);
}

void Tfrmlogin::bsSkinXFormButton1Click()
{
    // The updater gets one text, address and file name joined by a blank, e.g. "<UpdateUrl>/zu
    // Morvek.exe" when UpdatePath is "/zu".
    RunUpdaterKeepingClient(this, g::UpdateUrl + g::UpdatePath + QStringLiteral(" Morvek.exe"));
}

void Tfrmlogin::bsSkinXFormButton2Click()
{
    close();
}

void Tfrmlogin::bsSkinXFormButton3Click()
{
    OpenDialogOnce<Tfrmappinit>(this, dialogonce::Nothing);
}

// Esc leads here; routing it to close lets closeEvent choose between quitting and deleting, where
// QDialog::reject would only hide the window.
void Tfrmlogin::reject()
{
    close();
}

void Tfrmlogin::closeEvent(QCloseEvent *event)
{
    event->accept();
    // Quitting is queued with a zero timer so that this close event finishes before the event loop
    // ends; a pending login is cancelled first.
    if (!frmmain || !frmmain->isVisible()) {
        // No one is logged in: closing the login window ends the program
        // (and any attempt under way).
        if (frmmain)
            frmmain->Session->CancelLogin();
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    } else {
        // The deletion happens on a later turn of the loop; afterwards frmlogin reads null, and
        // the userSwitched handler then makes a new login window.
        QTimer::singleShot(0, this, &QObject::deleteLater);
    }
}
