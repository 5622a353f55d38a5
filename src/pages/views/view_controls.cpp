/*
 * Paints the tool pages' buttons and slider by hand and turns pointer and key input into their
 * state. Setters store a field and ask for a repaint, plus a new layout where the size depends on
 * that field; paintEvent then reads the fields back. The button's size hint and its painting use
 * the same icon and text measures, so they have to change together. The slider's key and
 * accessibility moves go through moveTo and place, while a drag takes its value straight from
 * valueAt, the inverse of the handle position worked out in paintEvent.
 */
#include "pages/views/view_controls.h"

#include "widgets/style_tokens.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

ViewButton::ViewButton(Kind kind, const QString &text, std::optional<IconName> icon, QWidget *parent)
    : KeyboardFocusShown(parent), m_kind(kind), m_icon(icon)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The label font comes from the theme too, so a theme change may alter the width as well as
    // the colours.
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        updateGeometry();
        update();
    });
}

void ViewButton::setCompact(bool compact)
{
    m_compact = compact;
    updateGeometry();
    update();
}

// Only colours depend on the scheme, so no new layout is needed; nullopt goes back to the current
// theme.
void ViewButton::setScheme(std::optional<ColorScheme> scheme)
{
    m_scheme = std::move(scheme);
    update();
}

void ViewButton::setIcon(std::optional<IconName> icon)
{
    m_icon = icon;
    updateGeometry();
    update();
}

ColorScheme ViewButton::colors() const
{
    return m_scheme ? *m_scheme : style::Theme::current().colors();
}

// Width is the label, 26 for an icon and its gap, and the padding on both sides. A 61.3-wide label
// with an icon gives 61.3 + 26 + 48 = 135.3, rounded up to 136 by 40; compact it is 61.3 + 26 + 16
// = 103.3, so 104 by 32. Rounding down would leave less room than the label measures.
QSize ViewButton::sizeHint() const
{
    const int height = m_compact ? 32 : 40;
    if (isRound())
        return {height, height};
    const QFontMetricsF metrics(style::Theme::current().font(style::TextRole::labelLarge));
    const int padding = m_compact ? 8 : 24;
    const qreal iconWidth = m_icon ? 18 + 8 : 0;
    return {int(std::ceil(metrics.horizontalAdvance(text()) + iconWidth + 2 * padding)), height};
}

