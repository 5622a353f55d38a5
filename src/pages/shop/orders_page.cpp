/*
 * Shows the account's orders as painted cards that can be paid, cancelled or have their trade
 * number copied. OrderListModel holds the orders and the trade numbers being cancelled,
 * OrderCardDelegate computes, paints and hit-tests the cards, and OrderListView adds keys and
 * accessibility. Pointer presses arrive through the delegate's signal, keys and accessibility
 * actions through onPart, and both end in OrdersPage::act. The page loads through
 * readAccountOrders, and a generation counter lets just the newest load change what is shown. Its
 * coroutines outlive single events, so they check that the page still exists after each wait
 * before touching it.
 */
#include "pages/shop/orders_page.h"

#include "common/clock.h"
#include "common/date_time_ext.h"
#include "l10n/app_localizations.h"
#include "pages/shop/order_services.h"
#include "pages/shop/shop_services.h"
#include "pages/shop/shop_view_kit.h"
#include "pages/support/support_kit.h"
#include "providers/currency_symbol.h"
#include "providers/status_manager.h"
#include "providers/unsettled_order_hold.h"
#include "widgets/accessible_control.h"
#include "widgets/keyboard_focus.h"
#include "widgets/pull_to_refresh.h"
#include "widgets/scaffold.h"
#include "widgets/sheet.h"
#include "widgets/style_tokens.h"

#include <QAccessibleActionInterface>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

namespace tokens = style::orders;

// The body of a card: padding, the amount row, the trade-number and creation lines, then the optional
// paid line and action row.
int bodyTop(const QRect &card)
{
    // cardHeight starts from the same sum, including the 4 pixels taken off the padding; change
    // both together or the last line and the action row drift apart.
    return card.top() + tokens::bandHeight + tokens::cardPadding - 4;
}

// How one status is drawn: `color` is used for the icon and the chip, `band` for the strip behind
// the title.
struct StatusLook
{
    QString label;
    QColor color;
    QColor band;
    enum class Icon { pending, sync, cancel, done } icon;
};

StatusLook statusLook(qint64 status, const ColorScheme &colors)
{
    using Icon = StatusLook::Icon;
    switch (status) {
    case OrderStatus::waitingPayment: {
        // A colour scheme may come without a valid tertiary colour; secondary then stands in, so
        // the icon and chip are still drawn in a usable colour.
        const QColor tertiary = colors.tertiary.isValid() ? colors.tertiary : colors.secondary;
        return {OrderStatus::text(status), tertiary, style::withOpacity(colors.tertiaryContainer, 0.5), Icon::pending};
    }
    case OrderStatus::openingService:
        return {OrderStatus::text(status), colors.primary, style::withOpacity(colors.secondaryContainer, 0.5), Icon::sync};
    case OrderStatus::canceled:
        return {OrderStatus::text(status), colors.onSurfaceVariant, colors.surfaceContainerHighest, Icon::cancel};
    case OrderStatus::completed:
        return {OrderStatus::text(status), colors.primary, style::withOpacity(colors.primaryContainer, 0.5), Icon::done};
    case OrderStatus::deduction:
        return {OrderStatus::text(status), colors.onSurfaceVariant, style::withOpacity(colors.secondaryContainer, 0.5),
                Icon::sync};
    default:
        // A status number not listed above still gets a card, in the error colours and with
        // whatever text OrderStatus has for it.
        return {OrderStatus::text(status), colors.error, style::withOpacity(colors.errorContainer, 0.5), Icon::sync};
    }
}

void paintStatusIcon(QPainter &painter, StatusLook::Icon icon, const QRectF &rect, const QColor &color)
{
    switch (icon) {
    case StatusLook::Icon::pending:
        paintIcon(painter, Icons::schedule, rect, color);
        break;
    case StatusLook::Icon::sync:
        paintIcon(painter, Icons::refresh, rect, color);
        break;
    case StatusLook::Icon::cancel:
        paintIcon(painter, Icons::highlight_off, rect, color);
        break;
    case StatusLook::Icon::done:
        paintIcon(painter, Icons::check_circle, rect, color);
        break;
    }
}

