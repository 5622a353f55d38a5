/*
 * Builds and runs the menu card: rows painted by one list widget, levels of sub-menus that slide
 * in over them, and the rounded card around it all. A click or key on a row makes the list emit
 * its index; the level that owns the list then either opens a sub-menu or closes the pop-up and
 * runs the row's action. Sub-menus are levels of the same class, built when opened, so nesting has
 * no fixed depth. Requests to go back travel the other way, from a nested list through its level
 * to the one above, which slides back and takes the focus again.
 */
#include "widgets/popup_menu.h"

#include "common/color_ext.h"
#include "widgets/animated_cross_slide.h"
#include "widgets/icon_button.h"
#include "widgets/ink.h"
#include "widgets/modal_route.h"
#include "widgets/style_tokens.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// The sizes here are used both for measuring and for painting the rows; the two must agree, or
// labels are cut in a menu of its preferred width.
constexpr int kPopupMenuIconSize = 19;
constexpr int kIconGap = 16;
// The entries keep this much room after the label.
constexpr int kEndPadding = 64;
// The sub-menu header: padding 8 left, 6 top, 2 bottom, 4 between arrow and title.
const QMargins kHeaderPadding{8, 6, 0, 2};
constexpr int kHeaderSpacing = 4;
constexpr int kBackIconSize = 18;
constexpr int kBackPadding = 8;

} // namespace

// ---------------------------------------------------------------------------------------------
// PopupMenuList

PopupMenuList::PopupMenuList(std::vector<PopupMenuItemData> items, PopupMenuMetrics metrics, QWidget *parent)
    : QWidget(parent), items_(std::move(items)), metrics_(metrics)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    ink_ = new Ink(this);
    // A theme change can alter the font and text scale, and so the preferred size; a repaint alone
    // would leave the old geometry.
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        updateGeometry();
        update();
    });
}

QFont PopupMenuList::labelFont() const
{
    const style::Theme &theme = style::Theme::current();
    QFont font = theme.font(style::TextRole::bodyMedium);
    // The pixel size is kept at 1 or more, since Qt does not accept a font of zero pixels.
    style::setTextPixelSize(font, std::max(1, int(std::lround(metrics_.fontSize * theme.textScale()))));
    return font;
}

int PopupMenuList::entryHeight() const
{
    // The body style's line height, kept in proportion for the menu's own font size.
    const style::Theme &theme = style::Theme::current();
    const style::TextStyle body = style::textStyle(style::TextRole::bodyMedium);
    // With a body style of size 14 and line height 20, a menu font of 16 gets a line of 16 * 20 /
    // 14 = 22.9. The font's real height wins when it is larger, so glyphs are not clipped.
    const qreal line = std::max(metrics_.fontSize * body.lineHeight / body.size * theme.textScale(),
                                QFontMetricsF(labelFont()).height());
    const bool anyIcon = std::any_of(items_.begin(), items_.end(), [](const PopupMenuItemData &item) {
        return item.icon || !item.iconImage.isNull();
    });
    // One icon anywhere raises the height for the whole list. Rows must be equally high, because
    // entryRect() and entryAt() find them by multiplying and dividing.
    return int(std::ceil(std::max<qreal>(line, anyIcon ? kPopupMenuIconSize : 0))) + 2 * metrics_.itemPadding;
}

QSize PopupMenuList::sizeHint() const
{
    const QFontMetricsF metrics(labelFont());
    int width = metrics_.minWidth;
    for (const PopupMenuItemData &item : items_) {
        const bool hasIcon = item.icon || !item.iconImage.isNull();
        // With an item padding of 12, an icon and a label 80 wide, the row asks for 12 + 19 + 16 +
        // 80 + 64 = 191. The widest row decides, but never less than minWidth.
        const int content = metrics_.itemPadding + (hasIcon ? kPopupMenuIconSize + kIconGap : 0) +
                            int(std::ceil(metrics.horizontalAdvance(item.label))) + kEndPadding;
        width = std::max(width, content);
    }
    return {width, entryHeight() * int(items_.size())};
}

// The width may shrink because labels are elided, but the height may not: the list does not
// scroll, so a shorter one would hide its last rows.
QSize PopupMenuList::minimumSizeHint() const
{
    return {metrics_.minWidth, sizeHint().height()};
}

QRect PopupMenuList::entryRect(int index) const
{
    if (index < 0 || index >= int(items_.size()))
        return {};
    const int h = entryHeight();
    return QRect(0, index * h, width(), h);
}

int PopupMenuList::entryAt(const QPoint &pos) const
{
    // Positions outside must be refused before the division: integer division rounds towards zero,
    // so y = -5 would otherwise count as row 0.
    if (!rect().contains(pos) || items_.empty())
        return -1;
    const int index = pos.y() / std::max(1, entryHeight());
    return index < int(items_.size()) ? index : -1;
}

