#pragma once

#include "common/color_scheme.h"
#include "widgets/accessible_control.h"
#include "widgets/icon.h"
#include "widgets/keyboard_focus.h"

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <optional>

// The buttons and the slider of the tool pages, painted in the theme's colours (or in a scheme of
// their own, for previews of another colour). The keyboard's focus shows on them as on every button.
class ViewButton : public KeyboardFocusShown<QAbstractButton>
{
    Q_OBJECT

  public:
    enum class Kind { filled, tonal };

    ViewButton(Kind kind, const QString &text, std::optional<IconName> icon = std::nullopt,
               QWidget *parent = nullptr);

    // Compact: 32 high with 8 of padding at each side (app-bar and card-header actions).
    void setCompact(bool compact);
    // Paints in `scheme` instead of the current theme.
    void setScheme(std::optional<ColorScheme> scheme);
    void setIcon(std::optional<IconName> icon);
    std::optional<IconName> materialIcon() const { return m_icon; }
    // An icon-only button is round.
    bool isRound() const { return text().isEmpty(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    ColorScheme colors() const;

    Kind m_kind;
    std::optional<IconName> m_icon;
    std::optional<ColorScheme> m_scheme;
    bool m_compact = false;
    bool m_hovered = false;
};

// A continuous slider (no steps) with a 16-high track, its value between `minimum` and `maximum`.
// Every move of a drag reports the new value at once. Disabled, it is drawn greyed and takes no input.
// The keyboard moves it too: the arrows by a twentieth of its range, Page Up and Page Down by a fifth,
// Home and End to its ends, each move reported as a drag's is. Assistive technology reads a slider named
// by its accessible name, with its figure and the value text the page shows beside it.
class ValueSlider : public KeyboardFocusShown<QWidget>, public AccessibleControl
{
    Q_OBJECT

  public:
    static constexpr int trackHeight = 16;
    static constexpr int keySteps = 20;
    static constexpr int pageSteps = 5;

    ValueSlider(double minimum, double maximum, double value, QWidget *parent = nullptr);

    double value() const { return m_value; }
    void setValue(double value);
    // The value a pointer at `x` asks for.
    double valueAt(double x) const;

    QSize sizeHint() const override { return {200, 44}; }

    // How the value reads aloud (a percentage); the figure itself without one.
    void setValueText(std::function<QString(double)> text);

    QAccessible::Role accessibleRole() const override { return QAccessible::Slider; }
    QString accessibleValue() const override;
    std::optional<AccessibleRange> accessibleRange() const override;
    void setAccessibleCurrent(double value) override { moveTo(value); }

  Q_SIGNALS:
    void moved(double value);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

  private:
    // Sets the value, clamped to the range; false when that changed nothing.
    bool place(double value);
    // Sets the value as the user does: the move is reported.
    void moveTo(double value);

    double m_minimum;
    double m_maximum;
    double m_value;
    bool m_dragging = false;
    std::function<QString(double)> m_valueText;
};
