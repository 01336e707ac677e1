/*
 * Drives one video pane from network streams and a media player. A live channel is a GET whose
 * multipart body parts_ cuts into JPEG parts; each part is decoded and shown, and appended to
 * recorder_ while recording, and answerTimer_ gives up a stream that brings no picture. The live
 * sound is a second GET played by liveSpeaker_. The talk is a WebSocket that mic_ feeds and whose
 * answers talkSpeaker_ plays, and recordings play through a QMediaPlayer made on first use, whose
 * frames reach the same showImage path. Every handler first checks that its reply or socket is
 * still the current one, so a dropped stream's late signals change nothing.
 */
#include "video/streampane.h"

#include "common/http.h"
#include "video/panesound.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QTime>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWebSocket>

namespace {

// Used only for player frames, which come without JPEG bytes of their own, so they can go into the
// recording; quality 80.
QByteArray toJpeg(const QImage &image)
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "JPEG", 80);
    return out;
}

// A recording name from the recorder is a plain file name; anything with a
// folder in it is not used as one.
bool isPlainName(const QString &name)
{
    // Rejects the empty name, the two dot names and any name with either slash, so the name cannot
    // climb out of the folder it is joined to in DownloadRecord, nor name a path in the recordFile
    // template.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

} // namespace

// Every stream (a live channel's pictures, its sound) has a network manager
// of its own, which goes with the stream. A manager opens at most six
// connections to one server, and all the streams of all the panes go to the
// same one: shared, the seventh stream would wait for ever. A manager also
// keeps a worker thread for as long as it lives, and the video windows stay
// (hidden) after they are closed: the manager goes when its stream stops,
// not with the pane.
QNetworkReply *TStreamVideoPane::openStream(const QString &url)
{
    // The manager is a child of the pane, so it still goes if the pane is deleted before the
    // stream stops.
    auto *net = new QNetworkAccessManager(this);
    QNetworkRequest req{QUrl(url)};
    // Redirects are not followed: the reply ends with the redirect answer itself.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *r = net->get(req);
    // dropStream relies on this: deleting the reply's parent deletes the manager and the reply
    // together.
    r->setParent(net);
    return r;
}

void TStreamVideoPane::dropStream(QPointer<QNetworkReply> &stream)
{
    QNetworkReply *r = stream;
    // Cleared before anything else, so isLive, hasLiveSound and every handler's comparison see no
    // stream from here on.
    stream = nullptr;
    if (!r)
        return;
    // Disconnected before abort, which emits finished, so none of the pane's handlers runs for
    // this reply again.
    r->disconnect(this);
    r->abort();
    // deleteLater rather than delete, because dropStream can run inside this very reply's finished
    // handler (live sound, endLive).
    r->parent()->deleteLater(); // its manager, and the reply with it
}

void TStreamVideoPane::dropLive()
{
    dropStream(live_);
    answerTimer_->stop();
}

void TStreamVideoPane::endLive(const QString &why)
{
    // Unlike StopVideo, this keeps the last picture, any recording and playback, and leaves the
    // reason as the pane's text.
    dropLive();
    stopLiveSound();
    setState(why);
}

// The templates are read once here; a pane keeps the addresses it was made with.
TStreamVideoPane::TStreamVideoPane(QWidget *parent) : QWidget(parent), urls_(videosettings::ReadTemplates())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(40, 30);
    answerTimer_ = new QTimer(this);
    answerTimer_->setSingleShot(true);
    // Read once too; beginTalk reuses this interval for the talk's connect time-out.
    answerTimer_->setInterval(videosettings::AnswerTimeoutMs());
    connect(answerTimer_, &QTimer::timeout, this, [this] {
        // Nothing to give up if the stream is gone or a picture already came; the channel in the
        // text is counted from 1.
        if (!live_ || openReported_)
            return;
        endLive(QStringLiteral("第%1路 连接视频服务器超时").arg(channel_));
    });
    // Two speakers, so the live sound and the talk's answer keep separate queues and byte counts
    // and can play side by side.
    liveSpeaker_ = new TPaneSpeaker(this);
    talkSpeaker_ = new TPaneSpeaker(this);
    mic_ = new TPaneMicrophone(this);
    connect(mic_, &TPaneMicrophone::captured, this, [this](const QByteArray &pcm) {
        // Microphone bytes are dropped while the socket is not connected; talkSent_ adds what
        // sendBinaryMessage reports as sent.
        if (talk_ && talk_->state() == QAbstractSocket::ConnectedState)
            talkSent_ += talk_->sendBinaryMessage(pcm);
    });
}

