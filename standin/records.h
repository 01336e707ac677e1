#pragma once
// The record services of the stand-in: companies, vehicles, users and their
// rights, waybills and the alarm names.
//
//   queries  "Q003" company, "Q004" vehicle, "Q005" users, "Q006" a user's
//            vehicles, "Q010" a vehicle's waybill, "Q013" alarm names
//   saves    "U001" company, "U006" company delete, "U002" vehicle,
//            "U005" vehicle delete, "U003" user, "U010" waybill, "U019" rights
//
// Every save is checked here as well as in the client: a user changes
// records only at level 1 or 2 (level 0 with "fedit"), never at level 3, and
// only within the companies the user sees; a level-2 user makes no
// administrators. A user's vehicles ("Q006") and rights ("U019") are read or
// changed only by an operator who manages that user; rights travel with the
// edited user's credentials and the operator's in "OperUserName" and
// "OperPassWord", and nobody changes his own. A refusal is a "Root" reply with "resultCode" 0 and "msg".
// Saved vehicles join the simulated fleet, so the next login's "CS_INFO"
// lines carry them. Tables of their own sit beside the store's tables.

class QueryServer;

void RegisterRecordServices(QueryServer &server);
