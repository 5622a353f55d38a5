#pragma once

#include "widgets/animation_clock.h"
#include "widgets/icon.h"
#include "widgets/style_tokens.h"

#include <QAbstractButton>
#include <QColor>
#include <QRectF>
#include <QWidget>

class QPainter;

// The small drawing kit shared by the start page's subscription card and node selector: a spinner and
// the few fixed colours that carry a meaning of their own (not taken from the scheme).

// Colours fixed by meaning: usage above 70 %, and the traffic-light colours of delays and messages.
namespace homeCardColor {
inline constexpr QRgb usageWarning = style::signal::usageWarning;
inline constexpr QRgb green = style::signal::good;
inline constexpr QRgb orange = style::signal::warning;
inline constexpr QRgb red = style::signal::bad;
inline constexpr QRgb blue = style::signal::info;
} // namespace homeCardColor

// An indeterminate circular progress mark; it turns only while shown.
class HomeCardSpinner : public QWidget
{
    Q_OBJECT

  public:
    HomeCardSpinner(int diameter, qreal stroke, QWidget *parent = nullptr);
    // Invalid: the theme's primary colour.
    void setColor(const QColor &color);
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

  protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    int m_diameter;
    qreal m_stroke;
    QColor m_color;
    Animation m_turn;
};
