#pragma once

#include <QLineEdit>

// The program's single-line input: every line edit a user can Tab into is one (or derives from one). An
// empty one the keyboard moves to takes the focus without the caret move the toolkit's field makes there,
// which a screen reader hears before the focus and so names nothing (lineEditFocusOnlyMovesTheCaret). It
// looks and acts as the toolkit's field otherwise: a field holding text still has it all selected.
class LineEdit : public QLineEdit
{
    Q_OBJECT

  public:
    using QLineEdit::QLineEdit;

  protected:
    void focusInEvent(QFocusEvent *event) override;
};
