/*
 * Holds the two duty check dialogs and the code that connects them to the connection's hooks.
 * TfrmCheckStation is opened by the operator: it fetches the online users over HTTP, lets some be
 * ticked, and sends one CS_CHECKSTATION line per ticked account. TfrmCheckStationRes shows a check
 * received from the server and sends the reply as a CS_CHECKSTATIONRES line. The dutycheck
 * functions build the request URL and the lines and parse the user list, with the credentials and
 * the free text passed through EncryptHex. ProvideDutyWindows wires both dialogs, and the two
 * global pointers track the current instance of each.
 */
#include "monitor/pictures/frmcheckstation.h"

#include "common/commandrights.h"
#include "common/des.h"
#include "common/globals.h"
#include "common/http.h"
#include "common/queryreply.h"
#include "common/services.h"
#include "connection/dataconnection.h"
#include "connection/dispatchhooks.h"
#include "widgets/windowopeners.h"
#include "widgets/richediturl.h"

#include <QAction>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

// QPointer resets itself when its dialog is deleted, so a check dialog freed on close reads as
// null here.
QPointer<TfrmCheckStation> frmCheckStation;
QPointer<TfrmCheckStationRes> frmCheckStationRes;

namespace dutycheck {

QString RequestUrl(const QString &base, const QString &user, const QString &password)
{
    // Both credentials go through EncryptHex before they enter the query string.
    return base + QStringLiteral("?QueryNum=Q009&UserName=%1&PassWord=%2").arg(EncryptHex(user), EncryptHex(password));
}

QList<OnlineUser> ReadUsers(const QString &reply)
{
    // A failed or unreadable reply, or a list not named onlineuser in any letter case, gives an
    // empty list. Otherwise each item becomes one user built from its fields un, xm and dw.
    QList<OnlineUser> out;
    const QueryReply r = QueryReply::Parse(reply);
    const XmlElement *list = r.isOk() ? r.list(QString()) : nullptr;
    if (!list || list->name.compare(QLatin1String("onlineuser"), Qt::CaseInsensitive) != 0)
        return out;
    for (const XmlElement *item : list->itemsNamed(u"item"))
        out.append({item->field(u"un"), item->field(u"xm"), item->field(u"dw")});
    return out;
}

QString CheckLine(const QString &user, const QString &account, const QString &question, const QString &unit)
{
    // The server reads the command up to the first blank and the fields
    // between commas: a comma, a blank or a line break in a name sent plain
    // would cut the line where the server does not expect it.
    for (const QString &plain : {user, account})
        for (QChar c : plain)
            if (c == QLatin1Char(',') || c.isSpace())
                return {};
    // Only user and account are sent plain. The question and unit are encoded, so they may hold
    // any text. An empty result tells the caller that the line was refused.
    return QStringLiteral("CS_CHECKSTATION ") + user + QLatin1Char(',') + account + QLatin1Char(',')
           + EncryptHex(question) + QLatin1Char(',') + EncryptHex(unit);
}

QString AnswerLine(int checkId, const QString &answer)
{
    // The answer is trimmed before it is encoded.
    return QStringLiteral("CS_CHECKSTATIONRES ") + QString::number(checkId) + QLatin1Char(',')
           + EncryptHex(answer.trimmed());
}

} // namespace dutycheck

TfrmCheckStation::TfrmCheckStation(std::function<bool(const QString &)> send, QWidget *parent)
    : QDialog(parent), send_(std::move(send))
{
    setObjectName(QStringLiteral("frmCheckStation"));
    setWindowTitle(QStringLiteral("查岗"));
    mmo1 = new QPlainTextEdit(QStringLiteral("请上报值班人员姓名以及电话"));
    mmo1->setObjectName(QStringLiteral("mmo1"));
    mmo1->setTabChangesFocus(true);
    mmo1->setMaximumHeight(70);
    lv1 = new QTreeWidget;
    lv1->setObjectName(QStringLiteral("lv1"));
    lv1->setRootIsDecorated(false);
    lv1->setHeaderLabels({QStringLiteral("帐号"), QStringLiteral("姓名"), QStringLiteral("单位")});
    lv1->header()->resizeSection(0, 80);
    lv1->header()->resizeSection(1, 80);
    lv1->header()->resizeSection(2, 300);
    btn1 = new QPushButton(QStringLiteral("确定"));
    btn1->setObjectName(QStringLiteral("btn1"));
    connect(btn1, &QPushButton::clicked, this, &TfrmCheckStation::btn1Click);

    auto *lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel(QStringLiteral("查岗内容：")));
    lay->addWidget(mmo1);
    lay->addWidget(new QLabel(QStringLiteral("在线用户列表：")));
    lay->addWidget(lv1, 1);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(btn1);
    lay->addLayout(row);
    resize(500, 420);
}

void TfrmCheckStation::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only a show requested by the program refetches the list; a spontaneous show from the window
    // system keeps it.
    if (event->spontaneous())
        return;
    lv1->clear();
    fetching_ = true;
    // Each show increments generation_, so a reply to an earlier show sees a different value and
    // is dropped, and the list is never filled twice.
    const int generation = ++generation_;
    HttpGetAsync(dutycheck::RequestUrl(g::QueryUrl, g::LoginUser, g::LoginPassword), this,
                 [this, generation](const QString &reply) {
                     if (generation != generation_)
                         return;
                     fetching_ = false;
                     AddUsers(dutycheck::ReadUsers(reply));
                 });
}

