/*
 * Presents a password field to assistive technology with mask characters in place of its text.
 * Questions are answered by an accessible interface that a factory creates for the field; changes
 * are announced through an update handler that swaps text events for masked copies. Both rely on
 * echoed(), which follows the field's current echo mode. The first field constructed installs the
 * factory and the handler for the whole application.
 */
#include "widgets/password_line_edit.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QStyle>
#include <algorithm>

namespace {

// The style supplies the mask character as a number, so what is reported matches what that style
// draws.
QChar echoCharacter(const QLineEdit *edit)
{
    return QChar(char16_t(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit)));
}

// `text` as a field that hides its text shows it.
QString echoed(const QLineEdit *edit, const QString &text)
{
    // A masked text keeps its length, so offsets and counts still fit the field: "abc" becomes
    // three mask characters. NoEcho gives away not even the length, and PasswordEchoOnEdit counts
    // as hidden during editing too.
    switch (edit->echoMode()) {
    case QLineEdit::Normal:
        return text;
    case QLineEdit::NoEcho:
        return {};
    case QLineEdit::Password:
    case QLineEdit::PasswordEchoOnEdit:
        break;
    }
    return QString(text.size(), echoCharacter(edit));
}

// The field to assistive technology: an editable text (a password text while it hides its text) whose
// text is what PasswordLineEdit::accessibleText() says.
class PasswordTextInterface : public QAccessibleWidget,
                              public QAccessibleTextInterface,
                              public QAccessibleEditableTextInterface
{
  public:
    explicit PasswordTextInterface(PasswordLineEdit *edit)
        : QAccessibleWidget(edit, QAccessible::EditableText)
    {
    }

    // Each base class has its own address within the object, so the cast must name the exact
    // interface before the pointer becomes void; the caller turns it back into that same type.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        // The field's content is asked for as its value; the other kinds, such as name and
        // description, come from the base class.
        if (kind == QAccessible::Value)
            return shown();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = !edit()->isReadOnly();
        s.readOnly = edit()->isReadOnly();
        s.selectableText = true;
        // Read at each query, so a field switched to show its text stops being reported as a
        // password.
        s.passwordEdit = edit()->echoMode() != QLineEdit::Normal;
        return s;
    }

    // Text
    void selection(int index, int *start, int *end) const override
    {
        *start = *end = 0;
        // A line edit has at most one selection, at index 0; for other indexes, or with nothing
        // selected, both ends stay 0.
        if (index != 0 || !edit()->hasSelectedText())
            return;
        *start = int(edit()->selectionStart());
        *end = int(edit()->selectionEnd());
    }
    int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { edit()->deselect(); }
    // The interface passes an end position, the field wants a length: 2 to 5 becomes start 2,
    // length 3.
    void setSelection(int, int start, int end) override { edit()->setSelection(start, end - start); }
    int cursorPosition() const override { return int(edit()->cursorPosition()); }
    void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
    QString text(int start, int end) const override
    {
        const QString all = shown();
        // A negative or too large end means the end of the text. It is settled first because it
        // bounds the start: of 8 characters, 3 to -1 yields the last 5.
        if (end < 0 || end > all.size())
            end = int(all.size());
        start = std::clamp(start, 0, end);
        return all.mid(start, end - start);
    }
    int characterCount() const override { return int(shown().size()); }
    QRect characterRect(int offset) const override
    {
        // From the start of the text area: what the field shows left of the character (a text scrolled
        // sideways is not followed).
        const QString all = shown();
        // The offset just past the last character is valid too and gets a rectangle 1 wide, where
        // the cursor would stand.
        const int from = std::clamp(offset, 0, int(all.size()));
        const QRect area = edit()->contentsRect().marginsRemoved(edit()->textMargins());
        const QFontMetrics metrics(edit()->font());
        // Measured on the shown text, since the mask characters' widths differ from those of the
        // real ones.
        const int x = area.left() + metrics.horizontalAdvance(all.left(from));
        const int width = from < all.size() ? metrics.horizontalAdvance(all.at(from)) : 1;
        const QPoint topLeft(x, area.center().y() - metrics.height() / 2);
        return QRect(edit()->mapToGlobal(topLeft), QSize(width, metrics.height()));
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return int(edit()->cursorPositionAt(edit()->mapFromGlobal(point)));
    }
    // The field keeps its cursor in view, so moving the cursor to the end of the range scrolls
    // there.
    void scrollToSubstring(int, int end) override { edit()->setCursorPosition(end); }
    // There is no formatting to report, so the whole text counts as one run with empty attributes.
    QString attributes(int, int *start, int *end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

    // Editable text
    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString &text) override
    {
        // insert() changes the text even in a read-only field, so the refusal has to be made here.
        if (edit()->isReadOnly())
            return;
        // Deleting and inserting both end up here. insert() replaces the selection: an empty text
        // just removes it, and an empty range only moves the cursor to the offset where the text
        // goes in.
        edit()->setSelection(start, end - start);
        edit()->insert(text);
    }

  private:
    // The cast holds because the constructor accepts only a PasswordLineEdit.
    PasswordLineEdit *edit() const { return static_cast<PasswordLineEdit *>(widget()); }
    QString shown() const { return edit()->accessibleText(); }
};

