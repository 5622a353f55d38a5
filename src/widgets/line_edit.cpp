/*
 * Replaces the focus reason with a neutral one where needed, since QLineEdit's caret and selection
 * handling depends on that reason.
 */
#include "widgets/line_edit.h"

#include "widgets/keyboard_focus.h"

void LineEdit::focusInEvent(QFocusEvent *event)
{
    if (lineEditFocusOnlyMovesTheCaret(this, event)) {
        QFocusEvent plain(QEvent::FocusIn, Qt::OtherFocusReason);
        QLineEdit::focusInEvent(&plain);
        return;
    }
    QLineEdit::focusInEvent(event);
}