void ViewButton::paintEvent(QPaintEvent *)
{
    const ColorScheme scheme = colors();
    QColor fill = m_kind == Kind::filled ? scheme.primary : scheme.secondaryContainer;
    QColor content = m_kind == Kind::filled ? scheme.onPrimary : scheme.onSecondaryContainer;
    // Disabled is tested first, so a button switched off under the pointer shows no hover tint; a
    // press wins over hover.
    if (!isEnabled()) {
        fill = style::withOpacity(scheme.onSurface, style::stateLayer::disabledContainer);
        content = style::withOpacity(scheme.onSurface, style::stateLayer::disabledContent);
    } else if (isDown() || m_hovered) {
        fill = style::blend(fill, content, isDown() ? style::stateLayer::pressed : style::stateLayer::hover);
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // Half the height as radius makes a wide button a pill and the square icon-only one a circle.
    const qreal r = box.height() / 2;
    p.drawRoundedRect(box, r, r);
    if (focusShown())
        paintFocusLook(p, box, r, content, fill);
    if (isRound()) {
        if (m_icon) {
            const qreal side = m_compact ? 18 : 20;
            paintIcon(p, *m_icon, QRectF(box.center() - QPointF(side / 2, side / 2), QSizeF(side, side)), content);
        }
        return;
    }
    const QFont font = style::Theme::current().font(style::TextRole::labelLarge);
    p.setFont(font);
    const QFontMetricsF metrics(font);
    const qreal iconWidth = m_icon ? 18 + 8 : 0;
    const qreal textWidth = metrics.horizontalAdvance(text());
    // Icon and label are centred as one block. In a 136-wide box with a 62-wide label and an icon
    // the block is 88 wide, so x = 68 - 44 = 24, which is the padding, and the label starts at 50.
    qreal x = box.center().x() - (iconWidth + textWidth) / 2;
    if (m_icon) {
        paintIcon(p, *m_icon, QRectF(x, box.center().y() - 9, 18, 18), content);
        x += iconWidth;
    }
    p.setPen(content);
    p.drawText(QRectF(x, box.top(), textWidth + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

void ViewButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ViewButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// `minimum` must not be above `maximum`, as std::clamp requires.
ValueSlider::ValueSlider(double minimum, double maximum, double value, QWidget *parent)
    : KeyboardFocusShown(parent), m_minimum(minimum), m_maximum(maximum),
      m_value(std::clamp(value, minimum, maximum))
{
    setObjectName(QStringLiteral("valueSlider"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Leaves room for the 44-high handle that paintEvent draws.
    setMinimumHeight(44);
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
}

// Emits no moved signal, so a page can write a value back from its own moved handler without
// starting a loop.
void ValueSlider::setValue(double value)
{
    place(value);
}

bool ValueSlider::place(double value)
{
    const double next = std::clamp(value, m_minimum, m_maximum);
    // Compared after clamping: asking for 105 on a 0 to 100 slider already at 100 counts as no
    // change, so nothing is repainted or announced.
    if (next == m_value)
        return false;
    m_value = next;
    update();
    accessibleValueChanged();
    return true;
}

void ValueSlider::moveTo(double value)
{
    if (place(value))
        Q_EMIT moved(m_value);
}

void ValueSlider::setValueText(std::function<QString(double)> text)
{
    m_valueText = std::move(text);
    // The spoken text can change while the figure stays the same, so it is announced here too.
    accessibleValueChanged();
}

QString ValueSlider::accessibleValue() const
{
    return m_valueText ? m_valueText(m_value) : QString::number(m_value);
}

std::optional<AccessibleRange> ValueSlider::accessibleRange() const
{
    return AccessibleRange{m_value, m_minimum, m_maximum, (m_maximum - m_minimum) / keySteps};
}

void ValueSlider::keyPressEvent(QKeyEvent *event)
{
    // On a range of 0 to 200 an arrow moves by 10 and a page key by 40. Overshooting is harmless
    // because moveTo clamps.
    const double step = (m_maximum - m_minimum) / keySteps;
    const double page = (m_maximum - m_minimum) / pageSteps;
    std::optional<double> next;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        next = m_value - step;
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        next = m_value + step;
        break;
    case Qt::Key_PageDown:
        next = m_value - page;
        break;
    case Qt::Key_PageUp:
        next = m_value + page;
        break;
    case Qt::Key_Home:
        next = m_minimum;
        break;
    case Qt::Key_End:
        next = m_maximum;
        break;
    default:
        break;
    }
    // Other keys, and any key while disabled, go to the base class, which lets the parent widget
    // have them.
    if (!next || !isEnabled()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Accepted even at the end of the range, where nothing moves, so the key does not go on to the
    // parent.
    event->accept();
    showKeyboardFocus();
    moveTo(*next);
}

// The track's ends are inset by 8, half its height. At width 216 the span is 200, so x = 58 gives
// t = 0.25, or 25 on a 0 to 100 slider. The floor of 1 avoids dividing by zero in a very narrow
// widget.
double ValueSlider::valueAt(double x) const
{
    const double inset = trackHeight / 2.0;
    const double span = std::max(1.0, width() - 2 * inset);
    const double t = std::clamp((x - inset) / span, 0.0, 1.0);
    return m_minimum + t * (m_maximum - m_minimum);
}

void ValueSlider::paintEvent(QPaintEvent *)
{
    const ColorScheme &scheme = style::Theme::current().colors();
    const bool enabled = isEnabled();
    const QColor active = enabled ? scheme.primary : style::withOpacity(scheme.onSurface, 0.38);
    const QColor inactive =
        enabled ? scheme.secondaryContainer : style::withOpacity(scheme.onSurface, style::stateLayer::disabledContainer);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double inset = trackHeight / 2.0;
    const double span = std::max(1.0, width() - 2 * inset);
    // Reverses valueAt: 25 of 100 at width 216 puts the handle back at 58. Inset and span must
    // match there, or the handle would drift from the pointer. The tiny floor keeps an empty range
    // at t = 0.
    const double t = (m_value - m_minimum) / std::max(1e-9, m_maximum - m_minimum);
    const double handleX = inset + t * span;
    const double top = height() / 2.0 - trackHeight / 2.0;
    // The handle is a 4-wide bar with 6 of space on each side, as in the current slider style.
    const double gap = 6;
    // At the minimum the handle stands at 8, so a piece 2 wide still shows before the gap.
    if (handleX - gap > 0) {
        p.setBrush(active);
        p.drawRoundedRect(QRectF(0, top, handleX - gap, trackHeight), trackHeight / 2.0, 4);
    }
    if (handleX + gap < width()) {
        p.setBrush(inactive);
        p.drawRoundedRect(QRectF(handleX + gap, top, width() - handleX - gap, trackHeight), 4, trackHeight / 2.0);
    }
    p.setBrush(active);
    p.drawRoundedRect(QRectF(handleX - 2, height() / 2.0 - 22, 4, 44), 2, 2);
    if (focusShown())
        paintFocusRing(p, QRectF(rect()), style::radius::medium);
}

void ValueSlider::mousePressEvent(QMouseEvent *event)
{
    if (!isEnabled() || event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    // Already within the range, so place is not needed; unlike moveTo, a press reports even when
    // the value stays the same.
    m_value = valueAt(event->position().x());
    update();
    accessibleValueChanged();
    Q_EMIT moved(m_value);
}

void ValueSlider::mouseMoveEvent(QMouseEvent *event)
{
    // Moves with another button held arrive here as well; they count only if a left press began
    // the drag.
    if (!m_dragging || !isEnabled())
        return;
    m_value = valueAt(event->position().x());
    update();
    accessibleValueChanged();
    Q_EMIT moved(m_value);
}

void ValueSlider::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
}

void ValueSlider::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        // Ends a drag cut short by disabling, so that it does not resume when the slider is
        // enabled again.
        m_dragging = false;
        update();
    }
    QWidget::changeEvent(event);
}
