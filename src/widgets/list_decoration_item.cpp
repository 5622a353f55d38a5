/*
 * Builds the card rows of rule lists and of list and map editors by translating options step by
 * step: a selectable row's options become plain row options, then a ListItem tile, then card
 * options for CommonCard. The helpers run before the base class is built, so check boxes and tiles
 * exist first and are handed down. CardListRow adds the divider on top of the card. Rule rows take
 * corners and divider from the nearest ItemPositionProvider and follow it, while editor rows fix
 * both at construction from their flags.
 */
#include "widgets/list_decoration_item.h"

#include "widgets/list_item.h"
#include "widgets/list_item_controls.h"
#include "widgets/list_section.h"
#include "widgets/style_tokens.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>

namespace {

constexpr qreal kDecorationMinTileHeight = 54;
constexpr qreal kInputRowVerticalPadding = 14;
constexpr int kInputCheckBoxSide = 24;

// The content must be a ListItem: CardListRow finds its tile by casting the card's child, and the
// derived constructors use tile() at once.
QWidget *makeRowContent(ListItemOptions tileOptions)
{
    return new ListItem(std::move(tileOptions));
}

CommonCardOptions rowCardOptions(QWidget *content, bool isSelected, bool isWarning,
                                 std::function<void()> onPressed, const CornerRadii &radii)
{
    CommonCardOptions options;
    options.type = CommonCardType::filled;
    options.isSelected = isSelected;
    options.isWarning = isWarning;
    options.onPressed = std::move(onPressed);
    options.child = content;
    options.shape = radii;
    return options;
}

// Copies from `options` and moves nothing out, because the constructor reads the same object in
// other arguments of the same call, whose order of evaluation is not fixed.
ListItemOptions decorationTile(DecorationListItemOptions &options)
{
    ListItemOptions tile;
    tile.title = options.title;
    tile.trailing = static_cast<QWidget *>(options.trailing);
    tile.padding = options.padding;
    tile.horizontalTitleGap = options.horizontalTitleGap;
    tile.minVerticalPadding = options.minVerticalPadding;
    tile.minTileHeight = kDecorationMinTileHeight;
    return tile;
}

} // namespace

// ---- position provider ----

ItemPositionProvider::ItemPositionProvider(ItemPosition position, QWidget *host)
    : QObject(host), position_(position)
{
}

void ItemPositionProvider::setPosition(ItemPosition position)
{
    if (position_ == position)
        return;
    // Stored before the signal, as the rows read position() again in response.
    position_ = position;
    Q_EMIT positionChanged();
}

// Looks at direct children only on each level, so a provider deeper inside a sibling is not picked
// up and a nearer ancestor wins over a farther one.
ItemPositionProvider *ItemPositionProvider::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *provider = w->findChild<ItemPositionProvider *>(QString(), Qt::FindDirectChildrenOnly))
            return provider;
    }
    return nullptr;
}

CornerRadii decorationRadii(std::optional<ItemPosition> position)
{
    // An empty position equals none of the values, so a row without a provider is square all
    // round. Start gives {24, 24, 0, 0} and startAndEnd gives 24 for all four.
    const bool top = position == ItemPosition::start || position == ItemPosition::startAndEnd;
    const bool bottom = position == ItemPosition::end || position == ItemPosition::startAndEnd;
    const qreal t = top ? cardRowEndRadius : 0;
    const qreal b = bottom ? cardRowEndRadius : 0;
    return {t, t, b, b};
}

bool decorationHasDivider(std::optional<ItemPosition> position, bool isWarning)
{
    // An empty position passes both comparisons, so a row without a provider has a divider like
    // one in the middle.
    return !isWarning && position != ItemPosition::end && position != ItemPosition::startAndEnd;
}

CornerRadii inputRowRadii(bool isFirst, bool isLast, bool isDecorator)
{
    // Comes before the flags: a dragged copy of the first row is square too. Otherwise a lone row,
    // both first and last, is rounded at both ends.
    if (isDecorator)
        return {};
    const qreal t = isFirst ? cardRowEndRadius : 0;
    const qreal b = isLast ? cardRowEndRadius : 0;
    return {t, t, b, b};
}