QString timeText(qint64 stamp)
{
    // Orders carry Unix time stamps; they are shown in the time zone of the user's machine.
    return dateTimeFromUnixEpoch(stamp).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A weight of zero or less keeps the weight that the text role has by itself.
QFont roleFont(style::TextRole role, int weight = -1)
{
    QFont font = style::Theme::current().font(role);
    if (weight > 0)
        style::setTextWeight(font, weight);
    return font;
}

// The width is left inset 14, icon, gap 6, label and right inset 16. A label 40 pixels wide thus
// gives 76 plus the icon size. paint() places icon and label with the same 14 and 6, so these
// numbers have to stay equal in both places.
int actionWidth(const QString &label)
{
    const QFontMetrics metrics(roleFont(style::TextRole::labelLarge));
    return 14 + tokens::actionIconSize + 6 + metrics.horizontalAdvance(label) + 16;
}

// The list with room above and below its cards. It is one Tab stop whose current card the arrows move:
// Enter and Space pay a waiting order, Delete cancels it and Ctrl+C copies the card's trade number, as
// its Pay and Cancel buttons and its copy mark do under the pointer. The accessibility bus sees each card
// as a list item with those actions and keys.
class OrderListView : public QListView, public AccessibleControl
{
  public:
    using QListView::QListView;
    void setRoom(int top, int bottom) { setViewportMargins(0, top, 0, bottom); }

    // Runs a part of a card, as a press on it does.
    std::function<void(int row, OrderCardDelegate::Part part)> onPart;

    QAccessible::Role accessibleRole() const override { return QAccessible::List; }
    QString accessibleText() const override { return appLocalizations().orders(); }
    // Before a model is set, orders() is null and the list counts as empty.
    int accessibleItemCount() const override { return orders() ? orders()->rowCount() : 0; }
    AccessibleItem accessibleItem(int index) const override
    {
        const AppLocalizations &l = appLocalizations();
        const Order &order = orders()->orderAt(index);
        AccessibleItem item;
        item.role = QAccessible::ListItem;
        item.text = OrderCardDelegate::accessibleName(order, orders()->isPpanel());
        item.detail = OrderCardDelegate::accessibleDetail(order);
        // visualRect answers in viewport coordinates, while the item is described relative to the
        // list. The margins set by setRoom move the viewport down, so its offset is added here and
        // taken off again in accessibleItemAt.
        item.rect = visualRect(model()->index(index, 0)).translated(viewport()->geometry().topLeft());
        if (order.status == OrderStatus::waitingPayment) {
            item.actions << l.pay();
            item.keys.insert(
                l.pay(), {QKeySequence(Qt::Key_Return).toString(), QKeySequence(Qt::Key_Space).toString()});
            // While a cancellation is running the action is left out, matching the greyed button
            // on the card.
            if (!orders()->isCancelling(order.tradeNo)) {
                item.actions << l.cancel();
                item.keys.insert(l.cancel(), {QKeySequence(Qt::Key_Delete).toString()});
            }
        }
        item.actions << l.copy();
        item.keys.insert(l.copy(), {QKeySequence(QKeySequence::Copy).toString()});
        return item;
    }
    int accessibleItemAt(const QPoint &position) const override
    {
        // A position between or below the cards gives an invalid index, whose row is -1.
        return indexAt(position - viewport()->geometry().topLeft()).row();
    }
    int accessibleCurrentItem() const override { return currentIndex().row(); }

    void doAccessibleItemAction(int index, const QString &action) override
    {
        // Actions are identified by their translated label, so these comparisons have to use the
        // same texts that accessibleItem put into the item.
        const AppLocalizations &l = appLocalizations();
        if (action == l.pay())
            run(index, OrderCardDelegate::Part::pay);
        else if (action == l.cancel())
            run(index, OrderCardDelegate::Part::cancel);
        else if (action == l.copy())
            run(index, OrderCardDelegate::Part::tradeNo);
    }

    void reset() override
    {
        // The base class drops its state for the old rows first, so whoever reacts to the
        // announcement below already finds the view reset.
        QListView::reset();
        accessibleItemsChanged();
    }

  protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        const int row = currentIndex().row();
        OrderCardDelegate::Part part = OrderCardDelegate::Part::none;
        if (event == QKeySequence::Copy)
            part = OrderCardDelegate::Part::tradeNo;
        else if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier)
            part = OrderCardDelegate::Part::cancel;
        // (Enter pays through the list's activation.)
        else if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier)
            part = OrderCardDelegate::Part::pay;
        // Arrows, Enter and all keys without a part of their own go to QListView, which moves the
        // current card and activates it. So do the part keys while no card is current.
        if (part == OrderCardDelegate::Part::none || row < 0)
            return QListView::keyPressEvent(event);
        // Repeats of a held key are accepted but not run, so holding Space opens the payment once
        // and the repeats do not reach QListView either.
        event->accept();
        if (!event->isAutoRepeat())
            run(row, part);
    }

    void focusInEvent(QFocusEvent *event) override
    {
        QListView::focusInEvent(event);
        accessibleFocusEntered();
    }

  private:
    const OrderListModel *orders() const { return qobject_cast<const OrderListModel *>(model()); }

    // Cancel and Pay belong to a waiting order only.
    void run(int row, OrderCardDelegate::Part part)
    {
        // Keys arrive here whatever the status of the card, so the check is made here and not by
        // the callers. Copying works for every status. The row has to be a valid one, as it is
        // used to look up the order.
        if (part != OrderCardDelegate::Part::tradeNo &&
            orders()->orderAt(row).status != OrderStatus::waitingPayment)
            return;
        if (onPart)
            onPart(row, part);
    }
};

} // namespace

