#pragma once
// Geofences, map labels and the area vehicle search of the stand-in.
//
// Geofences belong to a company: a user saves them under the user's own
// company (0 for a user who sees every company) and lists those of the
// companies the user sees ("Q022", "U021", "U022"). The vehicles a geofence
// is configured for come from the binding commands ("CS_SETAREAS") that were
// carried out for a terminal their sender reaches, and a geofence lists
// only those of them its reader reaches. Labels belong to the user who
// placed them ("Q027", "UT003", "UT004"). The area search ("areasearch")
// reads the recorded positions of the vehicles the user sees.
//
// Everything runs on the stand-in's event loop.

class QueryServer;

// Creates the tables (seeding three geofences on first start) and
// registers the queries, uploads, service and setting.
void registerAreaServices(QueryServer &server);