void paintCardRowDivider(QPainter &painter, const QRectF &row)
{
    paintRowDivider(painter, row, cardRowDividerIndent);
}

// ---- CardListRow ----

CardListRow::CardListRow(CommonCardOptions options, QWidget *parent)
    : CommonCard(std::move(options), parent), tile_(qobject_cast<ListItem *>(child()))
{
}

void CardListRow::setDivider(bool divider)
{
    if (divider_ == divider)
        return;
    divider_ = divider;
    update();
}

void CardListRow::paintEvent(QPaintEvent *event)
{
    // The card goes first, since its fill would cover a divider drawn before it.
    CommonCard::paintEvent(event);
    if (divider_) {
        QPainter painter(this);
        paintCardRowDivider(painter, QRectF(rect()));
    }
}

// ---- DecorationListItem ----

DecorationListItem::DecorationListItem(DecorationListItemOptions options, QWidget *parent)
    : CardListRow(rowCardOptions(makeRowContent(decorationTile(options)), options.isSelected,
                                 options.isWarning, options.onPressed, decorationRadii(std::nullopt)),
                  parent),
      warning_(options.isWarning)
{
    // The error colour is looked up on each run and the tile keeps a fixed colour, so this has to
    // run again when the theme changes. An empty value leaves the title colour to the tile.
    auto applyTitleColor = [this] {
        tile()->setTitleColor(warning_ ? std::optional<QColor>(style::Theme::current().colors().error)
                                       : std::nullopt);
    };
    applyTitleColor();
    connect(&style::Theme::current(), &style::Theme::changed, this, applyTitleColor);
    // Without a parent yet, this finds no provider and the row looks like a middle one until
    // event() or showEvent() syncs it again.
    syncPosition();
}

std::optional<ItemPosition> DecorationListItem::position() const
{
    // The pointer clears itself when the provider is destroyed, and the row then counts as having
    // no position.
    if (provider_)
        return provider_->position();
    return std::nullopt;
}

void DecorationListItem::setTitle(const QString &title)
{
    tile()->setTitle(title);
}

// Finds the provider again, moves the connection if it is a different one, then applies corners
// and divider. Calling it repeatedly is harmless, so construction, reparenting, showing and
// position changes all use it.
void DecorationListItem::syncPosition()
{
    // The search starts at the parent, so a provider held by the row itself is not used.
    ItemPositionProvider *provider = ItemPositionProvider::of(parentWidget());
    if (provider != provider_) {
        // Without this, a row moved to another list would still react to the old list's provider.
        disconnect(providerConnection_);
        provider_ = provider;
        if (provider)
            providerConnection_ =
                connect(provider, &ItemPositionProvider::positionChanged, this, [this] { syncPosition(); });
    }
    const std::optional<ItemPosition> where = position();
    setShape(decorationRadii(where));
    setDivider(decorationHasDivider(where, warning_));
}

void DecorationListItem::showEvent(QShowEvent *event)
{
    CommonCard::showEvent(event);
    // Catches what ParentChange misses: a provider added after the row was built, or an ancestor
    // that was itself moved.
    syncPosition();
}

bool DecorationListItem::event(QEvent *event)
{
    // Qt sends this event once the new parent is set, so the search already walks the new chain.
    if (event->type() == QEvent::ParentChange)
        syncPosition();
    return CommonCard::event(event);
}

// ---- SelectedDecorationListItem ----

