// Address lookup: filling a template, the blocking lookup against a local
// HTTP server, the background worker's queue (order, one lookup at a time,
// rows that vanish or get an address meanwhile, the overflow), and the main
// window's template choice and wiring into the vehicle list.

#include "common/config.h"
#include "common/gbk.h"
#include "common/globals.h"
#include "common/services.h"
#include "connection/dataconnection.h"
#include "connection/vehiclestore.h"
#include "maps/positiontext.h"
#include "monitor/frmalarminfo.h"
#include "shell/frmmain.h"
#include "monitor/gpslistmodel.h"
#include "monitor/vehiclelist.h"
#include "support/fakeservices.h"
#include "support/programfolder.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A small HTTP server on 127.0.0.1: records each request's target and
// answers with the status and (GBK) body set by the test.
class FakeHttp : public QObject {
public:
    // The request target of each request, in the order received. Tests use it to see which address
    // was asked for and how many requests were made.
    QStringList targets;
    int status = 200;
    QString body;

    FakeHttp()
    {
        // Listens on a free port chosen by the system; base() reads that port back.
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server_.nextPendingConnection()) {
                // Each connection gets its own buffer, which is freed together with the socket
                // when the peer disconnects.
                auto *buf = new QByteArray;
                connect(s, &QTcpSocket::disconnected, s, [s, buf] {
                    delete buf;
                    s->deleteLater();
                });
                connect(s, &QTcpSocket::readyRead, s, [this, s, buf] {
                    *buf += s->readAll();
                    // Answers once the full header has arrived, ending in a blank line, and
                    // ignores any body. The target is the second word of the request line, for
                    // example /geo?... in "GET /geo?... HTTP/1.1".
                    if (!buf->contains("\r\n\r\n"))
                        return;
                    const QByteArray line = buf->left(buf->indexOf("\r\n"));
                    targets << QString::fromLatin1(line.split(' ').value(1));
                    // The body is encoded to GBK first, so Content-Length counts the encoded bytes
                    // rather than the characters.
                    const QByteArray bytes = gbk::encode(body);
                    s->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/plain\r\n"
                             "Connection: close\r\nContent-Length: " + QByteArray::number(bytes.size())
                             + "\r\n\r\n" + bytes);
                    s->disconnectFromHost();
                });
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

private:
    QTcpServer server_;
};

// A fetch the test answers by hand: each call is kept until answered.
struct ManualFetch {
    // One recorded fetch. context is a QPointer, so once the requesting object is gone, answering
    // the call drops the reply instead of calling done.
    struct Call {
        QString url;
        QPointer<QObject> context;
        std::function<void(QString)> done;
    };
    QList<Call> calls;
    int answered = 0;

    void plugInto(TGetPosThread &w)
    {
        // Replaces the worker's fetch so that no network is used. Every call is only recorded, and
        // its reply waits for answer().
        w.fetch = [this](const QString &url, QObject *ctx, std::function<void(QString)> done) {
            calls.append({url, ctx, std::move(done)});
        };
    }
    // Answers the oldest open call; false when none is open.
    bool answer(const QString &text)
    {
        // answered indexes the oldest call that has not been answered, so calls are answered
        // strictly in the order they were made.
        if (answered >= calls.size())
            return false;
        Call &c = calls[answered++];
        // A call whose context is gone still counts as answered and returns true, but done is not
        // run.
        if (c.context)
            c.done(text);
        return true;
    }
};

RGps *addRow(VehicleStore &store, const QString &tid, const QString &lon, const QString &lat,
             const QString &time = QStringLiteral("2026-01-02 03:04:05"))
{
    // Appends a store row for the terminal id and sets its position and time. The returned pointer
    // points into the store, so later changes go to the stored row.
    RGps *r = store.Row(store.AppendRow(tid));
    r->Lon = lon;
    r->Lat = lat;
    r->GpsTime = time;
    return r;
}

} // namespace

class TestAddress : public QObject {
    Q_OBJECT

