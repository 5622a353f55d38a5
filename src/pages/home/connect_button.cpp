/*
 * Draws a round connect button with its glow, rings and hint text, and hands a click inside the
 * disk to a callback. Changes in the store, theme, language or width mode lead to refresh(), which
 * rebuilds the inputs, the aura and the target look that the paint and geometry methods then read.
 * Two animations run on top: a looping one drives the aura, a one-shot one blends the disk between
 * looks. paintEvent() stacks cached layers for glow, idle ring and disk, and draws only the
 * running form's ripples afresh each time. Sizes are worked out in natural units and scaled down
 * together when the widget is too small.
 */
#include "pages/home/connect_button.h"

#include "l10n/app_localizations.h"
#include "providers/runtime_state.h"
#include "providers/setup_state.h"
#include "providers/shell_state.h"
#include "widgets/elided_text.h"
#include "widgets/icon.h"
#include "widgets/ink.h"
#include "widgets/ring_raster.h"
#include "widgets/style_tokens.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRegion>
#include <QVarLengthArray>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace {

constexpr qreal hintGap = 16;
constexpr qreal hintSidePadding = 32;

// A colour scheme may leave roles unset, which shows as an invalid QColor. Palette colours that
// may be missing go through here, so that an invalid colour does not end up in a gradient.
QColor orElse(const QColor &color, const QColor &fallback)
{
    return color.isValid() ? color : fallback;
}

QColor tertiaryOf(const ColorScheme &scheme)
{
    return orElse(scheme.tertiary, scheme.secondary);
}

QColor white(qreal opacity)
{
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

// Fast at first, slow at the end: half way through the time, t = 0.5, it returns 1 - 0.125 =
// 0.875.
qreal easeOutCubic(qreal t)
{
    const qreal u = 1 - t;
    return 1 - u * u * u;
}

// A blurred circular shadow: the colour held up to the blurred edge, then fading out over `blur`.
void paintCircleShadow(QPainter &painter, const QPointF &centre, qreal radius, const QColor &color, qreal blur,
                       qreal spread)
{
    if (!color.isValid() || color.alpha() == 0)
        return;
    // The blur straddles the edge, half inside and half outside. Radius 78, spread 2 and blur 28
    // give solid = 66 and outer = 94, so the colour holds up to stop 0.70 and is gone at 1. The
    // clamp to 0 keeps the stop from going negative when the blur is wider than the circle.
    const qreal solid = std::max<qreal>(0, radius + spread - blur / 2);
    const qreal outer = radius + spread + blur / 2;
    QRadialGradient gradient(centre, outer);
    // Fades to the same colour at alpha 0 and not to Qt::transparent, which is black and could
    // tint the edge.
    QColor clear = color;
    clear.setAlpha(0);
    gradient.setColorAt(0, color);
    gradient.setColorAt(solid / outer, color);
    gradient.setColorAt((solid / outer + 1) / 2, style::withOpacity(color, color.alphaF() * 0.35));
    gradient.setColorAt(1, clear);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(centre, outer, outer);
}

} // namespace

// The box leaves 32 around the disk on each side and the outer radius is half the box, so an aura
// of that radius touches the box's edges exactly. Wide gives diameter 156, box 220, outer radius
// 110 and inner radius 92; otherwise they are 144, 208, 104 and 86.
ConnectButtonSizes connectButtonSizes(bool wide)
{
    const qreal d = wide ? 156 : 144;
    return ConnectButtonSizes{
        .diameter = d,
        .box = d + 64,
        .outerRadius = (d + 64) / 2,
        .innerRadius = (d + 28) / 2,
        .iconSize = 0.3 * d,
        .labelFontSize = wide ? 14.0 : 13.0,
    };
}

// An unavailable button returns early with the aura levels left at their defaults and no content
// colour; targetLook() supplies the content colour for that case itself.
ConnectVisualPalette connectVisualPalette(bool isDark, bool running, const ColorScheme &scheme, bool available)
{
    if (!available) {
        const QColor glow = orElse(scheme.outline, scheme.onSurface);
        return ConnectVisualPalette{
            .glow = glow,
            .gradientStart = orElse(scheme.surfaceContainerHigh, scheme.surface),
            .gradientEnd = orElse(scheme.surfaceContainerHighest, scheme.surface),
            .content = {},
        };
    }
    // May be the secondary colour when the scheme has no tertiary. The running palette below
    // therefore picks its content colour by the same test, so that onSecondary goes with
    // secondary.
    const QColor tertiary = tertiaryOf(scheme);
    const QColor primary = scheme.primary;
    const QColor primaryContainer = orElse(scheme.primaryContainer, primary);
    // The disk is opaque in its role's colour, shaded towards a neighbour only as far as its content
    // keeps its contrast.
    if (running) {
        return ConnectVisualPalette{
            .glow = tertiary,
            .gradientStart = tertiary,
            .gradientEnd = style::blend(tertiary, primaryContainer, 0.2),
            .baseLevel = isDark ? 0.24 : 0.14,
            .pulseLevel = isDark ? 0.08 : 0.05,
            .rippleStrength = isDark ? 0.48 : 0.34,
            .content = orElse(scheme.tertiary.isValid() ? scheme.onTertiary : scheme.onSecondary, Qt::white),
        };
    }
    return ConnectVisualPalette{
        .glow = primary,
        .gradientStart = primary,
        .gradientEnd = isDark ? style::blend(primary, tertiary, 0.32) : style::blend(primary, primaryContainer, 0.2),
        .baseLevel = isDark ? 0.20 : 0.10,
        .pulseLevel = isDark ? 0.07 : 0.04,
        .rippleStrength = isDark ? 0.38 : 0.28,
        .content = orElse(scheme.onPrimary, Qt::white),
    };
}

