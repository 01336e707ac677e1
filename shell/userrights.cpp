// What the user's right codes show in the main window.

#include "shell/frmmain.h"

#include "common/des.h"
#include "common/globals.h"
#include "common/http.h"
#include "common/loginsession.h"
#include "common/querytemplates.h"
#include "common/rights.h"
#include "common/services.h"
#include "monitor/frmalarminfo.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

namespace {

void setTabShown(QTabWidget *tabs, QWidget *page, bool shown)
{
    const int i = tabs->indexOf(page);
    if (i >= 0)
        tabs->setTabVisible(i, shown);
}

} // namespace

QList<Tfrmmain::RightItem> Tfrmmain::rightItems() const
{
    QList<RightItem> items;
    items.append({1000, [this](bool v) { bsSkinControlBar1->setVisible(v); }});
    items.append({3000, [this](bool v) { bsSkinToolBar1->setVisible(v); }});
    items.append({3001, [this](bool v) { bsSkinPanel3->setVisible(v); }});
    for (auto *b : bsSkinToolBar1->findChildren<QPushButton *>()) {
        const int code = b->property("rightCode").toInt();
        if (code > 0)
            items.append({code, [b](bool v) { b->setVisible(v); }});
    }
    items.append({4001, [this](bool v) { setTabShown(bsSkinPageControl1, bsSkinTabSheet2, v); }});
    items.append({4002, [this](bool v) { setTabShown(bsSkinPageControl1, bsSkinTabSheet3, v); }});
    items.append({4003, [this](bool v) { setTabShown(bsSkinPageControl2, bsSkinTabSheet5, v); }});
    items.append({4004, [this](bool v) { setTabShown(bsSkinPageControl2, bsSkinTabSheet8, v); }});
    items.append({4005, [this](bool v) { setTabShown(bsSkinPageControl2, bsSkinTabSheet6, v); }});
    return items;
}

void Tfrmmain::ApplyRightCodes(const QStringList &codes)
{
    HeldRights = codes;
    auto held = [&codes](int code) { return codes.contains(QString::number(code)); };
    const bool barShown = held(1000);
    bsSkinControlBar1->setVisible(barShown);
    if (held(2000)) {
        // Both lists carry the context menu from creation; nothing changes.
    }
    if (barShown) {
        for (QAction *a : bsSkinToolBar2->actions()) {
            const int tag = a->property("tag").toInt();
            if (tag > 0)
                a->setVisible(held(tag));
        }
    }
    for (QAction *a : bsSkinPopupMenu3->actions()) {
        const int tag = a->property("tag").toInt();
        if (tag > 0)
            a->setVisible(held(tag));
    }
    for (const RightItem &item : rightItems()) {
        if (item.code == 1000)
            continue;
        item.setShown(held(item.code));
    }
    applyCommandRights();
    if (frmalarminfo)
        frmalarminfo->UpdateCommandRights();
}

void Tfrmmain::ResetUserRights()
{
    // Nothing that needs a right code stays visible from an earlier user.
    ApplyRightCodes({});
}

void Tfrmmain::ApplyUserRights()
{
    if (rightsUser_ != g::LoginUser) {
        ResetUserRights();
        rightsUser_ = g::LoginUser;
    }
    rightsFailureTold_ = false;
    requestUserRights(++rightsGeneration_);
}

void Tfrmmain::requestUserRights(int generation)
{
    const QString url = query::QueryUrlFor(g::QueryUrl, QLatin1String(query::Q020),
                                           {EncryptHex(g::LoginUser), EncryptHex(g::LoginPassword)});
    // The request and its retries belong to the login session: ending it
    // (a switch of user, a log-off) aborts them, and nothing is told.
    QPointer<Tfrmmain> self(this);
    HttpGetResultAsync(url, session::Current(), session::Bound([self, generation](const HttpResult &reply) {
        if (self)
            self->rightsAnswered(generation, reply);
    }));
}

void Tfrmmain::rightsAnswered(int generation, const HttpResult &reply)
{
    if (generation != rightsGeneration_)
        return;
    if (reply.ok) {
        // An empty answer is the answer of a user without codes: nothing
        // that needs a code shows, whoever was logged in before, and
        // nothing is asked again.
        ApplyRightCodes(reply.body.trimmed().isEmpty() ? QStringList() : ParseRightCodes(reply.body));
        Q_EMIT rightsApplied();
        return;
    }
    // A failed request is asked again until it answers, while the same
    // user is logged in.
    const QPointer<Tfrmmain> self(this);
    QTimer::singleShot(RightsRetryMs, session::Current(), session::Bound([self, generation] {
        if (self && generation == self->rightsGeneration_ && !g::LoginUser.isEmpty()
            && g::LoginUser == self->rightsUser_)
            self->requestUserRights(generation);
    }));
    if (!rightsFailureTold_) {
        rightsFailureTold_ = true;
        svc::prompts().message(this, QStringLiteral("提示"),
                               QStringLiteral("获取用户权限失败，正在重新获取，请稍候"), svc::Buttons::Ok,
                               svc::Icon::Warning);
    }
}