// ---- OrderListModel ----

int OrderListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows hang under the invalid root index, and a card has no children.
    return parent.isValid() ? 0 : int(m_orders.size());
}

QVariant OrderListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_orders.size())
        return {};
    const Order &order = m_orders[index.row()];
    if (role == Qt::DisplayRole)
        return orderTitle(order, m_ppanel) + QStringLiteral(", ") + OrderStatus::text(order.status);
    if (role == Qt::AccessibleTextRole)
        return OrderCardDelegate::accessibleName(order, m_ppanel);
    if (role == Qt::AccessibleDescriptionRole)
        return OrderCardDelegate::accessibleDetail(order);
    return {};
}

void OrderListModel::setOrders(QList<Order> orders)
{
    // The reset makes the view forget its current card and measure all rows again. The set of
    // running cancellations is left alone: it is keyed by trade number, not by row, so it still
    // fits after the orders have changed places.
    beginResetModel();
    m_orders = std::move(orders);
    endResetModel();
}

void OrderListModel::setCancelling(const QString &tradeNo, bool cancelling)
{
    // Equal means nothing would change: asked to set and already in the set, or asked to clear and
    // not in it. No repaint is sent then.
    if (cancelling == m_cancelling.contains(tradeNo))
        return;
    if (cancelling)
        m_cancelling.insert(tradeNo);
    else
        m_cancelling.remove(tradeNo);
    repaintAll();
}

void OrderListModel::setPpanel(bool ppanel)
{
    if (ppanel == m_ppanel)
        return;
    // The panel kind affects the order titles, which are worked out while painting, so a repaint
    // is enough and the orders need not be set again.
    m_ppanel = ppanel;
    repaintAll();
}

void OrderListModel::repaintAll()
{
    // An empty list has no last row; size 0 would ask for index(-1) and announce an invalid range.
    if (!m_orders.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_orders.size()) - 1));
}

// ---- OrderCardDelegate ----

QString OrderCardDelegate::amountText(const Order &order)
{
    // An amount that cannot be read is not shown at all.
    return order.totalAmount ? formatMoney(*order.totalAmount) : QString();
}

int OrderCardDelegate::cardHeight(const Order &order)
{
    // Adds up the parts in the order in which paint() stacks them. The two line heights are the
    // trade number and the creation time, which every card has. A line added to paint() has to be
    // added here as well.
    int height = tokens::bandHeight + tokens::cardPadding - 4 + tokens::amountRowHeight +
                 2 * (tokens::lineGap + tokens::lineHeight) + tokens::cardPadding;
    if (order.paidAt)
        height += tokens::lineGap + tokens::lineHeight;
    // The 10 is the space between the last text line and the buttons. partRect measures the
    // buttons from the bottom of the card, so this height is what keeps them clear of the text.
    if (order.status == OrderStatus::waitingPayment)
        height += 10 + tokens::actionRowHeight;
    return height;
}

QRect OrderCardDelegate::cardRect(const QRect &row)
{
    // The gap between cards belongs to the row: sizeHint adds cardGap below the card and this
    // takes it off again.
    return row.adjusted(tokens::listMargin, 0, -tokens::listMargin, -tokens::cardGap);
}

QRect OrderCardDelegate::partRect(const QRect &row, const Order &order, Part part)
{
    // The one source for where the buttons are: paint() draws them in these rectangles and partAt
    // tests the pointer against them, so what is seen and what reacts stay together.
    const QRect card = cardRect(row);
    const int inner = card.left() + tokens::cardPadding;
    const int innerWidth = card.width() - 2 * tokens::cardPadding;
    switch (part) {
    case Part::none:
        return {};
    case Part::tradeNo:
        // The whole trade-number line reacts, not just the copy mark at its right end, and it
        // reaches 4 pixels beyond the text on both sides.
        return QRect(inner - 4, bodyTop(card) + tokens::amountRowHeight + tokens::lineGap, innerWidth + 8,
                     tokens::lineHeight);
    case Part::cancel:
    case Part::pay: {
        if (order.status != OrderStatus::waitingPayment)
            return {};
        const AppLocalizations &l = appLocalizations();
        // QRect::bottom() is the last row inside the rectangle, hence the + 1: a card with top 0
        // and height 200 has bottom() 199 and ends at 200. The same holds for right() below.
        const int top = card.bottom() + 1 - tokens::cardPadding - tokens::actionRowHeight;
        const int payWidth = actionWidth(l.pay());
        const QRect pay(card.right() + 1 - tokens::cardPadding - payWidth, top, payWidth, tokens::actionRowHeight);
        if (part == Part::pay)
            return pay;
        const int cancelWidth = actionWidth(l.cancel());
        // Pay is fixed to the right edge and Cancel follows 8 pixels to its left, so a longer
        // translation of either label pushes Cancel further left.
        return QRect(pay.left() - 8 - cancelWidth, top, cancelWidth, tokens::actionRowHeight);
    }
    }
    return {};
}

