#include "widgets/qmzautodropcombobox.h"

#include "common/gbk.h"
#include "common/pinyin.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStandardItemModel>

namespace {

// Blanks and control characters off both ends (every character up to 0x20).
bool isBlank(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x20)
            return false;
    }
    return true;
}

} // namespace

TQMZAutoDropComboBox::TQMZAutoDropComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(true);
    // Typed text is a search, never a new entry; and the box completes and
    // filters by its own rules, not by QComboBox's completer.
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);

    // The drop-down list is a window that is never activated and never takes
    // the focus, so the keyboard stays with the line edit while the list is
    // open and changes under the user's typing.
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("dropList"));
    list_->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    list_->setAttribute(Qt::WA_ShowWithoutActivating);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->viewport()->setFocusPolicy(Qt::NoFocus);
    list_->verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    list_->horizontalScrollBar()->setFocusPolicy(Qt::NoFocus);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setUniformItemSizes(true);
    list_->setMouseTracking(true);
    list_->setModel(model());
    list_->setModelColumn(modelColumn());
    list_->hide();
    connect(list_, &QListView::clicked, this, &TQMZAutoDropComboBox::onListClicked);
    connect(list_, &QListView::entered, this, [this](const QModelIndex &index) {
        list_->setCurrentIndex(index);
    });

    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { Change(); });
    // Picking an entry sets the text to it first; Change then finds the text
    // among the items and leaves the list as it is.
    connect(this, &QComboBox::activated, this, [this] { Change(); });
}

TQMZAutoDropComboBox::~TQMZAutoDropComboBox()
{
    closeList();
}

void TQMZAutoDropComboBox::AddFullItem(const QString &s, const QVariant &object)
{
    Entry e;
    e.text = s;
    e.object = object;
    const QByteArray bytes = gbk::encode(s);
    e.gbkLength = bytes.size();
    e.initials = GetPinyinInitialsKeepAsciiGbk(bytes).toLower();
    full_.append(std::move(e));

    const QSignalBlocker block(this);
    const QString text = lineEdit()->text();
    const int cursor = lineEdit()->cursorPosition();
    addItem(s, object);
    // The first item of an empty list would otherwise become current and
    // replace the edit text.
    if (lineEdit()->text() != text) {
        setCurrentIndex(-1);
        lineEdit()->setText(text);
        lineEdit()->setCursorPosition(cursor);
    }
    if (list_->isVisible())
        placeList();
}

void TQMZAutoDropComboBox::ClearItems()
{
    full_.clear();
    setItems({});
}

int TQMZAutoDropComboBox::RemoveFullItems(const std::function<bool(const QString &)> &which)
{
    const qsizetype before = full_.size();
    full_.removeIf([&which](const Entry &e) { return which(e.text); });
    QLineEdit *edit = lineEdit();
    const QString text = edit->text();
    const int cursor = edit->cursorPosition();
    {
        const QSignalBlocker block(this);
        for (int i = count() - 1; i >= 0; --i)
            if (which(itemText(i)))
                removeItem(i);
        if (edit->text() != text) {
            edit->setText(text);
            edit->setCursorPosition(cursor);
        }
    }
    if (list_->isVisible())
        placeList();
    return int(before - full_.size());
}

QStringList TQMZAutoDropComboBox::FullItems() const
{
    QStringList out;
    out.reserve(full_.size());
    for (const Entry &e : full_)
        out.append(e.text);
    return out;
}

QVariant TQMZAutoDropComboBox::FullItemObject(int index) const
{
    if (index < 0 || index >= full_.size())
        return {};
    return full_.at(index).object;
}

bool TQMZAutoDropComboBox::DroppedDown() const
{
    return list_->isVisible();
}

void TQMZAutoDropComboBox::showPopup()
{
    // The arrow button, F4 and Alt+Down come here: they toggle the list.
    if (list_->isVisible())
        closeList();
    else
        openList();
}

void TQMZAutoDropComboBox::hidePopup()
{
    closeList();
}

