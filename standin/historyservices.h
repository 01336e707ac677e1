#pragma once
// The history services of the query server, answered from the recorded
// history (history.h) for the companies the asking user may see:
//   "StatAlarmURL"  <base>StatAlarm?carno=%s&st=%s&et=%s&user=%s, then
//                   &cname=<EncryptHex company>[&alarmtype=<code>][&iscount=1]:
//                   Root/carlist/item with 车牌号, 报警时间, 速度, 方向, 里程, 警情,
//                   单位, 东经, 北纬, 位置; with iscount the alarms counted per
//                   plate and kind (车牌号, 警情, 单位, fcount)
//   "StopCarInfo"   <base>StopCarInfo?carno=%s&user=%s&st=%s&et=%s&len=%s
//                   (len: shortest stop in minutes): Root/StopCarInfo/item with
//                   车牌号, 停车开始时间, 停车结束时间, 停车时间, 东经, 北纬
//   "SearchDay"     <base>SearchDay?cname=<EncryptHex company>: Root/car/item
//                   with 车牌, 单位, sim, 时间, 车主, 电话, 缴费日期, 安装日期, 备注, 状态
//   Q008            mileage per day, per month or over a time span:
//                   Root/list/item with cid, cno, time1, time2, lon1, lon2,
//                   lat1, lat2, mileage1, mileage2, company; a bad request gets
//                   "resultCode" 0 and "msg"
//   QA013 (_pelq)   the alarm kinds, one "code=name" a line
// The three services take the user's encoded credentials as further
// parameters (UserName, PassWord) and answer nothing without them; the plain
// "user" value of a template is not trusted. Times are "yyyy-MM-dd HH:mm:ss"
// ("%20" decoded), dates "yyyy-MM-dd". A company name narrows the rows to
// that company and the companies under it.

class QueryServer;

void RegisterHistoryServices(QueryServer &server);
