/*
 * Draws a row of equal-width tabs over a rounded track, with an indicator that slides to a
 * fractional position supplied through setPosition(). Clicks, keys and accessible actions only
 * emit tabTapped(); none of them moves the indicator, so whoever receives the signal has to feed
 * the new position back. That one position drives the rest: emphasis() turns it into a 0 to 1
 * value per tab for colours, weight and check mark, while shownIndex() rounds it to the tab that
 * keyboard and accessibility treat as current. Geometry is worked out from the widget's width on
 * demand, so nothing needs updating on resize.
 */
#include "pages/shop/plans_filter_bar.h"

#include "widgets/sized_text.h"
#include "widgets/style_tokens.h"
#include "widgets/style_tokens_refresh.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

using namespace style::plansTabs;

PlansFilterBar::PlansFilterBar(QWidget *parent) : KeyboardFocusShown(parent)
{
    setObjectName(QStringLiteral("plansFilterBar"));
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(style::shop::filterTrackHeight);
    setCursor(Qt::PointingHandCursor);
    // The track is painted at 0.7 opacity with rounded corners, so what lies behind the bar has to
    // be painted first.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Colours and fonts are read from the theme at each paint, so a repaint is enough to follow a
    // theme change.
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
}

void PlansFilterBar::setLabels(const QStringList &labels)
{
    m_labels = labels;
    setAccessibleName(labels.join(QStringLiteral(", ")));
    update();
    accessibleItemsChanged();
}

void PlansFilterBar::setPosition(qreal position)
{
    if (position == m_position)
        return;
    // Has to be read before m_position is overwritten, or both indexes would match and the change
    // would go unreported.
    const int before = shownIndex();
    m_position = position;
    update();
    const int after = shownIndex();
    if (after == before)
        return;
    QAccessible::State selection;
    selection.selected = true;
    // Both tabs are reported, since one loses the selected state as the other gains it.
    for (const int index : {before, after})
        if (index >= 0)
            accessibleItemStateChanged(index, selection);
    accessibleCurrentItemChanged();
}

int PlansFilterBar::shownIndex() const
{
    if (m_labels.isEmpty())
        return -1;
    // Halves round away from zero, so 0.5 already counts as tab 1; with three labels, 2.7 rounds
    // to 3 and is clamped to 2.
    return std::clamp(int(std::lround(m_position)), 0, int(m_labels.size()) - 1);
}

AccessibleItem PlansFilterBar::accessibleItem(int index) const
{
    return AccessibleItem::pageTab(m_labels.value(index), tabRect(index).toAlignedRect(),
                                   index == shownIndex());
}

void PlansFilterBar::doAccessibleItemAction(int index, const QString &)
{
    if (index >= 0 && index < m_labels.size() && index != shownIndex())
        Q_EMIT tabTapped(index);
}

void PlansFilterBar::focusInEvent(QFocusEvent *event)
{
    KeyboardFocusShown::focusInEvent(event);
    accessibleFocusEntered();
}

qreal PlansFilterBar::emphasis(int index) const
{
    // Falls off linearly with distance: at position 1.25, tab 1 gets 0.75, tab 2 gets 0.25 and the
    // others 0.
    return std::clamp(1.0 - std::abs(m_position - index), 0.0, 1.0);
}

QRectF PlansFilterBar::tabRect(int index) const
{
    // Without labels the whole width counts as one tab, which avoids dividing by zero.
    const int n = std::max(1, int(m_labels.size()));
    const qreal w = qreal(width()) / n;
    return QRectF(index * w, 0, w, height());
}

QRectF PlansFilterBar::indicatorRect() const
{
    const QRectF first = tabRect(0);
    // With three tabs in 300 pixels, position 1.5 puts the left edge at 150, halfway between tabs
    // 1 and 2.
    return QRectF(m_position * first.width(), 0, first.width(), height());
}

QFont PlansFilterBar::labelFont(int index) const
{
    QFont font = style::Theme::current().font(style::TextRole::labelLarge);
    style::setTextPixelSize(font, int(labelSize));
    // A label longer than its tab is set smaller before it is cut: in whole pixels, and measured in the
    // heavier look, so that it keeps its size while the emphasis moves.
    QFont heavier = font;
    style::setTextWeight(heavier, QFont::DemiBold);
    heavier.setLetterSpacing(QFont::AbsoluteSpacing, 0.1);
    // The 16 is 8 pixels of padding on each side; markRect() uses the same sum, so the two must
    // change together.
    const qreal room = tabRect(index).width() - 16 - markSize - markGap;
    const qreal size = std::floor(textSizeToFit(labelSize, QFontMetricsF(heavier).horizontalAdvance(m_labels.value(index)),
                                                room, labelLeastSize));
    if (size < labelSize)
        style::setTextPixelSize(font, size);
    const bool bold = emphasis(index) > boldFrom;
    style::setTextWeight(font, bold ? QFont::DemiBold : QFont::Medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, bold ? 0.1 : 0);
    return font;
}

int PlansFilterBar::labelWeight(int index) const
{
    // Repeats the threshold of labelFont(), where 600 is DemiBold and 500 is Medium; keep them in
    // step.
    return emphasis(index) > boldFrom ? 600 : 500;
}

QColor PlansFilterBar::labelColor(int index) const
{
    const ColorScheme &colors = style::Theme::current().colors();
    return style::lerpColor(colors.onSurfaceVariant, colors.primary, emphasis(index));
}

bool PlansFilterBar::showsCheck(int index) const
{
    return emphasis(index) > checkFrom;
}

