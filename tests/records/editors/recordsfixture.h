#pragma once
// What the record window tests share: the stand-in service with the client's
// addresses and credentials pointing at it, scripted prompts, a records host
// that records the tree upkeep calls, and a scripted HTTP peer for replies
// the service never gives.

#include "common/des.h"
#include "common/gbk.h"
#include "common/http.h"
#include "common/globals.h"
#include "common/queryreply.h"
#include "common/querytemplates.h"
#include "common/services.h"
#include "records/editors/recordflow.h"
#include "support/fakeservices.h"
#include "support/faultyproxy.h"
#include "support/httphead.h"
#include "support/standinprocess.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

struct UpkeepCall {
    QString op;
    QStringList args;
};

class RecordsFixture {
public:
    QTemporaryDir dir;
    StandInProcess standin;
    std::shared_ptr<FakePrompts> prompts = std::make_shared<FakePrompts>();
    QList<UpkeepCall> calls;
    QList<records::CompanyEntry> companies = {
        {"1", "华运集团", 0}, {"2", "华运集团北京分公司", 1}, {"3", "华运集团天津分公司", 1},
        {"4", "华运集团上海分公司", 1}, {"5", "顺达物流有限公司", 0}, {"6", "顺达物流冷链车队", 1},
        {"7", "南方客运公司", 0}, {"8", "西部运输有限公司", 0}};
    int focusedLevel = -1;

    bool start()
    {
        svc::setAppDir(dir.path());
        svc::setPrompts(prompts);
        if (!standin.start(dir.filePath(QStringLiteral("standin.sqlite"))))
            return false;
        pointAt(standin.httpPort);
        loginAs(QStringLiteral("admin"), QStringLiteral("123456"), 1);
        installHost();
        return true;
    }
    void pointAt(int port)
    {
        g::QueryUrl = QStringLiteral("http://127.0.0.1:%1/dbserver/QueryServer").arg(port);
        g::DefaultQueryUrl = g::QueryUrl;
        g::ServerSettings.clear();
        g::ServerSettings.add(QStringLiteral("updata"), QStringLiteral("http://%addr:%1/dbserver/updata").arg(port));
        g::ServerHost = QStringLiteral("127.0.0.1");
    }
    void loginAs(const QString &user, const QString &password, int level)
    {
        g::LoginUser = user;
        g::LoginPassword = password;
        g::UserLevel = level;
    }
    void installHost()
    {
        records::RecordsHost h;
        h.companies = [this] { return companies; };
        h.focusedTreeLevel = [this] { return focusedLevel; };
        h.companyName = [this](const QString &id) {
            for (const auto &c : companies)
                if (c.id == id)
                    return c.name;
            return QString();
        };
        h.treeCopy = [this] {
            QList<records::TreeCopyNode> out;
            for (const auto &c : companies) {
                out.append({c.id, c.name, QString(), true, c.level});
                if (c.id == QLatin1String("2")) {
                    out.append({"1", "京A00001", "13900000001", false, c.level + 1});
                    out.append({"12", "京A00012", "13900000012", false, c.level + 1});
                    out.append({"15", "京A00015", "13900000015", false, c.level + 1});
                }
            }
            return out;
        };
        h.updateCompanyNode = [this](const QString &id, const QString &pid, const QString &name) {
            calls.append({"UpdateCompanyNode", {id, pid, name}});
        };
        h.removeCompanyNode = [this](int id) { calls.append({"RemoveCompanyNode", {QString::number(id)}}); };
        h.updateCarNode = [this](const QString &a, const QString &b, const QString &c, const QString &d,
                                 const QString &e, const QString &f, const QString &g, const QString &h2, int i) {
            calls.append({"UpdateCarNode", {a, b, c, d, e, f, g, h2, QString::number(i)}});
        };
        h.removeCarNodes = [this](int id, const QString &tid) {
            calls.append({"RemoveCarNodes", {QString::number(id), tid}});
        };
        records::setHost(h);
    }
    // The main window that the records host names: an answer told after its
    // editor closed is shown over it.
    void setMainWindow(QWidget *window)
    {
        records::RecordsHost h = records::host();
        h.mainWindow = window;
        records::setHost(h);
    }
    // A record posted straight to the service as the operator, as another
    // client would store it; the "fid" of the reply ("" when refused).
    static QString postRecord(const QString &type, const QList<QPair<QString, QString>> &fields)
    {
        UpdateEnvelope env(type);
        for (const auto &f : fields)
            env.field(f.first, f.second);
        const QStringList c = records::Credentials();
        const HttpResult r = HttpPostText(UpdataUrl(UpdataForm::Plain, c.at(0), c.at(1)), env.text());
        const UpdateReply reply = UpdateReply::parse(r.body);
        return r.ok && reply.succeeded() ? reply.fid.trimmed() : QString();
    }
    // Gives a user these right codes (comma-separated) as the administrator
    // does through the rights editor, whoever is logged in; true when saved.
    static bool grantCodes(const QString &login, const QString &password, const QString &codes)
    {
        UpdateEnvelope env(QStringLiteral("U019"));
        env.field(QStringLiteral("fcodes"), codes + QLatin1Char(','));
        const HttpResult r = HttpPostText(UpdataUrl(UpdataForm::Plain, EncryptHex(login), EncryptHex(password))
                                              + QStringLiteral("&OperUserName=%1&OperPassWord=%2")
                                                    .arg(EncryptHex(QStringLiteral("admin")), EncryptHex(QStringLiteral("123456"))),
                                          env.text());
        return r.ok && UpdateReply::parse(r.body).succeeded();
    }
    // A query of the service as the operator, parsed.
    QueryReply query(const char *tmpl, const QStringList &values)
    {
        return QueryReply::Parse(HttpGetText(records::QueryUrl(tmpl, values)));
    }
};

