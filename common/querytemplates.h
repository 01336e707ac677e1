#pragma once
// Query URLs of the query server and the filler of URL templates.
//
// A query URL is the base (QueryUrl), the template of the query below and
// the values filled into its "%s" places. Service URL templates from the
// server settings (GetServerUrl) are filled the same way.
//
// FillTemplate fills only "%s" (also "%S"), in order, and turns "%%" into
// "%"; every other '%' stays as it is. It never goes through printf-style
// formatting, so a template from the server cannot make it read arguments
// that are not there. Missing values fill as empty texts; extra values are
// ignored.
//
// Every value is percent-encoded from its GBK bytes (PercentEncodeGbk), so a
// value can never add, cut or change a parameter. Pass values as plain text;
// a date with a time may be written with a blank ("2010-05-27 10:53:00") or,
// as the query server writes it, with "%20": an escape already present in a
// value ('%' and two hex digits) is kept as it is.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace query {

// Templates after the query-server base, as the server expects them.
inline constexpr auto Q001 = "?QueryNum=Q001&UserName=%s&PassWord=%s";
inline constexpr auto Q003 = "?QueryNum=Q003&fid=%s&UserName=%s&PassWord=%s";
inline constexpr auto Q004 = "?QueryNum=Q004&fid=%s&UserName=%s&PassWord=%s";
inline constexpr auto Q005 = "?QueryNum=Q005&UserName=%s&PassWord=%s";
inline constexpr auto Q005A = "?QueryNum=Q005A&UserName=%s&PassWord=%s";
inline constexpr auto Q006 = "?QueryNum=Q006&key=%s&UserName=%s&PassWord=%s";
inline constexpr auto Q007 = "?QueryNum=Q007&car=%s&group=%s&UserName=%s&PassWord=%s&st=%s&et=%s";
// Mileage and fee: by time span, and by months.
inline constexpr auto Q008 = "?QueryNum=Q008&car=%s&group=%s&UserName=%s&PassWord=%s&st=%s&et=%s&qtype=%s";
inline constexpr auto Q008Months =
    "?QueryNum=Q008&car=%s&group=%s&UserName=%s&PassWord=%s&year1=%s&year2=%s&month1=%s&month2=%s&qtype=%s";
inline constexpr auto Q009 = "?QueryNum=Q009&UserName=%s&PassWord=%s";
// Waybill editor form (on the "_wrmo" servlet) and vehicle card form.
inline constexpr auto Q010Waybill = "_wrmo?QueryNum=Q010&fcarid=%s&UserName=%s&PassWord=%s";
inline constexpr auto Q010 = "?QueryNum=Q010&fcarid=%s&UserName=%s&PassWord=%s";
inline constexpr auto Q012 = "?QueryNum=Q012&UserName=%s&PassWord=%s&startDate=%s&endDate=%s";
inline constexpr auto Q013 = "?QueryNum=Q013&UserName=%s&PassWord=%s";
inline constexpr auto Q019 = "?QueryNum=Q019&UserName=%s&PassWord=%s&startDate=%s&endDate=%s";
inline constexpr auto Q020 = "?QueryNum=Q020&UserName=%s&PassWord=%s";
inline constexpr auto Q022 = "?QueryNum=Q022&UserName=%s&PassWord=%s";
inline constexpr auto Q027 = "?QueryNum=Q027&UserName=%s&PassWord=%s";
inline constexpr auto QA013 = "_pelq?QueryNum=QA013&UserName=%s&PassWord=%s";
inline constexpr auto QUSERONLINE = "_wrmo?QueryNum=QUSERONLINE&UserName=%s&PassWord=%s&startime=%s&endtime=%s";

// Credentials after the "updata" service address, in its three forms.
inline constexpr auto UpdataPlain = "?UserName=%s&PassWord=%s";
inline constexpr auto UpdataPelq = "_pelq?UserName=%s&PassWord=%s";
inline constexpr auto UpdataWrmo = "_wrmo?UserName=%s&PassWord=%s";

// The GBK bytes of the value, percent-encoded: ASCII letters, digits and
// "-._~" unchanged, every other byte as '%' and two upper-case hex digits;
// a '%' that already starts an escape ('%' and two hex digits) is kept.
QString PercentEncodeGbk(const QString &value);

// Fills the template as described above, encoding every value.
QString FillTemplate(const QString &tmpl, const QStringList &values);

// base + FillTemplate(tmpl, values); the usual way to build a query URL.
QString QueryUrlFor(const QString &base, const QString &tmpl, const QStringList &values);

// The URL with `items` (name, value; both percent-encoded as above) added as
// items of its query, after any it has: a template whose values sit in the
// path gets a query of its own, so the address stays valid whatever form the
// template has. An empty URL stays empty.
QString WithQueryItems(const QString &url, const QList<QPair<QString, QString>> &items);

} // namespace query
