#pragma once
// "图像查询": the pictures of a vehicle or a company taken in a period
// (query "Q007"), shown one per second in the picture page.
//
// A new window at every "历史图片"; frmpicinfoqy names the newest. Closing
// hides it. The fetch runs asynchronously and reaches only the search that
// asked for it; the search button stays disabled until the fetch has ended
// and every picture found is shown. Event loop's thread only.

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QDateEdit;
class QPushButton;
class QTimeEdit;
class QTimer;
class TPicturePage;
class TQMZAutoDropComboBox;

namespace picquery {
// The request of a search; texts are DES-hex encoded.
QString RequestUrl(const QString &base, const QString &car, const QString &group, const QString &user,
                   const QString &password, const QDateTime &start, const QDateTime &end);
// "" when the period may be searched, else the message that refuses it.
QString PeriodError(const QDateTime &start, const QDateTime &end);
// The pictures of a reply as (car, address, time); `message` gets the text
// to show when the reply carries a result code or message instead.
QList<QStringList> ReadReply(const QString &reply, const QString &picaddr, const QString &serverHost,
                             QString *message);
} // namespace picquery

class Tfrmpicinfoqy : public QWidget {
    Q_OBJECT
public:
    explicit Tfrmpicinfoqy(QWidget *parent = nullptr);

    TQMZAutoDropComboBox *carksqcbb1 = nullptr; // "车牌："
    TQMZAutoDropComboBox *carksq1 = nullptr;    // "单位："
    QDateEdit *dtp1 = nullptr;
    QTimeEdit *dtp2 = nullptr;
    QDateEdit *dtp3 = nullptr;
    QTimeEdit *dtp4 = nullptr;
    QPushButton *btn1 = nullptr;                // "检索"
    TPicturePage *imgShow = nullptr;
    QTimer *tmr1 = nullptr;
    // The pictures waiting to be shown: car, address, time.
    QList<QStringList> PictureLines;
    bool isFetching() const { return fetching_; }

public Q_SLOTS:
    void btn1Click();
    void tmr1Timer();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void replyArrived(const QString &reply);
    bool fetching_ = false;
    int generation_ = 0;
};

extern QPointer<Tfrmpicinfoqy> frmpicinfoqy;
