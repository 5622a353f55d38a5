#pragma once

#include <QTextBrowser>
#include <QTextCursor>
#include <utility>

class QAbstractScrollArea;

// A text the user reads but does not edit (an article, a notice, a plan's description, a message of a
// conversation), with a caret as read-only text views of the desktop have: while it holds the focus the
// arrows move the caret line by line (Up and Down), by character or word (Left and Right, with Ctrl),
// Home and End to the ends of the line, Ctrl+Home and Ctrl+End to the ends of the text, Page Up, Page Down
// and Space by a screenful; Shift extends a selection as in any text. Where the view is as high as its text
// inside a scrolling page, the page follows the caret. Tab goes from link to link after the caret and
// Enter follows the link the caret is on. The caret shows only while the view holds the focus.
//
// To assistive technology the view is a read-only text with its caret: the screen reader hears each move
// of it and reads the line it lands on, and reads the whole text from its top. A table is read a row at a
// time: a row is one line (its cells one after the other), and Up and Down go from row to row.
class ReadingTextView : public QTextBrowser
{
    Q_OBJECT

  public:
    explicit ReadingTextView(QWidget *parent = nullptr);

    // Puts the caret back at the top of the text (a new content). Text appended below the caret leaves it
    // where it is; text that goes into an empty document takes it along to its end.
    void resetCaret();

    // The part of the text [start, end) that the screen reader reads as the line holding `position`: a
    // laid-out line with the paragraph break that ends it, or a whole row of a table.
    std::pair<int, int> readingLineAt(int position) const;
    // The text of [start, end) as it is read: breaks between paragraphs, rows and cells as line breaks, a
    // picture as a space; one character for each position of the document.
    QString readingText(int start, int end) const;
    // How many positions the text has (the document's without its final paragraph end).
    int readingLength() const;

    // The scrolling page the view sits in, if any.
    QAbstractScrollArea *scrollingPage() const;
    // Scrolls the page the view sits in (or the view itself) so that `rect`, in viewport coordinates, is in
    // sight.
    void bringIntoSight(const QRect &rect);

  protected:
    // Whether the view is as high as its text, so that the page around it scrolls in its place.
    virtual bool growsWithText() const { return false; }

    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    // Moves the caret to the next (or previous) row of the table it is in; false when there is none in
    // that direction in the table.
    bool moveByRow(bool down, QTextCursor::MoveMode mode);
    // The empty paragraph a table leaves after itself holds nothing to read: a line move that lands on it
    // goes on past it (up, to the table's last row).
    void skipTableEnd(bool down, QTextCursor::MoveMode mode);
    // Moves the caret a screenful down or up.
    void moveByPage(bool down, QTextCursor::MoveMode mode);
    void followCaret();
};