// No label means the disk shows the icon alone, and paintDiskLayer() then leaves out the label's
// gap and height as well.
std::optional<QString> connectInnerLabel(bool canConnect, bool running, bool available)
{
    if (!canConnect || !available)
        return std::nullopt;
    return running ? appLocalizations().disconnecting() : appLocalizations().openConnect();
}

// Exactly 1.0 has a meaning beyond the looks: refresh() lets the aura skip ripples beneath the
// disk only at full opacity, because a translucent disk would let them show through.
qreal connectDiskOpacity(const ConnectButtonInputs &inputs)
{
    if (!inputs.available())
        return inputs.canConnect ? 0.62 : 0.75;
    return inputs.enabled() ? 1.0 : 0.78;
}

// A missing message and an empty one are treated alike, so a button that may not connect has the
// standard text to fall back on.
QString connectHintText(const std::optional<QString> &statusMessage)
{
    if (statusMessage && !statusMessage->isEmpty())
        return *statusMessage;
    return appLocalizations().noPlan();
}

std::optional<AuraRing> auraRing(int index, qreal phase, qreal largestRadius, qreal startFraction, qreal strength)
{
    // Index 1 runs half a cycle behind or ahead of index 0, so one ring is growing while the other
    // fades. With index 1, phase 0.25, largest radius 100, start fraction 0.6 and strength 0.34: m
    // = 0.75, the radius is 60 + 40 * 0.75 = 90 and the opacity 0.71 * 0.34 = 0.24.
    const qreal m = std::fmod(index / 2.0 + phase, 1.0);
    // Zero at both ends of the cycle, so a ring fades in at its start radius and is gone before it
    // jumps back from the largest one.
    const qreal s = std::sin(M_PI * m);
    if (s < 0.02)
        return std::nullopt;
    const qreal start = startFraction * largestRadius;
    const AuraRing ring{.radius = start + (largestRadius - start) * m, .opacity = s * strength};
    // Tested again after the strength is applied, which can push a ring below the visible limit
    // although its sine passed.
    if (ring.opacity < 0.02)
        return std::nullopt;
    return ring;
}

// One full sine per loop, so t = 0 and t = 1 give the same level and the restart does not show.
// For the dark running palette the level moves between 0.24 at t = 0.75 and 0.32 at t = 0.25.
// Without animation it stays at the base level whatever t is.
double auraGlow(const ConnectAura &aura, qreal t)
{
    const double wave = aura.animating ? std::sin(2 * M_PI * t) * 0.5 + 0.5 : 0.0;
    return aura.baseLevel + wave * aura.pulseLevel;
}

namespace {

// Each stop is proportional to the level. paintAuraLayers() relies on this: it draws the glow once
// at level 1.0 and then varies only the painter's opacity, so a stop that did not scale with the
// level would look different there.
void paintAuraGlow(QPainter &painter, const QPointF &centre, const ConnectAura &aura, double level)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient gradient(centre, aura.outerRadius);
    gradient.setColorAt(0, style::withOpacity(aura.glow, level));
    gradient.setColorAt(0.52, style::withOpacity(aura.glow, 0.4 * level));
    gradient.setColorAt(1, style::withOpacity(aura.glow, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(centre, aura.outerRadius, aura.outerRadius);
    painter.restore();
}

// Breathes between 0.12 and 0.24, starting a loop at 0.18.
qreal idleRingOpacity(qreal t)
{
    return (std::sin(2 * M_PI * t) * 0.5 + 0.5) * 0.12 + 0.12;
}

void paintIdleRing(QPainter &painter, const QPointF &centre, const ConnectAura &aura, qreal opacity)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(style::withOpacity(aura.glow, opacity), 1.8, Qt::SolidLine, Qt::RoundCap));
    // Just outside the disk: for the wide size 0.88 * 92 = 80.96 against a disk radius of 78, so
    // even the inner edge of the 1.8 wide line stays clear of it.
    const qreal r = 0.88 * aura.innerRadius;
    painter.drawEllipse(centre, r, r);
    painter.restore();
}

// One ring or arc of the running form.
struct PulseMark
{
    qreal radius = 0;
    qreal width = 0;
    QColor color;
    std::optional<RingArc> arc;
};

