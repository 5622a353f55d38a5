/*
 * Draws the rows of a long list through a delegate instead of one widget per row, and turns taps,
 * key activation and accessibility actions into signals. One row layout serves painting, measuring
 * and hit testing, so a tap lands on what is drawn. A tap on the check box asks to toggle the
 * selection; a tap elsewhere, like the view's activation signal, goes through one method that
 * toggles while editing and otherwise reports a press. The selection shown is read from the model,
 * so it changes when the model does. The view owns its delegate and connects it to the card list
 * it is built on.
 */
#include "widgets/list_item_view.h"

#include "enums/enums.h"
#include "l10n/app_localizations.h"
#include "widgets/card_paint.h"
#include "widgets/keyboard_focus.h"
#include "widgets/list_decoration_item.h"
#include "widgets/list_item_controls.h"
#include "widgets/style_tokens.h"

#include <QAccessibleActionInterface>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace {

constexpr qreal kListItemViewDecorationMinTileHeight = 54;
constexpr qreal kInputVerticalPadding = 14;
// The box keeps its drawn diameter in both sizes; they set the tap area and the room taken from
// the text.
constexpr QSizeF kDecorationCheckBox{40, 40};
constexpr QSizeF kInputCheckBox{24, 24};

// Decoration rows have no right padding, so their 40 wide check box target reaches the row's edge.
ListTileMetrics defaultMetrics(ListItemViewDelegate::RowStyle style)
{
    ListTileMetrics metrics;
    switch (style) {
    case ListItemViewDelegate::RowStyle::tile:
        metrics.padding = QMarginsF(16, 0, 16, 0);
        break;
    case ListItemViewDelegate::RowStyle::decoration:
        metrics.padding = QMarginsF(16, 0, 0, 0);
        metrics.minTileHeight = kListItemViewDecorationMinTileHeight;
        break;
    case ListItemViewDelegate::RowStyle::input:
        metrics.padding = QMarginsF(16, 0, 16, 0);
        metrics.minVerticalPadding = kInputVerticalPadding;
        break;
    }
    return metrics;
}

// The role holds a plain integer. A missing or out-of-range value becomes none, so the cast below
// does not produce a position outside the accepted range.
std::optional<ItemPosition> positionOf(const QModelIndex &index)
{
    const QVariant value = index.data(ListItemRole::position);
    if (!value.isValid())
        return std::nullopt;
    const int raw = value.toInt();
    if (raw < 0 || raw > int(ItemPosition::startAndEnd))
        return std::nullopt;
    return ItemPosition(raw);
}

} // namespace

ListItemViewDelegate::ListItemViewDelegate(RowStyle style, QObject *parent)
    : QAbstractItemDelegate(parent), style_(style), metrics_(defaultMetrics(style))
{
}

// 0 × 0 tells the layout that the part is absent, which gives its room back to the text.
QSizeF ListItemViewDelegate::trailingSize() const
{
    if (!checkBoxes_)
        return {0, 0};
    return style_ == RowStyle::input ? kInputCheckBox : kDecorationCheckBox;
}

QSizeF ListItemViewDelegate::leadingSize(const QModelIndex &index) const
{
    const QVariant icon = index.data(Qt::DecorationRole);
    // A null icon counts as none; otherwise the row would keep an empty 24 wide column.
    if (icon.canConvert<QIcon>() && !icon.value<QIcon>().isNull())
        return {listTile::iconSize, listTile::iconSize};
    return {0, 0};
}

// The layout is computed from the origin and then moved to the row's place, so the result is in
// the same coordinates as option.rect and the mouse position.
ListTileLayout ListItemViewDelegate::rowLayout(const QRect &rect, const QModelIndex &index) const
{
    // An invalid value means no subtitle. A valid but empty string still counts as one and, where
    // the metrics set no minimum height, gives the taller two-line row.
    const QVariant subtitle = index.data(ListItemRole::subtitle);
    ListTileLayout layout = layoutListTile(
        metrics_, rect.width(), leadingSize(index), trailingSize(), index.data(Qt::DisplayRole).toString(),
        subtitle.isValid() ? std::optional<QString>(subtitle.toString()) : std::nullopt);
    const QPointF offset = rect.topLeft();
    for (QRectF *part : {&layout.leading, &layout.title, &layout.subtitle, &layout.trailing}) {
        if (!part->isNull())
            part->translate(offset);
    }
    return layout;
}

