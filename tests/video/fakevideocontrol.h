#pragma once
// A video control that records every call as "Name(arg,arg,...)" and plays
// nothing; the recorder search answers at once with `recordList`, and a
// picture is written as a stub while `showing`.

#include "video/videocontrols.h"

#include <QFile>
#include <QStringList>
#include <QWidget>

// One object implements both interfaces, so the same fake serves the video window's panes and the
// 3G window's panes; widget() hands the window this object itself to place in its frame.
class FakeVideoControl final : public QWidget, public INetVideoControl, public IPlatformVideoControl {
public:
    // One entry per call, oldest first; it is never trimmed, so a test clears it before the step
    // it checks.
    QStringList calls;
    // Returned unchanged by GetRecordList; it is empty unless a test sets it.
    QString recordList;
    // Read only by CapturePicture.
    bool showing = true;

    QWidget *widget() override { return this; }
    // A left fold writes the arguments in their order, each through the toText overload for its
    // type. For example, log("PlayChannel", 2, 1) records "PlayChannel(2,1)", no arguments give
    // "StopVideo()", and empty strings leave empty slots, as in "OpenVideo(123,,V1,5556,...,,)".
    template <typename... A>
    void log(const char *name, const A &...args)
    {
        QStringList parts;
        (parts << ... << toText(args));
        calls << QString::fromLatin1(name) + QLatin1Char('(') + parts.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    static QString toText(const QString &s) { return s; }
    static QString toText(int v) { return QString::number(v); }

    void StopVideo() override { log("StopVideo"); }
    void OpenVideo(int k, const QString &c, const QString &d, int n, const QString &a, int p, const QString &t1,
                   const QString &t2) override { log("OpenVideo", k, c, d, n, a, p, t1, t2); }
    void PlayChannel(int c, int f) override { log("PlayChannel", c, f); }
    void PrepareRecordSearch() override { log("PrepareRecordSearch"); }
    void StartTalk(int k, const QString &c, const QString &d, int n, const QString &a, int p, const QString &t1,
                   const QString &t2) override { log("StartTalk", k, c, d, n, a, p, t1, t2); }
    void StopTalk(const QString &d) override { log("StopTalk", d); }
    // The call is logged even when nothing is written.
    void CapturePicture(const QString &f, int x) override
    {
        // Only the two bytes "BM" are written, enough for a test to tell a new picture from an
        // older file. While `showing` is false the file is neither created nor truncated, so an
        // older file under that name keeps its content.
        log("CapturePicture", f, x);
        // A pane that shows a picture writes it, one that shows nothing does not.
        if (showing) {
            QFile file(f);
            if (file.open(QIODevice::WriteOnly))
                file.write("BM");
        }
    }
    void SetSound(int on) override { log("SetSound", on); }
    void SetTalkAddress(const QString &a) override { log("SetTalkAddress", a); }
    void PlayRecordFile(const QString &f, int a, int b) override { log("PlayRecordFile", f, a, b); }
    void StopPlayback() override { log("StopPlayback"); }
    // The call is logged before the list is handed back.
    QString GetRecordList() override { log("GetRecordList"); return recordList; }
    void SetServerAddress(const QString &a) override { log("SetServerAddress", a); }
    void StartRecord(const QString &f) override { log("StartRecord", f); }
    void StopRecord() override { log("StopRecord"); }
    void SetTalkParams(int a, int b) override { log("SetTalkParams", a, b); }
    void SearchRecords(const QString &d, int y, int m, int day, int h1, int m1, int s1, int h2, int m2, int s2, int a,
                       int b) override
    {
        log("SearchRecords", d, y, m, day, h1, m1, s1, h2, m2, s2, a, b);
        // The done hook runs before SearchRecords returns, so the window has read the list by the
        // time its search call comes back.
        if (OnRecordSearchDone)
            OnRecordSearchDone();
    }
    void PausePlayback(int p) override { log("PausePlayback", p); }
    void DownloadRecord(const QString &f, const QString &folder, int a, int b, int c, int d) override
    {
        log("DownloadRecord", f, folder, a, b, c, d);
    }

    void StopRealPlay() override { log("StopRealPlay"); }
    void PrepareRealPlay(int a, int b) override { log("PrepareRealPlay", a, b); }
    void LoginPlatform(const QString &d, const QString &a, int p, const QString &u, const QString &pw) override
    {
        log("LoginPlatform", d, a, p, u, pw);
    }
    void SetRealPlayOption(int o) override { log("SetRealPlayOption", o); }
    void StartRealPlay(const QString &a, int p, const QString &d, int c, int x, int y) override
    {
        log("StartRealPlay", a, p, d, c, x, y);
    }
    void OpenSound() override { log("OpenSound"); }
    void CloseSound() override { log("CloseSound"); }
    void StartTalkback(int a, int b) override { log("StartTalkback", a, b); }
    void StopTalkback() override { log("StopTalkback"); }
    void StopRecordVideo() override { log("StopRecordVideo"); }
};