namespace {
DecorationListItemOptions selectedDecorationOptions(SelectedDecorationListItemOptions &options)
{
    DecorationListItemOptions decoration;
    decoration.title = options.title;
    // The box's new value is ignored: the callback just reports the change, and the owner decides
    // what is selected.
    decoration.trailing =
        new CommonCheckBox(options.isSelected, [onSelected = options.onSelected](std::optional<bool>) {
            if (onSelected)
                onSelected();
        });
    decoration.isSelected = options.isSelected;
    decoration.horizontalTitleGap = options.horizontalTitleGap;
    decoration.padding = QMarginsF(16, 0, 0, 0);
    decoration.minVerticalPadding = options.minVerticalPadding;
    decoration.isWarning = options.isWarning;
    // The choice is made once, here, so entering or leaving selection mode needs a new row. While
    // editing without onSelected the row gets no tap action, even if onPressed is set.
    decoration.onPressed = options.isEditing ? options.onSelected : options.onPressed;
    return decoration;
}
} // namespace

SelectedDecorationListItem::SelectedDecorationListItem(SelectedDecorationListItemOptions options,
                                                       QWidget *parent)
    : DecorationListItem(selectedDecorationOptions(options), parent)
{
    // The box was made before the row existed and went in as the tile's trailing widget, so it is
    // found again there. The tile's side owns it; this is a plain reference.
    checkBox_ = tile()->findChild<CommonCheckBox *>();
}

// ---- CommonInputListItem ----

namespace {
ListItemOptions inputTile(CommonInputListItemOptions &options)
{
    ListItemOptions tile;
    tile.title = options.title;
    tile.subtitle = options.subtitle;
    tile.trailing = options.trailing;
    tile.padding = QMarginsF(16, 0, 16, 0);
    tile.minVerticalPadding = kInputRowVerticalPadding;
    return tile;
}
} // namespace

CommonInputListItem::CommonInputListItem(CommonInputListItemOptions options, QWidget *parent)
    : CardListRow(rowCardOptions(makeRowContent(inputTile(options)), options.isSelected, false,
                                 options.onPressed,
                                 inputRowRadii(options.isFirst, options.isLast, options.isDecorator)),
                  parent)
{
    // Needed because CardListRow starts with the divider on.
    setDivider(!options.isDecorator && !options.isLast);
}

// ---- CommonSelectedInputListItem ----

std::function<void()> selectedInputRowTap(bool isDecorator, bool isEditing, std::function<void()> onSelected,
                                          std::function<void()> onPressed)
{
    // One callback is enough to get an action. With onPressed alone, a tap while editing reaches
    // the action below and does nothing there.
    if (isDecorator || (!onSelected && !onPressed))
        return {};
    // Holds its own callbacks, so it can outlive the options it was made from; the mode is fixed
    // at this point.
    return [isEditing, onSelected = std::move(onSelected), onPressed = std::move(onPressed)] {
        const auto &action = isEditing ? onSelected : onPressed;
        if (action)
            action();
    };
}

namespace {
CommonInputListItemOptions selectedInputOptions(CommonSelectedInputListItemOptions &options)
{
    CommonInputListItemOptions input;
    input.isDecorator = options.isDecorator;
    input.isFirst = options.isFirst;
    input.isLast = options.isLast;
    input.title = options.title;
    input.subtitle = options.subtitle;
    input.isSelected = options.isSelected;
    // Stays empty without onSelected instead of wrapping a null check, since an empty callback is
    // what disables the box.
    std::function<void(std::optional<bool>)> onChanged;
    if (options.onSelected)
        onChanged = [onSelected = options.onSelected](std::optional<bool>) { onSelected(); };
    auto *box = new CommonCheckBox(options.isSelected, std::move(onChanged));
    box->setFixedSize(kInputCheckBoxSide, kInputCheckBoxSide);
    input.trailing = box;
    // onSelected is copied for the box above and again here, so the box and the row's tap work
    // independently.
    input.onPressed =
        selectedInputRowTap(options.isDecorator, options.isEditing, options.onSelected, options.onPressed);
    return input;
}
} // namespace

CommonSelectedInputListItem::CommonSelectedInputListItem(CommonSelectedInputListItemOptions options,
                                                         QWidget *parent)
    : CommonInputListItem(selectedInputOptions(options), parent)
{
    checkBox_ = tile()->findChild<CommonCheckBox *>();
}