// Paints from back to front: card surface, state layer, divider, then icon, text and check box.
// Plain tiles have no surface or divider and get just the state layer over whatever lies behind.
void ListItemViewDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    const ColorScheme &colors = style::Theme::current().colors();
    const QRect rect = option.rect;
    const ListTileLayout layout = rowLayout(rect, index);
    const bool selected = index.data(ListItemRole::selected).toBool();
    const bool warning = index.data(ListItemRole::warning).toBool();
    const bool hovered = option.state & QStyle::State_MouseOver;
    // The current row is marked only while the keyboard moves the focus, as a desktop list does.
    const bool focused = (option.state & QStyle::State_HasFocus) && keyboardFocusActive(option.widget);
    const bool pressed = pressedIndex_.isValid() && pressedIndex_ == index;

    painter->save();
    QColor content = colors.onSurface;
    if (style_ != RowStyle::tile) {
        CornerRadii radii;
        bool divider = true;
        if (style_ == RowStyle::decoration) {
            // Decoration rows get their corners and divider from the position the model reports;
            // input rows derive theirs from the row number.
            const std::optional<ItemPosition> position = positionOf(index);
            radii = decorationRadii(position);
            divider = decorationHasDivider(position, warning);
        } else {
            // The count is taken under the row's own parent, so "last" means last among its
            // siblings. With 3 rows, row 2 is last and has no divider.
            const int rows = index.model() ? index.model()->rowCount(index.parent()) : 0;
            const bool last = index.row() == rows - 1;
            radii = inputRowRadii(index.row() == 0, last, false);
            divider = !last;
        }
        const CardColors look =
            resolveCardColors({CommonCardType::filled, selected, style_ == RowStyle::decoration && warning,
                               true, hovered || focused || pressed},
                              colors);
        paintCardSurface(*painter, QRectF(rect), radii, look);
        content = look.foreground;
        // One layer at a time, the strongest state first, so opacities do not add up when a
        // pressed row is also focused and hovered.
        const qreal layer = pressed   ? style::stateLayer::pressed
                            : focused ? style::stateLayer::focus
                            : hovered ? style::stateLayer::hover
                                      : 0;
        if (layer > 0) {
            // The layer follows the same radii as the card, so it does not spill over rounded
            // corners.
            painter->setRenderHint(QPainter::Antialiasing);
            painter->fillPath(continuousRectPath(QRectF(rect), radii), style::withOpacity(content, layer));
        }
        if (divider)
            paintCardRowDivider(*painter, QRectF(rect));
    } else {
        const qreal layer = pressed   ? style::stateLayer::pressed
                            : focused ? style::stateLayer::focus
                            : hovered ? style::stateLayer::hover
                                      : 0;
        if (layer > 0)
            painter->fillRect(rect, style::withOpacity(colors.onSurface, layer));
    }

    if (!layout.leading.isNull()) {
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        paintIconSource(*painter, IconSource(icon), layout.leading, colors.onSurfaceVariant);
    }
    // The warning colour is limited to decoration rows, as is the warning passed to the card
    // colours above.
    const QColor titleColor = warning && style_ == RowStyle::decoration ? colors.error : colors.onSurface;
    paintContent(*painter, layout, index, titleColor);
    if (checkBoxes_ && !layout.trailing.isNull())
        paintRoundCheckBox(*painter, layout.trailing, selected, true, 0);
    painter->restore();
}

void ListItemViewDelegate::paintContent(QPainter &painter, const ListTileLayout &layout, const QModelIndex &,
                                        const QColor &titleColor) const
{
    paintListTileText(painter, layout, titleColor, style::Theme::current().colors().onSurfaceVariant);
}

QSize ListItemViewDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Measured at the view's width (the option carries none before the first layout), so a subtitle does
    // not wrap at a made-up width. The width handed back is 0: the view makes every row as wide as
    // itself, also after a scroll bar came or went.
    int width = option.rect.width();
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        width = view->viewport()->width();
    // A viewport without width yet still gives the text layout a positive width.
    width = std::max(width, 1);
    return {0, int(rowLayout(QRect(0, 0, width, 0), index).height)};
}

// A tap is a left press and release on the same row. The press is remembered and returns false, so
// the view still does its own handling; a completed tap returns true.
bool ListItemViewDelegate::editorEvent(QEvent *event, QAbstractItemModel *,
                                       const QStyleOptionViewItem &option, const QModelIndex &index)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // Held as a persistent index, so it follows its row if others are inserted or removed
        // before the release.
        pressedIndex_ = index;
        repaint(option);
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const bool wasPressed = pressedIndex_.isValid() && pressedIndex_ == index;
        // Cleared before any signal goes out, since a handler may change the model. wasPressed
        // keeps the answer needed below.
        pressedIndex_ = QPersistentModelIndex();
        repaint(option);
        if (mouse->button() != Qt::LeftButton || !wasPressed ||
            !option.rect.contains(mouse->position().toPoint()))
            return false;
        const ListTileLayout layout = rowLayout(option.rect, index);
        // With boxes on, their whole target counts, not just the drawn circle: 40 × 40 in a
        // decoration row.
        if (checkBoxes_ && layout.trailing.contains(mouse->position()))
            Q_EMIT selectToggled(index);
        else
            activate(index);
        return true;
    }
    case QEvent::MouseButtonDblClick:
        // The second press of a double click counts as a tap of its own.
        pressedIndex_ = index;
        // Qt sends a double click in place of the second press, so without the index set above the
        // release that follows would find no pressed row and be dropped.
        return true;
    default:
        return false;
    }
}

