#pragma once
// Editable combo box for picking a vehicle or a company by typing part of its
// name or the pinyin initials of its Chinese characters ("jt" finds 交通局).
//
// The box keeps every entry in FullItems. As the user edits the text, its
// own item list (what QComboBox holds, and what currentIndex() counts in) is
// narrowed to the entries that contain the text, or whose initials contain
// it, and the drop-down list opens under the box.
//
// The drop-down list never takes the keyboard: it is a window that cannot be
// activated, the line edit keeps the focus and every keystroke, and the box
// forwards only navigation keys (Up, Down, Page Up, Page Down), Enter and
// Escape to the list while it is open. The arrow button, F4 and Alt+Down open
// the same list.

#include <QComboBox>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QFocusEvent;
class QKeyEvent;
class QListView;
class QModelIndex;

class TQMZAutoDropComboBox : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(bool AutoComplete READ AutoComplete WRITE setAutoComplete)
public:
    explicit TQMZAutoDropComboBox(QWidget *parent = nullptr);
    ~TQMZAutoDropComboBox() override;

    // Appends an entry to FullItems and to the item list. The object travels
    // with the entry into the item list (itemData(i) / currentData()).
    void AddFullItem(const QString &s, const QVariant &object = {});
    // Empties FullItems and the item list; the edit text stays.
    void ClearItems();
    // Takes the entries whose text `which` names out of FullItems and the
    // item list; the edit text stays. Returns how many went.
    int RemoveFullItems(const std::function<bool(const QString &)> &which);

    QStringList FullItems() const;
    int FullItemCount() const { return static_cast<int>(full_.size()); }
    QVariant FullItemObject(int index) const;
    // The text by which the item list was last narrowed.
    QString FilterText() const { return filterText_; }

    // Inline completion while typing: a typed character that makes the text a
    // prefix of an entry (without regard to case) completes the text to that
    // entry, the completed part selected, and the item list is left as it is.
    // On by default; the quick-search boxes switch it off.
    bool AutoComplete() const { return autoComplete_; }
    void setAutoComplete(bool on) { autoComplete_ = on; }

    // Whether the drop-down list is open.
    bool DroppedDown() const;
    // Minimum width of the open list, in pixels (never narrower than the box).
    int DroppedWidth() const { return droppedWidth_; }
    // The drop-down list itself (it shows model()).
    QListView *dropList() const { return list_; }

    void showPopup() override;
    void hidePopup() override;

Q_SIGNALS:
    // Every key typed into the box that produces a character, before the box
    // acts on it: '\r' for Enter, '\x1b' for Escape, '\b' for Backspace.
    void KeyPress(QChar key);

protected:
    // Narrows the item list to the current text. Runs after each edit by the
    // user and after the user picks an entry; not when the program sets the
    // text.
    virtual void Change();

    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Entry {
        QString text;
        QVariant object;
        QByteArray initials;  // GetPinyinInitialsKeepAscii, ASCII lowered
        qsizetype gbkLength = 0;
    };

    bool handleEditKey(QKeyEvent *key);
    bool autoCompleteKey(const QString &typed);
    void setItems(const QList<const Entry *> &entries);
    void openList();
    void closeList();
    void placeList();
    void moveHighlight(int step);
    void pickRow(int row);
    void onListClicked(const QModelIndex &index);

    QList<Entry> full_;
    QString filterText_;
    QListView *list_ = nullptr;
    QPointer<QWidget> watchedWindow_;
    int droppedWidth_ = 0;
    bool autoComplete_ = true;
    bool inChange_ = false;
};
