/*
 * Checks the map view base class Tfrmmap: its default operations do nothing, engine subclasses
 * override them through virtual calls, and a map type number or text is turned into a kind and a
 * view. Events reach the owner through one handler that SetMapEvent sets and DoMapEvent calls;
 * EventView exposes the raising side. The prompt test installs a fake prompt service before it
 * creates a view, so the message the view shows can be read back.
 */
#include "maps/frmmap.h"
#include "support/fakeservices.h"

#include <QtTest>

#include <limits>

// A view that raises events on request, as an engine does.
class EventView : public Tfrmmap {
public:
    using Tfrmmap::Tfrmmap;
    // DoMapEvent is protected; this wrapper lets the tests raise events.
    void raise(quint8 kind, const QString &data) { DoMapEvent(kind, data); }
};

// An engine overriding a few operations, called through the base.
class RecordingView : public Tfrmmap {
public:
    using Tfrmmap::Tfrmmap;
    // Overridden calls are recorded in order; operations left alone fall back to the base.
    QStringList calls;
    void ZoomIn() override { calls << QStringLiteral("ZoomIn"); }
    void SetCenter(double X, double Y) override
    {
        calls << QStringLiteral("SetCenter %1 %2").arg(X).arg(Y);
    }
    // A fixed zoom shows that a call through the base returns the override's value.
    double GetZoom() override { return 12; }
};

class TstFrmMap : public QObject {
    Q_OBJECT

private slots:
    void baseDoesNothing();
    void engineOverridesThroughBase();
    void mapKinds_data();
    void mapKinds();
    void mapKindText_data();
    void mapKindText();
    void factory();
    void mapEvents();
    void pointToolMissingSaysWhy_data();
    void pointToolMissingSaysWhy();
};

void TstFrmMap::baseDoesNothing()
{
    EventView view;
    QCOMPARE(view.windowTitle(), QStringLiteral("地图"));
    QCOMPARE(view.CallbackPrefix, QStringLiteral("totrovamund:"));
    QCOMPARE(view.DrawMode, quint8(0));
    QVERIFY(!view.OnMapEvent);

    int events = 0;
    view.SetMapEvent([&](quint8, const QString &) { ++events; });

    // Calls through a base reference: EventView overrides nothing, so every call below runs the
    // base version.
    Tfrmmap &m = view;
    m.ZoomOut();
    m.ZoomIn();
    m.PanTool();
    m.Reserved1();
    m.MeasureTool();
    m.Reserved2();
    QCOMPARE(m.GetZoom(), 0.0);
    m.SetZoom(5);
    m.SetCenter(113.62, 34.75);
    m.AddPoi(QStringLiteral("113.62"), QStringLiteral("34.75"), QStringLiteral("点"));
    m.ShowVehicle(nullptr, true, true);
    m.ShowPointMarker(nullptr, true, false);
    m.AddTrackLine(113, 34, 114, 35);
    m.DrawTrackPolyline(QStringLiteral("113,114"), QStringLiteral("34,35"));
    m.ClearOverlays();
    m.ShowAllVehicles();
    QCOMPARE(m.GetCenterX(), 0.0);
    QCOMPARE(m.GetCenterY(), 0.0);
    m.RectSelectTool();
    m.Reserved3(1, 2, 3);
    m.ReloadMap();
    m.ShowToolbar(true);
    m.SetDrawMode(5);
    m.DrawCircle();
    m.DrawLine();
    m.DrawPolygon();
    m.DrawRect();
    m.ShowArea(1, QStringLiteral("113.6,34.7,500"), 7);
    m.PickPointTool();
    m.AddLabel(QStringLiteral("A"), QStringLiteral("B"), 113.6, 34.7);
    m.DeleteLabel(QStringLiteral("A"));
    m.SaveView();

    // Nothing drawn, nothing reported; the zoom stays what it was.
    QCOMPARE(events, 0);
    QCOMPARE(m.GetZoom(), 0.0);
    QCOMPARE(m.DrawMode, quint8(5));  // the mode is kept for the engines
    QCOMPARE(m.ShiftX, 0);
    QCOMPARE(m.ShiftY, 0);
    // No child widgets: none of the calls created one.
    QVERIFY(m.children().isEmpty());
}

void TstFrmMap::engineOverridesThroughBase()
{
    RecordingView engine;
    Tfrmmap *m = &engine;
    m->ZoomIn();
    m->ZoomOut();  // not overridden: no effect
    m->SetCenter(113.5, 34.25);
    QCOMPARE(m->GetZoom(), 12.0);
    QCOMPARE(engine.calls, QStringList({"ZoomIn", "SetCenter 113.5 34.25"}));
}

