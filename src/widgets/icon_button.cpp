/*
 * Draws a round icon button and feeds pointer events to an Ink, which paints the hover and ripple
 * layers. Both constructors store the label first and end in init(), which creates the Ink,
 * connects to theme and language changes and shows the label. Colours are looked up on each paint,
 * so a theme change needs only update(); the label is copied into the tooltip and accessible name,
 * so a language change has to run refreshLabel().
 */
#include "widgets/icon_button.h"

#include "widgets/list_item_controls.h"
#include "widgets/keyboard_focus.h"
#include "widgets/style_tokens.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

IconButton::Label::Label(QString (MessageAccessors::*message)() const)
{
    // The lambda keeps the message and not its text, so each call asks the catalogue in force. A
    // null message leaves m_text empty, and the label then reads as an empty string.
    if (message)
        m_text = [message] { return (appLocalizations().*message)(); };
}

IconButton::IconButton(IconName glyph, Label label, QWidget *parent)
    : KeyboardFocusShown(parent), label_(std::move(label)), glyph_(glyph)
{
    init();
}

IconButton::IconButton(const QIcon &icon, Label label, QWidget *parent)
    : KeyboardFocusShown(parent), label_(std::move(label))
{
    setIcon(icon);
    init();
}

void IconButton::init()
{
    ink_ = new Ink(this);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    // update() is overloaded; qOverload<>() picks the version without arguments.
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &IconButton::refreshLabel);
    refreshLabel();
}

void IconButton::setLabel(Label label)
{
    label_ = std::move(label);
    refreshLabel();
}

void IconButton::refreshLabel()
{
    // The name is set as well as the tooltip: the toolkit reads a tooltip out as a description only.
    const QString text = label_();
    setToolTip(text);
    setAccessibleName(text);
}

void IconButton::setGlyph(IconName glyph)
{
    glyph_ = glyph;
    update();
}

void IconButton::setColor(std::optional<QColor> color)
{
    color_ = color;
    update();
}

void IconButton::setFilledTonal(bool tonal)
{
    tonal_ = tonal;
    update();
}

void IconButton::setIconPixelSize(int size)
{
    iconSize_ = size;
    updateGeometry();
    update();
}

QSize IconButton::sizeHint() const
{
    // Leaves 8 pixels on each side of the icon: 24 asks for 40 and 32 for 48, unless minTarget is
    // larger.
    const int side = std::max(style::size::minTarget, iconSize_ + 16);
    return {side, side};
}

void IconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const style::Theme &theme = style::Theme::current();
    QColor color =
        color_.value_or(tonal_ ? theme.colors().onSecondaryContainer : theme.colors().onSurfaceVariant);
    if (!isEnabled())
        color = style::withOpacity(color, style::stateLayer::disabledContent);
    // The circle takes the shorter side and is centred: a 60 by 40 button gets a 40 pixel circle
    // starting at x = 10.
    const qreal side = std::min(width(), height());
    const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    QPainterPath shape;
    shape.addEllipse(circle);
    if (tonal_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(
            isEnabled() ? theme.colors().secondaryContainer
                        : style::withOpacity(theme.colors().onSurface, style::stateLayer::disabledContainer));
        painter.drawPath(shape);
    }
    // Painted above the disc but below the icon, so the ripple does not wash over the glyph.
    ink_->paint(painter, shape, color);
    if (focusShown())
        paintFocusRing(painter, circle, side / 2.0);
    const QRectF iconRect(circle.center().x() - iconSize_ / 2.0, circle.center().y() - iconSize_ / 2.0,
                          iconSize_, iconSize_);
    // A glyph wins over an image, so after setGlyph() a button made from a QIcon no longer shows
    // that image.
    if (glyph_)
        paintIcon(painter, *glyph_, iconRect, color);
    else if (!icon().isNull())
        painter.drawPixmap(iconRect.topLeft(),
                           tintedPixmap(icon(), QSize(iconSize_, iconSize_), devicePixelRatioF(), color));
}

void IconButton::enterEvent(QEnterEvent *event)
{
    ink_->setHovered(true);
    QAbstractButton::enterEvent(event);
}

void IconButton::leaveEvent(QEvent *event)
{
    ink_->setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void IconButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        ink_->press(event->position());
    QAbstractButton::mousePressEvent(event);
}

void IconButton::mouseReleaseEvent(QMouseEvent *event)
{
    // A release with no press before it is ignored by Ink, so a right click alone starts no fade.
    ink_->release();
    QAbstractButton::mouseReleaseEvent(event);
}

QPixmap tintedPixmap(const QIcon &icon, const QSize &size, qreal devicePixelRatio, const QColor &color)
{
    QPixmap source = icon.pixmap(size, devicePixelRatio);
    QPixmap result(source.size());
    result.setDevicePixelRatio(source.devicePixelRatio());
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.drawPixmap(0, 0, source);
    // SourceIn keeps the alpha already drawn and replaces the colour, so the fill shows only where
    // the icon has pixels.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), color);
    painter.end();
    return result;
}
