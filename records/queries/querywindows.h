#pragma once
// The history query windows as the opener table makes them: every opening
// makes a new window beside any still open and makes it the newest of its
// kind (the global QPointer of its class). The windows are top-level
// without a parent; the ones still open go when the openers' owner does.

class TWindowOpeners;
struct QueryHost;

// Sets the query windows' services (the login settings, the query base and
// the main window's address lookup) and provides the window kinds to the
// opener table, whose menu items ("警情信息", "警情统计", "违章统计",
// "超速统计", "停车统计", both "里程统计", "服务到期统计") open them and
// fill their boxes.
void ProvideQueryWindows(TWindowOpeners &openers, const QueryHost &host);