// A proxy in front of the stand-in whose fault meets the posts ("/updata");
// the client's addresses point at it from its start.
class PostProxy : public FaultyProxy {
public:
    explicit PostProxy(RecordsFixture &fx)
        : FaultyProxy(quint16(fx.standin.httpPort))
    {
        match = "/updata";
        fx.pointAt(port());
    }
    // The held posts go on, meeting `how`; later posts pass.
    void letGo(Fault how = Fault::None)
    {
        fault = Fault::None;
        release(how);
    }
};

// Answers every request with the next scripted response (the last one
// repeats); records the request bodies. An empty response closes the
// connection without an answer.
class ScriptedPeer : public QObject {
public:
    QList<QByteArray> responses;
    QList<QByteArray> bodies;
    QList<QByteArray> targets;

    ScriptedPeer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                connect(s, &QTcpSocket::readyRead, this, [this, s, buffer] {
                    buffer->append(s->readAll());
                    const HttpHead head = ReadHttpHead(*buffer);
                    if (!head.wholeIn(*buffer))
                        return;
                    targets << head.target;
                    bodies << buffer->mid(head.size, std::max<qsizetype>(head.length, 0));
                    buffer->clear();
                    const QByteArray r = responses.isEmpty() ? QByteArray()
                        : responses.size() > 1 ? responses.takeFirst() : responses.first();
                    if (!r.isEmpty())
                        s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(r.size())
                                 + "\r\nConnection: close\r\n\r\n" + r);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    int port() const { return server.serverPort(); }
    static QByteArray xml(const QString &body)
    {
        return gbk::encode(QStringLiteral("<?xml version=\"1.0\" encoding=\"GBK\"?>") + body);
    }
    // The envelope of a posted body (the form field decoded).
    static QString envelope(const QByteArray &body)
    {
        const qsizetype eq = body.indexOf('=');
        QByteArray rest = body.mid(eq + 1);
        rest.replace('+', ' ');
        return gbk::decode(body.left(eq)) + QLatin1Char('=') + gbk::decode(QByteArray::fromPercentEncoding(rest));
    }

private:
    QTcpServer server;
};
