/*
 * Lays out, scrolls and paints a row of text tabs and turns clicks, keys and accessibility actions
 * into a change of the current one. relayout() measures the names into left edges and widths in
 * row coordinates, and tabRect() subtracts the scroll offset from them for painting, hit testing
 * and the accessibility bus, so the lists have to be rebuilt before a position is read. A new
 * choice goes through setCurrentIndex(), which starts the indicator's slide, scrolls the tab into
 * view and then emits currentChanged. setTabs() replaces the row without that signal.
 */
#include "pages/proxies/proxy_tab_bar.h"

#include "l10n/app_localizations.h"
#include "widgets/emoji_text.h"
#include "widgets/style_tokens.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {
// A text tab of the material tab bar: 46 high, 16 of padding on each side of its label.
constexpr int kTabHeight = 46;
constexpr qreal kLabelPadding = 16;
constexpr qreal kIndicatorHeight = 3;

QFont labelFont()
{
    return style::Theme::current().font(style::TextRole::titleSmall);
}

// Sums the advances run by run, as emoji runs are drawn in a font of their own. paintEvent() steps
// through the same runs with the same fonts, so a label fills just the width measured here.
qreal textWidth(const QString &text)
{
    const QFont font = labelFont();
    const QFont emoji = emojiFont(font);
    qreal width = 0;
    for (const EmojiSpan &span : emojiSpans(text))
        width += QFontMetricsF(span.emoji ? emoji : font).horizontalAdvance(span.text);
    return width;
}
} // namespace

ProxyTabBar::ProxyTabBar(QWidget *parent)
    : KeyboardFocusShown(parent), m_slide(style::motion::standardDuration)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    connect(&m_slide, &Animation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        relayout();
        updateGeometry();
    });
}

void ProxyTabBar::setTabs(const QList<QString> &names, int currentIndex)
{
    m_names = names;
    // An empty list leaves index 0, since the upper bound is max(0, -1); code that uses the
    // current tab therefore checks it against count() too.
    m_current = std::clamp(currentIndex, 0, std::max(0, int(names.size()) - 1));
    // With both ends of the slide on one tab and its value at 1, the indicator stands in place at
    // once.
    m_previous = m_current;
    m_slide.setValue(1);
    m_offset = 0;
    relayout();
    ensureVisible(m_current);
    update();
    accessibleItemsChanged();
}

void ProxyTabBar::setCurrentIndex(int index, bool animated)
{
    if (index < 0 || index >= count() || index == m_current)
        return;
    m_previous = m_current;
    m_current = index;
    if (animated)
        m_slide.forward(0);
    else
        m_slide.setValue(1);
    ensureVisible(index);
    update();
    QAccessible::State selection;
    selection.selected = true;
    accessibleItemStateChanged(m_previous, selection);
    accessibleItemStateChanged(index, selection);
    accessibleCurrentItemChanged();
    Q_EMIT currentChanged(index);
}

void ProxyTabBar::setPadding(int left, int right)
{
    if (left == m_paddingLeft && right == m_paddingRight)
        return;
    m_paddingLeft = left;
    m_paddingRight = right;
    relayout();
}

void ProxyTabBar::setOverflowInset(int inset)
{
    // relayout() emits scrollMetricsChanged even when nothing moved, so a slot that sets the same
    // inset again stops here instead of looping.
    if (inset == m_overflowInset)
        return;
    m_overflowInset = inset;
    relayout();
}

int ProxyTabBar::maxScrollExtent() const
{
    // Rounded up so the last fraction of a pixel can be reached: a row of 400.2 in a bar of 300
    // scrolls by 101.
    return std::max(0, int(std::ceil(m_rowWidth)) - width());
}

void ProxyTabBar::setScrollOffset(int offset)
{
    offset = std::clamp(offset, 0, maxScrollExtent());
    if (offset == m_offset)
        return;
    m_offset = offset;
    update();
    Q_EMIT scrollMetricsChanged();
}

QRectF ProxyTabBar::tabRect(int index) const
{
    if (index < 0 || index >= m_lefts.size())
        return {};
    return {m_lefts.at(index) - m_offset, 0, m_widths.at(index), qreal(kTabHeight)};
}

