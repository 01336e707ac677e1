// Fuzz target: bytes as they come from the data server, cut into lines at
// CR LF, decoded from GBK and handed to the line dispatcher over a store
// that already holds a few companies and vehicles.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/gbk.h"
#include "common/globals.h"
#include "common/services.h"
#include "connection/dispatcher.h"
#include "connection/linequeue.h"
#include "connection/servertext.h"
#include "connection/vehiclestore.h"

namespace {

class FixedClock : public svc::Clock {
public:
    QDateTime now() const override { return QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0)); }
};

const char *const kSeedLines[] = {
    "CS_INFO 1,0,总公司,排序",
    "CS_INFO 2,1,一分公司,501,粤B12345,1390001,T1,2024-05-01_11:55:00,35.5,东北(45),100.5,2,0755,113.9,22.5,张三,1,李四,137,80,1路,1,x,V1,2020-01-01,备注",
    "CS_INFO 3,2,二分公司,502,粤B67890,1390002,T2,2024-05-01/11:00:00,0,北(0),5,0,0,114.0,22.6,,0,,,,,,,,,",
    "CS_INFO 4,9,孤立公司",
    "CS_INFO 5,5,自己的上级",
};

// Touches what the windows would read, so that a row or node handed out
// after it was freed shows up under the sanitizers.
qsizetype touch(const RGps &r)
{
    return r.PlateNo.size() + r.TerminalId.size() + r.Address.size() + r.AlarmText.size() + r.OnlineState.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        svc::setClock(std::make_shared<FixedClock>());
        return true;
    }();
    (void)ready;
    g::resetAll();
    g::AutoPosition = true;
    g::LoginUser = QStringLiteral("fuzz");

    VehicleStore store;
    SessionState session;
    ServerLineDispatcher dispatcher(store, session);
    qsizetype sink = 0;
    DispatchHooks &h = dispatcher.Hooks();
    h.sendCmd = [&](const QString &l) { sink += l.size(); return true; };
    h.addInfoMessage = [&](const QString &t, const QString &x) { sink += t.size() + x.size(); };
    h.appendLog = [&](const QString &l) { sink += l.size(); };
    h.setStatusText = [&](const QString &s) { sink += s.size(); };
    h.isRowHidden = [&](const RGps &r) { return r.TerminalId.endsWith(u'9'); };
    h.requestPositionText = [&](const QString &tid, RGps &r) { sink += tid.size() + touch(r); };
    h.showPosition = [&](RGps &r, bool changed) { sink += touch(r) + changed; };
    h.showAlarm = [&](RGps &r) { sink += touch(r); };
    h.showStatusChange = [&](RGps &r) { sink += touch(r); };
    h.showOilAlarm = [&](RGps &r) { sink += touch(r); };
    h.parameterValues = [&](const QString &tid, RGps &r, const QString &t) { sink += tid.size() + touch(r) + t.size(); };
    h.loginEnded = [&] {
        for (const QString &k : store.CompanyNodes().keys())
            sink += store.CompanyNode(k)->Data.NodeText.size();
    };

    session.LoggedIn = true;
    session.ParamQueryPending = true;
    for (const char *l : kSeedLines)
        dispatcher.DispatchServerLine(QString::fromUtf8(l));

    // Feed the bytes in two pieces, cut where the first byte says, so that
    // lines split across reads are covered too.
    LineFramer framer;
    const size_t cut = size ? (data[0] * size) / 256 : 0;
    int lines = 0;
    const auto onLine = [&](QByteArrayView bytes) {
        dispatcher.DispatchServerLine(gbk::decode(bytes.data(), bytes.size()));
        if (++lines % 16 == 0)
            store.FlushChanges();
    };
    framer.feed(reinterpret_cast<const char *>(data), qsizetype(cut), onLine);
    framer.feed(reinterpret_cast<const char *>(data) + cut, qsizetype(size - cut), onLine);

    const QDateTime now = svc::now();
    store.ApplyOnlineRuleToAll(now, g::OnlineMinutes);
    store.VehicleNodes().forEach(
        [&](const QString &, TGroupNode *n) { store.ApplyNodeOnlineRule(n, now, g::OnlineMinutes); });
    store.FlushChanges();
    for (int i = 0; i < store.RowCount(); ++i)
        sink += touch(*store.Row(i));
    return sink == -1 ? -1 : 0; // never -1; keeps the reads from being optimised away
}
