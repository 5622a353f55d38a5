#pragma once

#include "common/color_scheme.h"
#include "widgets/accessible_control.h"
#include "widgets/keyboard_focus.h"

#include <QRgb>
#include <QWidget>
#include <optional>

// A square tile previewing the colour scheme generated from one seed colour: a round swatch of the
// scheme's primary (left half), secondary (top right) and tertiary (bottom right) on a card drawn in
// that scheme's own colours, a check badge in the centre while selected and, for the desktop's accent
// colour (no fixed colour), a colorize badge in the bottom-right corner. Space and Enter press it as a
// click does; the keyboard's focus rings it. Assistive technology reads a radio button named by the
// colour's name in the window's language and described by its code (the desktop's accent colour is named
// by the word for the system's), checked while selected.
class ColorSchemeBox : public KeyboardFocusShown<QWidget>, public AccessibleControl
{
    Q_OBJECT

  public:
    static constexpr int swatchSide = 72;
    static constexpr int padding = 8;

    // `seed`: the colour previewed; `isAccent`: it stands for the desktop's accent colour.
    ColorSchemeBox(QRgb seed, bool isAccent, SchemeVariant variant, Brightness brightness, bool isSelected,
                   QWidget *parent = nullptr);

    // The name of `color` in the window's language ("Brown", "Deep orange").
    static QString colorName(QRgb color);

    const ColorScheme &scheme() const { return m_scheme; }
    bool isSelected() const { return m_selected; }
    bool isAccent() const { return m_accent; }
    void setSelected(bool selected);

    QSize sizeHint() const override { return {swatchSide + 2 * padding, swatchSide + 2 * padding}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

    QAccessible::Role accessibleRole() const override { return QAccessible::RadioButton; }
    QString accessibleText() const override;
    QString accessibleDetail() const override;
    void addAccessibleState(QAccessible::State &state) const override;
    QStringList accessibleActions() const override;
    void doAccessibleAction(const QString &) override { Q_EMIT pressed(); }

  Q_SIGNALS:
    void pressed();
    // A right click: the mouse's way to ask for the tile's menu (the long press of a touch screen).
    void contextRequested();

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    QRgb m_seed;
    ColorScheme m_scheme;
    bool m_accent;
    bool m_selected;
    bool m_hovered = false;
    bool m_pressed = false;
};