void TQMZAutoDropComboBox::Change()
{
    if (inChange_ || full_.isEmpty())
        return;
    QLineEdit *edit = lineEdit();
    const QString text = edit->text();

    if (text.isEmpty()) {
        QList<const Entry *> all;
        for (const Entry &e : full_)
            all.append(&e);
        setItems(all);
        return;
    }

    // The text is an entry of the list (an entry just picked): keep the list.
    for (int i = 0; i < count(); ++i) {
        if (itemText(i).compare(text, Qt::CaseInsensitive) == 0)
            return;
    }

    inChange_ = true;
    filterText_ = text;
    const int caret = static_cast<int>(filterText_.size());

    QList<const Entry *> matches;
    if (isBlank(filterText_)) {
        for (const Entry &e : full_)
            matches.append(&e);
        setItems(matches);
        inChange_ = false;
        return;
    }

    // An entry matches when it contains the text as typed, or when its
    // initials contain the text, both with ASCII letters lowered.
    const QByteArray needle = gbk::encode(filterText_).toLower();
    const Entry *longest = nullptr;
    for (const Entry &e : full_) {
        if (e.text.contains(filterText_) || e.initials.contains(needle)) {
            matches.append(&e);
            if (!longest || e.gbkLength > longest->gbkLength)
                longest = &e;
        }
    }
    setItems(matches);

    droppedWidth_ = (longest ? list_->fontMetrics().horizontalAdvance(longest->text) : 0) + 10;
    openList();

    if (edit->text() != filterText_)
        edit->setText(filterText_);
    edit->setCursorPosition(caret);
    edit->deselect();
    inChange_ = false;
}

void TQMZAutoDropComboBox::setItems(const QList<const Entry *> &entries)
{
    QLineEdit *edit = lineEdit();
    const QString text = edit->text();
    const int cursor = edit->cursorPosition();
    const int selStart = edit->selectionStart();
    const int selLength = static_cast<int>(edit->selectedText().size());
    const int oldIndex = currentIndex();

    list_->setCurrentIndex({});
    {
        // Refilling moves QComboBox's current item and with it the edit
        // text; none of that is a change the user made.
        const QSignalBlocker block(this);
        if (auto *m = qobject_cast<QStandardItemModel *>(model())) {
            if (m->rowCount() > 0)
                m->removeRows(0, m->rowCount());
            QList<QStandardItem *> rows;
            rows.reserve(entries.size());
            for (const Entry *e : entries) {
                auto *item = new QStandardItem(e->text);
                if (e->object.isValid())
                    item->setData(e->object, Qt::UserRole);
                rows.append(item);
            }
            if (!rows.isEmpty())
                m->invisibleRootItem()->appendRows(rows);
        } else {
            clear();
            for (const Entry *e : entries)
                addItem(e->text, e->object);
        }
        setCurrentIndex(-1);
        if (edit->text() != text)
            edit->setText(text);
        if (selStart >= 0 && selLength > 0)
            edit->setSelection(selStart, selLength);
        else
            edit->setCursorPosition(cursor);
    }
    if (oldIndex != -1)
        Q_EMIT currentIndexChanged(-1);
    if (list_->isVisible())
        placeList();
}

void TQMZAutoDropComboBox::openList()
{
    if (list_->model() != model()) {
        list_->setModel(model());
        list_->setModelColumn(modelColumn());
    }
    placeList();
    if (list_->isVisible())
        return;
    list_->setFont(font());
    list_->setPalette(palette());
    list_->show();
    // Clicks elsewhere, and the window moving or losing activation, close
    // the list; the application-wide filter is there only while it is open.
    watchedWindow_ = window();
    qApp->installEventFilter(this);
}

void TQMZAutoDropComboBox::closeList()
{
    if (qApp)
        qApp->removeEventFilter(this);
    watchedWindow_ = nullptr;
    if (list_ && list_->isVisible()) {
        list_->hide();
        list_->setCurrentIndex({});
    }
}

void TQMZAutoDropComboBox::placeList()
{
    const int rows = model()->rowCount(rootModelIndex());
    int rowHeight = rows > 0 ? list_->sizeHintForRow(0) : 0;
    if (rowHeight <= 0)
        rowHeight = list_->fontMetrics().height() + 2;
    const int shown = qBound(1, rows, qMax(1, maxVisibleItems()));
    const int frame = 2 * list_->frameWidth();
    const QSize size(qMax(width(), droppedWidth_), rowHeight * shown + frame);

    QPoint pos = mapToGlobal(QPoint(0, height()));
    if (const QScreen *s = screen()) {
        const QRect avail = s->availableGeometry();
        const int top = mapToGlobal(QPoint(0, 0)).y();
        if (pos.y() + size.height() > avail.bottom() + 1 && top - size.height() >= avail.top())
            pos.setY(top - size.height());
        if (pos.x() + size.width() > avail.right() + 1)
            pos.setX(qMax(avail.left(), avail.right() + 1 - size.width()));
    }
    list_->setGeometry(QRect(pos, size));
}

