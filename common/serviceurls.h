#pragma once
// Service URLs from the per-user server settings.
//
// A setting's value may hold the placeholders "%addr" (the server host),
// "%port" (the query-server port) and "%clport" (the data-server port),
// found without regard to case; every occurrence is replaced. The lookups
// read g::ServerSettings, which changes only at login and on a settings
// refresh on the event loop's thread; worker threads call them only while
// no refresh is running.

#include <QString>

class ServerSettingsList;

// Replaces the three placeholders in one pass (a replacement text is never
// searched again).
QString ReplaceServerPlaceholders(const QString &value, const QString &host, int queryPort, int dataPort);

// The value of `name` in `settings` with its placeholders replaced; "" when
// the setting is absent.
QString ServerUrlFrom(const ServerSettingsList &settings, const QString &name, const QString &host,
                      int queryPort, int dataPort);

// ServerUrlFrom over g::ServerSettings, g::ServerHost, g::QueryPort, g::DataPort.
QString GetServerUrl(const QString &name);

// Where an update envelope is posted: the "updata" service followed by the
// credentials. `Plain` and `Pelq` use the service URL (placeholders
// replaced); `WaybillRaw` uses the setting's raw value with the "_wrmo" form,
// `Wrmo` the service URL with that form.
// The credentials are the encoded (hex) user name and password. "" when the
// "updata" setting is missing or empty, so that callers can report it.
enum class UpdataForm { Plain, Pelq, WaybillRaw, Wrmo };
QString UpdataUrl(UpdataForm form, const QString &encodedUser, const QString &encodedPassword);
