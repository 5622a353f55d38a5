/*
 * Draws a tile for one seed colour and turns mouse, keyboard and assistive input into signals. The
 * scheme is generated once, in the constructor, and painting takes its colours from there, while
 * the accessible name and detail are worked out from the seed on request. The input handlers
 * change only the hover and press flags and ask for a repaint. A press leaves the tile as it is:
 * the selected state changes only through setSelected(), so whoever receives pressed() decides
 * what becomes chosen.
 */
#include "widgets/color_scheme_box.h"

#include "common/color_ext.h"
#include "l10n/app_localizations.h"
#include "widgets/icon.h"
#include "widgets/keyboard_focus.h"
#include "widgets/style_tokens.h"
#include "widgets/theme_follow.h"

#include <QAccessibleActionInterface>
#include <QColor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

// Draws on a 24 by 24 grid that is scaled to `rect`, pen width included: in a 20-pixel rect the
// 1.8 stroke comes out 1.5 pixels wide. Saving and restoring the painter keeps the scale and
// rotation from the caller's later drawing.
void paintColorizeBadge(QPainter &p, const QRectF &rect, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(rect.topLeft());
    p.scale(rect.width() / 24.0, rect.height() / 24.0);
    p.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(5, 19), QPointF(13.5, 10.5));
    // The point (17, 7) lies on the extension of the line just drawn, and the 45 degree turn lays
    // the long side of the rounded rectangle along it, so both read as one slanted shape.
    p.translate(17, 7);
    p.rotate(45);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(-2, -4.5, 4, 9), 2, 2);
    p.restore();
}

} // namespace

ColorSchemeBox::ColorSchemeBox(QRgb seed, bool isAccent, SchemeVariant variant, Brightness brightness,
                               bool isSelected, QWidget *parent)
    : KeyboardFocusShown(parent), m_seed(seed), m_scheme(colorSchemeFromSeed(seed, variant, brightness)),
      m_accent(isAccent), m_selected(isSelected)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(32, 32);
    // Named in the window's language.
    applyWithLanguage(this, [this] { accessibleNameChanged(); });
}

void ColorSchemeBox::setSelected(bool selected)
{
    // Setting the same value again causes neither a repaint nor a notice to assistive technology.
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
    // The bit names which state changed, not its new value, so it is true when the tile is
    // deselected as well. The new value comes from addAccessibleState(), which is why m_selected
    // is set first.
    QAccessible::State changed;
    changed.checked = true;
    accessibleStateChanged(changed);
}

QString ColorSchemeBox::accessibleText() const
{
    if (m_accent)
        return appLocalizations().system();
    return colorName(m_seed);
}

QString ColorSchemeBox::accessibleDetail() const
{
    return m_accent ? QString() : ColorExtension::hex(QColor(m_seed));
}

QString ColorSchemeBox::colorName(QRgb color)
{
    using Family = ColorExtension::Family;
    const AppLocalizations &l = appLocalizations();
    // There is no default branch, so a compiler that checks enum switches can point out a family
    // without a name here.
    switch (ColorExtension::family(QColor(color))) {
    case Family::black:
        return l.colorBlack();
    case Family::white:
        return l.colorWhite();
    case Family::gray:
        return l.colorGray();
    case Family::blueGray:
        return l.colorBlueGray();
    case Family::brown:
        return l.colorBrown();
    case Family::red:
        return l.colorRed();
    case Family::deepOrange:
        return l.colorDeepOrange();
    case Family::orange:
        return l.colorOrange();
    case Family::amber:
        return l.colorAmber();
    case Family::yellow:
        return l.colorYellow();
    case Family::lime:
        return l.colorLime();
    case Family::lightGreen:
        return l.colorLightGreen();
    case Family::green:
        return l.colorGreen();
    case Family::teal:
        return l.colorTeal();
    case Family::cyan:
        return l.colorCyan();
    case Family::lightBlue:
        return l.colorLightBlue();
    case Family::blue:
        return l.colorBlue();
    case Family::indigo:
        return l.colorIndigo();
    case Family::deepPurple:
        return l.colorDeepPurple();
    case Family::purple:
        return l.colorPurple();
    case Family::pink:
        return l.colorPink();
    }
    // Reached only for a family that has no case above; the code stands in for a name.
    return ColorExtension::hex(QColor(color));
}

