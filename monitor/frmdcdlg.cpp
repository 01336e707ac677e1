/*
 * The dialog's three radio buttons pick online, offline or all vehicles, with all preselected;
 * choice and setChoice map them to and from 0, 1 and 2. WriteVehicleCsv then writes the captions
 * of the shown columns and each matching list row as CSV in GBK.
 */
#include "monitor/frmdcdlg.h"

#include "common/gbk.h"
#include "connection/servertext.h"
#include "widgets/csvexport.h"
#include "monitor/gpscolumns.h"
#include "monitor/gpslistmodel.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QVBoxLayout>

Tfrmdcdlg::Tfrmdcdlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmdcdlg"));
    setWindowTitle(QStringLiteral("条件导出数据"));
    auto *v = new QVBoxLayout(this);
    rbOnline = new QRadioButton(QStringLiteral("在线车辆"));
    rbOffline = new QRadioButton(QStringLiteral("离线车辆"));
    rbAll = new QRadioButton(QStringLiteral("全部车辆"));
    rbAll->setChecked(true);
    v->addWidget(rbOnline);
    v->addWidget(rbOffline);
    v->addWidget(rbAll);
    auto *buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(buttons);
}

int Tfrmdcdlg::choice() const
{
    // If neither of the first two buttons is checked, the answer is 2, all vehicles.
    return rbOnline->isChecked() ? 0 : (rbOffline->isChecked() ? 1 : 2);
}

// Any value other than 0 or 1, such as 5 or -1, checks rbAll.
void Tfrmdcdlg::setChoice(int which)
{
    (which == 0 ? rbOnline : which == 1 ? rbOffline : rbAll)->setChecked(true);
}

bool WriteVehicleCsv(const QString &fileName, const GpsListModel &model, const QList<int> &shownColumns, int which)
{
    // QSaveFile writes to a temporary file, so the target is untouched until commit.
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QString line;
    for (int c : shownColumns)
        line += CsvCell(QString::fromUtf16(gpsColumns()[size_t(c)].caption));
    f.write(gbk::encode(line) + "\r\n");
    for (int r = 0; r < model.rowCount(); ++r) {
        // Rows without a record are skipped without writing a line.
        const RGps *row = model.rowAt(model.index(r, 0));
        if (!row)
            continue;
        // The filter compares state texts; which == 2 passes every row.
        if (which == 0 && row->OnlineState != statetext::Online())
            continue;
        if (which == 1 && row->OnlineState != statetext::Offline())
            continue;
        line.clear();
        for (int c : shownColumns)
            line += CsvCell(model.data(model.index(r, c), Qt::DisplayRole).toString());
        f.write(gbk::encode(line) + "\r\n");
    }
    // Commit fails if any write failed, and then the old file stays.
    return f.commit();
}
