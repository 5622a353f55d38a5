/*
 * Paints and drives four small controls: a check box, a radio button, a switch and a check-mark
 * badge. The first three turn mouse, keyboard and accessibility input into a request, through a
 * callback or a signal, and leave their own value alone. The owner answers by calling the setter,
 * which repaints and announces the change to assistive technology. The check box and radio widgets
 * paint through free functions that take a painter and a target rectangle, so the same drawing
 * works without a widget. Colours are read from the current theme while painting, and a theme
 * change schedules a repaint or, in the badge, a fade.
 */
#include "widgets/list_item_controls.h"

#include "widgets/icon.h"
#include "widgets/ink.h"
#include "widgets/keyboard_focus.h"
#include "widgets/style_tokens.h"

#include <QAccessibleActionInterface>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kControlTarget = 40;
constexpr int kCompactTarget = 32;
constexpr qreal kRadioDiameter = 20;
constexpr qreal kRadioDot = 10;
constexpr qreal kRingWidth = 2;
constexpr QSize kSwitchTrack{52, 32};
// Thumb sizes are diameters; the paint code halves them for its radii.
constexpr qreal kThumbOff = 16;
constexpr qreal kThumbOn = 24;
constexpr qreal kThumbPressed = 28;
constexpr int kBadgeSide = 24;
constexpr int kBadgePadding = 4;

// A 40 × 40 target at the origin and a side of 18 give a square at (11, 11). A side larger than
// the target sticks out equally on opposite edges.
QRectF centred(const QRectF &target, qreal side)
{
    return {target.center().x() - side / 2.0, target.center().y() - side / 2.0, side, side};
}

void tellChecked(QAccessible::State &state, bool checked)
{
    state.checkable = true;
    state.checked = checked;
}

// The set flag tells which state changed, not its new value, so the same mask serves turning on
// and turning off.
QAccessible::State checkedChange()
{
    QAccessible::State changed;
    changed.checked = true;
    return changed;
}

// The check box runs setOnChanged() after this, which may take the cursor and the focus policy
// back again.
void setupControl(QWidget *widget)
{
    widget->setCursor(Qt::PointingHandCursor);
    // Reached with Tab alone: a mouse click does not pull the keyboard focus onto the control.
    widget->setFocusPolicy(Qt::TabFocus);
    widget->setAttribute(Qt::WA_Hover);
    // The widget is the receiver, so the connection ends with it.
    QObject::connect(&style::Theme::current(), &style::Theme::changed, widget, qOverload<>(&QWidget::update));
}

} // namespace

// ---- check box ----

void paintRoundCheckBox(QPainter &painter, const QRectF &target, std::optional<bool> value, bool enabled,
                        qreal hover)
{
    const ColorScheme &colors = style::Theme::current().colors();
    const QRectF box = centred(target, checkBoxDiameter);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // `hover` is a strength from 0 to 1 that scales the layer's opacity, so a caller can fade the
    // halo in.
    if (hover > 0 && enabled) {
        // The halo fits the shorter side and stops at 40: a 24 × 24 target gets 24, a 60 × 48
        // target gets 40.
        const qreal halo = std::min({target.width(), target.height(), qreal(kControlTarget)});
        painter.setPen(Qt::NoPen);
        painter.setBrush(style::withOpacity(colors.onSurface, style::stateLayer::hover * hover));
        painter.drawEllipse(centred(target, halo));
    }
    // No value is filled like "on"; has_value() below then picks the dash instead of the check
    // mark.
    const bool on = value.value_or(true);
    const qreal disabled = style::stateLayer::disabledContent;
    if (on) {
        const QColor fill = enabled ? colors.primary : style::withOpacity(colors.onSurface, disabled);
        const QColor mark = enabled ? colors.onPrimary : colors.surface;
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(box);
        if (value.has_value()) {
            paintIcon(painter, Icons::check, box.adjusted(1, 1, -1, -1), mark);
        } else {
            painter.setPen(QPen(mark, 2, Qt::SolidLine, Qt::RoundCap));
            // Inset by 5 on both sides of the 18 box, the line is 8 long; the round caps of the 2
            // wide pen add 1 at either end, so 10 shows.
            painter.drawLine(QPointF(box.left() + 5, box.center().y()),
                             QPointF(box.right() - 5, box.center().y()));
        }
    } else {
        const QColor ring =
            enabled ? colors.onSurfaceVariant : style::withOpacity(colors.onSurface, disabled);
        painter.setPen(QPen(ring, kRingWidth));
        painter.setBrush(Qt::NoBrush);
        // A pen straddles its path, so an inset of half the ring width keeps the outer edge on the
        // 18 circle. Change it together with kRingWidth.
        painter.drawEllipse(box.adjusted(1, 1, -1, -1));
    }
    painter.restore();
}

