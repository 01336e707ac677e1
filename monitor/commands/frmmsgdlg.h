#pragma once
// Dispatch text dialog: the message the terminals show or speak, with the
// operator's preset messages from res/info.txt to pick from. Made for each
// use; the main window keeps the last message and puts it back in place.

#include <QDialog>
#include <QPointer>
#include <QStringList>

class QComboBox;
class QPlainTextEdit;
class QPushButton;

class Tfrmmsgdlg : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmmsgdlg(QWidget *parent = nullptr);

    QPlainTextEdit *redt1 = nullptr;      // the message
    QComboBox *cbb1 = nullptr;            // preset messages
    QPushButton *bsSkinButton2 = nullptr; // "确定"
    QPushButton *bsSkinButton3 = nullptr; // "取消"

    QString Text() const;

    // The preset file: res/info.txt in the program folder.
    static QString PresetFile();
    // The lines of a GBK text file, one preset a line (empty lines kept, a
    // final line break adds no item). A missing or unreadable file gives none.
    static QStringList LoadPresets(const QString &fileName);

public Q_SLOTS:
    void FormCreate();
    // Copies the chosen preset into the message unless the preset is empty.
    void cbb1Click(int index);
};

extern QPointer<Tfrmmsgdlg> frmmsgdlg;
