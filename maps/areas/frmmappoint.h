#pragma once
// Map labels: the editor of one label ("添加标注", modal, made for one use and
// freed, frmmappoint) and the list of the user's labels ("地图标注列表",
// frmlablelist, kept for the program's life and hidden when closed).
//
// Saves and loads run without blocking the event loop; a refused save says
// why and leaves the editor open with what was typed. A save the server
// took is followed on the map (and by its opener, through Saved) whether the
// editor is still open or was closed meanwhile: its answer is bound to the
// label that was posted, never to the editor.

#include "maps/areas/areatext.h"

#include <QDialog>
#include <QList>
#include <QSet>
#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;
class QTreeView;
class TAreaListModel;

class Tfrmmappoint : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmmappoint(QWidget *parent = nullptr);

    int LabelId = 0;
    QString OldName;
    // Called once the server has stored the label, with the name it holds;
    // also when the editor was closed before the answer came.
    std::function<void(const QString &name)> Saved;

    QLineEdit *edt1 = nullptr;   // name
    QLineEdit *edt2 = nullptr;   // coordinates "lon,lat" (read-only)
    QPushButton *btn1 = nullptr; // "保存"
    QPushButton *btn2 = nullptr; // "取消"

public Q_SLOTS:
    void btn1Click();

private:
    bool saving_ = false;
};

class Tfrmlablelist : public QWidget {
    Q_OBJECT
public:
    explicit Tfrmlablelist(QWidget *parent = nullptr);

    const QList<areas::RMapLabel> &Rows() const { return rows_; }
    TAreaListModel *Model() const { return model_; }
    int FocusedRow() const;
    // Shows (and draws) the labels of a label-query reply (what "下载标注信息"
    // shows when its reply is in).
    void ShowLabels(const QString &reply);

    QTreeView *virmaplable = nullptr;
    QPushButton *btn1 = nullptr;  // "删除"
    QPushButton *btn2 = nullptr;  // "修改"
    QPushButton *btn3 = nullptr;  // "下载标注信息"

public Q_SLOTS:
    void btn1Click();
    void btn2Click();
    void btn3Click();

Q_SIGNALS:
    void loaded();
    void deleteDone(bool deleted);

private:
    // The row that carries a key: rows are told apart by these keys, never
    // by their ids, which may repeat (a label without "fid" has id 0).
    int rowOfKey(quint64 key) const;

    QList<areas::RMapLabel> rows_;
    QList<quint64> keys_;   // one per row
    quint64 nextKey_ = 0;
    TAreaListModel *model_ = nullptr;
    int loadGeneration_ = 0;
    // Names of the labels drawn from earlier lists, until a list comes.
    QSet<QString> listedNames_;
    bool deleting_ = false;
};
