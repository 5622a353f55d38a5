#pragma once

#include "widgets/icon.h"
#include "widgets/ink.h"
#include "widgets/keyboard_focus.h"

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <optional>

// A round button showing one icon, with hover and press feedback; 40 × 40 by default.
class IconButton : public KeyboardFocusShown<QAbstractButton>
{
    Q_OBJECT

  public:
    explicit IconButton(IconName glyph, QWidget *parent = nullptr);
    explicit IconButton(const QIcon &icon, QWidget *parent = nullptr);

    void setGlyph(IconName glyph);
    // The icon's colour; the theme's on-surface-variant when not set (on-secondary-container when tonal).
    void setColor(std::optional<QColor> color);
    // Filled tonal: the icon on a disc in the secondary container colour.
    void setFilledTonal(bool tonal);
    void setIconPixelSize(int size);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

  private:
    void init();

    std::optional<IconName> glyph_;
    std::optional<QColor> color_;
    int iconSize_ = 24;
    bool tonal_ = false;
    Ink *ink_ = nullptr;
    // The focus ring shows only for focus that came from the keyboard.
};

// An icon tinted in one colour (alpha kept), for icons handed over as images.
QPixmap tintedPixmap(const QIcon &icon, const QSize &size, qreal devicePixelRatio, const QColor &color);
