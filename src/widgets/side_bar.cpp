/*
 * Draws a vertical rail of destinations, puts it in a bar between the app icon and the settings
 * button, and sets that bar beside a content widget unless the container is narrow. Selection
 * belongs to the caller: a click, key press or accessibility action emits activated, which the bar
 * passes on, and the highlight moves when setItems arrives with new selected flags. Within the
 * rail, painting, hit testing and keyboard scrolling share itemRect, which follows from the label
 * font, the widget's size and scroll_. The container positions its children by hand in relayout
 * and reports size changes from there.
 */
#include "widgets/side_bar.h"

#include "common/clock.h"
#include "l10n/app_localizations.h"
#include "widgets/elided_text.h"
#include "widgets/icon_button.h"
#include "widgets/window_app_icon.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace {

constexpr int kItemPadding = 8;
constexpr int kIndicatorHeight = 32;
constexpr int kIndicatorDiameter = 36;
constexpr int kSideBarLabelGap = 4;
constexpr int kMinRailWidth = 80;
constexpr int kMaxRailWidth = 160;
constexpr int kSelectedIconSize = 26;
constexpr int kSideBarIconSize = 24;

// railLook fills this by position, so the field order matters: all five share one type, and a swap
// would compile and exchange colours.
struct RailLook
{
    QColor selectedIcon;
    QColor icon;
    QColor selectedLabel;
    QColor label;
    QColor indicator;
};

RailLook railLook(const style::Theme &theme)
{
    const ColorScheme &c = theme.colors();
    namespace bar = style::sideBar;
    if (theme.isDark()) {
        return {style::withOpacity(c.primary, bar::selectedIconOpacityDark),
                style::withOpacity(c.onSurfaceVariant, bar::iconOpacity.dark),
                style::withOpacity(c.primary, bar::selectedLabelOpacityDark),
                style::withOpacity(c.onSurfaceVariant, bar::labelOpacity.dark),
                style::withOpacity(c.primary, bar::indicatorOpacityDark)};
    }
    // The selected icon sits on the indicator (the primary container): its on-colour, which is white where
    // the container is the deep seed colour and dark where the container is a light tint.
    return {c.onPrimaryContainer, style::withOpacity(c.onSurfaceVariant, bar::iconOpacity.light), c.primary,
            style::withOpacity(c.onSurfaceVariant, bar::labelOpacity.light), c.primaryContainer};
}

QFont labelFont(bool selected)
{
    const style::Theme &theme = style::Theme::current();
    QFont font = theme.font(style::TextRole::labelLarge);
    // Absolute spacing doesn't follow the font size, so it is scaled by hand: 0.5 px at a text
    // scale of 1, 1 px at 2.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5 * theme.textScale());
    if (selected)
        style::setTextWeight(font, QFont::Bold);
    return font;
}

} // namespace

// ---- NavigationRail ----

NavigationRail::NavigationRail(QWidget *parent) : KeyboardFocusShown(parent)
{
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        updateGeometry();
        update();
    });
}

void NavigationRail::setItems(const QList<SideBarItem> &items)
{
    if (items == items_)
        return;
    // Read before the list is replaced. A -1 on either side means no selection there, and then no
    // animation starts.
    const int before = selectedIndex();
    items_ = items;
    const int after = selectedIndex();
    focusIndex_ = std::clamp(focusIndex_, 0, std::max(0, int(items_.size()) - 1));
    if (before != after && before >= 0 && after >= 0)
        animateSelection(before, after);
    // Fewer or lower rows may leave the old offset beyond the new maximum, so it is clamped again.
    setScroll(scroll_);
    updateGeometry();
    update();
    accessibleItemsChanged();
    if (before != after) {
        QAccessible::State selection;
        selection.selected = true;
        // The item that lost the selection and the one that gained it both report a change. The
        // index before comes from the old list and may lie past the end of a shorter new one.
        for (const int index : {before, after})
            if (index >= 0 && index < items_.size())
                accessibleItemStateChanged(index, selection);
    }
}

QString NavigationRail::accessibleText() const
{
    return appLocalizations().navigation();
}

AccessibleItem NavigationRail::accessibleItem(int index) const
{
    // value() returns a default item for an index out of range and itemRect an empty rectangle, so
    // a stale index yields an empty entry.
    return AccessibleItem::pageTab(items_.value(index).label, itemRect(index), items_.value(index).selected);
}

void NavigationRail::doAccessibleItemAction(int index, const QString &)
{
    if (index < 0 || index >= items_.size())
        return;
    focusIndex_ = index;
    update();
    Q_EMIT activated(index);
}

void NavigationRail::focusInEvent(QFocusEvent *event)
{
    KeyboardFocusShown::focusInEvent(event);
    accessibleFocusEntered();
}