// The running form's ripples and turning arcs at animation value t, in the order they are drawn.
QVarLengthArray<PulseMark, 7> pulseMarks(const ConnectAura &aura, qreal t)
{
    QVarLengthArray<PulseMark, 7> marks;
    // Faster than the arcs, which turn exactly once per loop. fmod wraps the value back below 1 as
    // auraRing() expects a phase within one cycle.
    const qreal phase = std::fmod(1.15 * t, 1.0);
    const auto ripples = [&](qreal largest, qreal startFraction, qreal strength, qreal width) {
        for (int k = 0; k < 2; ++k) {
            const std::optional<AuraRing> ring = auraRing(k, phase, largest, startFraction, strength);
            // Most of the inner ripples run under the disk.
            if (ring && ring->radius + width / 2 + 1 >= aura.hiddenRadius)
                marks.append(
                    {ring->radius, width, style::withOpacity(aura.glow, ring->opacity), std::nullopt});
        }
    };
    // Outer pair first, then the inner pair, then three arcs: at most 2 + 2 + 3 = 7 marks, which
    // is the array's inline capacity. Further marks would still work but move the array to the
    // heap on each frame.
    ripples(0.95 * aura.outerRadius, 0.6, 0.8 * aura.rippleStrength, 1.6);
    ripples(0.93 * aura.innerRadius, 0.52, aura.rippleStrength, 2.2);
    for (int i = 0; i < 3; ++i) {
        // Clockwise on screen.
        const RingArc arc{.start = i * 2 * M_PI / 3 + 2 * M_PI * t, .sweep = 2 * M_PI / 11};
        // The three arcs sit a third of a turn apart and each covers about 33 degrees; the middle
        // one is fainter.
        marks.append({0.9 * aura.innerRadius, 2.2, style::withOpacity(aura.glow, i == 1 ? 0.22 : 0.36), arc});
    }
    return marks;
}

} // namespace

// Draws the same marks as rasterizePulse(), but through QPainter. Both take them from
// pulseMarks(), so a change to the shapes belongs there and reaches both.
void paintPulse(QPainter &painter, const QPointF &centre, const ConnectAura &aura, qreal t)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (const PulseMark &mark : pulseMarks(aura, t)) {
        painter.setPen(QPen(mark.color, mark.width, Qt::SolidLine, Qt::RoundCap));
        if (!mark.arc) {
            painter.drawEllipse(centre, mark.radius, mark.radius);
            continue;
        }
        // Qt counts angles anticlockwise, in sixteenths of a degree.
        const QRectF square(centre.x() - mark.radius, centre.y() - mark.radius, 2 * mark.radius,
                            2 * mark.radius);
        // Both values are negated to turn clockwise. An arc starting at 120 degrees becomes -1920,
        // and its sweep of about 32.7 degrees becomes -524.
        painter.drawArc(square, -qRound(qRadiansToDegrees(mark.arc->start) * 16),
                        -qRound(qRadiansToDegrees(mark.arc->sweep) * 16));
    }
    painter.restore();
}

// Expects the centre in the layer's own pixels and scales only radii and widths, so the caller has
// to convert the centre itself.
void rasterizePulse(QImage &layer, const QPointF &centre, qreal scale, const ConnectAura &aura, qreal t)
{
    for (const PulseMark &mark : pulseMarks(aura, t))
        drawRing(layer, centre, mark.radius * scale, mark.width * scale, mark.color, mark.arc);
}

// Paints the aura in one go without caches. The widget gets the same picture from auraFrame() and
// paintAuraLayers(), so the 0.008 limit and the choice between idle ring and pulse have to agree
// in both places.
void paintConnectAura(QPainter &painter, const QPointF &centre, const ConnectAura &aura, qreal t)
{
    const double glow = auraGlow(aura, t);
    if (glow > 0.008)
        paintAuraGlow(painter, centre, aura, glow);
    if (!aura.animating)
        return;
    if (!aura.pulsing)
        paintIdleRing(painter, centre, aura, idleRingOpacity(t));
    else
        paintPulse(painter, centre, aura, t);
}

CircularConnectButton::CircularConnectButton(store::Store &store, std::function<void(bool)> onTap, QWidget *parent)
    : KeyboardFocusShown(parent), m_store(store), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("circularConnectButton"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_ink = new Ink(this);

    // Each loop of the aura runs 0 → 1 and starts over with the period it was started with. A step
    // repaints the aura's square only, at most auraFramesPerSecond times a second.
    m_controller.setFramesPerSecond(auraFramesPerSecond);
    connect(&m_controller, &Animation::valueChanged, this, &CircularConnectButton::onAuraStep);
    // Reads the flag that syncAnimation() keeps, so a loop that reaches its end after the aura was
    // switched off is not started again.
    connect(&m_controller, &Animation::finished, this, [this] {
        if (m_lastAnimating)
            m_controller.forward(0);
    });
    connect(&m_look, &Animation::valueChanged, this, [this] { update(); });
    // A toggle to assistive technology, checked while the proxy runs (see refresh).
    setCheckable(true);
    connect(this, &QAbstractButton::clicked, this, &CircularConnectButton::onClicked);
    connect(&style::Theme::current(), &style::Theme::changed, this, &CircularConnectButton::refresh);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &CircularConnectButton::refresh);

    const auto onChange = [this](const auto &) { refresh(); };
    // These are the six providers refresh() reads. One that is read there but not watched here
    // would leave the button showing an old state until something else changed.
    store::tieTo(this, m_store.watch(initProvider, onChange));
    store::tieTo(this, m_store.watch(isStartProvider, onChange));
    store::tieTo(this, m_store.watch(coreStatusProvider, onChange));
    store::tieTo(this, m_store.watch(dashboardCanConnectProvider, onChange));
    store::tieTo(this, m_store.watch(subscriptionStatusProvider, onChange));
    store::tieTo(this, m_store.watch(dashboardUiActiveProvider, onChange));
    refresh();
}

