#pragma once
// The vehicle row record and the company/vehicle tree node record.
//
// RGps is one vehicle's row of the vehicle list; the history, search and
// query lists reuse it with the fields their replies carry. TGroupNodeRecord
// is the data of one node of the company tree (a company or a vehicle).
// Both are plain values; the live vehicle list keeps its rows in a
// VehicleStore, which hands them out as PGps (see vehiclestore.h for how
// long such a pointer stays valid).

#include <QDateTime>
#include <QString>

#include <vector>

struct RGps {
    QString VehicleId;     // vehicle id, key of VehicleNodes
    QString PlateNo;       // plate
    QString ParkedFor;     // parked-for text (vehicle status table only)
    QString SimNo;         // SIM card number
    QString TerminalId;    // terminal id, key of TerminalNodes and of every command
    QString OnlineState;   // "在线" or "离线" (empty until known)
    QString GpsTime;       // "yyyy-mm-dd hh:mm:ss" as sent, "_" or "/" made a blank
    QString PositionTime;  // GpsTime at the moment Address was set
    QString InstallDate;
    QString Lon;           // decimal degrees as sent
    QString Lat;
    double Speed = 0.0;    // km/h
    QString Direction;     // direction text, heading in degrees in parentheses
    QString Mileage;
    QString AlarmText;     // "正常" when there is none
    QString VehicleState;  // "ACC关"/"ACC开", then ";" and the extra state text
    QString CompanyName;
    QString VehiclePhone;
    QString OwnerName;
    QString OwnerPhone;
    int CameraCount = 0;
    QString Address;
    QString QueryPassword;
    int AlarmCount = 0;    // repeat counter of the alarm window
    int VoiceInstalled = 0;
    QString SpeedLimit;
    QString RouteName;
    QString InfoText;
    QString DriverInfo;
    QString VideoNo;
    QString OilLevel;      // fuel in litres
    QString Remark;
    QDateTime LastUpdate;  // time of the last report; invalid = none
};

using PGps = RGps *;

// The values of a vehicle's record that its list row carries besides those
// the tree upkeep takes (plate, terminal, company, phone, cameras, voice):
// what a login's "CS_INFO" line fills from the same record. The vehicle
// editor hands them on after a save, so that the row and the windows that
// read it (the video window its video and SIM numbers) hold the saved record
// without a new login.
struct RVehicleRecordFields {
    QString SimNo;
    QString OwnerName;
    QString OwnerPhone;
    QString DriverInfo;
    QString RouteName;
    QString VideoNo;
    QString InstallDate;
    QString Remark;
};

struct TGroupNodeRecord {
    QString NodeText;      // company name, or plate of a vehicle
    QString TerminalId;    // vehicle nodes: key into TerminalNodes
    QString CompanyExtra;  // fourth field of a four-field company line; companies sort by it
    quint8 IsGroup = 0;    // 1 company node, 0 vehicle node
    QString NodeId;        // company id or vehicle id
    QString ParentId;      // id of the parent company (for a vehicle: its company)
    qint32 VehicleCount = 0; // vehicle nodes in the company's whole subtree
    qint32 CameraCount = 0;
    QString NodeStatus;    // "在线", "离线", "无效" ("在线" shows as "正常")
    QString NodeTime;      // time of the last position or refresh
    qint32 VoiceInstalled = 0;
    double Speed = 0.0;
    QString InfoText;      // "1" selects the second vehicle picture
};

// One node of the company tree as the VehicleStore keeps it. Nodes are
// owned by the store; a TGroupNode pointer stays valid until the node is
// removed (RemoveNode, Clear). `Row` is the node's place among its
// parent's children (or among the top-level nodes) and is kept current by
// every operation that moves nodes.
struct TGroupNode {
    TGroupNodeRecord Data;
    TGroupNode *Parent = nullptr;        // nullptr for a top-level node
    std::vector<TGroupNode *> Children;  // in display order
    int Row = 0;

private:
    friend class VehicleStore;
    size_t poolIndex_ = 0;
    bool dirty_ = false;
    quint8 keyKind_ = 0; // 0 not entered, 1 in CompanyNodes, 2 in VehicleNodes
    QString key_;        // the key it was entered under
};