void TstFrmMap::mapKinds_data()
{
    QTest::addColumn<int>("mapType");
    QTest::addColumn<int>("kind");
    QTest::newRow("0 51ditu") << 0 << int(mkWyditu);
    QTest::newRow("1 Baidu") << 1 << int(mkBaidu);
    QTest::newRow("2 MapX") << 2 << int(mkMapX);
    QTest::newRow("3 AMap") << 3 << int(mkGaode);
    QTest::newRow("4 MapABC") << 4 << int(mkMapAbc);
    QTest::newRow("5") << 5 << int(mkWyditu);
    QTest::newRow("7") << 7 << int(mkWyditu);
    // Numbers outside 0 to 4, negative or extreme, fall back to mkWyditu.
    QTest::newRow("-1") << -1 << int(mkWyditu);
    QTest::newRow("int min") << std::numeric_limits<int>::min() << int(mkWyditu);
    QTest::newRow("int max") << std::numeric_limits<int>::max() << int(mkWyditu);
}

void TstFrmMap::mapKinds()
{
    QFETCH(int, mapType);
    QFETCH(int, kind);
    QCOMPARE(int(MapKindOf(mapType)), kind);
}

void TstFrmMap::mapKindText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::newRow("3") << "3" << 3;
    // Text is trimmed and parsed; text that is not a number, or outside the accepted range, gives
    // kind 0.
    QTest::newRow("blanks") << " 4 " << 4;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("not a number") << "baidu" << 0;
    QTest::newRow("6") << "6" << 0;
    QTest::newRow("-2") << "-2" << 0;
}

void TstFrmMap::mapKindText()
{
    QFETCH(QString, text);
    QFETCH(int, kind);
    QCOMPARE(int(MapKindOf(text)), kind);
}

void TstFrmMap::factory()
{
    QWidget owner;
    // Unknown numbers still give a view. Each view is a child of owner, so Qt deletes it along
    // with owner at the end of the test.
    for (int mapType : {-1, 0, 1, 2, 3, 4, 5}) {
        Tfrmmap *view = CreateMapView(mapType, &owner);
        QVERIFY(view);
        QCOMPARE(view->parentWidget(), &owner);
        QCOMPARE(view->CallbackPrefix, QStringLiteral("totrovamund:"));
        QVERIFY(!view->OnMapEvent);
    }
}

void TstFrmMap::mapEvents()
{
    EventView view;
    // With no handler, the event is dropped and not kept: the handler set next sees only the two
    // events raised after it.
    view.raise(0, QStringLiteral("1,2"));  // no handler yet: dropped

    QList<QPair<int, QString>> got;
    view.SetMapEvent([&](quint8 kind, const QString &data) { got.append({kind, data}); });
    view.raise(6, QStringLiteral("113.5,34.75;113.75,34.5"));
    view.raise(9, QStringLiteral("500;113.6,34.7"));
    // Kind and data are passed on unchanged and in order.
    QCOMPARE(got, (QList<QPair<int, QString>>{{6, "113.5,34.75;113.75,34.5"},
                                               {9, "500;113.6,34.7"}}));

    // A new handler replaces the old one; an empty one unassigns.
    int second = 0;
    view.SetMapEvent([&](quint8, const QString &) { ++second; });
    view.raise(0, QStringLiteral("1,2"));
    // After nullptr, events are dropped again.
    view.SetMapEvent(nullptr);
    view.raise(0, QStringLiteral("1,2"));
    QCOMPARE(got.size(), 2);
    QCOMPARE(second, 1);

    // A handler may clear itself while it runs.
    int once = 0;
    // Clearing the handler inside its own call must not break that call; the second raise then
    // finds no handler.
    view.SetMapEvent([&](quint8, const QString &) {
        ++once;
        view.SetMapEvent(nullptr);
    });
    view.raise(7, QStringLiteral("1,2;"));
    view.raise(7, QStringLiteral("1,2;"));
    QCOMPARE(once, 1);
}

// The slots defined after this line still run: moc works from the class declaration above.
QTEST_MAIN(TstFrmMap)
#include "tst_frmmap.moc"

// "添加标注" on a map without a point tool tells the operator why no label
// editor comes; the map that has one (Baidu's) says nothing.
void TstFrmMap::pointToolMissingSaysWhy_data()
{
    QTest::addColumn<int>("mapType");
    QTest::newRow("51ditu") << int(mkWyditu);
    QTest::newRow("MapX") << int(mkMapX);
    QTest::newRow("MapABC") << int(mkMapAbc);
}

void TstFrmMap::pointToolMissingSaysWhy()
{
    QFETCH(int, mapType);
    // The fake replaces the prompt service for views created after this; texts returns what was
    // shown.
    auto prompts = std::make_shared<FakePrompts>();
    svc::setPrompts(prompts);
    // Created without a parent, so the unique_ptr owns and deletes it.
    std::unique_ptr<Tfrmmap> map(CreateMapView(mapType));
    QVERIFY(map);
    map->PickPointTool();
    // Exactly one message, with this wording, for a single call.
    QCOMPARE(prompts->texts(), QStringList{QStringLiteral("当前地图不支持添加标注，请切换到百度地图后再添加。")});
}
