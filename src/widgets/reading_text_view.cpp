/*
 * Gives a text browser a caret that moves by lines, table rows and screenfuls, and exposes the
 * same text to assistive technology. Key presses go to the view's own row and page moves first and
 * to QTextBrowser for the rest; a move that succeeds ends by scrolling the caret into sight, in
 * the view itself or in the page around it. The accessible interface keeps no state: it asks the
 * view for text, lines and cursor at each call. Both sides share one numbering, the document's
 * positions, so the text read out must keep one character for each position.
 */
#include "widgets/reading_text_view.h"

#include "widgets/keyboard_focus.h"
#include "widgets/style_tokens.h"
#include "widgets/theme_follow.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextTable>
#include <algorithm>

namespace {

// How much room the page keeps around the caret's line when it follows it.
constexpr int caretMargin = 8;

// The view as a read-only text with a caret, as the desktop's read-only text views are seen: the bus reads
// its lines, words and characters through the view's own layout, so a line is the line on screen and a
// table's row one line.
class ReadingTextInterface : public QAccessibleWidget, public QAccessibleTextInterface
{
  public:
    explicit ReadingTextInterface(ReadingTextView *view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    // Qt finds the text functions only through this cast. The static_cast matters: the text
    // interface is the second base, so its address differs from that of `this`, and a void pointer
    // would lose the adjustment.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.editable = false;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    // The text is all there is: its viewport and bars are how it is shown.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    // The start is the smaller offset even when the user selected backwards. With no selection, or
    // an index other than 0, both offsets stay 0.
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        const QTextCursor cursor = view()->textCursor();
        if (selectionIndex == 0 && cursor.hasSelection()) {
            *startOffset = cursor.selectionStart();
            *endOffset = cursor.selectionEnd();
        }
    }
    int selectionCount() const override { return view()->textCursor().hasSelection() ? 1 : 0; }
    // A text cursor holds a single selection, so adding one replaces the one that was there.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override
    {
        QTextCursor cursor = view()->textCursor();
        cursor.clearSelection();
        view()->setTextCursor(cursor);
    }
    // The anchor goes to the start and the caret to the end, so the order of the two setPosition
    // calls decides which end a later Shift move extends. Offsets are clamped because QTextCursor
    // refuses a position outside the document and would stay where it was.
    void setSelection(int, int startOffset, int endOffset) override
    {
        QTextCursor cursor = view()->textCursor();
        cursor.setPosition(clamped(startOffset));
        cursor.setPosition(clamped(endOffset), QTextCursor::KeepAnchor);
        view()->setTextCursor(cursor);
    }

    int cursorPosition() const override { return view()->textCursor().position(); }
    void setCursorPosition(int position) override
    {
        QTextCursor cursor = view()->textCursor();
        cursor.setPosition(clamped(position));
        view()->setTextCursor(cursor);
        // The handler of cursorPositionChanged follows the caret only while the view has the
        // focus; a screen reader can move it without that, so it is brought into sight here.
        view()->bringIntoSight(view()->cursorRect());
    }

