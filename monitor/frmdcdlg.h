#pragma once
// "条件导出数据": which vehicles the export of the vehicle list writes.

#include <QDialog>

class QRadioButton;

class Tfrmdcdlg : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmdcdlg(QWidget *parent = nullptr);
    // 0 "在线车辆", 1 "离线车辆", 2 "全部车辆".
    int choice() const;
    void setChoice(int which);

    QRadioButton *rbOnline = nullptr;
    QRadioButton *rbOffline = nullptr;
    QRadioButton *rbAll = nullptr;
};

// The shown columns of the list in index order, the vehicles chosen by
// `which` (0 online, 1 offline, 2 all) among the rows the list shows, in
// the list's order, written as CSV in GBK with CR LF line ends. Every cell
// is quoted and its quotes doubled. The file is replaced only when
// everything was written; false otherwise.
class GpsListModel;
bool WriteVehicleCsv(const QString &fileName, const GpsListModel &model, const QList<int> &shownColumns, int which);