int NavigationRail::selectedIndex() const
{
    for (int i = 0; i < items_.size(); ++i) {
        if (items_[i].selected)
            return i;
    }
    return -1;
}

// All rows share one height, measured with the bold font so that selecting an item doesn't move
// the others. With a 20 px label line it is 8 + 32 + 4 + 20 + 8 = 72, or 92 when labels take two
// lines.
int NavigationRail::itemHeight() const
{
    const style::Theme &theme = style::Theme::current();
    const qreal label =
        std::max(theme.lineHeight(style::TextRole::labelLarge), QFontMetricsF(labelFont(true)).height());
    return kItemPadding + kIndicatorHeight + kSideBarLabelGap + labelLines() * int(std::ceil(label)) + kItemPadding;
}

// One label too wide gives two lines to every row, which keeps the rows equal. The 4 px are the 2
// px margins paintEvent leaves on each side of a label. The result depends on the current width,
// and so does contentHeight.
int NavigationRail::labelLines() const
{
    const QFontMetricsF metrics(labelFont(true));
    const qreal room = width() - 4;
    for (const SideBarItem &item : items_) {
        if (metrics.horizontalAdvance(item.label) > room)
            return 2;
    }
    return 1;
}

int NavigationRail::contentHeight() const
{
    return itemHeight() * int(items_.size());
}

// Four rows of 72 px in a rail 600 high start at (600 - 288) / 2 = 156. When the rows need more
// than the height, the first term is 0 and scroll_ alone places them.
int NavigationRail::firstItemTop() const
{
    // Destinations are grouped in the vertical centre; a rail too short for them scrolls.
    return std::max(0, (height() - contentHeight()) / 2) - scroll_;
}

QRect NavigationRail::itemRect(int index) const
{
    if (index < 0 || index >= items_.size())
        return {};
    return {0, firstItemTop() + index * itemHeight(), width(), itemHeight()};
}

int NavigationRail::indexAt(const QPoint &pos) const
{
    for (int i = 0; i < items_.size(); ++i) {
        if (itemRect(i).contains(pos))
            return i;
    }
    return -1;
}

// Measured in the bold font of a selected item and held between 80 and 160; a label needing more
// wraps through labelLines.
QSize NavigationRail::sizeHint() const
{
    int widest = 0;
    const QFontMetricsF metrics(labelFont(true));
    for (const SideBarItem &item : items_)
        widest = std::max(widest, int(std::ceil(metrics.horizontalAdvance(item.label))));
    const int width = std::clamp(widest + 2 * style::spacing::s, kMinRailWidth, kMaxRailWidth);
    return {width, contentHeight()};
}

QSize NavigationRail::minimumSizeHint() const
{
    // A zero minimum height lets a layout squeeze the rail below its content, which then scrolls.
    return {sizeHint().width(), 0};
}

// Clamps any value, so callers pass raw sums. With 720 px of rows in a rail 600 high the range is
// 0 to 120; when the rows fit, it is just 0.
void NavigationRail::setScroll(int value)
{
    const int maxScroll = std::max(0, contentHeight() - height());
    const int next = std::clamp(value, 0, maxScroll);
    if (next == scroll_)
        return;
    scroll_ = next;
    update();
}

void NavigationRail::animateSelection(int from, int to)
{
    // paintEvent tests whether this is 0 or more and ignores the position itself: the circle grows
    // at the new item instead of travelling from the old one.
    indicatorFrom_ = from;
    Q_UNUSED(to);
    if (indicatorAnimation_)
        indicatorAnimation_->stop();
    auto *animation = new Animation(style::motion::shortDuration, this);
    connect(animation, &Animation::valueChanged, this, [this](qreal value) {
        indicatorProgress_ = value;
        update();
    });
    connect(animation, &Animation::finished, animation, &QObject::deleteLater);
    // Reset by hand so that a repaint before the animation's first value doesn't show the circle
    // at the size the last run ended with.
    indicatorProgress_ = 0;
    animation->forward(0);
    indicatorAnimation_ = animation;
}

