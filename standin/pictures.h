#pragma once
// Photographs of the simulated fleet.
//
// A "CS_GETPIC <tid>,<channel>,<size>" of a logged-in client is first answered
// as the terminal answers it (standin/terminalanswers.h); when the camera
// exists and the terminal is online, a picture is taken: a generated JPEG
// with the plate, the channel, the time and the position drawn on it, stored
// with its record in the table "pictures" and announced to the client that
// asked with "SC_GETPIC <tid>,<picture id>,<channel>,<address>".
//
// Addresses of the query server:
//   /dbserver/picture?id=N&key=K  the stored JPEG. No credentials (the
//                                 client's picture pages load it directly):
//                                 the key is a random text of the picture,
//                                 handed out only in the picture's own
//                                 addresses, so an address cannot be guessed
//   Query "Q007" (car, group, st, et; DES-hex texts, times
//   "yyyy-MM-dd hh:mm:ss"): the pictures of the vehicle (plate) or else of the
//   company (name) taken in the period, that the user may see, as
//   <Root><piclist><item><car/><st/><url/></item>...</piclist></Root>, the url
//   relative to the setting "picaddr"; the newest MaxListed pictures that
//   match, oldest first.
// The table keeps the newest MaxPictures pictures.

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>

class Store;
class Fleet;
class DataServer;
class QueryServer;

namespace standinimage {
// A camera picture of width x height: a moving scene (`phase` in seconds
// moves it), the plate, the channel (from 1), the time and, when given, the
// position as text lines.
QImage cameraPicture(int width, int height, const QString &plate, int channel, const QDateTime &time,
                     const QString &position, double phase);
QByteArray jpeg(const QImage &image, int quality = 80);
} // namespace standinimage

class StandinPictures : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxPictures = 2000;
    static constexpr int MaxListed = 1000; // pictures a "Q007" lists at most

    StandinPictures(Store &store, Fleet &fleet, DataServer &data, QueryServer &query, QObject *parent = nullptr);

    // Takes and stores a picture of the terminal's channel (from 0); the new
    // picture's id, 0 when the terminal is unknown or the store failed.
    // `key` receives the picture's key.
    qint64 take(const QString &terminalId, int channel, QString *key = nullptr);
    // The JPEG of the picture with that id and key; empty when none.
    QByteArray jpegOf(qint64 id, const QString &key) const;

private:
    Store &store_;
    Fleet &fleet_;
    QueryServer &query_;
};