CircularConnectButton::~CircularConnectButton() = default;

// The aura holds radii derived from the size, so it has to be rebuilt by refresh(). The disk's
// cached image follows by itself, because its key contains the width mode.
void CircularConnectButton::setWide(bool wide)
{
    if (m_wide == wide)
        return;
    m_wide = wide;
    refresh();
    updateGeometry();
}



// Present only while the button may not connect. It also takes part in the geometry: naturalSize()
// grows by the hint, which can shrink the disk in a tight widget.
std::optional<QString> CircularConnectButton::hint() const
{
    if (m_inputs.canConnect)
        return std::nullopt;
    return connectHintText(m_inputs.statusMessage);
}

// Collects the whole state anew instead of patching single values, so that any change can call it.
// The inputs are stored first, because the label, aura, target look and hint further down are all
// derived from m_inputs.
void CircularConnectButton::refresh()
{
    ConnectButtonInputs next;
    next.init = m_store.read(initProvider);
    next.running = m_store.read(isStartProvider);
    next.coreStatus = m_store.read(coreStatusProvider);
    next.canConnect = m_store.read(dashboardCanConnectProvider);
    next.statusMessage = m_store.read(subscriptionStatusProvider).message;
    next.uiActive = m_store.read(dashboardUiActiveProvider);
    m_inputs = next;
    // Kept: every paint of the disk compares it, and looking it up in the catalogue is not free.
    m_label = connectInnerLabel(m_inputs.canConnect, m_inputs.running, m_inputs.available());

    const style::Theme &theme = style::Theme::current();
    const ConnectButtonSizes size = sizes();
    const ConnectVisualPalette palette =
        connectVisualPalette(theme.isDark(), m_inputs.running, theme.colors(), m_inputs.available());
    const ConnectAura aura{
        .glow = palette.glow,
        .pulsing = m_inputs.pulsing(),
        .animating = m_inputs.animating(),
        .outerRadius = size.outerRadius,
        .innerRadius = size.innerRadius,
        .baseLevel = palette.baseLevel,
        .pulseLevel = palette.pulseLevel,
        .rippleStrength = palette.rippleStrength,
        // Within the disk's antialiased edge, when the disk is drawn opaque.
        .hiddenRadius = connectDiskOpacity(m_inputs) >= 1 ? size.diameter / 2 - 1 : 0,
    };
    m_aura = aura;

    // The first look is taken over at once, with the animation already at its end, so the button
    // does not appear by blending from unset colours. Later the blend restarts only if a part of
    // the look really differs; a refresh that changes nothing visible leaves a running blend
    // alone.
    const DiskLook target = targetLook();
    if (!m_lookSet) {
        m_lookFrom = target;
        m_lookTo = target;
        m_lookSet = true;
        m_look.setValue(1);
    } else if (target.content != m_lookTo.content || target.gradientStart != m_lookTo.gradientStart ||
               target.gradientEnd != m_lookTo.gradientEnd || target.border != m_lookTo.border ||
               target.borderWidth != m_lookTo.borderWidth || target.shadow != m_lookTo.shadow ||
               target.halo != m_lookTo.halo) {
        // The look on screen becomes the new start, so a change in the middle of a blend goes on
        // without a jump. It must be read before m_lookTo is replaced and the animation set back
        // to 0, since currentLook() uses both.
        m_lookFrom = currentLook();
        m_lookTo = target;
        m_look.forward(0);
    }

    setEnabled(m_inputs.enabled());
    // A toggle keeps one name, whatever it shows: checked while the proxy runs. The hint under a button
    // that may not connect says why.
    setAccessibleName(appLocalizations().openConnect());
    setChecked(m_inputs.running);
    setAccessibleDescription(hint().value_or(QString()));
    syncAnimation();
    updateGeometry();
    update();
}

// Reduces a moment of the aura to what can be told apart on screen. A glow of 0.280 and one of
// 0.281 both become 71, so the step between them needs no repaint. The running form stores t
// itself, so every new value counts as a new frame.
CircularConnectButton::AuraFrame CircularConnectButton::auraFrame(qreal t) const
{
    // The engine applies an opacity in whole 256ths, cut down: strengths between two steps look the same.
    const auto strength = [](qreal opacity) { return int(std::clamp<qreal>(opacity, 0, 1) * 256); };
    AuraFrame frame;
    const double glow = auraGlow(m_aura, t);
    if (glow > 0.008)
        frame.glow = strength(glow);
    if (m_aura.animating && !m_aura.pulsing)
        frame.ring = strength(idleRingOpacity(t));
    if (m_aura.animating && m_aura.pulsing)
        frame.ripples = t;
    return frame;
}

// Compares with the frame that paintEvent() last recorded as fully shown, not with the last one
// requested. After a partial paint that record is empty, so the next step repaints the entire
// square.
void CircularConnectButton::onAuraStep()
{
    // The glow and the ring breathe slowly: many steps would draw the very pixels already shown.
    if (auraFrame(m_controller.value()) == m_shownAura)
        return;
    ++m_auraRepaints;
    AnimationClock::instance().repaint(this, auraRect());
}

