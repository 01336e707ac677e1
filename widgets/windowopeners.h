#pragma once
// Every window that the main window's menus, tool bars and context menu
// open, in one table: the items that open it, how it lives (a new window at
// every opening, one kept and reused, or a modal one freed afterwards),
// which of its boxes get the fleet's vehicles or companies, and the right
// code its item carries. The windows come from their own families: each
// family provides a maker for its window kinds (TWindowOpeners::Provide)
// when the program wires it to the main window. The newest window of each
// kind is kept here (the "global" of its class).
//
// The table knows its owner only through the Host below: the services a
// window may ask of the main window (status text, the focused vehicle,
// sending a line, showing a vehicle on the map, the menu items). It knows
// no window family and no main window.
//
// Owned by the main window; event loop's thread only.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <span>

class QAction;
class QDialog;
class TQMZAutoDropComboBox;
class VehicleStore;
struct RGps;
struct TGroupNode;

enum class TWindowKind {
    TrackPlayback,   // TfrmhistorLocus
    PictureQuery,    // Tfrmpicinfoqy
    AlarmQuery,      // Tfrmalarminfoqy
    StopQuery,       // Tfrmstopcarinfoqy
    MileageQuery,    // Tfrmmileageqy
    SpeedAlarmQuery, // Tfrmspeedalarminfoqy
    AlarmDuration,   // Tfrmalarmtimelen
    DailyMileage,    // Tfrmmileageday
    FuelQuery,       // Tfrmoilinfoqy
    OfflineStats,    // Tfrmuplineinfoqy
    OnlineStats,     // Tfrmonlineinfoqy
    CompanySignals,  // TfrmcarStates
    ServiceExpiry,   // Tfrmserverdy
    VehicleSignals,  // TfrmcarStatesCar
    LoginQuery,      // Tfrmloginuserqv
    OperationLog,    // Tfrmloginfoqy
    DutyQuery,       // TfrmUserlogQuery
    VehicleInfo,     // Tfrmcarinfo
    CompanyInfo,     // Tfrmcompanyinfo
    UserList,        // Tfrmuserlist
    Waybill,         // Tfrmcarstatus
    VehicleCard,     // Tfrmcarallinfo
    Options,         // Tfrmoptions
    DutyCheck,       // TfrmCheckStation
    Geofences,       // Tfrmarea
    AreaAlarm,       // Tfrmareaalarm
    RunLimit,        // Tfrmsetruncar
    Labels,          // Tfrmlablelist
    VehicleWeb,      // Tfrmweb
    Video,           // Tfrmvideo
    VideoYd,         // Tfrmydvideo
    VideoBrowser,    // Tfrmbrvideo
    CityList,        // the collected points drawn on the map; no window
    Count
};

enum class TLifetime {
    New,       // a new window at every opening; earlier ones stay open
    Reused,    // made when there is none, else the open one comes forward unchanged
    Modal,     // a new window run modally (RunModal), freed afterwards
    ModalOnce, // as Modal, but made only when there is none; an open one comes forward
    // (Reused and ModalOnce: "the open one" is one that fits the opening, see
    // TWindowOpeners::Provide; one that does not stays as it is.)
};

// What the opening fills before the window shows.
enum TBoxFill : unsigned {
    NoBoxes = 0,
    DutyCompanies = 1, // "carksq1" gets the companies' names, "cbb1" their ids
};

struct TOpenRow {
    const char *handler;    // the handler's name
    const char *items;      // object names of the items that run it, blank-separated
    TWindowKind kind;
    TLifetime life;
    const char *vehicleBox; // box filled with the fleet's vehicles, "" none
    const char *companyBox; // box filled with the companies, "" none
    unsigned fill;          // TBoxFill
    int right;              // right code of the items, 0 none
    bool needsRow;          // opens only with a focused list row
    const char *caption;    // what the operator calls it
    int drawPurpose = -1;   // the map's DrawPurpose set first, -1 unchanged
};

// The whole table, in the order of the menus.
std::span<const TOpenRow> OpenerTable();
const TOpenRow *FindOpenRow(const QString &handler);

// What a maker gets: the owner to make the window with, and the target of
// the command (the focused list row, the focused tree node).
struct TOpenContext {
    const TOpenRow *row = nullptr;
    TWindowKind kind = TWindowKind::Count;
    QWidget *owner = nullptr;
    RGps *focusedRow = nullptr;
    TGroupNode *focusedNode = nullptr;
    QString id;             // a record id given by the caller (vehicle or company)
};

class TWindowOpeners : public QObject {
    Q_OBJECT
public:
    struct Host {
        QWidget *owner = nullptr;
        std::function<void(TQMZAutoDropComboBox *)> fillVehicles;
        std::function<void(TQMZAutoDropComboBox *)> fillCompanies;
        // Company nodes in the order they were entered: (name, id).
        std::function<QList<QPair<QString, QString>>()> companies;
        std::function<RGps *()> focusedRow;
        std::function<TGroupNode *()> focusedNode;
        std::function<void(const QString &)> setStatusText;
        // Writes a line to the data server; false when it was not written.
        std::function<bool(const QString &line)> sendLine;
        // A line of the operator log ("日志监控").
        std::function<void(const QString &title, const QString &text)> addInfoMessage;
        // Brings the vehicle of this terminal into view on the map shown.
        std::function<void(const QString &terminalId)> showOnMap;
        // The menu or tool-bar item with this object name, nullptr none.
        std::function<QAction *(const QString &name)> action;
        // The fleet's records, nullptr before the connection is made.
        std::function<VehicleStore *()> vehicles;
    };
    explicit TWindowOpeners(Host host, QObject *parent = nullptr);

    // Makes a new window of the kind; nullptr when it must not open (the
    // maker has said why).
    using Maker = std::function<QWidget *(const TOpenContext &)>;
    // Whether the open window of the kind may serve an opening of a kept row
    // (Reused, ModalOnce); when it may not, a new one is made. Without it,
    // the open window always may.
    using Fits = std::function<bool(const TOpenContext &, QWidget *open)>;
    void Provide(TWindowKind kind, Maker make, Fits fits = {});
    bool IsProvided(TWindowKind kind) const;

    // Runs the row of this handler; the window, or nullptr when none opened.
    QWidget *Open(const QString &handler, const QString &id = {});
    QWidget *Open(const TOpenRow &row, const QString &id = {});
    // As Open, with a window kind the row's command has chosen.
    QWidget *OpenAs(const TOpenRow &row, TWindowKind kind, const QString &id = {});
    // Opens the first row of the table that opens this kind.
    QWidget *OpenKind(TWindowKind kind, const QString &id = {});
    // The owner's services.
    const Host &host() const { return host_; }
    // The newest window of the kind, while it lives.
    QWidget *Newest(TWindowKind kind) const;
    // Sets the newest window of the kind (a window made elsewhere).
    void SetNewest(TWindowKind kind, QWidget *w);

Q_SIGNALS:
    // A window was opened (made or brought forward) by a row.
    void opened(const QString &handler, QWidget *window);
    // The owner is about to go, still whole: windows kept without a parent
    // go now, before its parts do.
    void finishing();

private:
    void fillBoxes(const TOpenRow &row, QWidget *w) const;
    Host host_;
    std::array<Maker, size_t(TWindowKind::Count)> makers_;
    std::array<Fits, size_t(TWindowKind::Count)> fits_;
    std::array<QPointer<QWidget>, size_t(TWindowKind::Count)> newest_;
};
