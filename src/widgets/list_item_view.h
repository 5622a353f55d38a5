#pragma once

#include "widgets/card_list_view.h"
#include "widgets/list_item_tile.h"

#include <QAbstractItemDelegate>
#include <QListView>
#include <QPersistentModelIndex>

// Long lists (thousands of rules, list-editor entries, log lines) as one model and one painting
// delegate: rows are drawn exactly like ListItem, DecorationListItem and CommonInputListItem, but no
// widget exists per row and only the rows in view are painted. The rows' data comes from the model:
//   Qt::DisplayRole          title
//   Qt::DecorationRole       leading icon (QIcon), optional
//   ListItemRole::subtitle   subtitle (QString), optional
//   ListItemRole::selected   selected look and check box value (bool)
//   ListItemRole::warning    warning look (bool)
//   ListItemRole::position   ItemPosition of a decoration row (int), absent for middle rows
namespace ListItemRole {
enum : int {
    subtitle = Qt::UserRole + 0x100,
    selected,
    warning,
    position,
};
} // namespace ListItemRole

class ListItemViewDelegate : public QAbstractItemDelegate
{
    Q_OBJECT

  public:
    enum class RowStyle {
        // A plain settings tile on the page surface.
        tile,
        // A rule row: filled card, corners by ListItemRole::position, at least 54 high.
        decoration,
        // A list-editor row: filled card, the first and last rows rounded, 14 above and below the text.
        input,
    };

    explicit ListItemViewDelegate(RowStyle style, QObject *parent = nullptr);

    RowStyle rowStyle() const { return style_; }
    const ListTileMetrics &metrics() const { return metrics_; }
    void setMetrics(const ListTileMetrics &metrics) { metrics_ = metrics; }
    // A round check box at the end of every row, showing ListItemRole::selected.
    void setCheckBoxes(bool on) { checkBoxes_ = on; }
    bool hasCheckBoxes() const { return checkBoxes_; }
    // Selection mode: a tap anywhere on a row toggles its selection.
    void setEditing(bool editing) { editing_ = editing; }
    bool isEditing() const { return editing_; }

    // The row's geometry inside `rect` (check box target included as the trailing part).
    ListTileLayout rowLayout(const QRect &rect, const QModelIndex &index) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // What a click (or Enter/Space) on the row does: selects while editing, else reports the press.
    void activate(const QModelIndex &index);
    // The buttons the row paints (its check box; a kind of row adds its own), for the keyboard and the
    // bus to press as the pointer does, and what pressing one does.
    virtual QList<CardListView::CardButton> rowButtons(const QRect &rect, const QModelIndex &index) const;
    virtual void pressRowButton(const QModelIndex &index, int id);
    // Forgets a press that became something else (a drag), so its release taps nothing.
    void cancelPress() { pressedIndex_ = QPersistentModelIndex(); }

  Q_SIGNALS:
    // A tap on a row outside selection mode.
    void pressed(const QModelIndex &index);
    // A tap on a row's check box, or on the row in selection mode.
    void selectToggled(const QModelIndex &index);

  protected:
    // The row's texts inside its laid-out parts; rows with their own look draw something else there.
    virtual void paintContent(QPainter &painter, const ListTileLayout &layout, const QModelIndex &index,
                              const QColor &titleColor) const;

  private:
    QSizeF trailingSize() const;
    QSizeF leadingSize(const QModelIndex &index) const;
    void repaint(const QStyleOptionViewItem &option) const;

    RowStyle style_;
    ListTileMetrics metrics_;
    bool checkBoxes_ = false;
    bool editing_ = false;
    QPersistentModelIndex pressedIndex_;
};

// The list view the delegate runs in: rows as wide as the view, all of one height (so only the rows
// in view are measured and painted), smooth scrolling, hover and keyboard focus per row. A list of cards
// to the keyboard and the bus: Enter and Space tap the current row, its check box (and the buttons a kind
// of row paints) are real buttons of their own after the list in the Tab order; the bus reads each row
// by its title and subtitle.
class ListItemView : public CardListView
{
    Q_OBJECT

  public:
    // Takes the delegate over.
    explicit ListItemView(ListItemViewDelegate *delegate, QWidget *parent = nullptr);

    ListItemViewDelegate *rowDelegate() const { return delegate_; }

    AccessibleItem accessibleItem(int index) const override;
    void doAccessibleItemAction(int index, const QString &action) override;

  private:
    ListItemViewDelegate *delegate_;
};