QRect CircularConnectButton::auraRect() const
{
    const QRectF content = contentRect();
    const qreal scale = contentScale();
    const ConnectButtonSizes size = sizes();
    // Centred on the box at the top of the content, not on the content as a whole, because the
    // hint takes up room below the box.
    const QPointF centre(content.center().x(), content.top() + size.box * scale / 2);
    // The ripples and the glow stay inside the outer radius; a pixel more for antialiasing.
    const qreal r = size.outerRadius * scale + 2;
    return QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r).toAlignedRect() & rect();
}

void CircularConnectButton::syncAnimation()
{
    const bool animating = m_inputs.animating();
    const bool pulsing = m_inputs.pulsing();
    if (animating == m_lastAnimating && pulsing == m_lastPulsing)
        return;
    // Updated before the controller is touched, because the handler for a finished loop reads
    // m_lastAnimating.
    m_lastAnimating = animating;
    m_lastPulsing = pulsing;
    if (!animating) {
        m_controller.stop();
        m_controller.setValue(0);
        return;
    }
    // A switch between idle and pulsing in mid-loop only stores the new period; the running loop
    // keeps its own. The stored period is applied when the controller is found standing still, so
    // the aura does not jump back to 0 in the middle of a movement.
    m_storedPeriod = pulsing ? pulsePeriod : idlePeriod;
    if (!m_controller.isAnimating()) {
        m_loopPeriod = m_storedPeriod;
        m_controller.setDuration(m_loopPeriod);
        m_controller.forward(0);
    }
}

CircularConnectButton::DiskLook CircularConnectButton::targetLook() const
{
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &scheme = theme.colors();
    const bool dark = theme.isDark();
    const bool available = m_inputs.available();
    const bool running = m_inputs.running;
    const ConnectVisualPalette palette = connectVisualPalette(dark, running, scheme, available);
    DiskLook look;
    look.gradientStart = palette.gradientStart;
    look.gradientEnd = palette.gradientEnd;
    if (!available) {
        look.content = style::withOpacity(scheme.onSurfaceVariant, 0.5);
        look.border = style::withOpacity(scheme.outlineVariant, 0.35);
        look.borderWidth = 1;
        // The glow colour at opacity 0 and not an unset colour: when the button becomes available,
        // the shadows fade in from here in their own hue.
        look.shadow = style::withOpacity(palette.glow, 0);
        look.halo = style::withOpacity(palette.glow, 0);
        return look;
    }
    look.content = palette.content;
    const qreal borderOpacity = running ? (dark ? 0.72 : 0.35) : (dark ? 0.58 : 0.22);
    look.border = style::withOpacity(palette.glow, borderOpacity);
    look.borderWidth = dark ? 2 : 1.5;
    const qreal shadowOpacity = running ? (dark ? 0.45 : 0.36) : (dark ? 0.34 : 0.26);
    look.shadow = style::withOpacity(palette.glow, shadowOpacity);
    // Only the dark theme has a halo; paintDisk() draws it there beneath the shadow, while the
    // light theme uses a single shadow shifted downwards.
    look.halo = style::withOpacity(palette.glow, dark ? (running ? 0.18 : 0.12) : 0);
    return look;
}

CircularConnectButton::DiskLook CircularConnectButton::currentLook() const
{
    // The easing is applied here, so m_look itself runs on plainly from 0 to 1. A border going
    // from 1 to 2 wide is already at 1.875 half way through.
    const qreal t = easeOutCubic(m_look.value());
    DiskLook look;
    look.content = style::lerpColor(m_lookFrom.content, m_lookTo.content, t);
    look.gradientStart = style::lerpColor(m_lookFrom.gradientStart, m_lookTo.gradientStart, t);
    look.gradientEnd = style::lerpColor(m_lookFrom.gradientEnd, m_lookTo.gradientEnd, t);
    look.border = style::lerpColor(m_lookFrom.border, m_lookTo.border, t);
    look.borderWidth = m_lookFrom.borderWidth + (m_lookTo.borderWidth - m_lookFrom.borderWidth) * t;
    look.shadow = style::lerpColor(m_lookFrom.shadow, m_lookTo.shadow, t);
    look.halo = style::lerpColor(m_lookFrom.halo, m_lookTo.halo, t);
    return look;
}

QSizeF CircularConnectButton::hintSize(qreal width) const
{
    const std::optional<QString> text = hint();
    if (!text)
        return {};
    // The side padding is taken off before the text is laid out and added again to the result: at
    // width 300 the text gets 236. The minimum of 1 keeps the layout width positive in a very
    // narrow widget. The last argument limits the hint to two lines.
    const TextBlock block =
        layoutTextBlock(*text, style::TextRole::bodyMedium, std::max<qreal>(1, width - 2 * hintSidePadding), 2);
    return {block.width + 2 * hintSidePadding, block.height()};
}

// The unscaled size of box and hint together. The hint is wrapped at the widget's present width,
// but never narrower than the box, so the result can change with the width. paintEvent() must lay
// the hint out at the same width or it would not fit the height reserved here.
QSizeF CircularConnectButton::naturalSize() const
{
    const qreal box = sizes().box;
    const QSizeF hintBox = hintSize(std::max<qreal>(width(), box));
    if (hintBox.isEmpty())
        return {box, box};
    return {std::max(box, hintBox.width()), box + hintGap + hintBox.height()};
}

