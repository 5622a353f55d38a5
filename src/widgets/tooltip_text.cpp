/*
 * Draws a text in a theme role, limited to a number of lines, and opens a tooltip with the full
 * wording on a long press if the text is wider than the widget. A left press starts a timer and an
 * application-wide event filter; a release or the timer ends both through endPress. Size hints and
 * drawing rest on the same font and line height, so a change to the text or its size needs a new
 * layout as well as a repaint.
 */
#include "widgets/tooltip_text.h"

#include "widgets/effect.h"
#include "widgets/elided_label.h"
#include "widgets/elided_text.h"
#include "widgets/measure.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <cmath>

TooltipText::TooltipText(const QString &text, style::TextRole role, int maxLines, QWidget *parent)
    : QWidget(parent), text_(text), role_(role), maxLines_(maxLines)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        updateGeometry();
        update();
    });
}

void TooltipText::setText(const QString &text)
{
    if (text_ == text)
        return;
    text_ = text;
    updateGeometry();
    update();
    accessibleNameChanged();
}

void TooltipText::setColor(std::optional<QColor> color)
{
    color_ = color;
    update();
}

void TooltipText::setSizeAdjust(qreal pixels)
{
    if (sizeAdjust_ == pixels)
        return;
    sizeAdjust_ = pixels;
    updateGeometry();
    update();
}

QFont TooltipText::font() const
{
    const style::Theme &theme = style::Theme::current();
    QFont font = theme.font(role_);
    // The adjustment is added before scaling: a role of 14 raised by 2 at a text scale of 1.5
    // gives 24 pixels.
    if (sizeAdjust_ != 0)
        style::setTextPixelSize(font, (style::textStyle(role_).size + sizeAdjust_) * theme.textScale());
    return font;
}

qreal TooltipText::lineHeight() const
{
    const qreal size = style::textStyle(role_).size;
    // The line height grows in proportion to the font: 20 for a size of 14 becomes about 22.9 at
    // 16.
    return textLineHeight(role_) * (size + sizeAdjust_) / size;
}

qreal TooltipText::naturalWidth() const
{
    const Measure measure(style::Theme::current().data());
    if (sizeAdjust_ == 0)
        return measure.computeTextSize(text_, role_, maxLines_).width();
    return measure.computeTextSize(text_, font(), maxLines_).width();
}

bool TooltipText::offersTooltip(qreal width) const
{
    const qreal offered = width < 0 ? qreal(this->width()) : width;
    const qreal natural = naturalWidth();
    if (std::isnan(offered) || std::isnan(natural))
        return false;
    // An exact fit needs no tooltip. sizeHint rounds the natural width up, so a text given its
    // hinted width offers none.
    return offered < natural;
}

QPoint TooltipText::tooltipAnchor() const
{
    return mapToGlobal(QPoint(width() / 2, 0));
}

QSize TooltipText::sizeHint() const
{
    const TextBlock block = layoutTextBlock(text_, font(), lineHeight(), 1e6, maxLines_, false);
    // An empty text still keeps the height of one line.
    const qreal height = std::max(block.height(), lineHeight());
    return {int(std::ceil(naturalWidth())), int(std::ceil(height))};
}

QSize TooltipText::minimumSizeHint() const
{
    // Layouts may squeeze the text to any width, which is when the tooltip becomes useful.
    return {0, sizeHint().height()};
}

void TooltipText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const TextBlock block = layoutTextBlock(text_, font(), lineHeight(), width(), maxLines_, maxLines_ != 1);
    const qreal top = (height() - block.height()) / 2.0;
    paintTextBlock(painter, block, QRectF(0, top, width(), block.height()),
                   color_.value_or(palette().color(QPalette::WindowText)), Qt::AlignLeft);
}

void TooltipText::mousePressEvent(QMouseEvent *event)
{
    tooltipShown_ = false;
    // A second press during a watched one starts no further timer.
    if (event->button() == Qt::LeftButton && !watching_) {
        // The press goes on to the widgets below; the release is watched application-wide because
        // whoever takes the press also takes the release.
        watching_ = true;
        qApp->installEventFilter(this);
        longPress_ = appClock().start(EffectGestureDetector::longPressTimeout, [this] { showTooltip(); });
    }
    event->ignore();
}

bool TooltipText::eventFilter(QObject *watched, QEvent *event)
{
    // The release of any button ends the watch, and the event is passed on rather than consumed.
    if (watching_ && event->type() == QEvent::MouseButtonRelease)
        endPress();
    return QWidget::eventFilter(watched, event);
}

void TooltipText::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

void TooltipText::endPress()
{
    watching_ = false;
    qApp->removeEventFilter(this);
    longPress_.cancel();
}

void TooltipText::showTooltip()
{
    // Ended first, so the filter is removed even when no tooltip is offered.
    endPress();
    if (!offersTooltip())
        return;
    tooltipShown_ = true;
    // Above the text, not below it.
    const QPoint anchor = tooltipAnchor();
    // QToolTip opens below the point it is given, so the point is raised by the widget's height.
    QToolTip::showText(anchor - QPoint(0, height()), plainToolTip(text_), this, rect());
}
