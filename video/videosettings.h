#pragma once
// Where the video windows find their video: the addresses of the live
// pictures and sound, the recorder's recording list, the recordings, the voice
// talk's requests and its sound stream are templates in "conf.ini" (section "[sys]") with the fields %dev
// (device id), %ch (channel, from 1), %date, %st, %et (search day and times),
// %name (a recording), %op ("start"/"stop"), %server and %port (the video
// server of the window), and %user and %pass, the session's login and
// password DES-hex as the queries carry them (filled by ReadTemplates, so
// only a template that names them sends them). By default they point at the
// query server of "config.properties" (the stand-in serves video there),
// with the session's credentials.
//
// The built-in video accounts and addresses are settings of the same
// section whose defaults are the built-in values. Passwords are never
// logged or shown.

#include <QList>
#include <QPair>
#include <QString>

namespace videosettings {

struct Templates {
    QString live;
    QString recordList;
    QString recordFile;
    QString talk;
    QString liveAudio;  // the sound of a live channel (raw PCM, see panesound.h)
    QString talkStream; // the voice talk's WebSocket
};
Templates ReadTemplates();

// The template with every field replaced by its value, percent-encoded.
// Unknown fields stay as they are.
QString Fill(const QString &tmpl, const QList<QPair<QString, QString>> &values);

// Tfrmvideo: "3GServerIp" (default 127.0.0.1) and "3GServerPort" (17891).
QString ServerAddress();
int ServerPort();
// Tfrmydvideo's platform: "3GPlatformIp", "3GPlatformUser", "3GPlatformPassword".
QString PlatformAddress();
QString PlatformUser();
QString PlatformPassword();
// The video page of Tfrmbrvideo: "3GPageServer", "3GPagePort", "3GPageUser", "3GPagePassword".
QString PageServer();
QString PagePort();
QString PageUser();
QString PagePassword();
// "3GAnswerTimeout": milliseconds a live stream may take to bring its first
// picture, and a talk's stream to connect, before the pane gives it up;
// default 15000, at least 100.
int AnswerTimeoutMs();
// "3Gpath": the folder of the recording files; default the program folder.
QString RecordFolder();
void SetRecordFolder(const QString &folder);
// "3GDownloadPath": the folder recordings are downloaded to; default the
// folder "video" of the program folder.
QString DownloadFolder();

} // namespace videosettings
