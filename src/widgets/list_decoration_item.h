#pragma once

#include "enums/enums.h"
#include "widgets/card.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class CommonCheckBox;
class ListItem;

// Card-like rows: the rule rows (DecorationListItem, SelectedDecorationListItem) and the rows of the
// list and map editors (CommonInputListItem, CommonSelectedInputListItem). Each is a filled card whose
// corners follow its place in a run of rows, holding a tile and, below it, a divider indented 14.
// Long lists draw the same rows with ListItemView, without a widget per row.

// The place of the rows below the widget that holds it (found through the parent chain). Rows read it
// when they are shown and follow its changes; without one they behave as middle rows.
class ItemPositionProvider : public QObject
{
    Q_OBJECT

  public:
    ItemPositionProvider(ItemPosition position, QWidget *host);

    ItemPosition position() const { return position_; }
    void setPosition(ItemPosition position);

    // The provider held by `widget`'s nearest ancestor (or itself) that holds one; null when none does.
    static ItemPositionProvider *of(const QWidget *widget);

  Q_SIGNALS:
    void positionChanged();

  private:
    ItemPosition position_;
};

// The corner radius of the ends of a run of card rows.
inline constexpr qreal cardRowEndRadius = 24;
// The indent of the divider below a card row, on both sides.
inline constexpr qreal cardRowDividerIndent = 14;
// Rounded top for start (and startAndEnd), rounded bottom for end (and startAndEnd); square otherwise.
CornerRadii decorationRadii(std::optional<ItemPosition> position);
// A divider unless the row is a warning or ends the run.
bool decorationHasDivider(std::optional<ItemPosition> position, bool isWarning);
// Rounded top for the first row, rounded bottom for the last; a dragged copy has square corners.
CornerRadii inputRowRadii(bool isFirst, bool isLast, bool isDecorator);
// The divider of a card row: one line of outline variant along the bottom edge of `row`, indented 14.
// It takes no height of its own, so rows with and without it are equally tall.
void paintCardRowDivider(QPainter &painter, const QRectF &row);

// A filled card holding one tile, with the divider drawn along its bottom edge.
class CardListRow : public CommonCard
{
    Q_OBJECT

  public:
    ListItem *tile() const { return tile_; }
    bool hasDivider() const { return divider_; }

  protected:
    CardListRow(CommonCardOptions options, QWidget *parent);
    void setDivider(bool divider);
    void paintEvent(QPaintEvent *event) override;

  private:
    ListItem *tile_ = nullptr;
    bool divider_ = true;
};

struct DecorationListItemOptions
{
    QString title{};
    // The check box at the end; the row takes it over.
    CommonCheckBox *trailing = nullptr;
    bool isSelected = false;
    std::optional<qreal> horizontalTitleGap{};
    QMarginsF padding{16, 0, 0, 0};
    std::function<void()> onPressed{};
    qreal minVerticalPadding = 12;
    bool isWarning = false;
};

// A rule row: a filled card (corners by ItemPositionProvider), a tile of at least 54 high with the
// title and the check box, and the divider below unless the row is a warning or the last of its run.
// A warning row draws its title in the error colour.
class DecorationListItem : public CardListRow
{
    Q_OBJECT

  public:
    explicit DecorationListItem(DecorationListItemOptions options, QWidget *parent = nullptr);

    std::optional<ItemPosition> position() const;
    void setTitle(const QString &title);

  protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

  private:
    void syncPosition();

    bool warning_;
    QPointer<ItemPositionProvider> provider_;
    QMetaObject::Connection providerConnection_;
};

struct SelectedDecorationListItemOptions
{
    bool isSelected = false;
    // The list is in selection mode: a tap selects instead of opening.
    bool isEditing = false;
    QString title{};
    std::function<void()> onSelected{};
    std::function<void()> onPressed{};
    std::optional<qreal> horizontalTitleGap{};
    bool isWarning = false;
    qreal minVerticalPadding = 12;
};

// A DecorationListItem with a round check box showing the selection (a change calls onSelected); a tap
// calls onSelected while editing and onPressed otherwise.
class SelectedDecorationListItem : public DecorationListItem
{
    Q_OBJECT

  public:
    explicit SelectedDecorationListItem(SelectedDecorationListItemOptions options, QWidget *parent = nullptr);

    CommonCheckBox *checkBox() const { return checkBox_; }

  private:
    CommonCheckBox *checkBox_ = nullptr;
};

struct CommonInputListItemOptions
{
    // The floating copy shown while the row is dragged.
    bool isDecorator = false;
    bool isFirst = false;
    bool isLast = false;
    QString title{};
    std::optional<QString> subtitle{};
    // The row takes it over.
    QWidget *trailing = nullptr;
    bool isSelected = false;
    std::function<void()> onPressed{};
};

// A row of the list and map editors: a filled card rounded 24 at the top when first and at the bottom
// when last, a tile (16 left and right, 14 above and below the text) and a divider unless it is the
// last row or the dragged copy (which also has square corners).
class CommonInputListItem : public CardListRow
{
    Q_OBJECT

  public:
    explicit CommonInputListItem(CommonInputListItemOptions options, QWidget *parent = nullptr);
};

struct CommonSelectedInputListItemOptions
{
    bool isSelected = false;
    bool isEditing = false;
    QString title{};
    std::optional<QString> subtitle{};
    std::function<void()> onSelected{};
    std::function<void()> onPressed{};
    bool isFirst = false;
    bool isLast = false;
    bool isDecorator = false;
};

// A CommonInputListItem ending in a 24 × 24 round check box (a change calls onSelected; disabled
// without it). A tap calls onSelected while editing and onPressed otherwise; the dragged copy, and a
// row with neither callback, take no taps.
class CommonSelectedInputListItem : public CommonInputListItem
{
    Q_OBJECT

  public:
    explicit CommonSelectedInputListItem(CommonSelectedInputListItemOptions options,
                                         QWidget *parent = nullptr);

    CommonCheckBox *checkBox() const { return checkBox_; }

  private:
    CommonCheckBox *checkBox_ = nullptr;
};

// The tap action of a selectable input row, or none when it takes no taps.
std::function<void()> selectedInputRowTap(bool isDecorator, bool isEditing, std::function<void()> onSelected,
                                          std::function<void()> onPressed);
