#pragma once

#include "widgets/keyboard_focus.h"

#include <QAbstractButton>

class Ink;

// The text button of the dialogs' action rows: the label in the primary colour on no container, with
// hover, press and focus layers on a pill shape; 40 high, at least 64 wide, 12 of padding each side.
// Space, Enter and Return press it while it has the keyboard. The same button filled (the label in the
// on-primary colour on a primary pill, 24 of padding) or filled tonal (on-secondary-container on a
// secondary-container pill) is the one a dialog or a tool bar gives its leading action. Inside a
// CommonMinFilledButtonTheme it takes the theme's compact size and padding.
class DialogTextButton : public KeyboardFocusShown<QAbstractButton>
{
    Q_OBJECT

  public:
    enum class Look { text, filled, tonal };

    explicit DialogTextButton(const QString &text, QWidget *parent = nullptr);
    DialogTextButton(const QString &text, Look look, QWidget *parent = nullptr);

    Look look() const { return look_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

  private:
    int horizontalPadding() const;

    Look look_ = Look::text;
    Ink *ink_ = nullptr;
    // The focus layer and ring show only for focus that came from the keyboard.
};
