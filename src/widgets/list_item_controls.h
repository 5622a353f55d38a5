#pragma once

#include "widgets/accessible_control.h"
#include "widgets/animation_clock.h"
#include "widgets/keyboard_focus.h"

#include <QColor>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>

class Ink;
class QPainter;

// The small controls at the ends of rows: the round check box, the switch, the radio button and the
// check-mark badge. Each paints itself; the check box and the radio button are also drawn by the item
// delegates of long lists through the paint functions below. Painting no label, the box, the switch
// and the radio are named for assistive technology by the row or card they sit in.

// A round check box: filled in the primary colour with a check mark when on, a ring when off, a dash
// when neither (none). 18 across inside a 40 × 40 target; a smaller widget shrinks the target only.
void paintRoundCheckBox(QPainter &painter, const QRectF &target, std::optional<bool> value, bool enabled,
                        qreal hover);
inline constexpr qreal checkBoxDiameter = 18;

class CommonCheckBox : public KeyboardFocusShown<QWidget>, public AccessibleControl
{
    Q_OBJECT

  public:
    // `onChanged` none disables the box. The box is always drawn round (`isCircle` is kept for callers
    // that name it).
    CommonCheckBox(std::optional<bool> value, std::function<void(std::optional<bool>)> onChanged,
                   bool isCircle = true, QWidget *parent = nullptr);

    std::optional<bool> value() const { return value_; }
    void setValue(std::optional<bool> value);
    void setOnChanged(std::function<void(std::optional<bool>)> onChanged);
    bool isInteractive() const { return bool(onChanged_); }
    // A press and release on the box: reports the next value (off → on, on → off, none → on).
    void toggle();

    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::CheckBox; }
    QString accessibleText() const override { return enclosingText(parentWidget()); }
    void addAccessibleState(QAccessible::State &state) const override;
    QStringList accessibleActions() const override;
    void doAccessibleAction(const QString &) override { toggle(); }

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    std::optional<bool> value_;
    std::function<void(std::optional<bool>)> onChanged_;
    Ink *ink_ = nullptr;
};

// A radio button: a ring in the primary colour with a dot when selected, in on-surface-variant when not.
void paintRadio(QPainter &painter, const QRectF &target, bool selected);

class CommonRadio : public KeyboardFocusShown<QWidget>, public AccessibleControl
{
    Q_OBJECT

  public:
    explicit CommonRadio(QWidget *parent = nullptr);

    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

    // Compact and shrink-wrapped: 32 × 32.
    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::RadioButton; }
    QString accessibleText() const override { return enclosingText(parentWidget()); }
    void addAccessibleState(QAccessible::State &state) const override;
    QStringList accessibleActions() const override;
    void doAccessibleAction(const QString &) override { Q_EMIT clicked(); }

  Q_SIGNALS:
    // A click on the button itself.
    void clicked();

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    bool selected_ = false;
    Ink *ink_ = nullptr;
};

// The Material switch: a 52 × 32 track whose thumb slides and grows when turned on (200 ms).
class CommonSwitch : public KeyboardFocusShown<QWidget>, public AccessibleControl
{
    Q_OBJECT

  public:
    explicit CommonSwitch(bool value = false, QWidget *parent = nullptr);

    bool value() const { return value_; }
    // Moves the thumb to the new position (animated once shown).
    void setValue(bool value);
    // Thumb position drawn now, 0 (off) … 1 (on).
    qreal position() const { return slide_.value(); }

    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::CheckBox; }
    QString accessibleText() const override { return enclosingText(parentWidget()); }
    void addAccessibleState(QAccessible::State &state) const override;
    QStringList accessibleActions() const override;
    void doAccessibleAction(const QString &) override { Q_EMIT toggled(!value_); }

  Q_SIGNALS:
    // The user flipped it: the position it asks for. The switch keeps showing its value until set.
    void toggled(bool requested);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    bool value_ = false;
    bool pressed_ = false;
    bool hovered_ = false;
    Animation slide_;
};

// The check-mark badge of a selected choice: a 24 × 24 circle in the inverse primary colour (colour
// changes fade over 200 ms) holding a 16 check mark with 4 of padding.
class SelectIcon : public QWidget
{
    Q_OBJECT

  public:
    explicit SelectIcon(QWidget *parent = nullptr);

    // The badge colour drawn now.
    QColor color() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    void onThemeChanged();

    QColor from_;
    QColor to_;
    Animation fade_;
};