void TfrmCheckStation::AddUsers(const QList<dutycheck::OnlineUser> &users)
{
    for (const auto &u : users) {
        auto *item = new QTreeWidgetItem(lv1, {u.account, u.name, u.unit});
        item->setCheckState(0, Qt::Unchecked);
    }
    // An account or a name longer than its column widens it (beside its
    // tick box); the columns never narrow.
    for (int c : {0, 1}) {
        // sizeHintForColumn is called through QAbstractItemView because QTreeView redeclares it as
        // protected.
        if (static_cast<const QAbstractItemView *>(lv1)->sizeHintForColumn(c) > lv1->columnWidth(c))
            lv1->resizeColumnToContents(c);
    }
}

void TfrmCheckStation::btn1Click()
{
    const QString question = mmo1->toPlainText();
    QStringList refused;
    for (int i = 0; i < lv1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = lv1->topLevelItem(i);
        // Only ticked rows get a line; the account is read from column 0 and the unit from column
        // 2.
        if (item->checkState(0) != Qt::Checked)
            continue;
        const QString line = dutycheck::CheckLine(g::LoginUser, item->text(0), question, item->text(2));
        if (line.isEmpty())
            refused << item->text(0).simplified();
        else if (send_)
            send_(line);
    }
    if (!refused.isEmpty())
        svc::info(this, QStringLiteral("帐号含有逗号、空格或换行，未向其查岗：") + refused.join(QStringLiteral("、")));
    // The dialog closes with result 1 even when every line was refused or nothing was ticked.
    done(1);
}

TfrmCheckStationRes::TfrmCheckStationRes(std::function<bool(const QString &)> send, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), send_(std::move(send))
{
    setObjectName(QStringLiteral("frmCheckStationRes"));
    setWindowTitle(QStringLiteral("查岗应答"));
    SpinEdit1 = new QLineEdit;
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    edt1 = new TRichEditUrl;
    edt1->setObjectName(QStringLiteral("edt1"));
    edt1->setReadOnly(true);
    edt2 = new TRichEditUrl;
    edt2->setObjectName(QStringLiteral("edt2"));
    btn1 = new QPushButton(QStringLiteral("我在岗"));
    btn1->setObjectName(QStringLiteral("btn1"));
    btn2 = new QPushButton(QStringLiteral("取消"));
    btn2->setObjectName(QStringLiteral("btn2"));
    connect(btn1, &QPushButton::clicked, this, &TfrmCheckStationRes::btn1Click);
    // Cancel closes with result 2 and sends nothing.
    connect(btn2, &QPushButton::clicked, this, [this] { done(2); });

    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("查岗来自于：")), 0, 0);
    grid->addWidget(SpinEdit1, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("查岗内容：")), 1, 0, Qt::AlignTop);
    grid->addWidget(edt1, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("应答内容：")), 2, 0, Qt::AlignTop);
    grid->addWidget(edt2, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("注：查岗需在5分钟内进行应答。")), 3, 0, 1, 2);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(btn1);
    row->addWidget(btn2);
    grid->addLayout(row, 4, 0, 1, 2);
    resize(420, 320);
}

void TfrmCheckStationRes::ShowCheck(int checkId, const QString &sender, const QString &content)
{
    // The same dialog is reused for every check: the id and texts are replaced and an earlier
    // unsent answer is cleared.
    CheckId = checkId;
    SpinEdit1->setText(sender);
    edt1->setPlainText(content);
    edt2->clear();
    show();
    raise();
}

void TfrmCheckStationRes::btn1Click()
{
    // The answer goes out under the id of the latest check shown.
    if (send_)
        send_(dutycheck::AnswerLine(CheckId, edt2->toPlainText()));
    done(1);
}

void OpenCheckStation(TWindowOpeners &openers)
{
    openers.Open(QStringLiteral("map10Click"));
}

void ProvideDutyWindows(TWindowOpeners &openers, DispatchHooks &hooks, std::function<bool()> mayCheck)
{
    // The hooks hold a QPointer, so once the openers are destroyed, send returns false instead of
    // reaching a freed object.
    QPointer<TWindowOpeners> o(&openers);
    auto send = [o](const QString &line) { return o && o->host().sendLine && o->host().sendLine(line); };
    hooks.checkStation = [o, send](bool idValid, int checkId, const QString &sender, const QString &content) {
        // A check without a usable id could not be answered: it is not shown.
        if (!idValid)
            return;
        // The reply dialog is made on the first check and is deleted together with the openers.
        if (!frmCheckStationRes) {
            frmCheckStationRes = new TfrmCheckStationRes(send);
            if (o)
                QObject::connect(o, &QObject::destroyed, frmCheckStationRes.data(), &QObject::deleteLater);
        }
        frmCheckStationRes->ShowCheck(checkId, sender, content);
    };
    openers.Provide(TWindowKind::DutyCheck, [send, mayCheck](const TOpenContext &c) -> QWidget * {
        // When mayCheck is not set, true is passed on to Permitted; when Permitted refuses, no
        // dialog is made and nothing opens.
        if (!cmdrights::Permitted(!mayCheck || mayCheck(), c.owner))
            return nullptr;
        auto *d = new TfrmCheckStation(send, c.owner);
        // Freed once it has been answered or closed.
        d->setAttribute(Qt::WA_DeleteOnClose);
        // frmCheckStation always points at the newest check dialog.
        frmCheckStation = d;
        return d;
    });
}