// Shrinks but never enlarges. A 300 by 160 widget with a natural size of 220 by 220 gets min(1,
// 1.36, 0.73) = 0.73. A widget without area returns 1, since callers divide by the scale.
qreal CircularConnectButton::contentScale() const
{
    const QSizeF natural = naturalSize();
    if (width() <= 0 || height() <= 0)
        return 1;
    return std::min({1.0, width() / natural.width(), height() / natural.height()});
}

QRectF CircularConnectButton::contentRect() const
{
    const QSizeF natural = naturalSize();
    const qreal scale = contentScale();
    const QSizeF shown = natural * scale;
    return {(width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(), shown.height()};
}

// In widget coordinates, with the scale applied, as hit testing and the ink need it. A 300 by 220
// widget in wide mode without a hint has its disk centred at (150, 110) with radius 78.
QRectF CircularConnectButton::diskRect() const
{
    const QRectF content = contentRect();
    const qreal scale = contentScale();
    const ConnectButtonSizes size = sizes();
    const QPointF centre(content.center().x(), content.top() + size.box * scale / 2);
    const qreal r = size.diameter * scale / 2;
    return {centre.x() - r, centre.y() - r, 2 * r, 2 * r};
}

QSize CircularConnectButton::sizeHint() const
{
    return naturalSize().toSize();
}

// Lets a layout squeeze the button as far as it likes; contentScale() then makes the content fit.
QSize CircularConnectButton::minimumSizeHint() const
{
    return {0, 0};
}

// Qt asks this for mouse clicks, so the corners of the square and the hint below do not react.
// Keyboard clicks do not pass through here.
bool CircularConnectButton::hitButton(const QPoint &pos) const
{
    const QRectF disk = diskRect();
    const QPointF d = QPointF(pos) - disk.center();
    return std::hypot(d.x(), d.y()) <= disk.width() / 2;
}

void CircularConnectButton::enterEvent(QEnterEvent *event)
{
    m_ink->setHovered(true);
    QAbstractButton::enterEvent(event);
}

void CircularConnectButton::leaveEvent(QEvent *event)
{
    m_ink->setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void CircularConnectButton::mousePressEvent(QMouseEvent *event)
{
    // The same test that decides whether the press counts as a click, so no ink spreads from a
    // press that does nothing.
    if (event->button() == Qt::LeftButton && hitButton(event->position().toPoint()))
        m_ink->press(event->position());
    QAbstractButton::mousePressEvent(event);
}

void CircularConnectButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Released without asking where or with which button, so that ink from a press does not stay
    // when the pointer has left the disk meanwhile.
    m_ink->release();
    QAbstractButton::mouseReleaseEvent(event);
}

void CircularConnectButton::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    update();
}

void CircularConnectButton::onClicked()
{
    // A click from the keyboard or from assistive technology comes here too; the button's enabled state
    // already gates it, this keeps a click that races a state change from slipping through.
    if (!m_inputs.enabled() || !m_onTap)
        return;
    // Passes the proxy's state and not isChecked(): a checkable Qt button has already flipped its
    // own check mark by the time clicked is emitted.
    m_onTap(m_inputs.running);
}

void CircularConnectButton::paintDisk(QPainter &painter, const QRectF &disk, const DiskLook &look) const
{
    const style::Theme &theme = style::Theme::current();
    const bool dark = theme.isDark();
    const bool available = m_inputs.available();
    const QPointF c = disk.center();
    const qreal r = disk.width() / 2;

    // Shadows go first, as they are full circles whose middle the disk then covers. An unavailable
    // button lies flat, without shadow or gloss.
    if (available) {
        const bool running = m_inputs.running;
        const qreal blur = running ? 28 : 22;
        if (dark) {
            paintCircleShadow(painter, c, r, look.halo, 40, 4);
            paintCircleShadow(painter, c, r, look.shadow, blur, 2);
        } else {
            paintCircleShadow(painter, c + QPointF(0, 8), r, look.shadow, blur, 0);
        }
    }

    QLinearGradient fill(disk.topLeft(), disk.bottomRight());
    fill.setColorAt(0, look.gradientStart);
    fill.setColorAt(1, look.gradientEnd);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(disk);

    if (available) {
        // Alignment space: (-1, -1) is the top left of the disk's square, (1, 1) its bottom right.
        const auto at = [&](qreal x, qreal y) { return QPointF(c.x() + x * r, c.y() + y * r); };
        QLinearGradient gloss(at(-0.85, -1), at(0.55, 0.85));
        gloss.setColorAt(0, white(dark ? 0.26 : 0.32));
        gloss.setColorAt(0.32, white(0.04));
        gloss.setColorAt(0.7, white(0));
        painter.setBrush(gloss);
        painter.drawEllipse(disk);
    }

    const qreal borderWidth = look.borderWidth;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(look.border, borderWidth));
    // Inset by half the pen's width, because Qt centres a line on its path; the border's outer
    // edge then meets the disk's edge.
    painter.drawEllipse(disk.adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2));

    if (focusShown() && isEnabled()) {
        painter.setPen(QPen(theme.colors().secondary, 2));
        painter.drawEllipse(disk.adjusted(-4, -4, 4, 4));
    }
}

