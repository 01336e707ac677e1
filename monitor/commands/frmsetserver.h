#pragma once
// Terminal-server dialog: the address and port a terminal is to report to.
// A wrong setting cuts the terminal off for good, so the host is checked
// before the dialog closes.

#include <QDialog>
#include <QPointer>

class QLineEdit;
class QPushButton;
class QRadioButton;

class Tfrmsetserver : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmsetserver(QWidget *parent = nullptr);

    QLineEdit *edt1 = nullptr;      // host
    QLineEdit *edt2 = nullptr;      // port
    QRadioButton *rb1 = nullptr;    // "客运平台"
    QRadioButton *rb2 = nullptr;    // "货运平台"
    QRadioButton *rb3 = nullptr;    // "其他"
    QPushButton *btn1 = nullptr;    // "设置"

    enum Platform { Passenger = 1, Freight = 2, Other = 3 };
    struct Preset {
        QString host;
        QString port;
    };
    // The address a platform choice fills in. The platforms' addresses are
    // installation settings ("passengerserver" and "freightserver" of
    // config.properties), by default the data server's host.
    static Preset PresetFor(Platform p);
    // Empty when the host may go into the command line, else the refusal.
    static QString HostError(const QString &host);

    QString Host() const; // trimmed
    QString Port() const; // as typed

public Q_SLOTS:
    void rb1Click();
    void rb2Click();
    void rb3Click();
    void btn1Click();

private:
    void applyPreset(Platform p);
};

extern QPointer<Tfrmsetserver> frmsetserver;
