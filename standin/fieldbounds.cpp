#include "standin/fieldbounds.h"

#include <QXmlStreamReader>

namespace {

struct Bound {
    const char *type;    // upload type; "" any
    const char *element; // lower case
    int maxChars;
    const char *label;   // what the poster is told the field is
};

// Names, addresses and remarks get room for what is typed and more; codes,
// numbers, dates and telephones less; lists of ids and a geofence's points
// what they may hold.
const Bound kBounds[] = {
    // Company ("单位信息编辑").
    {"U001", "companyname", 200, "单位名称"},
    {"U001", "manager", 64, "负责人"},
    {"U001", "address", 200, "单位地址"},
    {"U001", "tel", 64, "办公电话"},
    {"U001", "mobile", 64, "移动电话"},
    {"U001", "remark", 500, "备注"},
    // Vehicle ("车辆信息编辑").
    {"U002", "carno", 32, "车牌号"},
    {"U002", "sim", 32, "SIM卡号"},
    {"U002", "gpsno", 32, "终端SIM号"},
    {"U002", "manname", 64, "车主"},
    {"U002", "mantel", 64, "车主电话"},
    {"U002", "drivername", 64, "司机"},
    {"U002", "drivertel", 64, "司机电话"},
    {"U002", "engineno", 64, "车架号"},
    {"U002", "frameno", 64, "发动机号"},
    {"U002", "cartype", 64, "车型"},
    {"U002", "qpsd", 64, "查车密码"},
    {"U002", "yszh", 64, "运输证号"},
    {"U002", "xkzh", 64, "许可证号"},
    {"U002", "cjd", 64, "车籍地"},
    {"U002", "zcrs", 64, "准乘人数"},
    {"U002", "fsupercargo", 64, "押运员"},
    {"U002", "fsupercargotel", 64, "押运员电话"},
    {"U002", "f3gno", 64, "视频编号"},
    {"U002", "remark", 500, "备注"},
    {"U002", "xl", 64, "运营线路"},
    {"U002", "az", 64, "安装人"},
    {"U002", "hddw", 64, "核定吨位"},
    {"U002", "fbjptid", 255, "对接到上级平台参数"},
    // User ("用户编辑"); "cids" lists the ids of the user's vehicles.
    {"U003", "nm", 50, "用户名"},
    {"U003", "mm", 50, "密码"},
    {"U003", "xm", 64, "联系人"},
    {"U003", "dh", 64, "联系电话"},
    {"U003", "ml", 128, "Email"},
    {"U003", "mo", 500, "备注"},
    {"U003", "sm", 128, "系统名称"},
    {"U003", "cids", 1000000, "监控车辆"},
    // Waybill ("电子路单").
    {"U010", "fgoods", 200, "货物名称"},
    {"U010", "fchannel", 200, "线路名称"},
    {"U010", "fdrivername", 64, "驾驶员"},
    {"U010", "fdrivercode", 64, "驾驶证号"},
    {"U010", "fdrivertel", 64, "驾驶员电话"},
    {"U010", "fstartaddress", 200, "出发地点"},
    {"U010", "fviaaddress", 500, "途经地点"},
    {"U010", "fendaddress", 200, "目的地"},
    {"U010", "finputman", 64, "录入人"},
    {"U010", "fsupercargo", 64, "押运员"},
    {"U010", "fsupercargotel", 64, "押运员电话"},
    {"U010", "fgoodstype", 200, "危货种类"},
    {"U010", "fremark", 1000, "应急救援措施"},
    // Rights: a list of codes.
    {"U019", "fcodes", 20000, "权限"},
    // Geofence and label.
    {"U021", "areaname", 100, "区域名称"},
    {"U021", "points", 100000, "区域坐标"},
    {"U021", "remark", 500, "备注"},
    {"UT003", "fname", 100, "标注名称"},
};

const Bound *find(const QString &type, const QString &element)
{
    for (const Bound &b : kBounds)
        if (type.compare(QLatin1String(b.type), Qt::CaseInsensitive) == 0 && element == QLatin1String(b.element))
            return &b;
    return nullptr;
}

} // namespace

namespace fieldbounds {

int maxChars(const QString &type, const QString &element)
{
    const Bound *b = find(type, element);
    return b ? b->maxChars : DefaultMaxChars;
}

QString refusal(const QString &type, const QString &envelopeXml)
{
    // Every element under "body", at any depth, by the text it holds
    // directly (what a handler reads as that element's value).
    QXmlStreamReader r(envelopeXml);
    int depth = 0;
    int bodyDepth = 0; // depth of the open "body"; 0 outside it
    QList<QPair<QString, qsizetype>> open; // the elements inside body: name, text so far
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            const QString name = r.name().toString().toLower();
            if (bodyDepth == 0 && name == QLatin1String("body"))
                bodyDepth = depth;
            else if (bodyDepth > 0)
                open.append({name, 0});
        } else if (r.isCharacters() && !open.isEmpty()) {
            open.last().second += r.text().size();
            const auto &[name, size] = open.last();
            const int bound = maxChars(type, name);
            if (size > bound) {
                const Bound *b = find(type, name);
                return QStringLiteral("%1不能超过%2个字")
                    .arg(b ? QString::fromUtf8(b->label) : QStringLiteral("数据项“%1”").arg(name.left(32)))
                    .arg(bound);
            }
        } else if (r.isEndElement()) {
            if (depth == bodyDepth)
                bodyDepth = 0;
            else if (!open.isEmpty())
                open.removeLast();
            --depth;
        }
    }
    return {};
}

} // namespace fieldbounds