    // A worker over a store, as the main window wires it.
    struct Rig {
        // Rig wires a worker to its own store and a manual fetch, so tests control when each
        // lookup is answered.
        VehicleStore store;
        TGetPosThread worker;
        ManualFetch fetch;
        QString tmpl = QStringLiteral("http://geo/p?x=%s&y=%s&r=%s");
        QList<RGps *> changed;
        Rig()
        {
            fetch.plugInto(worker);
            worker.addressTemplate = [this] { return tmpl; };
            // Maps an id back to its row, and returns the row only while the store still holds
            // that same pointer for the id. A removed or replaced row therefore gives null.
            worker.resolveRow = [this](const QString &id, RGps *row) -> RGps * {
                return store.TerminalNode(id) == row ? row : nullptr;
            };
            // Records each row the worker reports as changed, meaning an address was written to
            // it.
            worker.rowChanged = [this](RGps *row) { changed << row; };
        }
        // Lets the worker's pauses pass until it has nothing to do or waits for an answer.
        void settle()
        {
            // The short wait lets pending events run, so requests just queued are picked up. It
            // then waits up to 2 s until the queue is empty or a lookup is waiting for its answer.
            QTest::qWait(5);
            (void)QTest::qWaitFor([this] { return worker.PendingCount() == 0 || worker.IsBusy(); }, 2000);
        }
    };

private Q_SLOTS:
    void fillTemplate_data()
    {
        QTest::addColumn<QString>("tmpl");
        QTest::addColumn<QString>("lon");
        QTest::addColumn<QString>("lat");
        QTest::addColumn<QString>("url");
        // The first two %s take the longitude and latitude, and a third takes the radius 500. Any
        // further %s and other % sequences stay as written.
        QTest::newRow("three") << "http://h/g?lon=%s&lat=%s&r=%s" << "116.39" << "39.92"
                               << "http://h/g?lon=116.39&lat=39.92&r=500";
        QTest::newRow("two") << "http://h/g/%s,%s" << "1.5" << "2.5" << "http://h/g/1.5,2.5";
        QTest::newRow("none") << "http://h/fixed" << "1" << "2" << "http://h/fixed";
        QTest::newRow("fourth kept") << "http://h/%s/%s/%s/%s" << "1" << "2" << "http://h/1/2/500/%s";
        QTest::newRow("other percent kept") << "http://h/a%20b?q=%d&x=%s&y=%s" << "1" << "2"
                                            << "http://h/a%20b?q=%d&x=1&y=2";
        // Values are percent-encoded, so "1&admin=1" cannot add a field. A %s inside a value
        // becomes %25s and is not filled in again.
        QTest::newRow("values encoded") << "http://h/?x=%s&y=%s" << "1&admin=1" << "2 #"
                                        << "http://h/?x=1%26admin%3D1&y=2%20%23";
        QTest::newRow("placeholder in value not refilled") << "http://h/?x=%s&y=%s" << "%s" << "2"
                                                           << "http://h/?x=%25s&y=2";
        // Empty values leave empty fields, and the radius is still filled in.
        QTest::newRow("empty values") << "http://h/?x=%s&y=%s&r=%s" << "" << "" << "http://h/?x=&y=&r=500";
    }
    void fillTemplate()
    {
        QFETCH(QString, tmpl);
        QFETCH(QString, lon);
        QFETCH(QString, lat);
        QFETCH(QString, url);
        QCOMPARE(postext::FillTemplate(tmpl, lon, lat), url);
    }

    void blockingLookup()
    {
        FakeHttp http;
        http.body = QStringLiteral("北京市东城区长安街附近\r\n");
        const QString tmpl = http.base() + QStringLiteral("/geo?lon=%s&lat=%s&r=%s");
        // The reply text is kept exactly, line end included.
        QCOMPARE(postext::GetPositionText(tmpl, "116.4", "39.9"), http.body);
        // The radius 500 was filled into the request the server saw.
        QCOMPARE(http.targets, QStringList{"/geo?lon=116.4&lat=39.9&r=500"});
        // No template: no request at all.
        QCOMPARE(postext::GetPositionText(QString(), "116.4", "39.9"), QString());
        // An empty template gives an empty result without any request reaching the server.
        QCOMPARE(http.targets.size(), 1);
        // An HTTP error gives nothing.
        http.status = 500;
        // A 500 status gives an empty result even though the server still sends the body.
        QCOMPARE(postext::GetPositionText(tmpl, "1", "2"), QString());

        // Filling: only an empty address, PositionTime set even on failure.
        RGps r;
        r.Lon = "1";
        r.Lat = "2";
        r.GpsTime = "2026-01-01 00:00:00";
        // A failed lookup returns empty and leaves Address empty, but PositionTime still takes the
        // row's GpsTime.
        QCOMPARE(postext::FillPositionText(tmpl, r), QString());
        QCOMPARE(r.PositionTime, r.GpsTime);
        QVERIFY(r.Address.isEmpty());
        http.status = 200;
        http.body = QStringLiteral("某地");
        QCOMPARE(postext::FillPositionText(tmpl, r), QStringLiteral("某地"));
        QCOMPARE(r.Address, QStringLiteral("某地"));
        const int before = http.targets.size();
        // A row that already has an address returns empty and causes no request, as the unchanged
        // target count shows.
        QCOMPARE(postext::FillPositionText(tmpl, r), QString());
        QCOMPARE(http.targets.size(), before);
    }