void NavigationRail::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const style::Theme &theme = style::Theme::current();
    const RailLook look = railLook(theme);
    const qreal eased = style::motion::transform(style::motion::Curve::fastOutSlowIn, indicatorProgress_);

    for (int i = 0; i < items_.size(); ++i) {
        const SideBarItem &item = items_[i];
        const QRect rect = itemRect(i);
        if (!rect.intersects(this->rect()))
            continue;
        const QPointF iconCentre(rect.center().x() + 0.5, rect.top() + kItemPadding + kIndicatorHeight / 2.0);

        if (item.selected) {
            // The indicator grows into place when the selection moved here.
            const qreal scale = indicatorFrom_ >= 0 ? 0.5 + 0.5 * eased : 1.0;
            // Grows from 18 * 0.5 = 9 to 18, or is 18 at once while indicatorFrom_ is negative.
            const qreal radius = kIndicatorDiameter / 2.0 * scale;
            painter.setPen(Qt::NoPen);
            painter.setBrush(look.indicator);
            painter.drawEllipse(iconCentre, radius, radius);
        }

        const int iconSize = item.selected ? kSelectedIconSize : kSideBarIconSize;
        const QColor iconColor = item.selected ? look.selectedIcon : look.icon;
        if (!item.icon.isNull()) {
            const QPixmap pixmap =
                tintedPixmap(item.icon, QSize(iconSize, iconSize), devicePixelRatioF(), iconColor);
            painter.drawPixmap(QPointF(iconCentre.x() - iconSize / 2.0, iconCentre.y() - iconSize / 2.0),
                               pixmap);
        }

        painter.setFont(labelFont(item.selected));
        painter.setPen(item.selected ? look.selectedLabel : look.label);
        // QRect::bottom() is the last row inside, hence the + 1. A 72 px row at top 0 gives 71 - 8
        // - 44 + 1 = 20 px, one label line.
        const QRect labelRect(
            rect.left() + 2, rect.top() + kItemPadding + kIndicatorHeight + kSideBarLabelGap, rect.width() - 4,
            rect.bottom() - kItemPadding - (rect.top() + kItemPadding + kIndicatorHeight + kSideBarLabelGap) + 1);
        // A label too long for the rail wraps onto a second line instead of being cut.
        const QFont font = labelFont(item.selected);
        const qreal lineHeight = labelRect.height() / std::max(1, labelLines());
        const TextBlock block = layoutTextBlock(item.label, font, lineHeight, labelRect.width(), labelLines());
        paintTextBlock(painter, block, QRectF(labelRect), item.selected ? look.selectedLabel : look.label,
                       Qt::AlignHCenter);

        // The focus also lands on the rail when the page that held it goes (the sign-in page giving way to
        // the home): that shows a ring only while the keyboard moves the focus, as everywhere.
        if (focusShown() && i == focusIndex_) {
            painter.setPen(QPen(theme.colors().secondary, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect).adjusted(4, 2, -4, -2), 20, 20);
        }
    }
}

void NavigationRail::mousePressEvent(QMouseEvent *event)
{
    pressed_ = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()) : -1;
}

// Pressing one item and releasing on another, or in the empty space, activates nothing. A press
// with another button has stored -1, which can't match here.
void NavigationRail::mouseReleaseEvent(QMouseEvent *event)
{
    const int index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index >= 0 && index == pressed_) {
        focusIndex_ = index;
        Q_EMIT activated(index);
    }
    pressed_ = -1;
}

