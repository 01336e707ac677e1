#pragma once
// The options window ("系统设置"): which alarm kinds the alarm window
// reports, whether alarm sounds play, the map kind and the MapInfo map file,
// all kept in "config.properties".
//
// Made for one showing and freed when it closes (`frmoptions`). The alarm
// names come from "Q013" without waiting; "应用" and "确定" stay disabled
// until the list is in, so a save never writes a half-filled list.

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace options {

// Whether a line of the alarm list is ticked for the stored "alarmtype":
// only when the stored list holds the line's text as one whole item.
bool IsTicked(const QString &stored, const QString &line);
// The lines of the alarm list: the server's lines, or else the stored
// "alarmstatus" split as comma text; then "在线" and "离线" unless present.
QStringList AlarmLines(const QString &serverText, const QString &alarmStatus);
// The stored "alarmtype" for the ticked lines: each followed by ",".
QString AlarmTypeText(const QStringList &ticked);
// The items of the stored "alarmtype" that no line of the list shows.
QStringList UnlistedTypes(const QString &stored, const QStringList &lines);

} // namespace options

class Tfrmoptions : public QWidget {
    Q_OBJECT
public:
    explicit Tfrmoptions(QWidget *parent = nullptr);

    void LoadAlarmOptions();
    void SaveAlarmOptions();

    QListWidget *bsSkinCategoryButtons1 = nullptr;
    QStackedWidget *bsSkinNotebook1 = nullptr;
    QRadioButton *mapckbox1 = nullptr, *mapckbox2 = nullptr, *mapckbox3 = nullptr;
    QLineEdit *mapfile = nullptr;
    QPushButton *mapfileButton = nullptr;
    QCheckBox *bsSkinCheckRadioBox1 = nullptr;
    QListWidget *chklst1 = nullptr;
    QPushButton *bsSkinButton2 = nullptr; // "应用"
    QPushButton *bsSkinButton3 = nullptr; // "确定"
    QPushButton *bsSkinXFormButton1 = nullptr; // "取消"

Q_SIGNALS:
    void loaded();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fillAlarmList(const QString &serverText);
    QButtonGroup *mapGroup_ = nullptr;
    QString storedMapKind_;
    int loadGeneration_ = 0;
    // The list shows the server's alarm names. Without them the stored
    // alarm types the list cannot show are kept by a save.
    bool alarmNamesLoaded_ = false;
    QString storedAlarmTypes_;
};

extern QPointer<Tfrmoptions> frmoptions;
