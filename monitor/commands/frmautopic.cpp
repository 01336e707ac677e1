/*
 * Builds the automatic-photograph dialog from two groups built the same way: timed photographs at
 * an interval in minutes and distance photographs at an interval in kilometres. Each group has
 * four channel boxes, a switch, an interval spin box and an upload/store choice. OK reads each
 * switched-on group into a par::PhotoGroup. It refuses a switched-on group with no channel ticked,
 * and it refuses a form with neither group on. Otherwise it leaves par::autoPhotoText's result in
 * ParamText and accepts. Cancel rejects.
 */
#include "monitor/commands/frmautopic.h"

#include "widgets/captionroom.h"
#include "common/services.h"
#include "widgets/dialogbuttons.h"
#include "monitor/commands/paramcommands.h"
#include "monitor/commands/paramcommands_ui.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace paramui;

// A guarded pointer: it turns null by itself once the dialog it points at is deleted.
QPointer<Tfrmautopic> frmautopic;

namespace {

// One photo group: four channel boxes, the interval box and its spin box,
// and the upload/store choice.
void buildGroup(QGroupBox *g, QCheckBox *(&ch)[4], const char *const names[4], QCheckBox *&on, const char *onName,
                const char *onCaption, QSpinBox *&interval, const char *intervalName, QRadioButton *&upload,
                const char *uploadName, QRadioButton *&store, const char *storeName)
{
    auto *grid = new QGridLayout(g);
    for (int i = 0; i < 4; ++i) {
        // Only channel 1 starts ticked. The empty caption is replaced by the "通道" text on the next
        // line, giving 通道1 to 通道4.
        ch[i] = check(g, names[i], "", i == 0);
        ch[i]->setText(QStringLiteral("通道") + QString::number(i + 1));
        grid->addWidget(ch[i], 0, i);
    }
    on = check(g, onName, onCaption, false);
    interval = spin(g, intervalName, 1, nullptr, 1, 60);
    // The switch and the spin box each span two of the grid's four columns, so row 1 lines up
    // under the four channel boxes; row 2 does the same for the radio buttons.
    grid->addWidget(on, 1, 0, 1, 2);
    grid->addWidget(interval, 1, 2, 1, 2);
    upload = named<QRadioButton>(g, uploadName, QStringLiteral("上传"));
    store = named<QRadioButton>(g, storeName, QStringLiteral("存储"));
    grid->addWidget(upload, 2, 0, 1, 2);
    grid->addWidget(store, 2, 2, 1, 2);
}

} // namespace

Tfrmautopic::Tfrmautopic(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmautopic"));
    setWindowTitle(QStringLiteral("图片自动汇报策略"));

    grp1 = named<QGroupBox>(this, "grp1", QStringLiteral("定时"));
    // buildGroup fills this array through its reference-to-array parameter, and the four pointers
    // are then copied to the named members.
    QCheckBox *timed[4];
    static const char *const timedNames[4] = {"chk1", "chk2", "chk3", "chk4"};
    buildGroup(grp1, timed, timedNames, chk5, "chk5", "时间间隔（分）：", se1, "se1", rb1, "rb1", rb2, "rb2");
    chk1 = timed[0], chk2 = timed[1], chk3 = timed[2], chk4 = timed[3];
    // The timed group starts on upload. The distance group gets no default, so its upload stays
    // false until rb3 is picked.
    rb1->setChecked(true);

    grp2 = named<QGroupBox>(this, "grp2", QStringLiteral("定距"));
    QCheckBox *dist[4];
    static const char *const distNames[4] = {"chk6", "chk7", "chk8", "chk9"};
    buildGroup(grp2, dist, distNames, chk10, "chk10", "距离间隔（千米）：", se2, "se2", rb3, "rb3", rb4, "rb4");
    chk6 = dist[0], chk7 = dist[1], chk8 = dist[2], chk9 = dist[3];

    btn1 = button(this, "btn1", "确定");
    btn2 = button(this, "btn2", "取消");
    btn1->setDefault(true);
    auto *buttons = ButtonRow({btn1, btn2});

    auto *main = new QVBoxLayout(this);
    main->addWidget(grp1);
    main->addWidget(grp2);
    main->addLayout(buttons);
    KeepCaptionWhole(this, main);
    // With a fixed-size constraint the dialog takes its layout's size hint and cannot be resized.
    main->setSizeConstraint(QLayout::SetFixedSize);

    connect(btn1, &QPushButton::clicked, this, &Tfrmautopic::btn1Click);
    connect(btn2, &QPushButton::clicked, this, &QDialog::reject);
}

void Tfrmautopic::btn1Click()
{
    auto refuse = [this](const QString &text) {
        svc::prompts().message(this, QStringLiteral("提示"), text, svc::Buttons::Ok, svc::Icon::Information);
    };
    // nullopt stands for a group whose switch is off, and autoPhotoText receives it that way.
    std::optional<par::PhotoGroup> timed, distance;
    if (chk5->isChecked()) {
        par::PhotoGroup g;
        g.channels = {chk1->isChecked(), chk2->isChecked(), chk3->isChecked(), chk4->isChecked()};
        g.interval = se1->value();
        // Only rb1 is read: upload is false whenever rb1 is not checked, whatever rb2 shows.
        g.upload = rb1->isChecked();
        if (!g.anyChannel()) {
            refuse(QStringLiteral("请选择需要定时拍照的通道"));
            return;
        }
        timed = g;
    }
    if (chk10->isChecked()) {
        par::PhotoGroup g;
        g.channels = {chk6->isChecked(), chk7->isChecked(), chk8->isChecked(), chk9->isChecked()};
        g.interval = se2->value();
        g.upload = rb3->isChecked();
        if (!g.anyChannel()) {
            refuse(QStringLiteral("请选择需要定距拍照的通道"));
            return;
        }
        distance = g;
    }
    // Reached only when neither switch is on, since a switched-on group without channels has
    // already returned.
    if (!timed && !distance) {
        refuse(QStringLiteral("请选择需要自动拍照策略"));
        return;
    }
    ParamText = par::autoPhotoText(timed, distance);
    accept();
}