// Keeps the finished disk, with icon and label, as an image, so that the many aura steps cost one
// blit instead of shadows, gradients and text. It places the image in widget coordinates and
// therefore needs a painter without a transform.
void CircularConnectButton::paintDiskLayer(QPainter &painter, const QRectF &content, qreal scale)
{
    const style::Theme &theme = style::Theme::current();
    const ConnectButtonSizes size = sizes();
    const DiskLook look = currentLook();
    const qreal ratio = devicePixelRatioF();
    // The layer covers the disk and its widest shadow (40 of blur below an 8 offset), placed on whole
    // pixels so the blit never resamples it.
    const qreal reach = size.diameter / 2 + 48;
    const QPointF centreAt(content.center().x(), content.top() + size.box * scale / 2);
    // Rounding down to a whole pixel leaves a fraction, which goes into the offset: with the
    // centre at 150.4 and a reach of 126 the origin is 24 and the offset 126.4. The offset is part
    // of the key because the image is drawn with that fraction in it.
    const QPoint origin(qFloor(centreAt.x() - reach * scale), qFloor(centreAt.y() - reach * scale));
    const std::optional<QString> text = label();
    const DiskKey key{.content = look.content,
                      .gradientStart = look.gradientStart,
                      .gradientEnd = look.gradientEnd,
                      .border = look.border,
                      .shadow = look.shadow,
                      .halo = look.halo,
                      .borderWidth = look.borderWidth,
                      .scale = scale,
                      .ratio = ratio,
                      .opacity = connectDiskOpacity(m_inputs),
                      .naturalWidth = content.width() / scale,
                      .offset = centreAt - QPointF(origin),
                      .running = m_inputs.running,
                      .dark = theme.isDark(),
                      .available = m_inputs.available(),
                      .focusRing = focusShown() && isEnabled(),
                      .wide = m_wide,
                      .label = text.value_or(QString()),
                      .font = theme.font(style::TextRole::labelLarge)};
    // An empty stored key differs from any key, which forces a redraw. Whatever newly influences
    // the drawing below has to join DiskKey, or an outdated image would stay on screen.
    if (key != m_diskKey) {
        ++m_diskRenders;
        // Two pixels more than the reach, so that the fraction in the offset cannot cut off the
        // far edge.
        const int edge = qCeil(2 * reach * scale) + 2;
        m_diskCache = QPixmap(QSize(edge, edge) * ratio);
        m_diskCache.setDevicePixelRatio(ratio);
        m_diskCache.fill(Qt::transparent);
        QPainter layer(&m_diskCache);
        layer.setRenderHint(QPainter::Antialiasing);
        layer.setRenderHint(QPainter::TextAntialiasing);
        layer.translate(key.offset);
        layer.scale(scale, scale);
        layer.setOpacity(key.opacity);
        const qreal d = size.diameter;
        const QRectF disk(-d / 2, -d / 2, d, d);
        paintDisk(layer, disk, look);

        // The centre column: the icon and, when there is one, the label, scaled down to fit the disk.
        QFont font = theme.font(style::TextRole::labelLarge);
        style::setTextPixelSize(font, qRound(size.labelFontSize));
        style::setTextWeight(font, QFont::DemiBold);
        const QSizeF room(d - 24, d - 16);
        // The label stays on one line: a label too wide for the disk scales the whole column down.
        TextBlock labelBlock;
        if (text) {
            labelBlock.lines = QStringList{*text};
            labelBlock.font = font;
            labelBlock.lineHeight = std::ceil(size.labelFontSize * 1.2);
            labelBlock.width = QFontMetricsF(font).horizontalAdvance(*text);
        }
        const qreal labelHeight = text ? labelBlock.height() : 0;
        const qreal labelWidth = text ? labelBlock.width : 0;
        const qreal columnWidth = std::max(size.iconSize, labelWidth);
        const qreal columnHeight = size.iconSize + (text ? 5 + labelHeight : 0);
        // One factor for icon and label. For the wide disk the room is 132 by 140, so a label 198
        // wide gives 132 / 198 = 0.67 and the 46.8 icon shrinks to about 31 with it. Anything that
        // already fits keeps its size.
        const qreal fit = std::min({1.0, room.width() / columnWidth, room.height() / columnHeight});
        layer.scale(fit, fit);
        const qreal top = -columnHeight / 2;
        const QRectF iconRect(-size.iconSize / 2, top, size.iconSize, size.iconSize);
        paintIcon(layer, m_inputs.running ? Icons::bolt : Icons::rocket_launch, iconRect, look.content);
        if (text) {
            const QRectF labelRect(-columnWidth / 2, top + size.iconSize + 5, columnWidth, labelHeight);
            paintTextBlock(layer, labelBlock, labelRect, look.content, Qt::AlignHCenter);
        }
        layer.end();
        // While the look moves between two states every frame differs: nothing worth keeping.
        m_diskKey = m_look.isAnimating() ? std::nullopt : std::optional<DiskKey>(key);
    }
    painter.drawPixmap(origin, m_diskCache);
}

