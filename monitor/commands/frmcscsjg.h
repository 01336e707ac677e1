#pragma once
// Result window of a terminal parameter query: one row per parameter the
// client knows a label for. A top-level window of its own; several may be
// open at once and each is freed when it is closed.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <utility>

class QTableWidget;

class Tfrmcscsjg : public QWidget {
    Q_OBJECT
public:
    explicit Tfrmcscsjg(QWidget *parent = nullptr);

    QTableWidget *strngrd1 = nullptr; // columns "参数" and "值"

    // The labels of the parameters the window shows: items "id=label"
    // separated by ";".
    static const QString &ParamLabels();
    // The items of a delimited parameter text: split at ";", blanks around
    // an item dropped, a value keeping its inner blanks, an item opening
    // with a double quote taken whole up to its closing quote ("" standing
    // for one quote), a final ";" adding an empty item.
    static QStringList SplitItems(const QString &text);
    // The label of a parameter id (compared without case); empty when none.
    static QString LabelOf(const QString &id);
    // The grid rows an answer gives, label and value, in answer order. The
    // grid grows by one row for an answer item before its id is looked up,
    // so items without a label leave at most one empty row at the end.
    static QList<std::pair<QString, QString>> ParamRows(const QString &answer);

    void ShowParams(const QString &Text);
};

extern QPointer<Tfrmcscsjg> frmcscsjg;