// setOnChanged() has to come after setupControl(): with an empty callback it replaces the pointing
// cursor and Tab focus that setupControl() gives unconditionally. The unnamed flag is ignored.
CommonCheckBox::CommonCheckBox(std::optional<bool> value, std::function<void(std::optional<bool>)> onChanged,
                               bool, QWidget *parent)
    : KeyboardFocusShown(parent), value_(value)
{
    ink_ = new Ink(this);
    setupControl(this);
    setOnChanged(std::move(onChanged));
}

// Does not call onChanged_, so an owner may call this from inside its callback without starting a
// loop. An equal value returns early and announces nothing.
void CommonCheckBox::setValue(std::optional<bool> value)
{
    if (value_ == value)
        return;
    value_ = value;
    update();
    QAccessible::State changed = checkedChange();
    // Both flags are raised whatever the step was: off → on alters "checked", off → none alters
    // "mixed", and none → on alters both.
    changed.checkStateMixed = true;
    accessibleStateChanged(changed);
}

// No value is reported as unchecked plus mixed, although it is painted filled.
void CommonCheckBox::addAccessibleState(QAccessible::State &state) const
{
    tellChecked(state, value_.value_or(false));
    state.checkStateMixed = !value_.has_value();
}

// A disabled box offers no action, in line with toggle(), which does nothing without a callback.
QStringList CommonCheckBox::accessibleActions() const
{
    if (!isInteractive())
        return {};
    return {QAccessibleActionInterface::toggleAction()};
}

// Cursor, focus policy and the enabled look all follow from whether a callback is present, so they
// are updated here together.
void CommonCheckBox::setOnChanged(std::function<void(std::optional<bool>)> onChanged)
{
    onChanged_ = std::move(onChanged);
    setCursor(onChanged_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(onChanged_ ? Qt::TabFocus : Qt::NoFocus);
    update();
}

// Shared end of the mouse, keyboard and accessibility paths. value_ stays as it is; the box shows
// the new value once the owner calls setValue(), so an owner can refuse the change by not doing
// so.
void CommonCheckBox::toggle()
{
    if (!onChanged_)
        return;
    const bool next = !value_.value_or(false);
    // A copy: the callback may replace it.
    auto onChanged = onChanged_;
    onChanged(next);
}

QSize CommonCheckBox::sizeHint() const
{
    return {kControlTarget, kControlTarget};
}

void CommonCheckBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF target = rect();
    // In a 32 × 28 widget the side is 28 and the focus ring's radius 14, while the box itself
    // stays 18 across.
    const qreal side = std::min<qreal>({target.width(), target.height(), kControlTarget});
    QPainterPath halo;
    halo.addEllipse(centred(target, side));
    if (isInteractive())
        ink_->paint(painter, halo, style::Theme::current().colors().onSurface);
    // Hover is passed as 0 because ink_ is what gets told about the pointer here; a halo from this
    // call would be a second one. The ink lies below the box and the focus ring above it.
    paintRoundCheckBox(painter, target, value_, isInteractive(), 0);
    if (focusShown())
        paintFocusRing(painter, centred(target, side), side / 2.0);
}

void CommonCheckBox::mousePressEvent(QMouseEvent *event)
{
    // An ignored mouse event travels on to the parent widget, so a click on a disabled box can
    // still reach the row around it.
    if (!isInteractive() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    ink_->press(event->position());
}

void CommonCheckBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (!isInteractive() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Qt keeps sending mouse events to the widget that took the press, so the release may lie
    // outside; dragging off the box cancels the click.
    const bool inside = rect().contains(event->position().toPoint());
    // Ends the press effect whether or not the click counts, and before the callback runs.
    ink_->release();
    if (inside)
        toggle();
}

void CommonCheckBox::keyPressEvent(QKeyEvent *event)
{
    // Other keys go to QWidget, which ignores them so that the parent can handle them.
    if (isInteractive() && isActivationKey(event))
        toggle();
    else
        QWidget::keyPressEvent(event);
}

void CommonCheckBox::enterEvent(QEnterEvent *event)
{
    ink_->setHovered(isInteractive());
    QWidget::enterEvent(event);
}

void CommonCheckBox::leaveEvent(QEvent *event)
{
    ink_->setHovered(false);
    QWidget::leaveEvent(event);
}

// ---- radio ----

void paintRadio(QPainter &painter, const QRectF &target, bool selected)
{
    // Has no disabled look, unlike the check box. The ring's inner edge has radius 8 (10 minus the
    // 2 wide stroke) and the dot radius 5, which leaves a gap of 3.
    const ColorScheme &colors = style::Theme::current().colors();
    const QColor color = selected ? colors.primary : colors.onSurfaceVariant;
    const QRectF ring = centred(target, kRadioDiameter);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, kRingWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring.adjusted(1, 1, -1, -1));
    if (selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(centred(target, kRadioDot));
    }
    painter.restore();
}

