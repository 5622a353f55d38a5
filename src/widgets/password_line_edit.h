#pragma once

#include "widgets/line_edit.h"

#include <memory>

class QAccessibleEvent;

// The line edit of a field that hides what is typed. To assistive technology it is a password text
// whose text, read or announced, is its echo characters: one per character typed, never the characters
// themselves. The toolkit's own line edit gives a reader nothing to read in password mode, yet announces
// each typed character in plain text to every program on the accessibility bus; here both go through the
// echo. Shown as plain text (the eye pressed) it reads and announces its text as any field does.
class PasswordLineEdit : public LineEdit
{
    Q_OBJECT

  public:
    explicit PasswordLineEdit(QWidget *parent = nullptr);

    // The text as the bus may know it: the text itself in normal echo mode, else one echo character per
    // character (nothing in NoEcho mode).
    QString accessibleText() const;
};

// What the bus is told of `event`: a text inserted, removed or replaced in a line edit that hides its
// text (whichever class it is) carries as many echo characters instead; null when `event` goes as it is.
std::unique_ptr<QAccessibleEvent> maskedPasswordTextEvent(QAccessibleEvent *event);