// The index is not checked here, and keyPressEvent() uses it to reach into items_, so callers must
// pass -1 for no row or a valid index.
void PopupMenuList::setCurrentIndex(int index)
{
    if (index == current_)
        return;
    current_ = index;
    update();
}

int PopupMenuList::step(int from, int direction) const
{
    const int count = int(items_.size());
    if (count == 0)
        return -1;
    int index = from;
    for (int tries = 0; tries < count; ++tries) {
        // Adding count keeps the remainder from going negative: with 4 rows, up from row 0 gives
        // (0 - 1 + 4) % 4 = 3 and down from row 3 gives 0. From -1 the walk starts at the first or
        // last row, by direction. The loop ends after count tries, so a menu of disabled rows
        // leaves the position unchanged.
        index = index < 0 ? (direction > 0 ? 0 : count - 1) : (index + direction + count) % count;
        if (items_[size_t(index)].isEnabled())
            return index;
    }
    return from;
}

QColor PopupMenuList::foreground(const PopupMenuItemData &item) const
{
    const QColor onSurface = style::Theme::current().colors().onSurface;
    return item.isEnabled() ? onSurface : ColorExtension::opacity30(onSurface);
}

void PopupMenuList::mouseMoveEvent(QMouseEvent *event)
{
    int index = entryAt(event->position().toPoint());
    // A disabled row counts as no row, so moving onto it also clears the highlight of the row just
    // left.
    if (index >= 0 && !items_[size_t(index)].isEnabled())
        index = -1;
    if (index != hover_) {
        hover_ = index;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void PopupMenuList::leaveEvent(QEvent *event)
{
    hover_ = -1;
    update();
    QWidget::leaveEvent(event);
}

void PopupMenuList::mousePressEvent(QMouseEvent *event)
{
    // Accepted before the button is looked at, so presses of other buttons do not travel on to the
    // parent widgets either.
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const int index = entryAt(event->position().toPoint());
    // Using the mouse hides the keyboard highlight; the current row itself is kept, and the next
    // arrow key goes on from there.
    keyboard_ = false;
    // A disabled entry is inert: no feedback, no action, and the pop-up stays.
    if (index < 0 || !items_[size_t(index)].isEnabled()) {
        pressed_ = -1;
        return;
    }
    pressed_ = index;
    // Kept apart from pressed_, which the release clears: ink still painted after the release has
    // to stay in the row it began in.
    inkIndex_ = index;
    ink_->press(event->position());
}

void PopupMenuList::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    ink_->release();
    const int index = entryAt(event->position().toPoint());
    // Cleared before the signal, since the receiver may close the pop-up. A press on one row
    // released over another, or outside, activates nothing.
    const int pressed = std::exchange(pressed_, -1);
    if (index >= 0 && index == pressed)
        Q_EMIT activated(index);
}

void PopupMenuList::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        keyboard_ = true;
        setCurrentIndex(step(current_, event->key() == Qt::Key_Down ? 1 : -1));
        break;
    case Qt::Key_Home:
        keyboard_ = true;
        // Starting from -1 gives the first enabled row, and with direction -1 below the last one,
        // wherever the current row is.
        setCurrentIndex(step(-1, 1));
        break;
    case Qt::Key_End:
        keyboard_ = true;
        setCurrentIndex(step(-1, -1));
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Auto-repeat is ignored, so holding the key down does not activate rows one after another
        // as levels open.
        if (current_ >= 0 && !event->isAutoRepeat() && items_[size_t(current_)].isEnabled())
            Q_EMIT activated(current_);
        break;
    case Qt::Key_Right:
        // The right arrow only enters sub-menus; a plain entry is not triggered by it.
        if (current_ >= 0 && items_[size_t(current_)].hasSubItems())
            Q_EMIT activated(current_);
        break;
    case Qt::Key_Left:
    case Qt::Key_Backspace:
        Q_EMIT backRequested();
        break;
    case Qt::Key_Escape:
        if (!nested_) {
            // The top level leaves Escape to the route, which closes the pop-up.
            event->ignore();
            return;
        }
        Q_EMIT backRequested();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void PopupMenuList::focusOutEvent(QFocusEvent *event)
{
    // The highlight goes with the focus and returns only when a navigation key is pressed, not
    // merely because the focus comes back.
    keyboard_ = false;
    update();
    QWidget::focusOutEvent(event);
}

void PopupMenuList::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const style::Theme &theme = style::Theme::current();
    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    painter.setFont(font);

    // State layers stay inside the card's rounded corners.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *card = qobject_cast<CommonPopupMenu *>(w)) {
            // The card's outline is in card coordinates while the painter works in the list's. If
            // the list sits 40 below the card's top, the outline is moved up by 40.
            painter.setClipPath(card->shape().translated(-QPointF(mapTo(card, QPoint(0, 0)))));
            break;
        }
    }

    for (int i = 0; i < int(items_.size()); ++i) {
        const PopupMenuItemData &item = items_[size_t(i)];
        const QRect bounds = entryRect(i);
        const QColor fg = foreground(item);
        if (item.isEnabled()) {
            if (i == hover_)
                painter.fillRect(bounds, style::withOpacity(fg, style::stateLayer::hover));
            if (i == current_ && keyboard_ && hasFocus())
                painter.fillRect(bounds, style::withOpacity(fg, style::stateLayer::focus));
            // Ink is painted over the hover and focus layers and beneath the icon and label,
            // limited to the row's rectangle.
            if (i == inkIndex_) {
                QPainterPath shape;
                shape.addRect(QRectF(bounds));
                ink_->paint(painter, shape, fg);
            }
        }
        int x = metrics_.itemPadding;
        const bool hasIcon = item.icon || !item.iconImage.isNull();
        if (hasIcon) {
            // QRect::center() rounds down: for a row from 0 with height 40 it gives 19, so adding
            // 1 gives the true middle 20, and the icon of 19 starts at 10.5.
            const QRectF iconRect(x, bounds.center().y() + 1 - kPopupMenuIconSize / 2.0, kPopupMenuIconSize, kPopupMenuIconSize);
            if (item.icon)
                paintIcon(painter, *item.icon, iconRect, fg);
            else
                painter.drawPixmap(
                    iconRect.topLeft(),
                    tintedPixmap(item.iconImage, QSize(kPopupMenuIconSize, kPopupMenuIconSize), devicePixelRatioF(), fg));
            x += kPopupMenuIconSize + kIconGap;
        }
        // The label gives way first when the card is narrow.
        const QRectF labelRect(x, bounds.top(), std::max(0, bounds.width() - x - kEndPadding),
                               bounds.height());
        painter.setPen(fg);
        // The spare pixel keeps a label that just fits from being elided through rounding.
        painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(item.label, Qt::ElideRight, labelRect.width() + 1));
        if (i + 1 < int(items_.size())) {
            // A pen of width 0 is one device pixel wide at any scale. bottom() is the last pixel
            // row inside the entry, so adding 0.5 runs the line through that row's middle: 39.5
            // for a first row 40 high. No line follows the last entry.
            QPen hairline(theme.colors().outlineVariant, 0);
            painter.setPen(hairline);
            painter.drawLine(QPointF(bounds.left(), bounds.bottom() + 0.5),
                             QPointF(bounds.right() + 1, bounds.bottom() + 0.5));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// PopupMenuItems

PopupMenuItems::PopupMenuItems(std::vector<PopupMenuItemData> items, PopupMenuMetrics metrics,
                               QWidget *parent)
    : QWidget(parent), items_(std::move(items)), metrics_(metrics)
{
    // The list gets its own copy of the entries. The index it emits is looked up in items_, so
    // both copies must keep the same entries in the same order.
    list_ = new PopupMenuList(items_, metrics_);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const bool opensSubMenus = std::any_of(items_.begin(), items_.end(),
                                           [](const PopupMenuItemData &item) { return item.hasSubItems(); });
    if (opensSubMenus) {
        subHost_ = new QWidget;
        subLayout_ = new QVBoxLayout(subHost_);
        subLayout_->setContentsMargins(0, 0, 0, 0);
        subLayout_->setSpacing(0);
        slide_ = new AnimatedCrossSlide(list_, subHost_, CrossSlideState::showFirst, this);
        layout->addWidget(slide_, 0, Qt::AlignTop);
    } else {
        // A level of leaves never slides: the list alone.
        layout->addWidget(list_, 0, Qt::AlignTop);
    }
    // Focus given to this level lands on its list, where the keys are handled; the card passes its
    // focus on in the same way.
    setFocusProxy(list_);
    connect(list_, &PopupMenuList::activated, this, &PopupMenuItems::activate);
    connect(list_, &PopupMenuList::backRequested, this, &PopupMenuItems::backRequested);
}

QSize PopupMenuItems::sizeHint() const
{
    return slide_ ? slide_->sizeHint() : list_->sizeHint();
}

void PopupMenuItems::activate(int index)
{
    if (index < 0 || index >= int(items_.size()))
        return;
    const PopupMenuItemData &item = items_[size_t(index)];
    // Sub-entries take precedence: an entry that has them opens its sub-menu even if it also has
    // an action. An entry with neither does nothing and leaves the pop-up open.
    if (item.hasSubItems()) {
        openedFrom_ = index;
        openSubMenu(item);
        return;
    }
    if (!item.onPressed)
        return;
    // The pop-up is gone before the action runs, so the action may open dialogs of its own.
    const std::function<void()> action = item.onPressed;
    // The action was copied because popping may destroy this widget and its entries; nothing of
    // this object may be used from here on. Outside a route there is nothing to close and the
    // action simply runs.
    if (ModalRoute *route = ModalRoute::of(this))
        route->pop();
    action();
}

void PopupMenuItems::openSubMenu(const PopupMenuItemData &item)
{
    if (!slide_ || !item.hasSubItems())
        return;
    subItems_ = item.subItems;
    subTitle_ = item.label;
    // Built before the slide starts, so that the new content is there to be measured. The focus
    // moves last, so keys then act on the nested list rather than on the one sliding away.
    rebuildSubMenu();
    showSubMenu_ = true;
    slide_->setState(CrossSlideState::showSecond);
    updateGeometry();
    if (subMenu_)
        subMenu_->list()->setFocus(Qt::OtherFocusReason);
}

void PopupMenuItems::closeSubMenu()
{
    // Does nothing when no sub-menu is showing, so a repeated back request cannot restart the
    // slide or take the focus.
    if (!showSubMenu_ || !slide_)
        return;
    // The sub-entries stay built until another sub-menu replaces them.
    showSubMenu_ = false;
    slide_->setState(CrossSlideState::showFirst);
    updateGeometry();
    list_->setFocus(Qt::OtherFocusReason);
    // The row the sub-menu came from becomes current again, so the arrow keys continue from there.
    if (openedFrom_ >= 0)
        list_->setCurrentIndex(openedFrom_);
}

void PopupMenuItems::rebuildSubMenu()
{
    // takeAt() only detaches the layout item, so the widget and the item are deleted separately.
    // Deleting at once works because the call comes from this level's own list, not from a widget
    // of the old sub-menu.
    while (QLayoutItem *old = subLayout_->takeAt(0)) {
        if (QWidget *w = old->widget())
            delete w;
        delete old;
    }
    const style::Theme &theme = style::Theme::current();
    const QColor tint = ColorExtension::opacity80(theme.colors().onSurfaceVariant);

    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(kHeaderPadding);
    row->setSpacing(kHeaderSpacing);
    auto *back = new IconButton(Icons::arrow_back, &AppLocalizations::back);
    back->setIconPixelSize(kBackIconSize);
    back->setFixedSize(kBackIconSize + 2 * kBackPadding, kBackIconSize + 2 * kBackPadding);
    back->setColor(tint);
    connect(back, &QAbstractButton::clicked, this, &PopupMenuItems::closeSubMenu);
    row->addWidget(back);
    backButton_ = back;
    if (subTitle_) {
        auto *title = new QLabel(*subTitle_);
        // Labels are shown as written; otherwise QLabel could take one that looks like markup as
        // rich text.
        title->setTextFormat(Qt::PlainText);
        title->setFont(theme.font(style::TextRole::bodySmall));
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText, tint);
        title->setPalette(palette);
        row->addWidget(title, 1);
        subTitleLabel_ = title;
    }
    row->addStretch(0);
    subLayout_->addWidget(header);

    auto *nested = new PopupMenuItems(subItems_, metrics_);
    // Marks the list as nested, so that Escape goes back one level instead of being left to the
    // route.
    nested->list()->setNested(true);
    // Each level listens only to the one directly beneath it, so a back request from the third
    // level returns to the second and not to the top.
    connect(nested, &PopupMenuItems::backRequested, this, &PopupMenuItems::closeSubMenu);
    subLayout_->addWidget(nested);
    subMenu_ = nested;
    // Shown now rather than on the next turn of the event loop: the slide measures them as it starts.
    header->show();
    nested->show();
}

// ---------------------------------------------------------------------------------------------
// CommonPopupMenu

CommonPopupMenu::CommonPopupMenu(std::vector<PopupMenuItemData> items, QWidget *parent) : QWidget(parent)
{
    items_ = new PopupMenuItems(std::move(items), PopupMenuMetrics{});
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(items_);
    // With the proxies of the level beneath, focusing the card puts the keyboard on the top list.
    setFocusProxy(items_);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
}

QSize CommonPopupMenu::sizeHint() const
{
    return items_->sizeHint();
}

// The one outline of the card: its fill, the clip of the row highlights and the route's shadow all
// use it, so a changed radius stays consistent among them.
QPainterPath CommonPopupMenu::shape() const
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    return path;
}

void CommonPopupMenu::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the rounded shape is filled, which leaves the corners transparent for the shadow and
    // the page behind. The rows are child widgets and are painted on top.
    painter.fillPath(shape(), style::Theme::current().colors().surfaceContainer);
}
