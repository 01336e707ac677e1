#pragma once
// The server-address dialog "设置": host, data-server port, query-server port,
// a platform preset picker and the "局域网用户" flag.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

struct PlatformPreset {
    QString label;
    QString host;
    QString dataPort;
    QString queryPort;
};

// The five presets; their hosts are fixed endpoints of the service, set at
// build time.
const QList<PlatformPreset> &platformPresets();

class Tfrmappinit : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmappinit(QWidget *parent = nullptr);

    QLineEdit *Edit1 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QLineEdit *Edit3 = nullptr;
    QComboBox *cbb1 = nullptr;
    QCheckBox *bsSkinCheckRadioBox1 = nullptr;
    QPushButton *bsSkinButton1 = nullptr;
    QPushButton *bsSkinButton2 = nullptr;

public Q_SLOTS:
    void Button1Click();
    void Button2Click();
    void cbb1Change(int index);

private:
    void FormShow();
};