OrderCardDelegate::Part OrderCardDelegate::partAt(const QRect &row, const Order &order, const QPoint &point)
{
    // For an order that is not waiting, the rectangles of Pay and Cancel are empty. An empty
    // rectangle contains no point, so no status check is needed here.
    for (Part part : {Part::pay, Part::cancel, Part::tradeNo}) {
        if (partRect(row, order, part).contains(point))
            return part;
    }
    return Part::none;
}

QString OrderCardDelegate::accessibleName(const Order &order, bool ppanel)
{
    QStringList parts{orderTitle(order, ppanel), OrderStatus::text(order.status), orderPeriodText(order)};
    // An amount that cannot be read is left out altogether, so no empty entry appears between two
    // commas.
    if (const QString amount = amountText(order); !amount.isEmpty())
        parts << amount;
    parts << appLocalizations().tradeNo() + QStringLiteral(": ") + order.tradeNo;
    return parts.join(QStringLiteral(", "));
}

QString OrderCardDelegate::accessibleDetail(const Order &order)
{
    const AppLocalizations &l = appLocalizations();
    QString detail = l.createTime() + timeText(order.createdAt);
    if (order.paidAt)
        detail += QStringLiteral(", ") + l.paidTime() + timeText(*order.paidAt);
    return detail;
}

QSize OrderCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // The delegate reads whole orders and not data roles, so it works with OrderListModel alone;
    // under another model rows get an invalid size and paint() draws nothing.
    const auto *model = qobject_cast<const OrderListModel *>(index.model());
    if (!model)
        return {};
    // No width of its own: the view stretches each row across its viewport, which the vertical bar
    // narrows while it shows (the whole view's width would reach under the bar and scroll sideways).
    return {0, cardHeight(model->orderAt(index.row())) + tokens::cardGap};
}

void OrderCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const OrderListModel *>(index.model());
    if (!model)
        return;
    const Order &order = model->orderAt(index.row());
    const AppLocalizations &l = appLocalizations();
    const ColorScheme &colors = style::Theme::current().colors();
    const StatusLook look = statusLook(order.status, colors);
    const QRect card = cardRect(option.rect);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(card), tokens::cardRadius, tokens::cardRadius);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colors.surfaceContainerLow);
    painter->drawPath(shape);
    // The current card is outlined only while the keyboard moves the focus: a press or a pull shows none.
    if ((option.state & QStyle::State_HasFocus) && keyboardFocusActive(option.widget)) {
        painter->setPen(QPen(colors.primary, 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(shape);
        painter->setPen(Qt::NoPen);
    }
    // Cuts the rectangular band to the rounded top corners of the card. The clip stays on for the
    // rest of the card and ends with restore().
    painter->setClipPath(shape);

    // The band: status icon, title and chip.
    const QRect band(card.left(), card.top(), card.width(), tokens::bandHeight);
    painter->fillRect(band, look.band);
    paintStatusIcon(*painter, look.icon, QRectF(band.left() + 14, band.top() + 12, 20, 20), look.color);
    const QFont chipFont = roleFont(style::TextRole::labelMedium, 600);
    const QFontMetrics chipMetrics(chipFont);
    // 10 pixels of room on each side of the label: a label 50 pixels wide gives a chip of 70. The
    // chip is measured before the title, which gets the space that is left.
    const int chipWidth = chipMetrics.horizontalAdvance(look.label) + 20;
    const QRectF chip(band.right() + 1 - 12 - chipWidth, band.top() + 11, chipWidth, 22);
    painter->setBrush(style::withOpacity(look.color, 0.15));
    painter->drawRoundedRect(chip, 11, 11);
    painter->setFont(chipFont);
    painter->setPen(look.color);
    painter->drawText(chip, Qt::AlignCenter, look.label);
    const QFont titleFont = roleFont(style::TextRole::titleMedium, 700);
    painter->setFont(titleFont);
    painter->setPen(colors.onSurface);
    // Starts at 44, which is the icon's 14 inset, its 20 width and a gap of 10, and ends 8 pixels
    // before the chip. A title too long for that is elided instead of running under the chip.
    const QRect titleRect(band.left() + 44, band.top(), int(chip.left()) - 8 - (band.left() + 44), band.height());
    painter->drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(titleFont).elidedText(orderTitle(order, model->isPpanel()), Qt::ElideRight,
                                                         titleRect.width()));

    // Period and amount.
    const int inner = card.left() + tokens::cardPadding;
    const int innerRight = card.right() + 1 - tokens::cardPadding;
    int top = bodyTop(card);
    const QString amount = amountText(order);
    const QFont amountFont = roleFont(style::TextRole::titleLarge, 700);
    // The amount takes the width it needs and the period gets the rest of the row. Without a
    // readable amount this is 0 and the period can use nearly the whole row.
    const int amountWidth = QFontMetrics(amountFont).horizontalAdvance(amount);
    painter->setFont(amountFont);
    painter->setPen(colors.primary);
    painter->drawText(QRect(innerRight - amountWidth, top, amountWidth, tokens::amountRowHeight),
                      Qt::AlignVCenter | Qt::AlignRight, amount);
    paintIcon(*painter, Icons::calendar_today, QRectF(inner, top + 6, 18, 18), colors.onSurfaceVariant);
    const QFont bodyFont = roleFont(style::TextRole::bodyMedium);
    const QFontMetrics bodyMetrics(bodyFont);
    painter->setFont(bodyFont);
    painter->setPen(colors.onSurfaceVariant);
    // The offset 26 is the 18 pixel icon plus a gap of 8; the trade-number line below uses it too,
    // so both texts start at the same place.
    const QRect periodRect(inner + 26, top, innerRight - amountWidth - 12 - (inner + 26), tokens::amountRowHeight);
    painter->drawText(periodRect, Qt::AlignVCenter | Qt::AlignLeft,
                      bodyMetrics.elidedText(orderPeriodText(order), Qt::ElideRight, periodRect.width()));
    top += tokens::amountRowHeight + tokens::lineGap;

    // Trade number with the copy mark.
    paintIcon(*painter, Icons::receipt_long, QRectF(inner, top + 2, 18, 18), colors.onSurfaceVariant);
    paintIcon(*painter, Icons::content_copy, QRectF(innerRight - 18, top + 2, 18, 18), colors.primary);
    // On the right the text stops 8 pixels before the copy mark, which is 18 wide. A long number
    // is elided on the card, while copying takes it whole from the order.
    const QRect tradeRect(inner + 26, top, innerRight - 18 - 8 - (inner + 26), tokens::lineHeight);
    painter->setPen(colors.onSurfaceVariant);
    painter->drawText(tradeRect, Qt::AlignVCenter | Qt::AlignLeft,
                      bodyMetrics.elidedText(l.tradeNo() + QStringLiteral(": ") + order.tradeNo, Qt::ElideRight,
                                             tradeRect.width()));
    top += tokens::lineHeight + tokens::lineGap;

    // Times.
    const QFont smallFont = roleFont(style::TextRole::bodySmall);
    painter->setFont(smallFont);
    const QRect createdRect(inner, top, innerRight - inner, tokens::lineHeight);
    painter->drawText(createdRect, Qt::AlignVCenter | Qt::AlignLeft, l.createTime() + timeText(order.createdAt));
    top += tokens::lineHeight + tokens::lineGap;
    // `top` has already moved past the creation line. cardHeight adds a line under the same
    // condition, so this text has its own space.
    if (order.paidAt) {
        painter->drawText(QRect(inner, top, innerRight - inner, tokens::lineHeight), Qt::AlignVCenter | Qt::AlignLeft,
                          l.paidTime() + timeText(*order.paidAt));
    }

    // Cancel (outlined) and Pay (filled).
    if (order.status == OrderStatus::waitingPayment) {
        const QFont buttonFont = roleFont(style::TextRole::labelLarge, 600);
        painter->setFont(buttonFont);
        const bool cancelling = model->isCancelling(order.tradeNo);
        // Half a pixel inwards on each side, so the outline, 1 pixel wide and centred on its path,
        // stays inside the button's rectangle.
        const QRectF cancel = QRectF(partRect(option.rect, order, Part::cancel)).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor cancelColor = cancelling ? style::withOpacity(colors.onSurface, 0.38) : colors.primary;
        painter->setPen(QPen(cancelling ? style::withOpacity(colors.onSurface, 0.12) : colors.outline, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(cancel, tokens::actionRadius, tokens::actionRadius);
        const QRectF cancelIcon(cancel.left() + 14, cancel.center().y() - tokens::actionIconSize / 2.0,
                                tokens::actionIconSize, tokens::actionIconSize);
        if (cancelling) {
            // The ring is centred where the icon would be, so the label does not move when a
            // cancellation starts. The 1 pixel inset is half the width of the pen and keeps the
            // stroke within the spinner size.
            const QRectF ring = QRectF(0, 0, tokens::actionSpinnerSize, tokens::actionSpinnerSize)
                                    .translated(cancelIcon.center() - QPointF(tokens::actionSpinnerSize / 2.0,
                                                                              tokens::actionSpinnerSize / 2.0))
                                    .adjusted(1, 1, -1, -1);
            painter->setPen(QPen(colors.primary, 2, Qt::SolidLine, Qt::RoundCap));
            // drawArc counts in sixteenths of a degree and counter-clockwise, so the minus makes
            // the ring turn clockwise. At an angle of 90 the arc starts at -1440. Its length of
            // 270 degrees leaves a quarter open, which makes the turning visible.
            painter->drawArc(ring, -m_spinnerAngle * 16, 270 * 16);
        } else {
            paintIcon(*painter, Icons::highlight_off, cancelIcon, cancelColor);
        }
        painter->setPen(cancelColor);
        painter->drawText(cancel.adjusted(14 + tokens::actionIconSize + 6, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                          l.cancel());

        const QRectF pay = partRect(option.rect, order, Part::pay);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colors.primary);
        painter->drawRoundedRect(pay, tokens::actionRadius, tokens::actionRadius);
        paintIcon(*painter, Icons::payment,
                  QRectF(pay.left() + 14, pay.center().y() - tokens::actionIconSize / 2.0, tokens::actionIconSize,
                         tokens::actionIconSize),
                  colors.onPrimary);
        painter->setPen(colors.onPrimary);
        painter->drawText(pay.adjusted(14 + tokens::actionIconSize + 6, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                          l.pay());
    }
    painter->restore();
}

bool OrderCardDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    const auto *orders = qobject_cast<const OrderListModel *>(model);
    if (!orders || !index.isValid())
        return false;
    const Order &order = orders->orderAt(index.row());
    // A part runs when the left button is released over it. Other events are answered with false,
    // which leaves them to the view's normal handling.
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const Part part = partAt(option.rect, order, mouse->position().toPoint());
        if (part == Part::none)
            return false;
        // The press is used up but nothing is sent, so the greyed Cancel button neither starts a
        // second cancellation nor passes the click on.
        if (part == Part::cancel && orders->isCancelling(order.tradeNo))
            return true;
        Q_EMIT partPressed(index.row(), part);
        return true;
    }
    return false;
}

// ---- OrdersPage ----

OrdersPage::OrdersPage(store::Store &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("ordersPage"));

    m_body = new QStackedWidget;
    // The pages of the stack are chosen by number in render(): 0 loading, 1 error, 2 empty, 3
    // list. The order in which they are added here must not change without changing it there.
    m_errorLabel =
        addShopLoadingAndErrorPages(m_body, QStringLiteral("orders"), this, [this] { fetchOrders(false); });

    auto *empty = shopLabel(QString(), style::TextRole::bodyLarge, &ColorScheme::onSurfaceVariant);
    setTranslatedText(empty, &MessageAccessors::noOrderRecord);
    empty->setObjectName(QStringLiteral("ordersEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    m_body->addWidget(empty);

    m_model = new OrderListModel(this);
    // The hook may be unset, and calling an empty std::function throws, so it is tested first.
    // Unset counts as not PPanel.
    m_model->setPpanel(shopServices().isPpanel && shopServices().isPpanel());
    m_delegate = new OrderCardDelegate(this);
    auto *list = new OrderListView;
    list->setObjectName(QStringLiteral("ordersList"));
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Laid out in one pass: card heights are plain arithmetic, so even ten thousand orders take about a
    // millisecond, while a batched layout would grow the scroll range under the user's thumb for many turns.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::StrongFocus);
    list->setMouseTracking(true);
    list->setModel(m_model);
    list->setItemDelegate(m_delegate);
    // Every row already ends with cardGap, the last one too, so that much is taken off the bottom
    // margin to keep the room below the list at listBottomMargin.
    list->setRoom(tokens::listMargin, tokens::listBottomMargin - tokens::cardGap);
    QPalette palette = list->palette();
    // Together with the viewport's background switched off below, this lets the page behind show
    // between the cards.
    palette.setColor(QPalette::Base, Qt::transparent);
    list->setPalette(palette);
    list->viewport()->setAutoFillBackground(false);
    m_list = list;
    m_body->addWidget(list);
    new PullToRefresh(list, [this] { return fetchOrders(false); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_body);

    // Presses come through the delegate's signal; Space, Delete, Ctrl+C and accessibility actions
    // come through onPart. Both use the same act(), so a part does the same thing however it is
    // reached.
    connect(m_delegate, &OrderCardDelegate::partPressed, this,
            [this](int row, OrderCardDelegate::Part part) { act(row, part); });
    list->onPart = [this](int row, OrderCardDelegate::Part part) { act(row, part); };
    // Enter on a waiting order pays it, as a press on its Pay button would.
    connect(list, &QListView::activated, this, [this](const QModelIndex &index) {
        // Activation can come from a card of any status, and payOrder does not check the status
        // itself.
        if (index.isValid() && m_model->orderAt(index.row()).status == OrderStatus::waitingPayment)
            payOrder(m_model->orderAt(index.row()));
    });

    m_spinnerTimer.setInterval(50);
    connect(&m_spinnerTimer, &QTimer::timeout, this, [this] {
        // One turn a second, taken from elapsed time and not from counted ticks, so late ticks do
        // not slow it. 250 ms gives 90 degrees, and 1250 ms gives 450, which the remainder brings
        // back to 90. Multiplying before dividing keeps the fractions of a second.
        m_delegate->setSpinnerAngle(int(m_spinnerClock.elapsed() * 360 / 1000 % 360));
        m_list->viewport()->update();
    });

    // Amounts are formatted while painting and not stored in the model, so a new currency symbol
    // needs no more than a repaint.
    store::tieTo(this, m_store.watch(currencySymbolProvider, [this](const QString &) { m_list->viewport()->update(); }));
    // The cards' texts are read as they are painted.
    connect(&localeNotifier(), &LocaleNotifier::changed, m_list->viewport(), qOverload<>(&QWidget::update));

    render();
    // Not awaited: a QCoro task starts running at the call and goes on by itself, and fetchOrders
    // turns its failures into the error page.
    fetchOrders(false);
}

OrdersPage::~OrdersPage() = default;

void OrdersPage::act(int row, OrderCardDelegate::Part part)
{
    // A row can come from the keyboard or from accessibility as well as from a press, so it is
    // checked against the current list before it is used.
    if (row < 0 || row >= m_model->rowCount())
        return;
    // A copy, because the action may reload the list or close the sheet that holds this page, and
    // a reference into the model would not survive that.
    const Order order = m_model->orderAt(row);
    switch (part) {
    case OrderCardDelegate::Part::tradeNo:
        copyTradeNo(order);
        break;
    case OrderCardDelegate::Part::cancel:
        cancelOrder(order);
        break;
    case OrderCardDelegate::Part::pay:
        payOrder(order);
        break;
    case OrderCardDelegate::Part::none:
        break;
    }
}

const QList<Order> &OrdersPage::orders() const
{
    return m_model->orders();
}

bool OrdersPage::isCancelling(const QString &tradeNo) const
{
    return m_model->isCancelling(tradeNo);
}

void OrdersPage::render()
{
    // Loading wins over an error, and an error over the orders. Orders from an earlier load stay
    // in the model while another page covers them.
    if (m_loading) {
        m_body->setCurrentIndex(0);
        return;
    }
    if (m_error) {
        m_errorLabel->setText(*m_error);
        m_body->setCurrentIndex(1);
        return;
    }
    m_body->setCurrentIndex(m_model->rowCount() == 0 ? 2 : 3);
}

// Loads the orders and shows the result. A load that is not silent clears the error and shows the
// spinner at once; a silent one leaves the page as it is until the answer arrives. Failures are
// caught here and do not reach the caller.
QCoro::Task<> OrdersPage::fetchOrders(bool silent)
{
    QPointer<OrdersPage> self(this);
    // Every load takes the next number, and after the wait just the holder of the newest one goes
    // on. If load 1 is still waiting when load 2 starts, the counter is at 2 and the answer to
    // load 1 is dropped, even if it arrives last.
    const quint64 generation = ++m_loadGeneration;
    if (!silent) {
        m_loading = true;
        m_error.reset();
        render();
    }
    try {
        auto fetching = readAccountOrders();
        OrderResponse response = co_await std::move(fetching);
        // `self` is tested first: if the page is gone, m_loadGeneration must not be read.
        if (!self || generation != m_loadGeneration)
            co_return;
        // Counted before the orders are moved into the model, since response.data must not be
        // relied on afterwards.
        const qint64 waiting = waitingOrderCount(response.data);
        m_model->setPpanel(shopServices().isPpanel && shopServices().isPpanel());
        m_model->setOrders(std::move(response.data));
        // Cleared by a silent load as well: it may have overtaken a visible one, whose own answer
        // is dropped and so cannot end the spinner.
        m_loading = false;
        m_error.reset();
        render();
        if (orderServices().setPendingOrderCount)
            orderServices().setPendingOrderCount(waiting);
    } catch (...) {
        const QString text = shopFailureMessage(std::current_exception());
        if (!self || generation != m_loadGeneration)
            co_return;
        // A silent load keeps what is shown, unless it took over from a visible one that is still
        // showing its spinner.
        if (silent && !m_loading)
            co_return;
        // Also reached by a silent load that overtook a visible one; without this the spinner
        // would stay, as the older load no longer reports anything.
        m_error = shopFailureText(appLocalizations().failedGetOrderInfo(), text);
        m_loading = false;
        render();
    }
}

// Silent refresh that runs once at a time: a call made while one is running, or during the pause
// after it, returns at once without loading.
QCoro::Task<> OrdersPage::handleRefresh()
{
    if (m_refreshing)
        co_return;
    QPointer<OrdersPage> self(this);
    m_refreshing = true;
    auto loading = fetchOrders(true);
    co_await std::move(loading);
    if (!self)
        co_return;
    // The flag stays set for this pause too, so refreshes in quick succession do not each start a
    // load. A failed load gets here as well, because fetchOrders keeps its failures to itself.
    co_await appClock().delay(tokens::refreshSettle);
    if (self)
        m_refreshing = false;
}

// Takes the order by value: the coroutine goes on after the caller has returned, and a reference
// to the caller's order would be dangling by then.
QCoro::Task<> OrdersPage::cancelOrder(Order order)
{
    // Guards against a second cancellation of the same order, for instance from the Delete key,
    // which does not pass through the delegate's check. Different orders may be cancelled at the
    // same time.
    if (m_model->isCancelling(order.tradeNo))
        co_return;
    QPointer<OrdersPage> self(this);
    const QString tradeNo = order.tradeNo;
    m_model->setCancelling(tradeNo, true);
    // All running cancellations share one timer and one clock. Restarting the clock for a second
    // order would make the ring of the first one jump back.
    if (!m_spinnerTimer.isActive()) {
        m_spinnerClock.start();
        m_spinnerTimer.start();
    }
    // Captures the local tradeNo by reference, which is fine because it lives in the coroutine's
    // frame. It uses the page, so it may be called just after `self` has been checked. The timer
    // stops with the last running cancellation, not with this one.
    const auto done = [this, &tradeNo] {
        m_model->setCancelling(tradeNo, false);
        if (!m_model->anyCancelling())
            m_spinnerTimer.stop();
    };
    const AppLocalizations &l = appLocalizations();
    const auto notify = [](const QString &text) {
        if (orderServices().notify)
            orderServices().notify(text, StatusManager::messageDuration, MessageTone::plain);
    };
    OrderCloseOutcome outcome;
    try {
        // The card may show what the list read a while ago: the order is read before it is closed, and
        // again after.
        auto cancelling = closeWaitingOrder(
            OrderCloseSteps{.readStatus = orderServices().checkOrderStatus, .close = orderServices().cancelOrder},
            tradeNo, true);
        outcome = co_await std::move(cancelling);
    } catch (...) {
        // What arrives here is a failure of the close: a failed first read is ignored by
        // closeWaitingOrder, and a failed read afterwards is stored in the outcome.
        const QString text = supportFailureText(std::current_exception());
        if (!self)
            co_return;
        done();
        notify(l.orderCancelFailed() + QStringLiteral(": ") + text);
        co_return;
    }
    if (!self)
        co_return;
    // The card gets its Cancel button back whatever the outcome was, so an order that is still
    // waiting can be cancelled again.
    done();
    notify(orderCloseMessage(outcome, l.orderCancelSuccess()));
    // The card shows the order as it was read: no longer waiting, the list is read again.
    if (outcome.status && *outcome.status != OrderStatus::waitingPayment) {
        // Also runs for an order that turned out to be paid or finished, since its card is out of
        // date as well. With no status, or one still waiting, the list stays as it is.
        auto reloading = fetchOrders(false);
        co_await std::move(reloading);
    }
}

void OrdersPage::payOrder(const Order &order)
{
    if (!orderServices().openPayment)
        return;
    // The page's prices come before the handling fee; a PPanel order's amount already holds it.
    // An order without a readable amount is priced by its detail, which the payment page refuses to pay.
    const qint64 total = order.totalAmount.value_or(0);
    const qint64 price = m_model->isPpanel() ? ppanelAmountBeforeFee(total, order.handlingAmount) : total;
    // The list price is the final price with the discount put back. Outside PPanel, a total of 900
    // with a discount of 100 gives a final price of 900 and a list price of 1000; without a
    // discount the two are equal.
    PaymentPageArgs args{.tradeNo = order.tradeNo,
                         .planId = order.planId,
                         .period = order.period,
                         .listPrice = price + order.discountAmount.value_or(0),
                         .finalPrice = price};
    // With the default hook this closes the sheet that holds the page, so it stays the last step
    // here.
    orderServices().openPayment(this, m_store, std::move(args));
}

void OrdersPage::copyTradeNo(const Order &order)
{
    // Each hook is tested by itself, so the message still appears when no copy hook is set, and
    // the other way round.
    if (orderServices().copyText)
        orderServices().copyText(order.tradeNo);
    if (orderServices().notify)
        orderServices().notify(appLocalizations().copyTradeNo(), tokens::copiedMessageDuration, MessageTone::plain);
}

QCoro::Task<> showOrders(QWidget *context, store::Store &store)
{
    // The lambda captures this pointer by value, so it does not refer to a parameter of the
    // coroutine. The store itself has to outlive the sheet, because the page keeps using it.
    store::Store *shared = &store;
    auto showing = showExtend(
        context, store,
        [shared](SheetType) -> QWidget * {
            // The title is passed as a function and not as a finished string, so it can be read
            // again in the language that is current then.
            return new BaseScaffold([] { return appLocalizations().orders(); }, {}, new OrdersPage(*shared));
        },
        ExtendProps{.maxWidth = tokens::sheetWidth, .blur = true, .forceFull = false});
    // The caller's wait ends together with the task that showExtend returned.
    co_await std::move(showing);
}
