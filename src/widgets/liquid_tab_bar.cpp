/*
 * Draws and runs a floating tab bar: the bar paints its shadow, pill and sliding circle, and child
 * items laid over it paint icon and label and take the input. A tap travels from an item to the
 * bar, which passes it on with the item's index unless that item is already selected. The bar does
 * not select by itself: its owner answers with setCurrentIndex, which updates the items and starts
 * the slide. Both classes place the circle with itemColumn, so the bar's circle and the items'
 * icons line up. Circle offsets are kept relative to the pill's left edge and shifted to widget
 * coordinates when painted.
 */
#include "widgets/liquid_tab_bar.h"

#include "l10n/app_localizations.h"
#include "widgets/animation_clock.h"
#include "widgets/card_paint.h"
#include "widgets/sized_text.h"
#include "widgets/style_tokens.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace tabBar = style::home::tabBar;

// The rings are filled shapes, not outlines, so they also darken the area under `rect` and show
// through a translucent fill painted over it.
void paintSoftShadow(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color, qreal blur,
                     qreal offsetY, qreal spread)
{
    if (color.alpha() == 0 || blur <= 0)
        return;
    painter.save();
    painter.setPen(Qt::NoPen);
    const QRectF base = rect.translated(0, offsetY).adjusted(-spread, -spread, spread, spread);
    // Rings growing outwards, each faint, add up to a falloff close to a Gaussian one.
    const int steps = std::max(4, int(std::ceil(blur / 2)));
    // The opacity is shared out so that the layers add up to about the colour's own. With blur 20
    // there are 10 steps: the outermost ring gets 0.2 of a step, the innermost 2 steps, and the
    // sum is 1.1 times the colour's alpha.
    const qreal alphaStep = color.alphaF() / steps;
    // From the largest ring to the smallest; with blur 20 the first grows by 10 and the last by 1.
    for (int i = steps; i >= 1; --i) {
        const qreal grow = blur / 2 * i / steps;
        QColor layer = color;
        layer.setAlphaF(alphaStep * (steps - i + 1) / steps * 2);
        painter.setBrush(layer);
        const QRectF ring = base.adjusted(-grow, -grow, grow, grow);
        // Corners widen with the ring to stay parallel to the shape, but no further than half its
        // shorter side, where it is already a pill.
        const qreal r = std::min(radius + grow, std::min(ring.width(), ring.height()) / 2);
        painter.drawRoundedRect(ring, r, r);
    }
    painter.restore();
}

namespace {

// Where an item's parts lie, top to bottom, in an item of `height`: the selection circle with the icon
// at its centre, then the label's line; the column is centred in the item.
struct ItemColumn
{
    qreal circleTop = 0;
    qreal labelTop = 0;
    qreal labelHeight = 0;
};

ItemColumn itemColumn(qreal height)
{
    // The label's line follows the user's text scale while the circle does not, so a larger scale
    // lengthens the column.
    const qreal lineHeight = tabBar::labelSize * style::Theme::current().textScale() * tabBar::labelLineHeight;
    const qreal column = tabBar::indicatorDiameter + tabBar::iconLabelGap + lineHeight;
    // Once the column is taller than the item, it starts at the top edge and the excess runs out
    // at the bottom, so the icon stays in view.
    const qreal top = std::max<qreal>(0, (height - column) / 2);
    return {top, top + tabBar::indicatorDiameter + tabBar::iconLabelGap, lineHeight};
}

} // namespace

// ---- IosLiquidTabBar ----