void ColorSchemeBox::addAccessibleState(QAccessible::State &state) const
{
    state.checkable = true;
    state.checked = m_selected;
}

QStringList ColorSchemeBox::accessibleActions() const
{
    return {QAccessibleActionInterface::pressAction()};
}

void ColorSchemeBox::keyPressEvent(QKeyEvent *event)
{
    // A held key presses the tile once: repeats go to the base class with the keys that do not
    // activate, which leaves them for the parent widget.
    if (isActivationKey(event) && !event->isAutoRepeat())
        Q_EMIT pressed();
    else
        QWidget::keyPressEvent(event);
}

void ColorSchemeBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path, so the half-pixel inset keeps a border of up to one pixel
    // inside the widget.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = 14;
    QColor fill = m_selected ? m_scheme.secondaryContainer : m_scheme.surfaceContainerLow;
    // Pressed wins over hover when both hold. The blended colour is kept in `fill` because the
    // focus ring of a selected tile needs it below.
    if (m_hovered || m_pressed)
        fill = style::blend(fill, m_scheme.onSurface, m_pressed ? style::stateLayer::pressed : style::stateLayer::hover);
    p.setBrush(fill);
    p.setPen(QPen(m_selected ? m_scheme.primary : m_scheme.outlineVariant, style::size::outlineWidth));
    p.drawRoundedRect(card, radius, radius);

    // The swatch shrinks with the tile and never exceeds swatchSide: a side of 88 gives min(72, 88
    // - 16) = 72, the minimum of 32 gives 16, and the outer max keeps the result from going
    // negative.
    const qreal side = std::max<qreal>(0, std::min<qreal>(swatchSide, std::min(width(), height()) - 2 * padding));
    const QRectF swatch(QPointF(width() / 2.0 - side / 2, height() / 2.0 - side / 2), QSizeF(side, side));
    QPainterPath round;
    round.addEllipse(swatch);
    p.save();
    // The clip cuts three plain rectangles into one disc. It has to be lifted by restore() before
    // the badges and the focus ring, which would otherwise be cut to the disc too.
    p.setClipPath(round);
    p.setPen(Qt::NoPen);
    p.fillRect(QRectF(swatch.left(), swatch.top(), side / 2, side), m_scheme.primary);
    p.fillRect(QRectF(swatch.center().x(), swatch.top(), side / 2, side / 2), m_scheme.secondary);
    // In a scheme without a tertiary colour the whole right half shows the secondary one.
    p.fillRect(QRectF(swatch.center().x(), swatch.center().y(), side / 2, side / 2),
               m_scheme.tertiary.isValid() ? m_scheme.tertiary : m_scheme.secondary);
    p.restore();

    if (m_selected) {
        const QRectF badge(QPointF(width() / 2.0 - 12, height() / 2.0 - 12), QSizeF(24, 24));
        p.setPen(Qt::NoPen);
        p.setBrush(m_scheme.inversePrimary);
        p.drawEllipse(badge);
        paintIcon(p, Icons::check, badge.adjusted(4, 4, -4, -4), m_scheme.onSurface);
    }
    if (m_accent)
        paintColorizeBadge(p, QRectF(width() - 24, height() - 24, 20, 20), m_scheme.primary);
    if (focusShown()) {
        // A chosen tile's border marks the choice: the ring goes inside it.
        if (m_selected)
            paintChosenFocusRing(p, card, radius, style::size::outlineWidth, fill);
        else
            paintFocusRing(p, card, radius);
    }
}

void ColorSchemeBox::mousePressEvent(QMouseEvent *event)
{
    // Returns before m_pressed is set, so the release of the right button does nothing.
    if (event->button() == Qt::RightButton) {
        Q_EMIT contextRequested();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
}

void ColorSchemeBox::mouseReleaseEvent(QMouseEvent *event)
{
    // Acts only on a press that began on this tile and was not dropped by leaveEvent().
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    update();
    // Letting go outside the tile cancels the click.
    if (rect().contains(event->position().toPoint()))
        Q_EMIT pressed();
}

void ColorSchemeBox::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void ColorSchemeBox::leaveEvent(QEvent *)
{
    m_hovered = false;
    // Clearing the press as well makes mouseReleaseEvent() ignore a release that follows the
    // leave.
    m_pressed = false;
    update();
}