void TQMZAutoDropComboBox::moveHighlight(int step)
{
    const int n = count();
    if (n == 0)
        return;
    const QModelIndex current = list_->currentIndex();
    int row = current.isValid() ? qBound(0, current.row() + step, n - 1) : 0;
    const QModelIndex next = model()->index(row, modelColumn(), rootModelIndex());
    list_->setCurrentIndex(next);
    list_->scrollTo(next);
    // As in any drop-down list, the highlighted entry shows in the text.
    setCurrentIndex(row);
    lineEdit()->selectAll();
}

void TQMZAutoDropComboBox::pickRow(int row)
{
    closeList();
    if (row < 0 || row >= count())
        return;
    setCurrentIndex(row);
    Q_EMIT activated(row);
    Q_EMIT textActivated(itemText(row));
}

void TQMZAutoDropComboBox::onListClicked(const QModelIndex &index)
{
    if (index.isValid())
        pickRow(index.row());
}

bool TQMZAutoDropComboBox::autoCompleteKey(const QString &typed)
{
    QLineEdit *edit = lineEdit();
    const QString text = edit->text();
    QString prefix;
    if (edit->hasSelectedText())
        prefix = text.left(edit->selectionStart()) + typed;
    else if (edit->cursorPosition() == text.size())
        prefix = text + typed;
    else
        return false;

    for (int i = 0; i < count(); ++i) {
        const QString item = itemText(i);
        if (!item.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        const bool moved = i != currentIndex();
        setCurrentIndex(i);
        const QString completed = prefix + item.mid(prefix.size());
        edit->setText(completed);
        edit->setSelection(static_cast<int>(prefix.size()),
                           static_cast<int>(completed.size() - prefix.size()));
        if (moved) {
            Q_EMIT activated(i);
            Q_EMIT textActivated(item);
        }
        return true;
    }
    return false;
}

bool TQMZAutoDropComboBox::handleEditKey(QKeyEvent *key)
{
    if (!key->text().isEmpty())
        Q_EMIT KeyPress(key->text().front());

    const bool open = list_->isVisible();
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (open && (mods == Qt::NoModifier)) {
        const int page = qMax(1, maxVisibleItems() - 1);
        switch (key->key()) {
        case Qt::Key_Down:
            moveHighlight(1);
            return true;
        case Qt::Key_Up:
            moveHighlight(-1);
            return true;
        case Qt::Key_PageDown:
            moveHighlight(page);
            return true;
        case Qt::Key_PageUp:
            moveHighlight(-page);
            return true;
        case Qt::Key_Escape:
            closeList();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            const QModelIndex current = list_->currentIndex();
            if (current.isValid())
                pickRow(current.row());
            else
                closeList();
            return false;  // Enter still reaches the box and its host
        }
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            closeList();
            return false;
        default:
            break;
        }
    }

    if (autoComplete_ && (mods & ~Qt::ShiftModifier) == Qt::NoModifier) {
        const QString typed = key->text();
        if (!typed.isEmpty() && typed.front().isPrint() && autoCompleteKey(typed))
            return true;
    }
    return false;
}

void TQMZAutoDropComboBox::keyPressEvent(QKeyEvent *event)
{
    // The box holds the focus and hands keys on to its line edit.
    if (handleEditKey(event)) {
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void TQMZAutoDropComboBox::focusOutEvent(QFocusEvent *event)
{
    if (event->reason() != Qt::PopupFocusReason)
        closeList();
    QComboBox::focusOutEvent(event);
}

bool TQMZAutoDropComboBox::eventFilter(QObject *watched, QEvent *event)
{
    if (list_->isVisible()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
            // A click anywhere but on the list or the box closes the list;
            // the click itself goes on to where it was aimed.
            if (auto *w = qobject_cast<QWidget *>(watched)) {
                if (w->window() != list_ && w != this && !isAncestorOf(w))
                    closeList();
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Hide:
        case QEvent::WindowDeactivate:
            if (watched == watchedWindow_)
                closeList();
            break;
        default:
            break;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void TQMZAutoDropComboBox::hideEvent(QHideEvent *event)
{
    closeList();
    QComboBox::hideEvent(event);
}
