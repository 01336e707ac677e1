#pragma once
// The login window "登录".

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class Tfrmlogin : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmlogin(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;
    QLineEdit *usernameedit = nullptr;
    QLineEdit *passwordedit = nullptr;
    QCheckBox *savebox = nullptr;
    QPushButton *loginbut = nullptr;
    QPushButton *bsSkinXFormButton1 = nullptr; // "升级"
    QPushButton *bsSkinXFormButton2 = nullptr; // "取消"
    QPushButton *bsSkinXFormButton3 = nullptr; // "设置"

    // Whether the version check may start when the window is shown (tests
    // turn it off).
    static bool versionCheckEnabled;

public Q_SLOTS:
    void loginbutClick();
    void bsSkinXFormButton1Click();
    void bsSkinXFormButton2Click();
    void bsSkinXFormButton3Click();
    // Called when an attempt has ended without success.
    void attemptFailed();

Q_SIGNALS:
    void loginRequested(const QString &user, const QString &password);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void StartVersionCheck();
    bool versionCheckStarted_ = false;
};

extern QPointer<Tfrmlogin> frmlogin;