int ProxyTabBar::tabAt(const QPointF &position) const
{
    for (int i = 0; i < count(); ++i) {
        if (tabRect(i).contains(position))
            return i;
    }
    return -1;
}

QSize ProxyTabBar::sizeHint() const
{
    return {int(std::ceil(m_rowWidth)), kTabHeight};
}

QSize ProxyTabBar::minimumSizeHint() const
{
    return {0, kTabHeight};
}

void ProxyTabBar::relayout()
{
    m_lefts.clear();
    m_widths.clear();
    m_shown.clear();
    // However long its group's name, a tab leaves the row's start and the control over its end in sight.
    const qreal widestLabel = std::max<qreal>(
        QFontMetricsF(labelFont()).horizontalAdvance(QStringLiteral("…")) * 3,
        width() - m_paddingLeft - m_overflowInset - 2 * kLabelPadding);
    qreal x = m_paddingLeft;
    for (const QString &name : std::as_const(m_names)) {
        // A bar 300 wide with padding 16 and inset 40 leaves 300 - 16 - 40 - 32 = 212 for a label;
        // the floor of three ellipses keeps the limit positive in a bar too narrow for that.
        const QString shown = textWidth(name) > widestLabel
                                  ? QFontMetricsF(labelFont()).elidedText(name, Qt::ElideRight, widestLabel)
                                  : name;
        // Whole widths on a whole left padding keep the tab edges on whole pixels: a label of 50.3
        // makes a tab of 83.
        const qreal width = std::ceil(textWidth(shown) + 2 * kLabelPadding);
        m_shown.append(shown);
        m_lefts.append(x);
        m_widths.append(width);
        x += width;
    }
    m_rowWidth = x + m_paddingRight;
    m_offset = std::clamp(m_offset, 0, maxScrollExtent());
    update();
    Q_EMIT scrollMetricsChanged();
}

void ProxyTabBar::ensureVisible(int index)
{
    if (index < 0 || index >= count())
        return;
    // The current tab is brought to the middle of what the bar shows, as far as the row allows, and
    // wholly into it: never with its start cut, nor under the control over an overflowing row's end.
    const qreal seen = width() - (maxScrollExtent() > 0 ? m_overflowInset : 0);
    const qreal left = m_lefts.at(index);
    const qreal right = left + m_widths.at(index);
    const qreal centred = (left + right) / 2 - seen / 2;
    // With 300 seen, a tab from 400 to 500 gives centred 300 and right - seen 200, so the offset
    // is 300. A tab wider than the view, 400 to 720, gives 410 and 420, and the outer min picks
    // its start, 400. setScrollOffset() clamps the result to the row's ends.
    setScrollOffset(int(std::round(std::min(left, std::max(centred, right - seen)))));
}

QRectF ProxyTabBar::indicatorRect() const
{
    if (m_current >= count())
        return {};
    const qreal t = style::motion::transform(style::motion::Curve::fastOutSlowIn, m_slide.value());
    const int from = std::min(m_previous, int(count()) - 1);
    const qreal left = m_lefts.at(from) + (m_lefts.at(m_current) - m_lefts.at(from)) * t;
    const qreal width = m_widths.at(from) + (m_widths.at(m_current) - m_widths.at(from)) * t;
    // Under the label, not under the tab's padding.
    const qreal inset = kLabelPadding - 2;
    // An inset of 14 on both sides lets the bar reach 2 beyond the label at either end; a tab of
    // 80 gets 52.
    return {left + inset - m_offset, kTabHeight - kIndicatorHeight, std::max<qreal>(0, width - 2 * inset),
            kIndicatorHeight};
}

void ProxyTabBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &scheme = theme.colors();
    const QFont font = labelFont();
    const QFont emoji = emojiFont(font);
    const QFontMetricsF metrics(font);
    const qreal labelBaseline = (kTabHeight + metrics.ascent() - metrics.descent()) / 2.0;
    for (int i = 0; i < count(); ++i) {
        const QRectF box = tabRect(i);
        if (box.right() < 0 || box.left() > width())
            continue;
        painter.setPen(i == m_current ? scheme.primary : scheme.onSurfaceVariant);
        qreal x = box.left() + kLabelPadding;
        for (const EmojiSpan &span : emojiSpans(m_shown.value(i))) {
            const QFont &spanFont = span.emoji ? emoji : font;
            painter.setFont(spanFont);
            painter.drawText(QPointF(x, labelBaseline), span.text);
            x += QFontMetricsF(spanFont).horizontalAdvance(span.text);
        }
    }
    const QRectF indicator = indicatorRect();
    if (!indicator.isEmpty()) {
        QPainterPath path;
        // The shape is twice the indicator's height and clipped to its upper half, which rounds
        // the top corners and leaves the lower edge straight.
        path.addRoundedRect(indicator.adjusted(0, 0, 0, kIndicatorHeight), kIndicatorHeight,
                            kIndicatorHeight);
        painter.save();
        painter.setClipRect(indicator);
        painter.fillPath(path, scheme.primary);
        painter.restore();
    }
    if (focusShown() && m_current < count())
        paintFocusRing(painter, tabRect(m_current), style::radius::small);
}

void ProxyTabBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The widest a tab may be follows the bar's width; the current tab stays in sight.
    relayout();
    const QRectF current = tabRect(m_current);
    // A row scrolled by hand keeps its offset as long as the current tab is wholly in sight.
    if (current.left() < 0 || current.right() > width() - (maxScrollExtent() > 0 ? m_overflowInset : 0))
        ensureVisible(m_current);
}

void ProxyTabBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = tabAt(event->position());
}

void ProxyTabBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const int pressed = m_pressed;
    m_pressed = -1;
    if (pressed < 0 || tabAt(event->position()) != pressed)
        return;
    // Goes out before the index changes, so a slot still reads the old currentIndex().
    Q_EMIT tabClicked(pressed);
    setCurrentIndex(pressed, true);
}

void ProxyTabBar::wheelEvent(QWheelEvent *event)
{
    if (maxScrollExtent() <= 0)
        return QWidget::wheelEvent(event);
    const QPoint pixels = event->pixelDelta();
    const QPoint degrees = event->angleDelta();
    int delta = 0;
    // The larger axis counts, so a plain vertical wheel scrolls the row too. Without pixel deltas,
    // a common notch of 120 gives 60 pixels.
    if (!pixels.isNull())
        delta = std::abs(pixels.x()) > std::abs(pixels.y()) ? pixels.x() : pixels.y();
    else
        delta = (std::abs(degrees.x()) > std::abs(degrees.y()) ? degrees.x() : degrees.y()) / 2;
    setScrollOffset(m_offset - delta);
    event->accept();
}

void ProxyTabBar::keyPressEvent(QKeyEvent *event)
{
    int next = -1;
    switch (event->key()) {
    case Qt::Key_Left:
        next = m_current - 1;
        break;
    case Qt::Key_Right:
        next = m_current + 1;
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = count() - 1;
        break;
    default:
        return QWidget::keyPressEvent(event);
    }
    // Taken even at the ends of the row, so Left on the first tab does not pass to the parent.
    event->accept();
    showKeyboardFocus();
    if (next >= 0 && next < count())
        setCurrentIndex(next, true);
}

void ProxyTabBar::focusInEvent(QFocusEvent *event)
{
    KeyboardFocusShown::focusInEvent(event);
    ensureVisible(m_current);
    accessibleFocusEntered();
}

QString ProxyTabBar::accessibleText() const
{
    return appLocalizations().proxyGroup();
}

AccessibleItem ProxyTabBar::accessibleItem(int index) const
{
    // Gives the full name, not the shortened one the tab shows.
    return AccessibleItem::pageTab(m_names.value(index), tabRect(index).toAlignedRect(), index == m_current);
}

void ProxyTabBar::doAccessibleItemAction(int index, const QString &)
{
    // The action's name is not looked at; as with the keys, tabClicked is not emitted.
    setCurrentIndex(index, true);
}