TStreamVideoPane::~TStreamVideoPane()
{
    // Runs while the child speakers, microphone and timer still exist (children are deleted later,
    // in ~QObject), so each stop can use them.
    stopLiveSound();
    endTalk();
    dropLive();
    StopRecord();
}

qint64 TStreamVideoPane::liveSoundBytesPlayed() const
{
    return liveSpeaker_->bytesPlayed();
}

qint64 TStreamVideoPane::talkBytesPlayed() const
{
    return talkSpeaker_->bytesPlayed();
}

bool TStreamVideoPane::isTalkConnected() const
{
    return talk_ && talk_->state() == QAbstractSocket::ConnectedState;
}

void TStreamVideoPane::setState(const QString &text)
{
    state_ = text;
    // Only schedules a repaint; paintEvent draws the text.
    update();
}

void TStreamVideoPane::StopVideo()
{
    // Sound is stopped before the picture stream; openReported_ is reset so the next stream
    // reports its opening again.
    stopLiveSound();
    dropLive();
    StopRecord();
    StopPlayback();
    image_ = QImage();
    openReported_ = false;
    setState(QString());
}

void TStreamVideoPane::OpenVideo(int, const QString &, const QString &deviceId, int, const QString &serverAddress,
                                 int, const QString &, const QString &)
{
    // Only keeps the device and server; nothing starts until PlayChannel.
    deviceId_ = deviceId;
    serverAddress_ = serverAddress;
}

void TStreamVideoPane::PlayChannel(int channel, int)
{
    // The caller counts channels from 0, the pane from 1: channel 0 opens channel 1, and liveData
    // reports channel_ - 1 back.
    startLive(deviceId_, channel + 1);
}

void TStreamVideoPane::LoginPlatform(const QString &deviceId, const QString &serverAddress, int, const QString &,
                                     const QString &)
{
    // The account stays with the platform; it is neither kept nor shown here.
    deviceId_ = deviceId;
    serverAddress_ = serverAddress;
}

void TStreamVideoPane::StartRealPlay(const QString &serverAddress, int, const QString &deviceId, int channel, int, int)
{
    serverAddress_ = serverAddress;
    // Here the channel is taken as it comes, already counted from 1.
    startLive(deviceId, channel);
}

void TStreamVideoPane::startLive(const QString &deviceId, int channel)
{
    // Ends any previous stream, its sound, a recording and playback first.
    StopVideo();
    deviceId_ = deviceId;
    channel_ = channel;
    // A reader with no boundary until the headers come; metaDataChanged replaces it with one built
    // from the Content-Type boundary.
    parts_ = MjpegPartReader();
    const QString url = videosettings::Fill(urls_.live, {{QStringLiteral("dev"), deviceId},
                                                         {QStringLiteral("ch"), QString::number(channel)},
                                                         {QStringLiteral("server"), serverAddress_}});
    QNetworkReply *r = openStream(url);
    live_ = r;
    answerTimer_->start();
    setState(QStringLiteral("第%1路 正在连接…").arg(channel));
    // After deviceId_ and channel_ are set, because the sound's address is filled from them.
    if (soundOn_)
        startLiveSound();
    connect(r, &QNetworkReply::metaDataChanged, this, [this, r] {
        // Each handler captures its reply and compares it with live_, so a reply dropped and
        // replaced by a newer one does nothing.
        if (r != live_)
            return;
        const QByteArray b = MjpegPartReader::BoundaryOf(r->header(QNetworkRequest::ContentTypeHeader).toByteArray());
        parts_ = MjpegPartReader(b);
    });
    connect(r, &QNetworkReply::readyRead, this, [this, r] {
        if (r == live_)
            liveData();
    });
    connect(r, &QNetworkReply::finished, this, [this, r] {
        if (r != live_)
            return;
        // A stream the server closed without error is shown as the video ending; any error as a
        // failed connection.
        endLive(r->error() == QNetworkReply::NoError ? QStringLiteral("第%1路 视频已结束").arg(channel_)
                                                     : QStringLiteral("第%1路 视频连接失败").arg(channel_));
    });
}

void TStreamVideoPane::liveData()
{
    // feed returns only complete parts; a part that does not decode is skipped and the stream goes
    // on.
    for (const QByteArray &jpeg : parts_.feed(live_->readAll())) {
        QImage img;
        if (!img.loadFromData(jpeg, "JPEG"))
            continue;
        showImage(img, jpeg);
        // Only the first decoded picture of a stream stops the time-out, clears the connecting
        // text and reports message 0, with the channel counted from 0.
        if (!openReported_) {
            openReported_ = true;
            answerTimer_->stop();
            setState(QString());
            if (OnGetOpenVideoMessage)
                OnGetOpenVideoMessage(deviceId_, channel_ - 1, 0);
        }
    }
}