IosLiquidTabBar::IosLiquidTabBar(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_slide = new Animation(tabBar::indicatorSlide, this);
    // Starts at the end of the slide, so the circle is at rest until a selection changes.
    m_slide->setValue(1);
    connect(m_slide, &Animation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

IosLiquidTabBar::~IosLiquidTabBar() = default;

// Keeps the existing item widgets and adds or removes them at the end, so a widget's place in
// m_itemViews never changes during its life. The tap handlers depend on that, because each one
// captures its index when the widget is made.
void IosLiquidTabBar::setItems(const QList<IosTabBarEntry> &items)
{
    if (items == m_items)
        return;
    m_items = items;
    while (m_itemViews.size() > m_items.size())
        delete m_itemViews.takeLast();
    while (m_itemViews.size() < m_items.size()) {
        auto *view = new IosTabBarItem(this);
        const int index = int(m_itemViews.size());
        connect(view, &IosTabBarItem::tapped, this, [this, index] {
            // Compared at the time of the tap, since the selection may have changed since the
            // connection was made.
            if (index != selectedIndex())
                Q_EMIT tapped(index);
        });
        view->show();
        m_itemViews.append(view);
    }
    for (qsizetype i = 0; i < m_items.size(); ++i)
        m_itemViews[i]->setEntry(m_items[i]);
    updateGeometry();
    // Hands the selection to new items as well. m_items is already replaced, so the index before
    // and after is the same and no slide starts here.
    setCurrentIndex(m_currentIndex);
    // With both ends equal the circle stands still whatever the slide's value; the old offsets
    // were worked out for another number of items.
    m_indicatorFrom = m_indicatorTo = indicatorLeftFor(selectedIndex());
    m_slide->setValue(1);
    layoutItems();
    update();
}

int IosLiquidTabBar::selectedIndex() const
{
    if (m_items.isEmpty())
        return -1;
    return std::clamp(m_currentIndex, 0, int(m_items.size()) - 1);
}

// Stores the index as given and clamps it on reading. Index 3 with two items selects item 1; if
// setItems later brings four items, item 3 becomes the selected one.
void IosLiquidTabBar::setCurrentIndex(int index)
{
    // Must be read before m_currentIndex changes, or no change would be noticed.
    const int before = selectedIndex();
    m_currentIndex = index;
    const int now = selectedIndex();
    for (qsizetype i = 0; i < m_itemViews.size(); ++i)
        m_itemViews[i]->setSelected(i == now);
    if (now != before && now >= 0) {
        // Restart from where the circle is now, so a second change mid-slide does not jump.
        m_indicatorFrom = indicatorRect().left();
        // Set after m_indicatorFrom, because indicatorRect works from the old target. Caught
        // halfway between 40 and 140, the circle starts its new slide at 90.
        m_indicatorTo = indicatorLeftFor(now);
        m_slide->forward(0);
    }
    update();
}

// The pill stays at the top of the widget and keeps its height; the inset only enlarges the size
// hint. Negative values count as 0.
void IosLiquidTabBar::setBottomInset(int inset)
{
    m_bottomInset = std::max(0, inset);
    updateGeometry();
    layoutItems();
}

QRect IosLiquidTabBar::barRect() const
{
    if (m_items.isEmpty())
        return {};
    // A widget narrower than its two margins gives a width of 0, which callers see as an empty
    // bar.
    return QRect(tabBar::sideMargin, 0, std::max(0, width() - 2 * tabBar::sideMargin), tabBar::height);
}

// The left edge of the circle centred in the item's slot, measured from the pill's left edge. In a
// 300 wide pill with three items a slot is 100, so a 40 wide circle for item 1 starts at 100 + 30
// = 130.
qreal IosLiquidTabBar::indicatorLeftFor(int index) const
{
    const QRect bar = barRect();
    // An empty bar also covers having no items, so the division below never has a zero divisor.
    if (index < 0 || bar.isEmpty())
        return 0;
    const qreal slot = qreal(bar.width()) / m_items.size();
    return index * slot + (slot - tabBar::indicatorDiameter) / 2;
}

// In the pill's coordinates, like indicatorRect; add barRect's top left to get widget coordinates.
QRectF IosLiquidTabBar::indicatorTarget() const
{
    return QRectF(indicatorLeftFor(selectedIndex()), itemColumn(tabBar::height).circleTop,
                  tabBar::indicatorDiameter, tabBar::indicatorDiameter);
}

QRectF IosLiquidTabBar::indicatorRect() const
{
    // The easing is applied on reading, so the animation's own value stays linear in
    // m_indicatorFrom and m_indicatorTo terms; without an animation the circle is at its target.
    const qreal t = style::home::easeOutCubic(m_slide ? m_slide->value() : 1.0);
    const qreal left = m_indicatorFrom + (m_indicatorTo - m_indicatorFrom) * t;
    return QRectF(left, itemColumn(tabBar::height).circleTop, tabBar::indicatorDiameter,
                  tabBar::indicatorDiameter);
}

// Null when the index is out of range. The bar owns the item, and a later setItems with fewer
// entries may delete it, so don't keep the pointer.
IosTabBarItem *IosLiquidTabBar::item(int index) const
{
    return index >= 0 && index < m_itemViews.size() ? m_itemViews[index] : nullptr;
}

QSize IosLiquidTabBar::sizeHint() const
{
    if (m_items.isEmpty())
        return QSize(0, 0);
    // Asks for 80 per item, so three items want 240 plus the side margins.
    return QSize(2 * tabBar::sideMargin + 80 * int(m_items.size()),
                 tabBar::height + tabBar::bottomMargin + m_bottomInset);
}

QString IosLiquidTabBar::accessibleText() const
{
    return appLocalizations().navigation();
}

QSize IosLiquidTabBar::minimumSizeHint() const
{
    // The width may shrink to the margins, but the height is the full hint, so a layout cannot cut
    // into the bar or its bottom inset.
    return m_items.isEmpty() ? QSize(0, 0) : QSize(2 * tabBar::sideMargin, sizeHint().height());
}

void IosLiquidTabBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The stored offsets belong to the old width. A slide in progress is dropped and the circle
    // goes straight to its place in the new one.
    m_indicatorFrom = m_indicatorTo = indicatorLeftFor(selectedIndex());
    layoutItems();
}

void IosLiquidTabBar::layoutItems()
{
    const QRect bar = barRect();
    const int n = int(m_itemViews.size());
    for (int i = 0; i < n; ++i) {
        // Both edges are rounded from the full width instead of adding up a rounded slot width, so
        // neighbours share an edge without gaps or overlap. A 100 wide pill with three items has
        // edges at 0, 33, 67 and 100.
        const int left = bar.left() + int(std::round(qreal(bar.width()) * i / n));
        const int right = bar.left() + int(std::round(qreal(bar.width()) * (i + 1) / n));
        m_itemViews[i]->setGeometry(left, bar.top(), right - left, bar.height());
    }
}

void IosLiquidTabBar::paintEvent(QPaintEvent *)
{
    const QRect bar = barRect();
    if (bar.isEmpty())
        return;
    const style::Theme &theme = style::Theme::current();
    const bool dark = theme.isDark();
    const ColorScheme &colors = theme.colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    paintSoftShadow(painter, bar, tabBar::radius,
                    style::withOpacity(Qt::black, tabBar::shadowOpacity.of(dark)), tabBar::shadowBlur,
                    tabBar::shadowOffsetY, tabBar::shadowSpread);

    QPainterPath pill;
    pill.addRoundedRect(QRectF(bar), tabBar::radius, tabBar::radius);
    painter.fillPath(pill, style::withOpacity(colors.surface, tabBar::fillOpacity.of(dark)));
    // A scheme may leave the outline colour unset; the text colour then takes its place.
    const QColor outlineBase = colors.outlineVariant.isValid() ? colors.outlineVariant : colors.onSurface;
    painter.setPen(
        QPen(style::withOpacity(outlineBase, tabBar::outlineOpacity.of(dark)), tabBar::outlineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(pill);

    painter.save();
    // Keeps the circle's shadow inside the pill. It is set after the outline is drawn, as the clip
    // would otherwise cut off the outer half of that line.
    painter.setClipPath(pill);
    const QRectF circle = indicatorRect().translated(bar.left(), bar.top());
    paintSoftShadow(painter, circle, tabBar::indicatorDiameter / 2.0,
                    style::withOpacity(colors.primary, tabBar::indicatorShadow.of(dark)),
                    tabBar::indicatorShadowBlur, 0, -2);
    painter.setBrush(style::withOpacity(colors.primary, tabBar::indicatorFill.of(dark)));
    painter.setPen(QPen(style::withOpacity(colors.primary, tabBar::indicatorBorder.of(dark)),
                        tabBar::indicatorBorderWidth));
    painter.drawEllipse(circle);
    painter.restore();
}

// ---- IosTabBarItem ----

IosTabBarItem::IosTabBarItem(QWidget *parent) : KeyboardFocusShown(parent)
{
    setAttribute(Qt::WA_Hover);
    // Reached with Tab but not focused by a click, so tapping leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    m_change = new Animation(tabBar::itemChange, this);
    connect(m_change, &Animation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
}

void IosTabBarItem::setEntry(const IosTabBarEntry &entry)
{
    m_entry = entry;
    setAccessibleName(entry.label);
    setToolTip(QString());
    update();
}

void IosTabBarItem::addAccessibleState(QAccessible::State &state) const
{
    state.selectable = true;
    state.selected = m_selected;
}

QStringList IosTabBarItem::accessibleActions() const
{
    return {QAccessibleActionInterface::pressAction()};
}

void IosTabBarItem::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    // Stored before the notification, so that assistive technology asking for the state in
    // response reads the new value.
    m_selected = selected;
    if (selected)
        m_change->forward();
    else
        m_change->reverse();
    QAccessible::State state;
    // Names the flag that changed, not its new value, so it is true on deselection too;
    // addAccessibleState reports the value.
    state.selected = true;
    accessibleStateChanged(state);
    update();
}

qreal IosTabBarItem::selection() const
{
    return m_change ? m_change->value() : (m_selected ? 1.0 : 0.0);
}

void IosTabBarItem::paintEvent(QPaintEvent *)
{
    const style::Theme &theme = style::Theme::current();
    const bool dark = theme.isDark();
    const ColorScheme &colors = theme.colors();
    const qreal t = style::home::easeOutCubic(selection());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // The tap area is the circle behind the icon; hover and press tint it.
    const ItemColumn column = itemColumn(height());
    // An item narrower or lower than the circle gets a smaller one that still fits its shorter
    // side.
    const qreal diameter = std::min<qreal>(tabBar::indicatorDiameter, std::min(width(), height()));
    const QRectF tapCircle(width() / 2.0 - diameter / 2, column.circleTop, diameter, diameter);
    if (m_pressed || m_hovered) {
        painter.setPen(Qt::NoPen);
        // A press takes precedence over hover, which is normally on at the same time.
        painter.setBrush(style::withOpacity(colors.primary, m_pressed ? tabBar::splashOpacity
                                                                      : tabBar::highlightOpacity));
        painter.drawEllipse(tapCircle);
    }

    const QColor restingBase = colors.onSurfaceVariant.isValid() ? colors.onSurfaceVariant : colors.onSurface;
    const QColor iconResting = style::withOpacity(restingBase, tabBar::iconOpacity.of(dark));
    const QColor labelResting = style::withOpacity(restingBase, tabBar::labelOpacity.of(dark));
    // Blends each channel, alpha included: from a resting opacity of 0.6 to 1, halfway gives 0.8.
    // At t = 0 and 1 it yields the two colours themselves.
    const auto mix = [t](const QColor &from, const QColor &to) {
        return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                                from.greenF() + (to.greenF() - from.greenF()) * t,
                                from.blueF() + (to.blueF() - from.blueF()) * t,
                                from.alphaF() + (to.alphaF() - from.alphaF()) * t);
    };

    QFont font = painter.font();
    style::setTextPixelSize(font, tabBar::labelSize * theme.textScale());
    // The weight switches at once with the selection, while colour and icon size ease.
    style::setTextWeight(font, m_selected ? tabBar::labelWeightSelected : tabBar::labelWeight);
    font.setLetterSpacing(QFont::AbsoluteSpacing, tabBar::labelLetterSpacing);

    // Size and scale both grow with t and multiply. Going from 24 to 26 with a scale of 1.1,
    // halfway gives 25 × 1.05 = 26.25.
    const qreal iconSize = (tabBar::iconSize + (tabBar::iconSizeSelected - tabBar::iconSize) * t) *
                           (1.0 + (tabBar::iconScaleSelected - 1.0) * t);
    // Uses the full diameter even when the tap circle is smaller, so the icon stays at the centre
    // of the bar's selection circle.
    const QPointF iconCentre(width() / 2.0, column.circleTop + tabBar::indicatorDiameter / 2.0);
    const QRectF iconRect(iconCentre.x() - iconSize / 2, iconCentre.y() - iconSize / 2, iconSize, iconSize);
    paintIconSource(painter, IconSource(m_entry.icon), iconRect, mix(iconResting, colors.primary));

    painter.setFont(font);
    painter.setPen(mix(labelResting, colors.primary));
    const QRectF label = labelRect();
    // Cut with the same font it is drawn in; the accessible name keeps the full label.
    const QString text = SizedFontMetrics(font).elidedText(m_entry.label, Qt::ElideRight, label.width());
    drawSizedText(painter, label, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text);

    if (focusShown()) {
        painter.setPen(QPen(colors.primary, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(tapCircle);
    }
}

QRectF IosTabBarItem::labelRect() const
{
    const ItemColumn column = itemColumn(height());
    return QRectF(2, column.labelTop, width() - 4, column.labelHeight + 2);
}

// A left press is not passed to QWidget, which would ignore it and let it go on to the parent.
void IosTabBarItem::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    update();
}

void IosTabBarItem::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    update();
    // Dragging off the item before letting go cancels the tap. The pressed state is cleared first,
    // so a slot of tapped sees the item released.
    if (rect().contains(event->position().toPoint()))
        Q_EMIT tapped();
}

void IosTabBarItem::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void IosTabBarItem::leaveEvent(QEvent *event)
{
    m_hovered = false;
    // Forgets the press as well, so a release arriving after the pointer has left does not count
    // as a tap.
    m_pressed = false;
    update();
    QWidget::leaveEvent(event);
}

void IosTabBarItem::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Emitted for the selected item too; the bar filters that case out.
        Q_EMIT tapped();
        return;
    }
    QWidget::keyPressEvent(event);
}
