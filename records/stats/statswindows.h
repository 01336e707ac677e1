#pragma once
// The log and statistics windows as the opener table makes them: every
// opening makes a new window and makes it the newest of its kind (the
// global QPointer of its class). The query frame windows are top-level
// without a parent and go when the openers' owner does; the duty answers
// window is an ordinary window of the application.
//   Tfrmloginuserqv   用户登录日志信息查询   frmloginuserqv.h
//   Tfrmloginfoqy     操作日志查询           frmloginfoqy.h
//   TfrmUserlogQuery  用户在线日志查询       frmuserlogquery.h
//   Tfrmonlineinfoqy  车辆在线统计           frmonlineinfoqy.h
//   Tfrmuplineinfoqy  车辆离线统计           frmuplineinfoqy.h
//   TfrmcarStates     车辆信号状态统计       frmcarstates.h
//   TfrmcarStatesCar  车辆信号状态查询       frmcarstates.h
//   Tfrmoilinfoqy     加油漏油统计查询       frmoilinfoqy.h
//   Tfrmalarmtimelen  报警信息统计           frmalarmtimelen.h
//   Tfrmmileageday    里程统计               frmmileageday.h

class TWindowOpeners;

// Connects the menu items that open these windows ("用户登录", "操作日志",
// "在岗情况查询", "在线车辆统计", "离线车辆统计", "单位车辆信号统计",
// "车辆信号查询", "油量统计查询", "超速疲劳报警统计", "每日里程统计").
void ProvideStatsWindows(TWindowOpeners &openers);