// Glow and idle ring are drawn once at full strength and then only blitted with the opacity of the
// frame, which makes a breathing step cheap. They are rendered again only when the aura, scale,
// pixel ratio or position within a pixel changes.
void CircularConnectButton::paintAuraLayers(QPainter &painter, const QRectF &content, qreal scale, qreal t)
{
    const ConnectButtonSizes size = sizes();
    const qreal ratio = devicePixelRatioF();
    const qreal reach = m_aura.outerRadius + 2;
    const QPointF centreAt(content.center().x(), content.top() + size.box * scale / 2);
    const QPoint origin(qFloor(centreAt.x() - reach * scale), qFloor(centreAt.y() - reach * scale));
    const AuraKey key{.aura = m_aura, .scale = scale, .ratio = ratio, .offset = centreAt - QPointF(origin)};
    if (key != m_auraKey) {
        ++m_auraRenders;
        const int edge = qCeil(2 * reach * scale) + 2;
        const auto draw = [&](QImage &layer, const std::function<void(QPainter &, const QPointF &)> &paint) {
            layer = QImage(QSize(edge, edge) * ratio, QImage::Format_ARGB32_Premultiplied);
            layer.setDevicePixelRatio(ratio);
            layer.fill(Qt::transparent);
            QPainter on(&layer);
            on.translate(key.offset);
            on.scale(scale, scale);
            paint(on, QPointF(0, 0));
        };
        draw(m_glowLayer, [&](QPainter &on, const QPointF &at) { paintAuraGlow(on, at, m_aura, 1.0); });
        draw(m_ringLayer, [&](QPainter &on, const QPointF &at) { paintIdleRing(on, at, m_aura, 1.0); });
        // Only allocated here, with contents still undefined; it is cleared before each use
        // further down.
        m_pulseLayer = QImage(QSize(edge, edge) * ratio, QImage::Format_ARGB32_Premultiplied);
        m_pulseLayer.setDevicePixelRatio(ratio);
        m_auraKey = key;
    }
    // The origin is in widget coordinates, while paintEvent() calls this with its content
    // transform set. The caller's save and restore bring that transform back, together with the
    // opacity changed below.
    painter.resetTransform();
    const AuraFrame frame = auraFrame(t);
    if (frame.glow >= 0) {
        painter.setOpacity(frame.glow / 256.0);
        painter.drawImage(origin, m_glowLayer);
    }
    if (frame.ring >= 0) {
        painter.setOpacity(frame.ring / 256.0);
        painter.drawImage(origin, m_ringLayer);
    }
    if (frame.ripples >= 0) {
        // The running form's ripples move and change size: drawn afresh each step, straight into a layer
        // of their own.
        m_pulseLayer.fill(Qt::transparent);
        // drawRing() gets raw image pixels, so the device pixel ratio is multiplied in by hand: an
        // offset of 112.4 at ratio 2 becomes 224.8.
        rasterizePulse(m_pulseLayer, key.offset * ratio, scale * ratio, m_aura, t);
        painter.setOpacity(1);
        painter.drawImage(origin, m_pulseLayer);
    }
}

// Works from back to front: backdrop, aura, disk, hint, ink. The hint is drawn in natural units
// under the content transform; the aura, disk and ink drop that transform because their positions
// are already in widget coordinates.
void CircularConnectButton::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    m_backdrop.paint(painter, event->rect());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const style::Theme &theme = style::Theme::current();
    const ConnectButtonSizes size = sizes();
    const QRectF content = contentRect();
    const qreal scale = contentScale();

    painter.translate(content.topLeft());
    painter.scale(scale, scale);
    const qreal naturalWidth = content.width() / scale;
    const QPointF centre(naturalWidth / 2, size.box / 2);

    painter.save();
    const qreal t = m_controller.value();
    paintAuraLayers(painter, content, scale, t);
    painter.restore();
    // Only a paint of the whole square leaves this frame on screen.
    if (QRegion(auraRect()).subtracted(event->region()).isEmpty())
        m_shownAura = auraFrame(t);
    else
        m_shownAura.reset();
    painter.save();
    painter.resetTransform();
    paintDiskLayer(painter, content, scale);
    painter.restore();

    if (const std::optional<QString> hintText = hint()) {
        // Laid out at the same width as naturalSize() measured it, centred under the disk.
        const qreal textWidth = std::max<qreal>(1, std::max<qreal>(width(), size.box) - 2 * hintSidePadding);
        const TextBlock block = layoutTextBlock(*hintText, style::TextRole::bodyMedium, textWidth, 2);
        // The left edge may be negative, and that keeps the text centred: in a widget 300 wide,
        // with a short hint and a natural width of 220, the 236 wide text area starts at -8.
        const QRectF rect((naturalWidth - textWidth) / 2, size.box + hintGap, textWidth, block.height());
        paintTextBlock(painter, block, rect, theme.colors().error, Qt::AlignHCenter);
    }

    if (m_inputs.available()) {
        // The ink follows the pointer in widget coordinates.
        painter.resetTransform();
        painter.setOpacity(connectDiskOpacity(m_inputs));
        QPainterPath circle;
        circle.addEllipse(diskRect());
        m_ink->paint(painter, circle, white(1));
    }
}