// Centres mark, gap and label as one group: in a tab 100 wide, a group of 60 starts 20 from the
// tab's left edge. The label counts for no more than its room, so a long one can't push the mark
// into the padding.
QRectF PlansFilterBar::markRect(int index) const
{
    const QRectF tab = tabRect(index);
    const QFontMetricsF metrics(labelFont(index));
    const qreal room = tab.width() - 16 - markSize - markGap;
    const qreal text = std::min(room, metrics.horizontalAdvance(m_labels.value(index)));
    const qreal whole = markSize + markGap + std::max<qreal>(0, text);
    const qreal left = tab.center().x() - whole / 2.0;
    return QRectF(left, tab.center().y() - markSize / 2.0, markSize, markSize);
}

QSize PlansFilterBar::sizeHint() const
{
    return {style::shop::filterTrackMaxWidth, style::shop::filterTrackHeight};
}

void PlansFilterBar::paintEvent(QPaintEvent *)
{
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &colors = theme.colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style::withOpacity(colors.surfaceContainerHighest, 0.7));
    const QRectF track = QRectF(rect());
    const qreal trackRadius = std::min<qreal>(style::shop::filterTrackRadius, track.height() / 2.0);
    painter.drawRoundedRect(track, trackRadius, trackRadius);

    // The indicator under the tab the pages are on, sliding with them.
    const QRectF indicator = indicatorRect().adjusted(2, 2, -2, -2);
    // The shadow is the indicator's shape one pixel lower, painted first so that the indicator
    // covers all but its lower edge.
    painter.setBrush(style::withOpacity(colors.shadow, theme.isDark() ? 0.25 : 0.08));
    painter.drawRoundedRect(indicator.translated(0, 1), style::shop::filterIndicatorRadius - 2,
                            style::shop::filterIndicatorRadius - 2);
    painter.setBrush(theme.isDark() ? colors.surfaceContainerHigh : colors.surface);
    painter.drawRoundedRect(indicator, style::shop::filterIndicatorRadius - 2,
                            style::shop::filterIndicatorRadius - 2);

    for (int i = 0; i < m_labels.size(); ++i) {
        const qreal t = emphasis(i);
        const QColor color = labelColor(i);
        const QRectF mark = markRect(i);
        // The mark: a ring that fills with the primary colour as the tab comes into emphasis.
        painter.setBrush(style::withOpacity(colors.primary, t));
        painter.setPen(
            QPen(style::lerpColor(style::withOpacity(colors.onSurfaceVariant, 0.6), colors.primary, t), 1.2));
        // Inset by half the 1.2 pen width, so the ring's outer edge stays inside the mark.
        painter.drawEllipse(mark.adjusted(0.6, 0.6, -0.6, -0.6));
        if (showsCheck(i)) {
            QPainterPath check;
            check.moveTo(mark.left() + mark.width() * 0.27, mark.top() + mark.height() * 0.52);
            check.lineTo(mark.left() + mark.width() * 0.44, mark.top() + mark.height() * 0.68);
            check.lineTo(mark.left() + mark.width() * 0.74, mark.top() + mark.height() * 0.35);
            painter.setPen(QPen(colors.onPrimary, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // The ring's fill is still set, and drawPath() would fill the open check as if it were
            // closed.
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(check);
        }
        const QRectF tab = tabRect(i);
        const QRectF textBox(mark.right() + markGap, tab.top(), tab.right() - 8 - (mark.right() + markGap),
                             tab.height());
        const QFont font = labelFont(i);
        painter.setFont(font);
        painter.setPen(color);
        const QString text = QFontMetricsF(font).elidedText(m_labels.at(i), Qt::ElideRight, textBox.width());
        painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, text);
    }
    if (focusShown())
        paintFocusRing(painter, indicator, style::shop::filterIndicatorRadius - 2);
}

void PlansFilterBar::mousePressEvent(QMouseEvent *event)
{
    m_pressed = -1;
    for (int i = 0; i < m_labels.size(); ++i) {
        // Edges count as inside, so a press exactly on a shared border goes to the later tab.
        if (tabRect(i).contains(event->position()))
            m_pressed = i;
    }
    event->accept();
}

void PlansFilterBar::mouseReleaseEvent(QMouseEvent *event)
{
    // Cleared before the signal goes out, so one press gives at most one tap. Releasing over
    // another tab cancels it.
    const int pressed = std::exchange(m_pressed, -1);
    if (pressed >= 0 && event->button() == Qt::LeftButton && tabRect(pressed).contains(event->position()))
        Q_EMIT tabTapped(pressed);
    event->accept();
}

void PlansFilterBar::keyPressEvent(QKeyEvent *event)
{
    const int count = int(m_labels.size());
    const int shown = std::max(0, shownIndex());
    const int forward = layoutDirection() == Qt::RightToLeft ? -1 : 1;
    std::optional<int> target;
    // Arrows on the numeric keypad carry KeypadModifier and still count; with any other modifier
    // the key goes to the base class.
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Left:
            target = shown - forward;
            break;
        case Qt::Key_Right:
            target = shown + forward;
            break;
        case Qt::Key_Home:
            target = 0;
            break;
        case Qt::Key_End:
            target = count - 1;
            break;
        default:
            break;
        }
    }
    if (!target) {
        KeyboardFocusShown::keyPressEvent(event);
        return;
    }
    // Past either end the key changes nothing.
    event->accept();
    showKeyboardFocus();
    // Also covers a bar without labels: Home gives 0 and End gives -1, and neither passes with a
    // count of 0.
    if (*target >= 0 && *target < count && *target != shown)
        Q_EMIT tabTapped(*target);
}