    QString text(int startOffset, int endOffset) const override
    {
        return view()->readingText(startOffset, endOffset);
    }
    int characterCount() const override { return view()->readingLength(); }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                         int *endOffset) const override
    {
        if (boundary != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textAtOffset(offset, boundary, startOffset, endOffset);
        return lineText(view()->readingLineAt(lineOffset(offset)), startOffset, endOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                             int *endOffset) const override
    {
        if (boundary != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textBeforeOffset(offset, boundary, startOffset, endOffset);
        const auto [start, end] = view()->readingLineAt(lineOffset(offset));
        // The first line has nothing before it, which is answered with offsets of -1 and an empty
        // text. Otherwise start - 1 is the last position of the line before, since the ends of
        // lines are exclusive.
        if (start == 0) {
            *startOffset = *endOffset = -1;
            return {};
        }
        return lineText(view()->readingLineAt(start - 1), startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                            int *endOffset) const override
    {
        if (boundary != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textAfterOffset(offset, boundary, startOffset, endOffset);
        const auto [start, end] = view()->readingLineAt(lineOffset(offset));
        // The end is exclusive, so it is also the first position of the next line, unless the text
        // stops there.
        if (end >= characterCount()) {
            *startOffset = *endOffset = -1;
            return {};
        }
        return lineText(view()->readingLineAt(end), startOffset, endOffset);
    }

    QRect characterRect(int offset) const override
    {
        QTextCursor at(view()->document());
        at.setPosition(clamped(offset));
        // A cursor's rectangle is only as wide as the caret, so it is widened to the caret of the
        // next position: with lefts of 20 and 28 the right edge becomes 27, as QRect counts it in.
        // At the end of a line the next caret is on another line, and the caret's width stays.
        QRect rect = view()->cursorRect(at);
        QTextCursor next = at;
        if (next.movePosition(QTextCursor::NextCharacter)) {
            const QRect after = view()->cursorRect(next);
            if (after.top() == rect.top() && after.left() > rect.left())
                rect.setRight(after.left() - 1);
        }
        return {view()->viewport()->mapToGlobal(rect.topLeft()), rect.size()};
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint local = view()->viewport()->mapFromGlobal(point);
        // cursorForPosition would answer with the nearest position even for a point outside, so
        // such points are turned away first.
        if (!view()->viewport()->rect().contains(local))
            return -1;
        return view()->cursorForPosition(local).position();
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        QTextCursor from(view()->document());
        from.setPosition(clamped(startIndex));
        QTextCursor to(view()->document());
        to.setPosition(clamped(endIndex));
        view()->bringIntoSight(view()->cursorRect(from).united(view()->cursorRect(to)));
    }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        // The whole text is reported as one run without attributes, whatever offset is asked for.
        Q_UNUSED(offset);
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

  private:
    // The cast holds because the factory below makes this interface for a ReadingTextView alone.
    ReadingTextView *view() const { return static_cast<ReadingTextView *>(widget()); }
    int clamped(int offset) const { return std::clamp(offset, 0, characterCount()); }
    // The bus asks for the line at the end of the text too (-1 or the length): that is the last line.
    int lineOffset(int offset) const
    {
        const int length = characterCount();
        // In a text of 10 positions both -1 and 10 become 9; in an empty text the result is 0, not
        // -1.
        return offset < 0 || offset >= length ? std::max(0, length - 1) : offset;
    }
    QString lineText(std::pair<int, int> line, int *startOffset, int *endOffset) const
    {
        *startOffset = line.first;
        *endOffset = line.second;
        return view()->readingText(line.first, line.second);
    }
};

QAccessibleInterface *readingTextInterface(const QString &, QObject *object)
{
    // The factory is asked about objects of other classes too; null leaves those to the other
    // factories. The cast also accepts classes derived from the view.
    if (auto *view = qobject_cast<ReadingTextView *>(object))
        return new ReadingTextInterface(view);
    return nullptr;
}

} // namespace

ReadingTextView::ReadingTextView(QWidget *parent) : QTextBrowser(parent)
{
    // A static local is initialised once, so the factory is registered with the first view and not
    // again for each further one.
    static const bool installed = [] {
        QAccessible::installFactory(&readingTextInterface);
        return true;
    }();
    Q_UNUSED(installed);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                            Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    // The caret in the colour of the text.
    applyWithTheme(this, [this] {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Text, style::Theme::current().colors().onSurface);
        setPalette(palette);
    }, "caret");
    // Without the focus check, a caret set by the program would scroll the page away from what the
    // user is looking at.
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
        if (hasFocus())
            followCaret();
    });
    resetCaret();
}

void ReadingTextView::resetCaret()
{
    // A selection made backwards to the top has its caret at 0 as well, so the position alone does
    // not tell whether there is something to reset.
    if (textCursor().position() != 0 || textCursor().hasSelection())
        setTextCursor(QTextCursor(document()));
}

int ReadingTextView::readingLength() const
{
    // Qt counts the final paragraph end: an empty document has 1 character and gives 0, "abc" has
    // 4 and gives 3.
    return std::max(0, document()->characterCount() - 1);
}

QString ReadingTextView::readingText(int start, int end) const
{
    const int length = readingLength();
    start = std::clamp(start, 0, length);
    // The lower bound is the clamped start, so a reversed range gives an empty text: with a length
    // of 10, (12, 5) becomes (10, 10).
    end = std::clamp(end, start, length);
    // The raw text has one character for each position: paragraph ends, the marks around a table's frame
    // and a picture's placeholder among them.
    QString text = document()->toRawText().mid(start, end - start);
    // Characters are exchanged one for one, not removed, so index i of the result remains position
    // start + i of the document.
    for (QChar &c : text) {
        switch (c.unicode()) {
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
        case 0xfdd0: // the beginning of a frame
        case 0xfdd1: // its end
            c = QLatin1Char('\n');
            break;
        case QChar::ObjectReplacementCharacter:
        case QChar::Nbsp:
            c = QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
    return text;
}

std::pair<int, int> ReadingTextView::readingLineAt(int position) const
{
    const int length = readingLength();
    QTextCursor at(document());
    at.setPosition(std::clamp(position, 0, length));
    // Inside a table the laid-out lines of the cells don't count: any position in a row gives the
    // range from its first cell's start to just past its last cell's end, which takes in the mark
    // that closes that cell.
    if (QTextTable *table = at.currentTable()) {
        const int row = table->cellAt(at).row();
        const int start = table->cellAt(row, 0).firstPosition();
        const int end = table->cellAt(row, table->columns() - 1).lastPosition() + 1;
        return {start, std::min(end, length)};
    }
    const QTextBlock block = at.block();
    int start = block.position();
    int end = block.position() + block.length();
    // A wrapped paragraph is narrowed to one line. With a block at 100 of length 61, its break
    // included, and lines of 40 and 20 characters, position 110 gives [100, 140) and 145 gives
    // [140, 161). A block of one line, or not laid out yet, is returned whole.
    if (const QTextLayout *layout = block.layout(); layout && layout->lineCount() > 1) {
        const QTextLine line = layout->lineForTextPosition(at.positionInBlock());
        if (line.isValid()) {
            start = block.position() + line.textStart();
            // The last line of a paragraph ends with its break.
            if (line.lineNumber() < layout->lineCount() - 1)
                end = start + line.textLength();
        }
    }
    return {start, std::min(end, length)};
}

QAbstractScrollArea *ReadingTextView::scrollingPage() const
{
    // The search starts at the parent because the view is a scroll area itself. The viewport check
    // passes over an area that holds the view outside its scrolled contents, and guarantees that
    // bringIntoSight can map into that viewport.
    for (QWidget *above = parentWidget(); above; above = above->parentWidget())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(above); area && area->viewport()->isAncestorOf(this))
            return area;
    return nullptr;
}

void ReadingTextView::bringIntoSight(const QRect &rect)
{
    QAbstractScrollArea *page = growsWithText() ? scrollingPage() : this;
    if (!page)
        return;
    const QRect shown = page == this ? rect : QRect(viewport()->mapTo(page->viewport(), rect.topLeft()), rect.size());
    const int height = page->viewport()->height();
    QScrollBar *bar = page->verticalScrollBar();
    // In a viewport 400 high, a rect at -20 scrolls by -28, which puts its top at 8. One from 410
    // to 429 scrolls by min(402, 37) = 37, so its bottom lands at 392. For a rect taller than the
    // viewport the first term is the smaller, and its top stays in sight.
    if (shown.top() < caretMargin)
        bar->setValue(bar->value() + shown.top() - caretMargin);
    else if (shown.bottom() > height - caretMargin)
        bar->setValue(bar->value() + std::min(shown.top() - caretMargin, shown.bottom() - height + caretMargin));
}

void ReadingTextView::followCaret()
{
    bringIntoSight(cursorRect());
}

// False means only that the caret is in no table, and the key then goes to the base class. At an
// edge with no block beyond, the result is true though the caret stays: the moves were made on a
// copy that is dropped.
bool ReadingTextView::moveByRow(bool down, QTextCursor::MoveMode mode)
{
    QTextCursor cursor = textCursor();
    QTextTable *table = cursor.currentTable();
    if (!table)
        return false;
    const QTextTableCell cell = table->cellAt(cursor);
    // Going down skips all the rows the cell spans: from a cell at row 2 spanning 3 rows the next
    // is row 5.
    const int row = down ? cell.row() + cell.rowSpan() : cell.row() - 1;
    if (row >= 0 && row < table->rows()) {
        cursor.setPosition(table->cellAt(row, 0).firstPosition(), mode);
    } else if (down) {
        // On to the line below the table (none when the table ends the text).
        cursor.setPosition(table->lastCursorPosition().position(), mode);
        if (!cursor.movePosition(QTextCursor::NextBlock, mode))
            return true;
    } else {
        // Up to the last line above the table.
        cursor.setPosition(table->firstCursorPosition().position(), mode);
        if (!cursor.movePosition(QTextCursor::PreviousBlock, mode))
            return true;
        // PreviousBlock lands at the start of the paragraph; its end and then the start of that
        // line give the last line on screen when the paragraph is wrapped.
        cursor.movePosition(QTextCursor::EndOfBlock, mode);
        cursor.movePosition(QTextCursor::StartOfLine, mode);
    }
    setTextCursor(cursor);
    return true;
}

void ReadingTextView::skipTableEnd(bool down, QTextCursor::MoveMode mode)
{
    QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    // A length of 1 is the paragraph end alone, so the block is empty. It counts as the one after
    // a table only if it is outside any table and the block before it is inside one.
    if (block.length() != 1 || cursor.currentTable() || !block.previous().isValid())
        return;
    QTextTable *table = QTextCursor(block.previous()).currentTable();
    if (!table)
        return;
    // When the text ends with this paragraph there is nowhere further down, and the caret stays in
    // it.
    if (down && !cursor.movePosition(QTextCursor::NextBlock, mode))
        return;
    if (!down)
        cursor.setPosition(table->cellAt(table->rows() - 1, 0).firstPosition(), mode);
    setTextCursor(cursor);
}

void ReadingTextView::moveByPage(bool down, QTextCursor::MoveMode mode)
{
    QAbstractScrollArea *page = growsWithText() ? scrollingPage() : this;
    const int step = (page ? page->viewport() : viewport())->height() * (down ? 1 : -1);
    // Where the caret goes, in the document: a screenful on from where it is.
    QScrollBar *own = verticalScrollBar();
    const QRect caret = cursorRect();
    const int bottom = int(document()->size().height()) - 1;
    // Taken before the scroll below, which may change both the bar's value and the caret's place
    // in the viewport. At a scroll of 100 with the caret at 50 and a step of 300, y is 450; the
    // lookup then subtracts the new scroll value, so it still holds when the bar stops early at
    // its end.
    const int y = caret.center().y() + own->value() + step;
    if (page)
        page->verticalScrollBar()->setValue(page->verticalScrollBar()->value() + step);
    QTextCursor cursor = textCursor();
    if (y >= bottom)
        cursor.movePosition(QTextCursor::End, mode);
    else if (y <= 0)
        cursor.movePosition(QTextCursor::Start, mode);
    else
        cursor.setPosition(cursorForPosition(QPoint(caret.center().x(), y - own->value())).position(), mode);
    setTextCursor(cursor);
}

void ReadingTextView::keyPressEvent(QKeyEvent *event)
{
    // Keys of the number pad carry a modifier of their own, which must not make them count as
    // modified.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool plain = modifiers == Qt::NoModifier;
    const bool shifted = modifiers == Qt::ShiftModifier;
    const QTextCursor::MoveMode mode = shifted ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
    bool handled = false;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        handled = (plain || shifted) && moveByRow(event->key() == Qt::Key_Down, mode);
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (plain || shifted) {
            moveByPage(event->key() == Qt::Key_PageDown, mode);
            handled = true;
        }
        break;
    case Qt::Key_Space:
        // Space reads on a screenful, Shift+Space back, as in a page of the web.
        if (plain || shifted) {
            // Shift gives the direction here and does not select, hence MoveAnchor rather than
            // `mode`.
            moveByPage(plain, QTextCursor::MoveAnchor);
            handled = true;
        }
        break;
    default:
        break;
    }
    if (!handled) {
        // The base class accepts keys that don't move the caret too, such as copying; comparing
        // positions keeps those from scrolling the page to it. Such an event keeps the state the
        // base class gave it, so an ignored one can still reach the parent.
        const int before = textCursor().position();
        QTextBrowser::keyPressEvent(event);
        handled = event->isAccepted() && textCursor().position() != before;
    }
    // Runs after the move, whether by row or by the base class, because it looks at where the
    // caret landed.
    if (handled && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up))
        skipTableEnd(event->key() == Qt::Key_Down, mode);
    if (handled) {
        event->accept();
        noteKeyboardFocus(this);
        followCaret();
    }
}

void ReadingTextView::paintEvent(QPaintEvent *event)
{
    QTextBrowser::paintEvent(event);
    // A link the keyboard is on is marked in the text; otherwise the view shows it holds the focus.
    if (showsKeyboardFocus(this) && !textCursor().hasSelection()) {
        QPainter painter(viewport());
        paintFocusRing(painter, QRectF(viewport()->rect()), style::radius::small);
    }
}

void ReadingTextView::focusInEvent(QFocusEvent *event)
{
    QTextBrowser::focusInEvent(event);
    // The ring runs around the whole viewport, so all of it is repainted when the focus comes or
    // goes, not just the caret's spot.
    viewport()->update();
}

void ReadingTextView::focusOutEvent(QFocusEvent *event)
{
    QTextBrowser::focusOutEvent(event);
    viewport()->update();
}

void ReadingTextView::scrollContentsBy(int dx, int dy)
{
    QTextBrowser::scrollContentsBy(dx, dy);
    // The focus ring stays at the edges: what scrolled by carries a piece of it along.
    if (showsKeyboardFocus(this))
        viewport()->update();
}
