#include "records/editors/recordflow.h"

#include "common/des.h"
#include "common/globals.h"
#include "common/http.h"
#include "common/queryreply.h"
#include "common/querytemplates.h"
#include "common/services.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QValidator>

namespace records {

namespace {

RecordsHost &hostRef()
{
    static RecordsHost h;
    return h;
}

bool isForbidden(QChar c)
{
    switch (c.unicode()) {
    case '\n': case '\r': case ' ': case '"': case '&': case '\'': case ',': case '/': case '<': case '>':
        return true;
    default:
        return false;
    }
}

// Drops what the box does not take, typed or pasted, and keeps the cursor
// where the operator left it.
class DropValidator final : public QValidator {
public:
    DropValidator(bool digitsOnly, QObject *parent) : QValidator(parent), digits_(digitsOnly) {}
    State validate(QString &input, int &pos) const override
    {
        QString out;
        out.reserve(input.size());
        int newPos = pos;
        for (int i = 0; i < input.size(); ++i) {
            const QChar c = input.at(i);
            const bool keep = digits_ ? (c >= QLatin1Char('0') && c <= QLatin1Char('9')) : !isForbidden(c);
            if (keep)
                out += c;
            else if (i < pos)
                --newPos;
        }
        input = out;
        pos = qBound(0, newPos, int(out.size()));
        return Acceptable;
    }

private:
    bool digits_;
};

} // namespace

RecordsHost &host() { return hostRef(); }
void setHost(const RecordsHost &h) { hostRef() = h; }

void Tell(QWidget *parent, const QString &text)
{
    svc::prompts().message(parent, QStringLiteral("提示"), text, svc::Buttons::Ok, svc::Icon::Question);
}

bool AskYesNo(QWidget *parent, const QString &text)
{
    return svc::prompts().message(parent, QStringLiteral("提示"), text, svc::Buttons::YesNo, svc::Icon::Question)
        == svc::Answer::Yes;
}

QStringList Credentials()
{
    return {EncryptHex(g::LoginUser), EncryptHex(g::LoginPassword)};
}

QString QueryUrl(const char *tmpl, const QStringList &values, const QString &base)
{
    return query::QueryUrlFor(base.isEmpty() ? g::QueryUrl : base, QLatin1String(tmpl), values + Credentials());
}

void LoadXml(QObject *owner, const QString &url, std::function<void(const QueryReply &)> done)
{
    HttpGetAsync(url, owner, [done = std::move(done)](const QString &text) { done(QueryReply::Parse(text)); });
}

void LoadText(QObject *owner, const QString &url, std::function<void(const QString &)> done)
{
    HttpGetAsync(url, owner, std::move(done));
}

bool LoadReplyUsable(QWidget *window, const QueryReply &reply)
{
    if (!reply.isOk())
        return false;
    if (reply.resultCode().trimmed() == QLatin1String("0")) {
        Tell(window, reply.msg());
        return false;
    }
    return true;
}

void PostRecord(QWidget *window, const SaveRequest &request,
                std::function<void(SaveOutcome, const UpdateReply &)> done, std::function<void()> retry)
{
    QString user = request.encodedUser;
    QString password = request.encodedPassword;
    if (user.isEmpty() && password.isEmpty()) {
        const QStringList c = Credentials();
        user = c.at(0);
        password = c.at(1);
    }
    const QString url = UpdataUrl(request.form, user, password);
    if (url.isEmpty()) {
        Tell(window, QStringLiteral("无法访问服务器，更新地址错误"));
        done(SaveOutcome::NotSaved, UpdateReply{});
        return;
    }
    QPointer<QWidget> guard(window);
    HttpPostAsync(url, request.body, window,
                  [guard, request, done = std::move(done), retry = std::move(retry)](const HttpResult &r) {
                      if (!guard)
                          return;
                      if (!r.ok) {
                          svc::error(guard, r.error);
                          done(SaveOutcome::NotSaved, UpdateReply{});
                          return;
                      }
                      const UpdateReply reply = UpdateReply::parse(r.body);
                      if (reply.succeeded()) {
                          done(SaveOutcome::Saved, reply);
                          return;
                      }
                      const QString msg = reply.msg.isEmpty() ? request.failText : reply.msg;
                      if (!request.askToRetry || reply.resultCode.trimmed() == QLatin1String("0")) {
                          Tell(guard, msg);
                      } else if (AskYesNo(guard, msg + QStringLiteral(",是否重新填写？")) && retry && guard) {
                          retry();
                      }
                      if (guard)
                          done(SaveOutcome::NotSaved, reply);
                  });
}

void SaveFromToolBar(QWidget *window, AfterSave after, const SaveRoutine &save, std::function<void()> reset)
{
    if (after == AfterSave::Stay) {
        save({});
        return;
    }
    QPointer<QWidget> self(window);
    save([self, after, reset = std::move(reset)](bool saved) {
        if (!saved || !self)
            return;
        if (after == AfterSave::Close)
            self->close();
        else if (reset)
            reset();
    });
}

QString StripForbidden(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!isForbidden(c))
            out += c;
    return out;
}

void FilterText(QLineEdit *box)
{
    box->setValidator(new DropValidator(false, box));
}

void FilterDigits(QLineEdit *box)
{
    box->setValidator(new DropValidator(true, box));
}

void FilterMemo(QPlainTextEdit *memo, int maxChars, bool filterText)
{
    QObject::connect(memo, &QPlainTextEdit::textChanged, memo, [memo, maxChars, filterText] {
        const QString text = memo->toPlainText();
        QString fixed = filterText ? StripForbidden(text) : text;
        if (maxChars > 0 && fixed.size() > maxChars)
            fixed.truncate(maxChars);
        if (fixed == text)
            return;
        const QSignalBlocker block(memo);
        memo->setPlainText(fixed);
        QTextCursor c = memo->textCursor();
        c.movePosition(QTextCursor::End);
        memo->setTextCursor(c);
    });
}

void FillCompanyBox(QComboBox *box, QStringList &ids, const QList<CompanyEntry> &companies)
{
    box->clear();
    ids.clear();
    for (const CompanyEntry &c : companies) {
        box->addItem(QString(c.level * 2, QLatin1Char(' ')) + c.name);
        ids << c.id;
    }
    box->setCurrentIndex(-1);
}

} // namespace records