// Returning null leaves the object to the other factories, so widgets of other classes keep their
// usual interfaces.
QAccessibleInterface *passwordTextInterface(const QString &className, QObject *object)
{
    if (className != QLatin1String(PasswordLineEdit::staticMetaObject.className()))
        return nullptr;
    auto *edit = qobject_cast<PasswordLineEdit *>(object);
    return edit ? new PasswordTextInterface(edit) : nullptr;
}

// The handler that was installed before this one, or null if there was none;
// updateWithPasswordsMasked() then has to pass events on itself.
QAccessible::UpdateHandler previousUpdateHandler = nullptr;

// Every event for the bus passes here once a field that hides its text exists: the text events of such
// fields go on masked, the rest as they came.
void updateWithPasswordsMasked(QAccessibleEvent *event)
{
    // Owns the copy until the function returns, since `sent` only points into it.
    const std::unique_ptr<QAccessibleEvent> masked = maskedPasswordTextEvent(event);
    QAccessibleEvent *sent = masked ? masked.get() : event;
    if (previousUpdateHandler) {
        previousUpdateHandler(sent);
        return;
    }
    // Sent on to the platform through the toolkit again. A table's change has been applied to its
    // interface before the event came here; sent again as it is, it would be applied twice, so the copy
    // says only that the table's data changed.
    std::unique_ptr<QAccessibleTableModelChangeEvent> tableChanged;
    if (event->type() == QAccessible::TableModelChanged) {
        const auto *change = static_cast<QAccessibleTableModelChangeEvent *>(event);
        tableChanged = std::make_unique<QAccessibleTableModelChangeEvent>(
            event->object(), QAccessibleTableModelChangeEvent::DataChanged);
        tableChanged->setFirstRow(change->firstRow());
        tableChanged->setLastRow(change->lastRow());
        tableChanged->setFirstColumn(change->firstColumn());
        tableChanged->setLastColumn(change->lastColumn());
        sent = tableChanged.get();
    }
    // The handler is taken out while the event is sent; otherwise updateAccessibility() would call
    // it again without end.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(sent);
    QAccessible::installUpdateHandler(&updateWithPasswordsMasked);
}

void installPasswordAccessibility()
{
    // A static local is initialised once, however many fields are constructed. A second
    // installation would store this file's own handler as the previous one, and it would then call
    // itself for ever.
    static const bool installed = [] {
        QAccessible::installFactory(&passwordTextInterface);
        previousUpdateHandler = QAccessible::installUpdateHandler(&updateWithPasswordsMasked);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

PasswordLineEdit::PasswordLineEdit(QWidget *parent) : LineEdit(parent)
{
    installPasswordAccessibility();
    setEchoMode(QLineEdit::Password);
}

QString PasswordLineEdit::accessibleText() const
{
    return echoed(this, text());
}

// Returns null when the event can go on as it is, otherwise a masked copy that the caller owns. It
// covers any QLineEdit that hides its text, not only PasswordLineEdit; an event without an object
// fails the cast and gives null.
std::unique_ptr<QAccessibleEvent> maskedPasswordTextEvent(QAccessibleEvent *event)
{
    auto *edit = qobject_cast<QLineEdit *>(event->object());
    if (!edit || edit->echoMode() == QLineEdit::Normal)
        return nullptr;
    // The event constructors work out a cursor position of their own from the change, so the
    // original's is copied over it.
    const auto withCursorOf = [](auto masked, const QAccessibleTextCursorEvent *original) {
        masked->setCursorPosition(original->cursorPosition());
        return std::unique_ptr<QAccessibleEvent>(std::move(masked));
    };
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto *inserted = static_cast<QAccessibleTextInsertEvent *>(event);
        // Typing one letter at position 4 is announced as one mask character inserted at 4.
        return withCursorOf(std::make_unique<QAccessibleTextInsertEvent>(
                                edit, inserted->changePosition(), echoed(edit, inserted->textInserted())),
                            inserted);
    }
    case QAccessible::TextRemoved: {
        const auto *removed = static_cast<QAccessibleTextRemoveEvent *>(event);
        return withCursorOf(std::make_unique<QAccessibleTextRemoveEvent>(
                                edit, removed->changePosition(), echoed(edit, removed->textRemoved())),
                            removed);
    }
    // An update carries both the old and the new text, and each is masked with its own length.
    case QAccessible::TextUpdated: {
        const auto *updated = static_cast<QAccessibleTextUpdateEvent *>(event);
        return withCursorOf(std::make_unique<QAccessibleTextUpdateEvent>(
                                edit, updated->changePosition(), echoed(edit, updated->textRemoved()),
                                echoed(edit, updated->textInserted())),
                            updated);
    }
    default:
        return nullptr;
    }
}