void TStreamVideoPane::showImage(const QImage &image, const QByteArray &jpeg)
{
    // Shared by live and playback; frames_ counts since the pane was made and StopVideo does not
    // reset it.
    image_ = image;
    ++frames_;
    if (recorder_.isOpen())
        recorder_.addFrame(jpeg.isEmpty() ? toJpeg(image) : jpeg);
    update();
    Q_EMIT frameShown();
}

void TStreamVideoPane::CapturePicture(const QString &fileName, int)
{
    if (image_.isNull())
        return;
    const QString ext = QFileInfo(fileName).suffix().toLower();
    // A jpg or png suffix lets QImage pick the format from the name; any other suffix is written
    // as BMP: "a.JPG" lowers to "jpg" and gives JPEG, "a.jpeg" gives BMP.
    image_.save(fileName, ext == QLatin1String("jpg") || ext == QLatin1String("png") ? nullptr : "BMP");
}

void TStreamVideoPane::SetSound(int on)
{
    soundOn_ = on != 0;
    // The playback's audio output, once made, follows the same switch.
    if (audio_)
        audio_->setMuted(!soundOn_);
    // Sound starts only with a live stream; otherwise startLive starts it later because soundOn_
    // is kept.
    if (soundOn_ && live_)
        startLiveSound();
    else if (!soundOn_)
        stopLiveSound();
}

void TStreamVideoPane::startLiveSound()
{
    if (liveSound_)
        return;
    // The speaker is opened first: without an output device no sound request is made at all.
    if (!liveSpeaker_->open()) {
        setState(QStringLiteral("没有音频输出设备，无法放音"));
        return;
    }
    const QString url = videosettings::Fill(urls_.liveAudio, {{QStringLiteral("dev"), deviceId_},
                                                              {QStringLiteral("ch"), QString::number(channel_)},
                                                              {QStringLiteral("server"), serverAddress_}});
    QNetworkReply *r = openStream(url);
    liveSound_ = r;
    connect(r, &QNetworkReply::readyRead, this, [this, r] {
        // Read before the check so the reply's buffer is emptied even when the bytes are not
        // played (stale reply or non-200 answer).
        const QByteArray pcm = r->readAll();
        if (r == liveSound_ && r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200)
            liveSpeaker_->play(pcm);
    });
    connect(r, &QNetworkReply::finished, this, [this, r] {
        if (r != liveSound_)
            return;
        // soundOn_ stays set, so the next startLive or SetSound(1) asks for the sound again.
        dropStream(liveSound_);
        liveSpeaker_->close();
    });
}

void TStreamVideoPane::stopLiveSound()
{
    // With no sound stream dropStream returns at once, so callers run this without checking.
    dropStream(liveSound_);
    liveSpeaker_->close();
}

void TStreamVideoPane::StartRecord(const QString &fileName)
{
    // A recording under way is closed first; a file that cannot be opened only shows a message.
    StopRecord();
    if (!recorder_.open(fileName, 10))
        setState(QStringLiteral("无法写入录像文件"));
}

void TStreamVideoPane::StopRecord()
{
    if (recorder_.isOpen())
        recorder_.close();
}

void TStreamVideoPane::ensurePlayer()
{
    // Made on first playback and then kept with the pane; audio mute follows soundOn_ from the
    // start.
    if (player_)
        return;
    player_ = new QMediaPlayer(this);
    sink_ = new QVideoSink(this);
    audio_ = new QAudioOutput(this);
    audio_->setMuted(!soundOn_);
    player_->setAudioOutput(audio_);
    player_->setVideoOutput(sink_);
    connect(sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
        // Frames that come while the player is stopped are not shown.
        if (!player_ || player_->playbackState() == QMediaPlayer::StoppedState)
            return;
        const QImage img = frame.toImage();
        if (!img.isNull())
            showImage(img, {});
    });
    connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString &) {
        setState(QStringLiteral("录像无法播放"));
    });
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
        if (s == QMediaPlayer::EndOfMedia)
            setState(QStringLiteral("回放结束"));
    });
}

