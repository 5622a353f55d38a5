/*
 * Paints a combo box as an outlined field and shows its entries in a menu on a modal route.
 * Entries and current index stay in QComboBox; showPopup() copies the texts into menu items whose
 * callbacks write the choice back. m_route follows the open menu and both blocks a second one and
 * gives the field its focused look. Painting and the size hints share boxTop(), so the label's
 * room is counted alike in each.
 */
#include "widgets/common_dropdown.h"

#include "widgets/icon.h"
#include "widgets/outlined_text_field.h"
#include "widgets/popup_box.h"
#include "widgets/popup_menu.h"
#include "widgets/style_tokens.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// The same insets as a text field's, so a drop-down lines up with the fields around it.
constexpr int kHorizontalPadding = field_outline::horizontalPadding;
constexpr int kArrowSize = 24;
constexpr int kArrowInset = 12;
} // namespace

CommonDropdown::CommonDropdown(QWidget *parent) : QComboBox(parent)
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The text style may change with the theme, so the size hint has to be asked for again, not
    // just the picture redrawn.
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        updateGeometry();
        update();
    });
}

QSize CommonDropdown::sizeHint() const
{
    const style::Theme &theme = style::Theme::current();
    const QFontMetricsF metrics(theme.font(style::TextRole::bodyLarge));
    // Measures all entries, not only the current one, so choosing another does not change the
    // wanted width. With a widest entry of 100, the text area in paintEvent() gets 106 at this
    // width, as it gives only half an inset to the gap before the arrow.
    qreal widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    const int height = boxTop() + field_outline::boxHeight();
    return {int(std::ceil(widest)) + kHorizontalPadding + kArrowSize + 2 * kArrowInset, height};
}

QSize CommonDropdown::minimumSizeHint() const
{
    // Leaves no room for text: a field squeezed this far elides its entry but keeps the whole
    // arrow.
    return {kHorizontalPadding + kArrowSize + 2 * kArrowInset, sizeHint().height()};
}

int CommonDropdown::boxTop() const
{
    // Moves the box down to make room for the label on its top edge. A label that is set but empty
    // still takes this room; only nullopt removes it.
    return m_label ? field_outline::labelInset() : 0;
}

void CommonDropdown::setLabelText(std::optional<QString> label)
{
    m_label = std::move(label);
    if (m_label)
        setAccessibleName(*m_label);
    // The label changes boxTop() and with it the height, so the layout must measure again.
    updateGeometry();
    update();
}

void CommonDropdown::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &colors = theme.colors();
    // Multiplied into the colours' own alpha, so a colour that is already translucent stays so in
    // proportion.
    const qreal disabled = isEnabled() ? 1.0 : style::stateLayer::disabledContent;
    const QRectF box(0, boxTop(), width(), height() - boxTop());
    // An open menu counts as focus, so the field keeps its active look even if the keyboard focus
    // has moved to the menu.
    field_outline::paint(painter, box, {hasFocus() || isPopupOpen(), m_hovered, false, isEnabled()}, m_label);

    const QRectF arrow(width() - kArrowInset - kArrowSize, box.center().y() - kArrowSize / 2.0, kArrowSize,
                       kArrowSize);
    paintIcon(painter, Icons::expand_more, arrow,
               style::withOpacity(colors.onSurfaceVariant, colors.onSurfaceVariant.alphaF() * disabled));

    const QFont font = theme.font(style::TextRole::bodyLarge);
    painter.setFont(font);
    painter.setPen(style::withOpacity(colors.onSurface, colors.onSurface.alphaF() * disabled));
    const QRectF textRect(kHorizontalPadding, box.top(), arrow.left() - kArrowInset / 2.0 - kHorizontalPadding,
                          box.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(font).elidedText(currentText(), Qt::ElideRight, textRect.width()));
}

void CommonDropdown::showPopup()
{
    // A second call while the menu is open, or a call with no entries, does nothing.
    if (isPopupOpen() || count() == 0)
        return;
    // The callbacks hold a guarded pointer because the menu item could be pressed after the
    // drop-down is gone.
    QPointer<CommonDropdown> self(this);
    std::vector<PopupMenuItemData> items;
    items.reserve(std::size_t(count()));
    for (int i = 0; i < count(); ++i) {
        PopupMenuItemData item;
        item.label = itemText(i);
        item.onPressed = [self, i] {
            if (!self)
                return;
            // Compared before the index is set, since afterwards the two would always match.
            // Unlike a plain QComboBox, picking the current entry again does not emit activated().
            const bool changed = self->currentIndex() != i;
            self->setCurrentIndex(i);
            if (changed)
                Q_EMIT self->activated(i);
        };
        if (i == currentIndex())
            item.icon = Icons::check;
        items.push_back(std::move(item));
    }
    auto *menu = new CommonPopupMenu(std::move(items));
    const int menuWidth = menu->sizeHint().width();
    // Just below the field, starting at its left edge.
    const QPoint topLeft = mapToGlobal(QPoint(0, 0));
    // The horizontal sum aims at the menu's right edge: a field at 100 with a menu 200 wide gives
    // 300. Taking off anchorShift makes up for the route's own offset, and the 4 leaves a gap
    // below the field.
    const QPointF anchor(topLeft.x() + menuWidth - CommonPopupRoute::anchorShift.x(),
                         topLeft.y() + height() + 4 - CommonPopupRoute::anchorShift.y());
    auto *route = new CommonPopupRoute(this, menu, anchor);
    m_route = route;
    if (auto *list = menu->items()->list())
        list->setCurrentIndex(currentIndex());
    // Repaints once the menu closes, so the field can drop its active look.
    connect(route, &ModalRoute::popped, this, [self] {
        if (self)
            self->update();
    });
    update();
}

void CommonDropdown::hidePopup()
{
    // m_route is not reset here: as a QPointer it empties when the route is destroyed, and until
    // then isPopupOpen() stays true.
    if (m_route)
        m_route->pop();
    update();
}

void CommonDropdown::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QComboBox::enterEvent(event);
}

void CommonDropdown::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QComboBox::leaveEvent(event);
}

void CommonDropdown::focusInEvent(QFocusEvent *event)
{
    QComboBox::focusInEvent(event);
    update();
}

void CommonDropdown::focusOutEvent(QFocusEvent *event)
{
    QComboBox::focusOutEvent(event);
    update();
}