void NavigationRail::mouseMoveEvent(QMouseEvent *event)
{
    const int index = indexAt(event->position().toPoint());
    if (index != hovered_) {
        hovered_ = index;
        setCursor(index >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

void NavigationRail::leaveEvent(QEvent *)
{
    hovered_ = -1;
}

void NavigationRail::wheelEvent(QWheelEvent *event)
{
    const int before = scroll_;
    // A standard wheel notch reports 120 and scrolls 30 px. If the offset doesn't change, at
    // either end or when the rows fit, the event stays unaccepted and passes on to the parent
    // widget.
    setScroll(scroll_ - event->angleDelta().y() / 4);
    event->setAccepted(before != scroll_);
}

void NavigationRail::keyPressEvent(QKeyEvent *event)
{
    // Without items, End would set focusIndex_ to -1, so the keys go to the base class.
    if (items_.isEmpty())
        return QWidget::keyPressEvent(event);
    const int before = focusIndex_;
    switch (event->key()) {
    case Qt::Key_Up:
        focusIndex_ = std::max(0, focusIndex_ - 1);
        break;
    case Qt::Key_Down:
        focusIndex_ = std::min(int(items_.size()) - 1, focusIndex_ + 1);
        break;
    case Qt::Key_Home:
        focusIndex_ = 0;
        break;
    case Qt::Key_End:
        focusIndex_ = int(items_.size()) - 1;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        Q_EMIT activated(focusIndex_);
        break;
    default:
        return QWidget::keyPressEvent(event);
    }
    showKeyboardFocus();
    // Keep the focused destination in view.
    const QRect rect = itemRect(focusIndex_);
    // A row whose top is at -30 scrolls back by 30. If a slot on activated has emptied the list,
    // the rectangle has top 0 and bottom -1, and neither branch runs.
    if (rect.top() < 0)
        setScroll(scroll_ + rect.top());
    else if (rect.bottom() > height())
        setScroll(scroll_ + rect.bottom() - height());
    update();
    if (focusIndex_ != before)
        accessibleCurrentItemChanged();
}

void NavigationRail::resizeEvent(QResizeEvent *event)
{
    // height() already has the new value here, so a rail that grew gives back scroll it no longer
    // needs.
    setScroll(scroll_);
    QWidget::resizeEvent(event);
}

// ---- SideBar ----

SideBar::SideBar(QWidget *parent) : QWidget(parent)
{
    appIcon_ = new AppIcon(this);
    rail_ = new NavigationRail(this);
    settingsButton_ = new IconButton(Icons::settings, &AppLocalizations::settings, this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(10);
    column->addWidget(appIcon_, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    // The one stretch in the column: the rail takes the spare height and, with its minimum of 0,
    // gives way when the bar is low.
    column->addWidget(rail_, 1);
    column->addSpacing(16);
    column->addWidget(settingsButton_, 0, Qt::AlignHCenter);
    column->addSpacing(16);

    connect(rail_, &NavigationRail::activated, this, &SideBar::itemActivated);
    connect(settingsButton_, &QAbstractButton::clicked, this, &SideBar::settingsRequested);
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
}

void SideBar::setItems(const QList<SideBarItem> &items)
{
    rail_->setItems(items);
    // The bar's width comes from the rail's labels. SideBarContainer has no layout, so while it is
    // visible this reaches it as a LayoutRequest event.
    updateGeometry();
}

const QList<SideBarItem> &SideBar::items() const
{
    return rail_->items();
}

QSize SideBar::sizeHint() const
{
    // Keep this in step with the spacings in the constructor: 10, 12, 16 and 16, with a fixed 40
    // in the settings button's place.
    return {rail_->sizeHint().width(),
            10 + appIcon_->sizeHint().height() + 12 + rail_->sizeHint().height() + 16 + 40 + 16};
}

void SideBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ColorScheme &colors = style::Theme::current().colors();
    const QColor surface = colors.surfaceContainer.isValid() ? colors.surfaceContainer : colors.surface;
    painter.fillRect(rect(), surface);
}

// ---- SideBarContainer ----

SideBarContainer::SideBarContainer(QWidget *parent) : QWidget(parent)
{
    sideBar_ = new SideBar(this);
}

void SideBarContainer::setContent(QWidget *content)
{
    // Setting the same widget again must stop here, or the current content would be scheduled for
    // deletion while still in use.
    if (content_ == content)
        return;
    if (content_)
        content_->deleteLater();
    content_ = content;
    if (content_) {
        content_->setParent(this);
        // setParent hides a widget, so it has to be shown again.
        content_->show();
    }
    relayout();
}

bool SideBarContainer::isMobileLayout() const
{
    return width() <= mobileMaxWidth;
}

bool SideBarContainer::event(QEvent *event)
{
    // The bar asks for another width when its labels change (another language, another text scale):
    // it gets it at once, so its width follows the labels shown now, not those of the last resize.
    if (event->type() == QEvent::LayoutRequest)
        relayout();
    return QWidget::event(event);
}

void SideBarContainer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void SideBarContainer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Layouts done while hidden report no sizes, so showing runs one more.
    relayout();
}

void SideBarContainer::relayout()
{
    const bool mobile = isMobileLayout();
    sideBar_->setVisible(!mobile);
    int contentLeft = 0;
    if (!mobile) {
        // Capped at the container's width, so the content's width can't go below 0. At 1000 wide
        // with an 80 px bar, the content starts at 80 and is 920 wide.
        const int barWidth = std::min(sideBar_->sizeHint().width(), width());
        sideBar_->setGeometry(0, 0, barWidth, height());
        contentLeft = barWidth;
    }
    if (content_)
        content_->setGeometry(contentLeft, 0, width() - contentLeft, height());

    // Only a shown view has a size worth reporting; reported one turn later, as a layout must not
    // write state while it runs.
    if (!isVisible())
        return;
    const QSizeF viewSize(width(), height());
    if (viewSize.width() > 0 && viewSize.height() > 0 && viewSize != lastViewSize_) {
        // Stored before the delayed signal goes out, so further layouts at the same size queue no
        // second one.
        lastViewSize_ = viewSize;
        appClock().singleShot(0ms, this, [this, viewSize] { Q_EMIT viewSizeChanged(viewSize); });
    }
    if (!mobile) {
        const qreal contentWidth = width() - contentLeft;
        if (contentWidth != lastContentWidth_) {
            lastContentWidth_ = contentWidth;
            // At 1000 wide with 920 for the content the signal carries 80, the bar's width. A
            // narrow layout leaves lastContentWidth_ alone, so coming back to the same content
            // width reports nothing.
            appClock().singleShot(
                0ms, this, [this, contentWidth] { Q_EMIT sideWidthChanged(qreal(width()) - contentWidth); });
        }
    }
}
