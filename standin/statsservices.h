#pragma once
// The history and statistics services of the operators' and the fleet's
// logs: logins ("Q012"), user names ("Q005A"), operations ("Q019"), duty
// answers ("QUSERONLINE"), online counts ("QyOnlineURL"), offline changes
// ("QyUplineURL"), signal states ("QyCarStates", "QyCarStatesCar"), fuel
// events ("QueryOilURL"), alarm durations ("AlarmURLTime") and daily
// mileage ("MileageQyURL"), answered from the recorded history.

class QueryServer;

namespace stats_service {

// Adds the queries, the services and their settings to the server.
void Register(QueryServer &server);

} // namespace stats_service