void TStreamVideoPane::PlayRecordFile(const QString &fileName, int, int)
{
    QUrl source;
    const QFileInfo local(fileName);
    // An absolute path that exists plays locally, a plain name comes from the recorder:
    // "/data/a.avi" gives a file URL, "a.avi" the recordFile address, "dir/a.avi" nothing, and
    // then nothing else is stopped.
    if (local.isAbsolute() && local.exists())
        source = QUrl::fromLocalFile(local.absoluteFilePath());
    else if (isPlainName(fileName))
        source = QUrl(videosettings::Fill(urls_.recordFile, {{QStringLiteral("name"), fileName},
                                                            {QStringLiteral("server"), serverAddress_}}));
    if (!source.isValid() || source.isEmpty())
        return;
    stopLiveSound();
    dropLive();
    ensurePlayer();
    // Stopped before the new source so the previous recording does not go on playing.
    player_->stop();
    player_->setSource(source);
    player_->play();
    setState(QString());
}

void TStreamVideoPane::StopPlayback()
{
    if (player_ && player_->playbackState() != QMediaPlayer::StoppedState) {
        player_->stop();
        // The source is emptied so PausePlayback does nothing until the next PlayRecordFile.
        player_->setSource(QUrl());
    }
}

void TStreamVideoPane::PausePlayback(int pause)
{
    // Non-zero pauses, zero resumes; without a source nothing happens.
    if (!player_ || player_->source().isEmpty())
        return;
    if (pause)
        player_->pause();
    else
        player_->play();
}

void TStreamVideoPane::SearchRecords(const QString &deviceId, int year, int month, int day, int startHour,
                                     int startMinute, int startSecond, int endHour, int endMinute, int endSecond, int,
                                     int)
{
    // Emptied at once, so GetRecordList returns nothing while the search runs.
    recordList_.clear();
    const QDate d(year, month, day);
    const QTime st(startHour, startMinute, startSecond);
    const QTime et(endHour, endMinute, endSecond);
    const QString url = videosettings::Fill(urls_.recordList,
                                            {{QStringLiteral("dev"), deviceId},
                                             {QStringLiteral("date"), d.toString(QStringLiteral("yyyy-MM-dd"))},
                                             {QStringLiteral("st"), st.toString(QStringLiteral("hh:mm:ss"))},
                                             {QStringLiteral("et"), et.toString(QStringLiteral("hh:mm:ss"))},
                                             {QStringLiteral("server"), serverAddress_}});
    // Only the latest search's answer is kept: with searches 1 and 2 started, searchGeneration_ is
    // 2 and the answer of search 1 is dropped.
    const int generation = ++searchGeneration_;
    HttpGetAsync(url, this, [this, generation](const QString &reply) {
        if (generation != searchGeneration_)
            return;
        recordList_ = reply;
        if (OnRecordSearchDone)
            OnRecordSearchDone();
    });
}

void TStreamVideoPane::DownloadRecord(const QString &fileName, const QString &folder, int, int, int, int)
{
    // Checked because the name is joined to the folder to make the target path.
    if (!isPlainName(fileName))
        return;
    QDir().mkpath(folder);
    const QString target = QDir(folder).filePath(fileName);
    const QString url = videosettings::Fill(urls_.recordFile, {{QStringLiteral("name"), fileName},
                                                              {QStringLiteral("server"), serverAddress_}});
    DownloadToFileAsync(url, target, this, [this, target](bool ok) { Q_EMIT downloadFinished(target, ok); }, 120000);
}

void TStreamVideoPane::talkRequest(const QString &op)
{
    // Talk requests go to talkAddress_, not serverAddress_.
    const QString url = videosettings::Fill(urls_.talk, {{QStringLiteral("dev"), deviceId_},
                                                         {QStringLiteral("op"), op},
                                                         {QStringLiteral("server"), talkAddress_}});
    HttpGetAsync(url, this, [this, op](const QString &reply) {
        // Failure is shown only for a start whose answer is blank while the talk is still on; an
        // answer coming after StopTalk says nothing.
        if (op == QLatin1String("start") && talking_ && reply.trimmed().isEmpty())
            setState(QStringLiteral("对讲请求失败"));
    });
}

void TStreamVideoPane::StartTalk(int, const QString &, const QString &deviceId, int, const QString &serverAddress, int,
                                 const QString &, const QString &)
{
    deviceId_ = deviceId;
    // A talk address given by SetTalkAddress or an earlier call is kept; this call's server fills
    // it only when none is set.
    if (talkAddress_.isEmpty())
        talkAddress_ = serverAddress;
    beginTalk();
}

void TStreamVideoPane::StartTalkback(int, int)
{
    // Uses the device kept by LoginPlatform, StartRealPlay or an earlier call.
    beginTalk();
}