CommonRadio::CommonRadio(QWidget *parent) : KeyboardFocusShown(parent)
{
    ink_ = new Ink(this);
    setupControl(this);
}

// Neither emits clicked() nor touches other radio buttons: keeping one choice per group is up to
// the owner.
void CommonRadio::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    update();
    accessibleStateChanged(checkedChange());
}

void CommonRadio::addAccessibleState(QAccessible::State &state) const
{
    tellChecked(state, selected_);
}

// Press rather than toggle: activating a selected radio emits clicked() again and does not
// deselect it.
QStringList CommonRadio::accessibleActions() const
{
    return {QAccessibleActionInterface::pressAction()};
}

QSize CommonRadio::sizeHint() const
{
    return {kCompactTarget, kCompactTarget};
}

void CommonRadio::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Not capped at 40 as in the check box: the halo grows with the widget while the ring stays 20
    // across.
    const qreal side = std::min(width(), height());
    QPainterPath halo;
    halo.addEllipse(centred(rect(), side));
    ink_->paint(painter, halo, style::Theme::current().colors().onSurface);
    paintRadio(painter, rect(), selected_);
    if (focusShown())
        paintFocusRing(painter, centred(rect(), side), side / 2.0);
}

void CommonRadio::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    ink_->press(event->position());
}