// Asks for a redraw of this row's rectangle alone. The viewport is the widget updated, as a scroll
// area paints its content there.
void ListItemViewDelegate::repaint(const QStyleOptionViewItem &option) const
{
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        view->viewport()->update(option.rect);
}

// Describes the painted check box as a button of the row, using the same layout as paint().
// toAlignedRect() grows to whole pixels, so no edge of the target is lost.
QList<CardListView::CardButton> ListItemViewDelegate::rowButtons(const QRect &rect, const QModelIndex &index) const
{
    if (!checkBoxes_)
        return {};
    const QRect box = rowLayout(rect, index).trailing.toAlignedRect();
    return {{.id = 0,
             .label = appLocalizations().select(),
             .rect = box,
             .radius = box.height() / 2.0,
             .checked = index.data(ListItemRole::selected).toBool()}};
}

void ListItemViewDelegate::pressRowButton(const QModelIndex &index, int id)
{
    // 0 is the id given out by rowButtons(); other ids do nothing.
    if (id == 0 && index.isValid())
        Q_EMIT selectToggled(index);
}

// Meeting point of mouse taps, the view's cardActivated signal and the accessible press action, so
// all three obey editing_ alike. An invalid index is dropped.
void ListItemViewDelegate::activate(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    if (editing_)
        Q_EMIT selectToggled(index);
    else
        Q_EMIT pressed(index);
}

// ---- the view ----

ListItemView::ListItemView(ListItemViewDelegate *delegate, QWidget *parent)
    : CardListView(parent), delegate_(delegate)
{
    // setItemDelegate() does not take ownership; the parent makes the view delete the delegate. So
    // pass one created with new and not used by another view.
    delegate_->setParent(this);
    setItemDelegate(delegate_);
    // Qt then takes the size of one row for all, which spares measuring a long list but relies on
    // rows of equal height.
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    // Lays the rows out again when the view is resized, which suits text that wraps at the
    // viewport's width.
    setResizeMode(QListView::Adjust);
    // Lets the view receive moves with no button held, so hovered rows can be told to the
    // delegate.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // One step of the wheel moves about two rows.
    verticalScrollBar()->setSingleStep(48);
    connect(this, &CardListView::cardActivated, delegate_, &ListItemViewDelegate::activate);
    // Handed over as a function, so the buttons are computed from the row's current rectangle and
    // data whenever they are asked for.
    setCardButtons([this](const QModelIndex &index, const QRect &row) { return delegate_->rowButtons(row, index); });
    connect(this, &CardListView::cardButtonPressed, delegate_, &ListItemViewDelegate::pressRowButton);
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        // Row heights follow the text scale.
        scheduleDelayedItemsLayout();
        viewport()->update();
    });
}

// Starts from the base class's item and fills what it lacks: an existing detail or press action is
// kept.
AccessibleItem ListItemView::accessibleItem(int index) const
{
    AccessibleItem item = CardListView::accessibleItem(index);
    const QModelIndex at = model()->index(index, 0, rootIndex());
    if (item.detail.isEmpty())
        item.detail = at.data(ListItemRole::subtitle).toString();
    // Every row takes a tap.
    if (!item.actions.contains(QAccessibleActionInterface::pressAction())) {
        // Put first, ahead of the actions the base class supplied, with Return and Space given as
        // its keys.
        item.actions.prepend(QAccessibleActionInterface::pressAction());
        item.keys.insert(QAccessibleActionInterface::pressAction(),
                         {QKeySequence(Qt::Key_Return).toString(), QKeySequence(Qt::Key_Space).toString()});
    }
    if (delegate_->hasCheckBoxes()) {
        // The check box state is offered as selection, and just while boxes are shown; the value
        // comes from the same role that paint() reads.
        item.state.selectable = true;
        item.state.selected = at.data(ListItemRole::selected).toBool();
    }
    return item;
}

// Press goes straight to the delegate, so it toggles the selection while editing just as a tap
// does; other actions go to the base class. An index outside the model becomes invalid and is
// dropped by activate().
void ListItemView::doAccessibleItemAction(int index, const QString &action)
{
    if (action == QAccessibleActionInterface::pressAction())
        delegate_->activate(model()->index(index, 0, rootIndex()));
    else
        CardListView::doAccessibleItemAction(index, action);
}