void TStreamVideoPane::StopTalk(const QString &)
{
    if (!talking_)
        return;
    // With no talk on, no stop request is sent and the text is left alone.
    talking_ = false;
    endTalk();
    talkRequest(QStringLiteral("stop"));
    setState(QStringLiteral("对讲已结束"));
}

void TStreamVideoPane::beginTalk()
{
    // Closes any previous socket and the devices before a new talk.
    endTalk();
    if (deviceId_.trimmed().isEmpty()) {
        // The platform pane knows its device once it has logged in for a video.
        talking_ = false;
        setState(QStringLiteral("对讲：请先打开视频"));
        return;
    }
    // talking_ stays true even without sound devices; the talk goes on with what opens.
    talking_ = true;
    talkRequest(QStringLiteral("start"));
    // The talk goes on with what the machine has: without a microphone the
    // vehicle side is still heard, without a loudspeaker it still hears.
    const bool canSpeak = mic_->open(); // what it takes in before the stream is up is dropped
    const bool canHear = talkSpeaker_->open();
    if (!canSpeak && !canHear)
        setState(QStringLiteral("对讲：没有音频输入和输出设备，无法对讲"));
    else if (!canSpeak)
        setState(QStringLiteral("对讲：没有音频输入设备，无法讲话"));
    else if (!canHear)
        setState(QStringLiteral("对讲：没有音频输出设备，听不到对方"));
    else
        setState(QStringLiteral("对讲中"));
    const QString url = videosettings::Fill(urls_.talkStream, {{QStringLiteral("dev"), deviceId_},
                                                               {QStringLiteral("server"), talkAddress_}});
    auto *ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    talk_ = ws;
    connect(ws, &QWebSocket::binaryMessageReceived, this, [this, ws](const QByteArray &pcm) {
        // Answers from a replaced socket are not played.
        if (ws == talk_)
            talkSpeaker_->play(pcm);
    });
    connect(ws, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [this, ws](QAbstractSocket::SocketError) {
        if (ws == talk_ && talking_)
            setState(QStringLiteral("对讲连接失败"));
    });
    connect(ws, &QWebSocket::disconnected, this, [this, ws] {
        if (ws != talk_)
            return;
        mic_->close();
        // The socket's end closes only the microphone; talk_, the speaker and talking_ stay until
        // StopTalk or a new talk.
        if (talking_)
            setState(QStringLiteral("对讲连接失败"));
    });
    // A talk server that takes the connection and never answers does not
    // keep the talk waiting: it is given up after the answer time-out.
    QTimer::singleShot(answerTimer_->interval(), ws, [this, ws] {
        if (ws != talk_ || ws->state() == QAbstractSocket::ConnectedState)
            return;
        endTalk();
        if (talking_)
            setState(QStringLiteral("对讲连接超时"));
    });
    ws->open(QUrl(url));
}

void TStreamVideoPane::endTalk()
{
    mic_->close();
    talkSpeaker_->close();
    if (talk_) {
        QWebSocket *ws = talk_;
        talk_ = nullptr;
        // Disconnected before close, so its disconnected signal no longer reaches the pane's
        // handler; deleteLater because this can run inside the socket's own timer.
        ws->disconnect(this);
        ws->close();
        ws->deleteLater();
    }
}

void TStreamVideoPane::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!image_.isNull()) {
        // Fits the picture keeping its aspect and centres it: 352×288 in 800×600 becomes 733×600
        // at x 33.
        const QSize s = image_.size().scaled(size(), Qt::KeepAspectRatio);
        p.drawImage(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s), image_);
    }
    if (!state_.isEmpty()) {
        p.setPen(Qt::white);
        // The text is drawn bottom-left, 6 pixels in, wrapping at words.
        p.drawText(rect().adjusted(6, 6, -6, -6), Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap, state_);
    }
    if (recorder_.isOpen()) {
        p.setBrush(Qt::red);
        p.setPen(Qt::NoPen);
        // While recording, a red dot of radius 6 sits 14 pixels from the top-right corner.
        p.drawEllipse(QPoint(width() - 14, 14), 6, 6);
    }
}

void TStreamVideoPane::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    // Only the left button counts as a click; a double click counts with any button.
    if (event->button() == Qt::LeftButton && OnClick)
        OnClick();
}

void TStreamVideoPane::mouseDoubleClickEvent(QMouseEvent *event)
{
    QWidget::mouseDoubleClickEvent(event);
    if (OnDoubleClick)
        OnDoubleClick();
}