void CommonRadio::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The ink is released first, also for a release outside, which emits nothing.
    ink_->release();
    if (rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

void CommonRadio::keyPressEvent(QKeyEvent *event)
{
    if (isActivationKey(event))
        Q_EMIT clicked();
    else
        QWidget::keyPressEvent(event);
}

void CommonRadio::enterEvent(QEnterEvent *event)
{
    ink_->setHovered(true);
    QWidget::enterEvent(event);
}

void CommonRadio::leaveEvent(QEvent *event)
{
    ink_->setHovered(false);
    QWidget::leaveEvent(event);
}

// ---- switch ----

CommonSwitch::CommonSwitch(bool value, QWidget *parent)
    : KeyboardFocusShown(parent), value_(value), slide_(style::motion::shortDuration)
{
    setupControl(this);
    // Put at its end position before the signal is connected, so a new switch starts at rest in
    // the right place.
    slide_.setValue(value ? 1 : 0);
    connect(&slide_, &Animation::valueChanged, this, qOverload<>(&QWidget::update));
}

// value_ and the accessible state change at once, while the picture follows slide_ and catches up
// during the animation. toggled() is not emitted.
void CommonSwitch::setValue(bool value)
{
    if (value_ == value)
        return;
    value_ = value;
    if (isVisible()) {
        if (value)
            slide_.forward();
        else
            slide_.reverse();
    } else {
        // A hidden switch jumps to the end, so it does not appear halfway through a slide when
        // shown.
        slide_.setValue(value ? 1 : 0);
    }
    update();
    accessibleStateChanged(checkedChange());
}

void CommonSwitch::addAccessibleState(QAccessible::State &state) const
{
    tellChecked(state, value_);
}

QStringList CommonSwitch::accessibleActions() const
{
    return {QAccessibleActionInterface::toggleAction()};
}

QSize CommonSwitch::sizeHint() const
{
    return kSwitchTrack;
}

// Position, thumb size and colours derive from the slide's progress, not from value_, so a switch
// caught midway draws a consistent in-between state.
void CommonSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &colors = style::Theme::current().colors();
    // The easing is applied here; position() returns the slide's value without it.
    const qreal t = style::motion::transform(style::motion::Curve::standard, slide_.value());
    // The track keeps its size and is centred: a 60 × 40 widget puts it at (4, 4).
    const QRectF track(
        QPointF((width() - kSwitchTrack.width()) / 2.0, (height() - kSwitchTrack.height()) / 2.0),
        QSizeF(kSwitchTrack));
    const qreal radius = track.height() / 2.0;

    const QColor trackOff = colors.surfaceContainerHighest;
    const QColor trackOn = colors.primary;
    painter.setPen(Qt::NoPen);
    painter.setBrush(style::blend(trackOff, trackOn, t));
    painter.drawRoundedRect(track, radius, radius);
    // The outline belongs to the off state and fades as t grows. Inset and radius both shrink by
    // 1, so the 2 wide stroke stays inside the track's edge.
    if (t < 1) {
        painter.setPen(QPen(style::withOpacity(colors.outline, 1 - t), kRingWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }

    // At t = 0.5 the thumb is 20 across; while pressed it is 28 at either end.
    const qreal thumb = pressed_ ? kThumbPressed : kThumbOff + (kThumbOn - kThumbOff) * t;
    // Travel is 52 − 32 = 20, so the centre runs from 16 to 36 from the left edge, 16 short of the
    // right one.
    const qreal travel = track.width() - track.height();
    const QPointF centre(track.left() + radius + travel * t, track.center().y());
    const bool focused = focusShown();
    if (hovered_ || focused) {
        painter.setPen(Qt::NoPen);
        // The halo changes its base colour at the halfway point, and focus wins over hover when
        // both hold.
        painter.setBrush(style::withOpacity(t > 0.5 ? colors.primary : colors.onSurface,
                                            focused ? style::stateLayer::focus : style::stateLayer::hover));
        painter.drawEllipse(centre, 20, 20);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(style::blend(colors.outline, colors.onPrimary, t));
    painter.drawEllipse(centre, thumb / 2.0, thumb / 2.0);
    // The check mark fades in over the second half of the slide: opacity 0.5 at t = 0.75 and 1 at
    // the end.
    if (t > 0.5)
        paintIcon(painter, Icons::check, QRectF(centre.x() - 8, centre.y() - 8, 16, 16),
                   style::withOpacity(colors.onPrimaryContainer, (t - 0.5) * 2));
}

void CommonSwitch::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = true;
    update();
}

void CommonSwitch::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Cleared before the signal and also for a release outside, so the thumb shrinks back in both
    // cases.
    pressed_ = false;
    update();
    if (rect().contains(event->position().toPoint()))
        Q_EMIT toggled(!value_);
}

// The keyboard asks for the change directly, without the pressed thumb.
void CommonSwitch::keyPressEvent(QKeyEvent *event)
{
    if (isActivationKey(event))
        Q_EMIT toggled(!value_);
    else
        QWidget::keyPressEvent(event);
}

void CommonSwitch::enterEvent(QEnterEvent *event)
{
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void CommonSwitch::leaveEvent(QEvent *event)
{
    hovered_ = false;
    // Without this the thumb would stay enlarged if no release followed the pointer's leaving.
    pressed_ = false;
    update();
    QWidget::leaveEvent(event);
}

// ---- select badge ----

SelectIcon::SelectIcon(QWidget *parent) : QWidget(parent), fade_(style::motion::colorChange)
{
    // With equal ends and the fade at 1, color() gives the theme's colour from the first paint on.
    from_ = to_ = style::Theme::current().colors().inversePrimary;
    fade_.setValue(1);
    connect(&fade_, &Animation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { onThemeChanged(); });
    // Clicks pass through to whatever lies beneath the badge.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Mixes channel by channel and rounds: red going from 100 to 200 gives 125 at t = 0.25. toRgb()
// comes first because the mix works on RGB components.
QColor SelectIcon::color() const
{
    const qreal t = fade_.value();
    const QColor a = from_.toRgb(), b = to_.toRgb();
    auto mix = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()),
                  mix(a.alpha(), b.alpha()));
}

void SelectIcon::onThemeChanged()
{
    const QColor next = style::Theme::current().colors().inversePrimary;
    // Compared with the target, not the colour shown, so a theme change that keeps this colour
    // does not restart a running fade.
    if (next == to_)
        return;
    // Must be read before to_ and fade_ change, since color() depends on both. A change in
    // mid-fade then continues from the colour on screen instead of jumping.
    from_ = color();
    to_ = next;
    fade_.forward(0);
}

QSize SelectIcon::sizeHint() const
{
    return {kBadgeSide, kBadgeSide};
}

void SelectIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Fits the shorter side; the padding stays fixed, so a 32 badge holds a 24 check mark.
    const QRectF circle = centred(rect(), std::min(width(), height()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color());
    painter.drawEllipse(circle);
    paintIcon(painter, Icons::check,
               circle.adjusted(kBadgePadding, kBadgePadding, -kBadgePadding, -kBadgePadding),
               style::Theme::current().colors().onSurface);
}