    void unreachableServiceGivesNothing()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // The port is taken from a server that is then closed, so connecting to it is refused.
        const QString tmpl = QStringLiteral("http://127.0.0.1:%1/geo?%s,%s,%s").arg(closed.serverPort());
        closed.close();
        QCOMPARE(postext::GetPositionText(tmpl, "1", "2", 3000), QString());
        // A template with a file: scheme must also give an empty result.
        QCOMPARE(postext::GetPositionText(QStringLiteral("file:///etc/passwd?%s%s%s"), "1", "2", 3000), QString());
    }

    void workerServesOldestFirstOneAtATime()
    {
        Rig rig;
        // Rows queued as A then B must be fetched in that order, and only one lookup may be under
        // way at a time.
        RGps *a = addRow(rig.store, "A", "116.1", "39.1");
        RGps *b = addRow(rig.store, "B", "116.2", "39.2");
        rig.worker.Request("A", a);
        rig.worker.Request("B", b);
        rig.settle();
        QCOMPARE(rig.fetch.calls.size(), 1); // B waits while A is looked up
        QCOMPARE(rig.fetch.calls[0].url, QStringLiteral("http://geo/p?x=116.1&y=39.1&r=500"));
        QVERIFY(rig.fetch.answer(QStringLiteral("甲地")));
        rig.settle();
        QCOMPARE(a->Address, QStringLiteral("甲地"));
        // PositionTime becomes the GpsTime of the position that was looked up.
        QCOMPARE(a->PositionTime, a->GpsTime);
        // Only A has been reported changed after the first answer.
        QCOMPARE(rig.changed, QList<RGps *>{a});
        QCOMPARE(rig.fetch.calls.size(), 2);
        QCOMPARE(rig.fetch.calls[1].url, QStringLiteral("http://geo/p?x=116.2&y=39.2&r=500"));
        QVERIFY(rig.fetch.answer(QStringLiteral("乙地")));
        rig.settle();
        QCOMPARE(b->Address, QStringLiteral("乙地"));
        QCOMPARE(rig.worker.PendingCount(), 0);
    }

    void sameRowTwiceFetchesOnce()
    {
        Rig rig;
        RGps *a = addRow(rig.store, "A", "1", "2");
        QSignalSpy served(&rig.worker, &TGetPosThread::served);
        // Waiting twice: kept once.
        rig.worker.Request("A", a);
        rig.worker.Request("A", a);
        // A second request while the row is still waiting is not queued again.
        QCOMPARE(rig.worker.PendingCount(), 1);
        rig.settle();
        // Asked again while its lookup is under way: served after it, finding the address.
        rig.worker.Request("A", a);
        // While its lookup is under way, the same row can be queued once more. The count of 2
        // includes the lookup in flight.
        QCOMPARE(rig.worker.PendingCount(), 2);
        QVERIFY(rig.fetch.answer(QStringLiteral("地址")));
        QTRY_COMPARE(served.count(), 2);
        QCOMPARE(rig.fetch.calls.size(), 1);
        // The second argument of served is true for the lookup that wrote the address. It is false
        // for the queued repeat, which found the address already set and made no fetch.
        QCOMPARE(served.at(0).at(1).toBool(), true);
        QCOMPARE(served.at(1).at(1).toBool(), false);
        QCOMPARE(a->Address, QStringLiteral("地址"));
    }

    void addressFromServerMeanwhileIsKept()
    {
        Rig rig;
        RGps *a = addRow(rig.store, "A", "1", "2");
        rig.worker.Request("A", a);
        rig.settle();
        QCOMPARE(rig.fetch.calls.size(), 1);
        // An address set by another source while the lookup is pending must survive. The answer
        // then writes nothing, PositionTime stays, and no change is reported.
        a->Address = QStringLiteral("服务器地址");
        a->PositionTime = QStringLiteral("keep");
        QVERIFY(rig.fetch.answer(QStringLiteral("查询地址")));
        rig.settle();
        QCOMPARE(a->Address, QStringLiteral("服务器地址"));
        QCOMPARE(a->PositionTime, QStringLiteral("keep"));
        QVERIFY(rig.changed.isEmpty());
    }

    void rowWithAddressOrGoneIsNotFetched()
    {
        Rig rig;
        RGps *a = addRow(rig.store, "A", "1", "2");
        RGps *b = addRow(rig.store, "B", "3", "4");
        a->Address = QStringLiteral("有");
        rig.worker.Request("A", a);
        rig.worker.Request("B", b);
        // A is queued despite already having an address, and B is removed before its turn. Both
        // are dropped without a fetch, and the queue empties.
        rig.store.RemoveRow(rig.store.RowOfTerminal(u"B"));
        QTRY_COMPARE(rig.worker.PendingCount(), 0);
        QVERIFY(rig.fetch.calls.isEmpty());
    }

    void rowRemovedDuringLookupIsNotWritten()
    {
        Rig rig;
        RGps *a = addRow(rig.store, "A", "1", "2");
        rig.worker.Request("A", a);
        rig.settle();
        QCOMPARE(rig.fetch.calls.size(), 1);
        // A is store row 0. Removing it while its fetch is pending means resolveRow gives null, so
        // the answer is not written and no change is reported.
        rig.store.RemoveRow(0);
        QVERIFY(rig.fetch.answer(QStringLiteral("地址")));
        rig.settle();
        QVERIFY(rig.changed.isEmpty());
        QCOMPARE(rig.worker.PendingCount(), 0);
    }

    void failedOrNoTemplateLeavesAddressEmpty_data()
    {
        QTest::addColumn<QString>("tmpl");
        QTest::addColumn<int>("fetches");
        // With no template, no fetch happens. With one, the test answers with an empty text.
        // Either way Address stays empty and PositionTime takes GpsTime.
        QTest::newRow("no template") << QString() << 0;
        QTest::newRow("lookup failed") << QStringLiteral("http://geo/%s,%s") << 1;
    }
    void failedOrNoTemplateLeavesAddressEmpty()
    {
        QFETCH(QString, tmpl);
        QFETCH(int, fetches);
        Rig rig;
        rig.tmpl = tmpl;
        RGps *a = addRow(rig.store, "A", "1", "2");
        rig.worker.Request("A", a);
        rig.settle();
        if (fetches)
            QVERIFY(rig.fetch.answer(QString()));
        QTRY_COMPARE(rig.worker.PendingCount(), 0);
        QCOMPARE(rig.fetch.calls.size(), fetches);
        QVERIFY(a->Address.isEmpty());
        QCOMPARE(a->PositionTime, a->GpsTime);
        // A later request tries again.
        rig.tmpl = QStringLiteral("http://geo/%s,%s");
        rig.worker.Request("A", a);
        rig.settle();
        QCOMPARE(rig.fetch.calls.size(), fetches + 1);
    }

    void positionTimeIsTheTimeLookedUp()
    {
        Rig rig;
        RGps *a = addRow(rig.store, "A", "1", "2", "2026-01-01 10:00:00");
        rig.worker.Request("A", a);
        rig.settle();
        a->GpsTime = QStringLiteral("2026-01-01 10:00:30"); // a newer position arrived meanwhile
        QVERIFY(rig.fetch.answer(QStringLiteral("地址")));
        rig.settle();
        QCOMPARE(a->Address, QStringLiteral("地址"));
        // The list sees the address as older than the position and asks again.
        QCOMPARE(a->PositionTime, QStringLiteral("2026-01-01 10:00:00"));
    }

    void rowMovedDuringLookupGetsTheNewPlacesAddress()
    {
        Rig rig;
        RGps *a = addRow(rig.store, "A", "116.1", "39.1", "2026-01-01 10:00:00");
        rig.worker.Request("A", a);
        rig.settle();
        QCOMPARE(rig.fetch.calls.size(), 1);
        // The vehicle moves far while the lookup is under way: its address is
        // emptied and asked for anew.
        a->Lon = QStringLiteral("116.2");
        a->Lat = QStringLiteral("39.2");
        a->GpsTime = QStringLiteral("2026-01-01 10:05:00");
        rig.worker.Request("A", a);
        QVERIFY(rig.fetch.answer(QStringLiteral("旧地点")));
        rig.settle();
        // The worker asked about the old place, but the vehicle moved far, so that answer is
        // dropped. The request queued during the lookup then fetches the new coordinates.
        QVERIFY(a->Address.isEmpty());
        QVERIFY(rig.changed.isEmpty());
        QCOMPARE(rig.fetch.calls.size(), 2);
        QCOMPARE(rig.fetch.calls[1].url, QStringLiteral("http://geo/p?x=116.2&y=39.2&r=500"));
        QVERIFY(rig.fetch.answer(QStringLiteral("新地点")));
        rig.settle();
        QCOMPARE(a->Address, QStringLiteral("新地点"));
        // The new address carries the time of the new position.
        QCOMPARE(a->PositionTime, QStringLiteral("2026-01-01 10:05:00"));
        QCOMPARE(rig.worker.PendingCount(), 0);
    }

    // A vehicle that reports faster than the service answers still gets an
    // address: an answer is kept while the vehicle stands within the
    // lookup's radius (500 m) of the place asked for, dropped beyond it.
    void answerKeptWithinRadius_data()
    {
        QTest::addColumn<QString>("lon");
        QTest::addColumn<QString>("lat");
        QTest::addColumn<bool>("kept");
        QTest::newRow("same place, other text") << "116.100000" << "39.1" << true;
        QTest::newRow("about 170 m east") << "116.102" << "39.1" << true;
        QTest::newRow("about 450 m north") << "116.1" << "39.104" << true;
        QTest::newRow("about 560 m north") << "116.1" << "39.105" << false;
        QTest::newRow("about 14 km away") << "116.2" << "39.2" << false;
        // A position that does not read as a number cannot be measured against the place asked
        // for, so the answer is dropped.
        QTest::newRow("position not a number") << "abc" << "39.1" << false;
    }
    void answerKeptWithinRadius()
    {
        QFETCH(QString, lon);
        QFETCH(QString, lat);
        QFETCH(bool, kept);
        Rig rig;
        RGps *a = addRow(rig.store, "A", "116.1", "39.1", "2026-01-01 10:00:00");
        rig.worker.Request("A", a);
        rig.settle();
        QCOMPARE(rig.fetch.calls.size(), 1);
        // Several reports arrive before the answer.
        a->Lon = QStringLiteral("116.1001");
        a->GpsTime = QStringLiteral("2026-01-01 10:00:10");
        a->Lon = lon;
        a->Lat = lat;
        a->GpsTime = QStringLiteral("2026-01-01 10:00:20");
        QVERIFY(rig.fetch.answer(QStringLiteral("地址")));
        rig.settle();
        QCOMPARE(a->Address, kept ? QStringLiteral("地址") : QString());
        QCOMPARE(rig.changed.size(), kept ? 1 : 0);
        // A kept answer is stamped with the time of the position that was asked about (10:00:00),
        // not the latest report (10:00:20).
        if (kept)
            QCOMPARE(a->PositionTime, QStringLiteral("2026-01-01 10:00:00"));
    }

    void moreThanThousandRequestsAreDropped()
    {
        Rig rig;
        // The <= bound queues MaxRequests + 1 requests. The queue then drains without a single
        // fetch, so once the limit is passed, every waiting request is dropped.
        for (int i = 0; i <= postext::MaxRequests; ++i) {
            const QString id = QString::number(i);
            rig.worker.Request(id, addRow(rig.store, id, "1", "2"));
        }
        QCOMPARE(rig.worker.PendingCount(), postext::MaxRequests + 1);
        QTRY_COMPARE(rig.worker.PendingCount(), 0);
        // Extra time for any late fetch to show up before asserting there was none.
        QTest::qWait(30);
        QVERIFY(rig.fetch.calls.isEmpty());
        // Exactly the limit is served.
        Rig rig2;
        // Exactly MaxRequests requests are served, beginning with the first fetch.
        for (int i = 0; i < postext::MaxRequests; ++i) {
            const QString id = QString::number(i);
            rig2.worker.Request(id, addRow(rig2.store, id, "1", "2"));
        }
        rig2.settle();
        QCOMPARE(rig2.fetch.calls.size(), 1);
    }

    void stopAbandonsLookupAndRequestRestarts()
    {
        Rig rig;
        RGps *a = addRow(rig.store, "A", "1", "2");
        RGps *b = addRow(rig.store, "B", "3", "4");
        rig.worker.Request("A", a);
        rig.worker.Request("B", b);
        rig.settle();
        // Stop empties the queue and abandons the lookup in flight. Its late answer is consumed
        // but not delivered, because the worker's context is gone.
        rig.worker.Stop();
        QVERIFY(!rig.worker.IsRunning());
        QCOMPARE(rig.worker.PendingCount(), 0);
        QVERIFY(rig.fetch.answer(QStringLiteral("迟到"))); // the context is gone: not delivered
        QVERIFY(a->Address.isEmpty());
        // A request after Stop starts the worker again and produces a second fetch, this time for
        // B.
        rig.worker.Request("B", b);
        QVERIFY(rig.worker.IsRunning());
        rig.settle();
        QCOMPARE(rig.fetch.calls.size(), 2);
        QVERIFY(rig.fetch.answer(QStringLiteral("乙")));
        QTRY_COMPARE(b->Address, QStringLiteral("乙"));
    }

    // ---- the main window ----

    void windowTemplateChoice_data()
    {
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("expected");
        // A box text that is not blank is trimmed and used. A blank box falls back to the
        // getpositionbyself setting, with %addr and %port replaced by the server host and query
        // port and %s left for FillTemplate. With neither, the result is empty.
        QTest::newRow("box trimmed") << "  http://a/%s,%s  " << "http://b/%s" << "http://a/%s,%s";
        QTest::newRow("blank box takes setting") << "   " << "http://%addr:%port/g?%s&%s"
                                                 << "http://10.0.0.1:8080/g?%s&%s";
        QTest::newRow("neither") << "" << "" << "";
    }
    void windowTemplateChoice()
    {
        QFETCH(QString, boxText);
        QFETCH(QString, setting);
        QFETCH(QString, expected);
        auto w = makeWindow();
        // The globals are set after the window is made, because AddressTemplate reads them only
        // when it is called.
        g::ServerHost = QStringLiteral("10.0.0.1");
        g::QueryPort = 8080;
        if (!setting.isEmpty())
            g::ServerSettings.add(QStringLiteral("getpositionbyself"), setting);
        // The box is made editable so that setEditText changes the text AddressTemplate reads.
        w->cbb2->setEditable(true);
        w->cbb2->setEditText(boxText);
        QCOMPARE(w->AddressTemplate(), expected);
    }

    void windowFillsListRowThroughTheHook()
    {
        FakeHttp http;
        http.body = QStringLiteral("测试市<b>中心</b>路附近");
        auto w = makeWindow();
        w->cbb2->addItem(http.base() + QStringLiteral("/g?lon=%s&lat=%s&r=%s"));
        const int idx = w->Store->AppendRow(QStringLiteral("T1"));
        RGps *row = w->Store->Row(idx);
        row->Lon = "113.62";
        row->Lat = "34.75";
        row->GpsTime = "2026-01-02 03:04:05";
        // Changes are flushed before the spy is made, so the spy sees only the change caused by
        // the address.
        w->Store->FlushChanges();
        QVERIFY(w->Connection->Hooks().requestPositionText);
        GpsListModel *model = w->VehicleList->listModel();
        QSignalSpy changed(w->Store, &VehicleStore::rowsChanged);
        // The hook is called twice for the same row, but the final check after the 50 ms wait
        // expects exactly one HTTP request.
        w->Connection->Hooks().requestPositionText(QStringLiteral("T1"), *row);
        w->Connection->Hooks().requestPositionText(QStringLiteral("T1"), *row);
        QTRY_COMPARE(row->Address, http.body);
        QCOMPARE(http.targets, QStringList{"/g?lon=113.62&lat=34.75&r=500"});
        QCOMPARE(row->PositionTime, row->GpsTime);
        QTRY_VERIFY(!changed.isEmpty());
        // rowsChanged carries the list of changed store rows, and that list must include the
        // filled row.
        QVERIFY(changed.last().at(0).value<QList<int>>().contains(idx));
        // The cell shows the text as it is (plain text, no markup rendered).
        QCOMPARE(model->data(model->indexOfStoreRow(idx, 5), Qt::DisplayRole).toString(), http.body);
        // Gives a second, wrongly made request time to reach the server before the target count is
        // checked.
        QTest::qWait(50);
        QCOMPARE(http.targets.size(), 1);
    }

    void oneOffFillWritesOnlyRowsStillThere()
    {
        FakeHttp http;
        http.body = QStringLiteral("某路口");
        auto w = makeWindow();
        w->cbb2->addItem(http.base() + QStringLiteral("/g?%s,%s,%s"));
        auto listRow = [&w](const char *id) {
            RGps *row = w->Store->Row(w->Store->AppendRow(QString::fromLatin1(id)));
            row->Lon = QStringLiteral("113.62");
            row->Lat = QStringLiteral("34.75");
            row->GpsTime = QStringLiteral("2026-01-02 03:04:05");
            return row;
        };
        RGps *kept = listRow("T1");
        RGps *reused = listRow("T2");
        // A copy kept outside the store, standing for a row that belongs to another window, with
        // its own terminal id.
        RGps own = *kept;   // a row of another window's own
        own.TerminalId = QStringLiteral("T3");
        QStringList got;
        QObject context;
        // All three fills share one context. Each done receives the reply text.
        for (RGps *r : {kept, reused, &own})
            w->FillPositionText(r, &context, [&got](QString a) { got << a; });
        // A list row goes before the replies come; a new one (often made in
        // the freed place) is not the row asked for.
        w->Store->RemoveRow(w->Store->RowIndex(reused));
        RGps *other = listRow("T4");
        QTRY_COMPARE(got.size(), 3);
        // Every done gets the reply text, even for the rows whose address is not written.
        QCOMPARE(got, QStringList(3, http.body));
        QCOMPARE(kept->Address, http.body);
        QCOMPARE(kept->PositionTime, kept->GpsTime);
        QVERIFY(other->Address.isEmpty());
        QVERIFY(own.Address.isEmpty());   // left to the caller's `done`
    }

    void alarmRowsAreFilledWhileTheyLive()
    {
        auto w = makeWindow();
        w->cbb2->addItem(QStringLiteral("http://geo/%s,%s"));
        w->AlarmTypes = QStringLiteral("超速");
        w->PlayAlarmSound = false;
        RGps placed; // not a row of any list: never looked up, but makes the worker
        // This first request brings PosThread into existence, so the manual fetch can be plugged
        // into it before the alarms arrive.
        w->RequestPositionText(QStringLiteral("X"), &placed);
        QVERIFY(w->PosThread);
        ManualFetch fetch;
        fetch.plugInto(*w->PosThread);

        RGps src;
        src.TerminalId = QStringLiteral("T9");
        src.Lon = QStringLiteral("1");
        src.Lat = QStringLiteral("2");
        src.GpsTime = QStringLiteral("2026-01-02 03:04:05");
        src.AlarmText = QStringLiteral("超速报警");
        // Showing the alarm creates the alarm window with its own copy of the row. That copy's
        // address is looked up through the worker.
        w->ShowAlarm(src);
        QVERIFY(frmalarminfo);
        TAlarmListModel *model = frmalarminfo->Model();
        QCOMPARE(model->rowCount(), 1);
        QTRY_COMPARE(fetch.calls.size(), 1);
        QVERIFY(fetch.answer(QStringLiteral("报警地点")));
        QTRY_COMPARE(model->Row(0)->Address, QStringLiteral("报警地点"));
        QVERIFY(src.Address.isEmpty()); // the alarm row is the window's own copy

        // A row cleared away while its lookup is under way is left alone.
        src.AlarmText = QStringLiteral("超速报警二");
        w->ShowAlarm(src);
        QTRY_COMPARE(fetch.calls.size(), 2);
        // The alarm rows are cleared while the second lookup is pending. Its answer must not be
        // written anywhere, and the queue must still drain.
        model->Clear();
        QVERIFY(fetch.answer(QStringLiteral("迟到")));
        QTRY_COMPARE(w->PosThread->PendingCount(), 0);
        QCOMPARE(model->rowCount(), 0);
        // The alarm window is a global, so it is deleted to keep it from carrying over into later
        // tests.
        delete frmalarminfo.data();
    }

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::shared_ptr<FakePrompts> prompts_;

    std::unique_ptr<Tfrmmain> makeWindow()
    {
        // Each window gets fresh prompts and a fresh program folder, and assigning dir_ deletes
        // the previous folder. If the folder cannot be made, nullptr is returned.
        prompts_ = std::make_shared<FakePrompts>();
        dir_ = FreshProgramFolder(prompts_);
        if (!dir_)
            return nullptr;
        return std::make_unique<Tfrmmain>();
    }
};

QTEST_MAIN(TestAddress)
#include "tst_address.moc"
