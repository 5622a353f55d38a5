/*
 * Turns a card's state into colours and paints its surface and icons with the caller's painter. A
 * caller first resolves CardColors from a CardState and a scheme, then hands them to
 * paintCardSurface, which takes its outline from continuousRectPath once for the fill and once
 * more, slightly smaller, for a border if one is set. The functions keep no state of their own
 * between calls, so a delegate and a widget passing the same values get the same shapes and
 * colours.
 */
#include "widgets/card_paint.h"

#include "common/color_ext.h"
#include "widgets/icon_button.h"
#include "widgets/style_tokens.h"

#include <QPaintDevice>
#include <QPainter>
#include <algorithm>

namespace {

// How far a continuous corner reaches along each edge, in radii, and where its control points sit.
// A circular arc would be 1.0 and 0.45; starting earlier and bending later gives the smoother
// curvature of a superellipse at about the same visual radius.
constexpr qreal kReach = 1.2;
// A radius of 10 starts its curve 12 away from the corner and puts both control points 3.5 away
// from it.
constexpr qreal kControl = 0.35;

} // namespace

QPainterPath continuousRectPath(const QRectF &rect, const CornerRadii &radii)
{
    // An empty rect gives an empty path; returning early also keeps the upper bound of the clamp
    // below above 0, which std::clamp needs.
    QPainterPath path;
    if (rect.isEmpty())
        return path;
    const qreal halfW = rect.width() / 2.0;
    const qreal halfH = rect.height() / 2.0;
    // Reach along each edge, limited to half of the shorter side the corner touches.
    auto reach = [&](qreal radius) { return std::clamp(radius * kReach, 0.0, std::min(halfW, halfH)); };
    const qreal tl = reach(radii.topLeft), tr = reach(radii.topRight);
    const qreal br = reach(radii.bottomRight), bl = reach(radii.bottomLeft);
    // Scaled from the clamped reach, not from the radius, so a shortened corner keeps its
    // proportions: in a 100 by 20 rect a radius of 10 reaches 10 instead of 12, with control
    // points about 2.9 from the corner.
    auto control = [](qreal r) { return r * kControl / kReach; };

    const qreal l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    path.moveTo(l + tl, t);
    path.lineTo(r - tr, t);
    // With a reach of 0 the preceding line already ends on the corner, so there is no curve to
    // add.
    if (tr > 0)
        path.cubicTo(r - control(tr), t, r, t + control(tr), r, t + tr);
    path.lineTo(r, b - br);
    if (br > 0)
        path.cubicTo(r, b - control(br), r - control(br), b, r - br, b);
    path.lineTo(l + bl, b);
    if (bl > 0)
        path.cubicTo(l + control(bl), b, l, b - control(bl), l, b - bl);
    path.lineTo(l, t + tl);
    if (tl > 0)
        path.cubicTo(l, t + control(tl), l + control(tl), t, l + tl, t);
    path.closeSubpath();
    return path;
}

bool hasIcon(const IconSource &icon)
{
    if (std::holds_alternative<IconName>(icon))
        return true;
    // A null QIcon counts as no icon, matching paintIconSource, which draws nothing for it;
    // callers can reserve space by this answer.
    if (const auto *image = std::get_if<QIcon>(&icon))
        return !image->isNull();
    return false;
}

void paintIconSource(QPainter &painter, const IconSource &icon, const QRectF &rect, const QColor &color)
{
    if (const auto *glyph = std::get_if<IconName>(&icon)) {
        paintIcon(painter, *glyph, rect, color);
    } else if (const auto *image = std::get_if<QIcon>(&icon); image && !image->isNull()) {
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QSize size(qRound(rect.width()), qRound(rect.height()));
        painter.drawPixmap(rect.topLeft(), tintedPixmap(*image, size, ratio, color));
    }
}

CardColors resolveCardColors(const CardState &state, const ColorScheme &scheme)
{
    CardColors colors;
    const bool filled = state.type == CommonCardType::filled;
    if (filled)
        colors.background = state.selected ? ColorExtension::opacity80(scheme.secondaryContainer)
                                           : scheme.surfaceContainerHigh;
    else if (!state.enabled)
        colors.background = Qt::transparent;
    else
        colors.background = state.selected ? scheme.secondaryContainer : scheme.surfaceContainerLow;

    // Being disabled outranks warning and selected for text and icon, but the border below does
    // not look at enabled.
    if (!state.enabled) {
        colors.foreground = style::withOpacity(scheme.onSurface, style::stateLayer::disabledContent);
        colors.icon = colors.foreground;
    } else {
        colors.foreground = state.warning    ? scheme.error
                            : state.selected ? scheme.onSecondaryContainer
                                             : scheme.onSurfaceVariant;
        colors.icon = state.warning ? scheme.error : scheme.primary;
    }

    // A filled card has a border only as a warning, and active does not change it.
    if (filled) {
        if (state.warning)
            colors.border = scheme.error;
    } else if (!state.warning) {
        // Here active softens the border of a selected card but tints that of an unselected one.
        if (state.selected)
            colors.border = state.active ? ColorExtension::opacity80(scheme.primary) : scheme.primary;
        else
            colors.border =
                state.active ? ColorExtension::opacity60(scheme.primary) : scheme.surfaceContainerHighest;
    } else {
        // For warnings active strengthens the border in both cases, from opacity60 to opacity80
        // when selected and from opacity30 to opacity38 when not.
        if (state.selected)
            colors.border = state.active ? ColorExtension::opacity80(scheme.error)
                                         : ColorExtension::opacity60(scheme.error);
        else
            colors.border = state.active ? ColorExtension::opacity38(scheme.error)
                                         : ColorExtension::opacity30(scheme.error);
    }
    return colors;
}

void paintCardSurface(QPainter &painter, const QRectF &rect, const CornerRadii &radii,
                      const CardColors &colors)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.background);
    painter.drawPath(continuousRectPath(rect, radii));
    if (colors.border) {
        // Stroked inside the outline, so neighbouring rows never overlap their borders.
        const qreal half = style::size::outlineWidth / 2.0;
        // The stroke's centre line lies half its width inside the outline, so the radii shrink by
        // as much to stay parallel: at a width of 1, a radius of 14 becomes 13.5. The floor of 0
        // keeps square corners square.
        const CornerRadii inner{
            std::max<qreal>(0, radii.topLeft - half), std::max<qreal>(0, radii.topRight - half),
            std::max<qreal>(0, radii.bottomRight - half), std::max<qreal>(0, radii.bottomLeft - half)};
        painter.setPen(QPen(*colors.border, style::size::outlineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(continuousRectPath(rect.adjusted(half, half, -half, -half), inner));
    }
    painter.restore();
}
