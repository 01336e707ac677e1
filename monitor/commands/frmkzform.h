#pragma once
// Vehicle-control dialog of the collision-avoidance device: limit the speed,
// lift the limit, forbid driving, allow driving. Made for each use, so it
// opens with its design values ("限速", 80).

#include <QDialog>
#include <QPointer>

class QPushButton;
class QRadioButton;
class QSpinBox;

class Tfrmkzform : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmkzform(QWidget *parent = nullptr);

    QRadioButton *rb1 = nullptr; // "限速"
    QRadioButton *rb2 = nullptr; // "取消限速"
    QRadioButton *rb3 = nullptr; // "禁行"
    QRadioButton *rb4 = nullptr; // "取消禁行"
    QSpinBox *se1 = nullptr;     // the speed for "限速"
    QPushButton *btn1 = nullptr; // "确定"
    QPushButton *btn2 = nullptr; // "取消"

    enum Action { LimitSpeed = 1, LiftSpeedLimit = 2, ForbidDriving = 3, AllowDriving = 4 };
    // The argument text of the control line: "1," + speed, "2,3", "3,3", "4,3".
    static QString Arguments(Action action, int speed);
    Action CurrentAction() const;
    QString ArgumentText() const { return Arguments(CurrentAction(), currentSpeed()); }

private:
    int currentSpeed() const;
};

extern QPointer<Tfrmkzform> frmkzform;
