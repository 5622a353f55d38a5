#pragma once

#include "widgets/list_item_view.h"
#include "widgets/sheet.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

class Animation;
class DialogTextButton;
class IconButton;
class NullStatus;
class QHBoxLayout;
class QStackedWidget;

// The entries of a map editor in display order; what a map page is closed with.
using TextEntries = QList<std::pair<QString, QString>>;

// One row of an editor. Rows are told apart by `id`, not by their text, so a list handed in with the
// same value twice shows and edits both.
struct InputEntry
{
    QString key{};
    QString value{};
    quint64 id = 0;

    bool operator==(const InputEntry &) const = default;
};

// The rows of a list or map editor for ListItemView: the title is the value (list) or the key (map),
// the subtitle the value (map only); ListItemRole::selected follows the selection.
class InputEntriesModel : public QAbstractListModel
{
    Q_OBJECT

  public:
    using TextOf = std::function<QString(const InputEntry &)>;

    InputEntriesModel(TextOf title, TextOf subtitle, QObject *parent = nullptr);

    const QList<InputEntry> &entries() const { return entries_; }
    void setEntries(QList<InputEntry> entries);
    const QSet<quint64> &selection() const { return selection_; }
    void setSelection(QSet<quint64> selection);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

  private:
    TextOf title_;
    TextOf subtitle_;
    QList<InputEntry> entries_;
    QSet<quint64> selection_;
};

// The editor's list view: rows can be dragged to another place after a long press; the dragged row is
// lifted (it grows to 102 %) and follows the pointer, and a line marks where it will land. Dropping asks
// for the move; the view changes nothing by itself.
class ReorderableListView : public ListItemView
{
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds longPress{500};

    explicit ReorderableListView(ListItemViewDelegate *delegate, QWidget *parent = nullptr);

    void setReorderable(bool reorderable) { reorderable_ = reorderable; }
    // The row being dragged, -1 when none.
    int dragRow() const { return dragRow_; }
    // The index the dragged row would land at for a pointer at `y` in the viewport.
    int dropIndexAt(int y) const;
    // The dragged row's scale now: 1 as it is picked up, 1.02 once lifted.
    qreal dragScale() const;

  Q_SIGNALS:
    void moveRequested(int from, int to);

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

  private:
    void endDrag();

    bool reorderable_ = true;
    int pressRow_ = -1;
    QPoint pressPos_{};
    std::chrono::milliseconds pressTime_{0};
    int dragRow_ = -1;
    int dragY_ = 0;
    int grabOffset_ = 0;
    Animation *lift_ = nullptr;
};

struct InputPageOptions
{
    QString title{};
    // Map pages ask for a key and a value, list pages for a value.
    bool isMap = false;
    QList<InputEntry> entries{};
    // Limits of the add and edit dialogs; none: no limit.
    std::optional<int> keyMaxLength{};
    std::optional<int> valueMaxLength{};
    // Shown without any editing (map pages only).
    bool readOnly = false;
    // The shown texts of an entry; unset: the entry's own texts.
    InputEntriesModel::TextOf titleBuilder{};
    InputEntriesModel::TextOf subtitleBuilder{};
};

// The full-page editor behind the list and map rows of the settings pages. The user adds, edits,
// selects, deletes, reorders and resets entries; nothing is stored until the page is left, and then only
// by whoever opened it: a back request (the bar's back or close button, Escape, a tap outside the side
// sheet) first clears a selection, and otherwise closes the page with the edited collection (a
// QStringList for a list page, TextEntries for a map page; a read-only page closes with what it got).
class CollectionInputPage : public QWidget
{
    Q_OBJECT

  public:
    CollectionInputPage(InputPageOptions options, QWidget *parent = nullptr);
    ~CollectionInputPage() override;

    // The working rows, in display order.
    const QList<InputEntry> &entries() const { return model_->entries(); }
    const QSet<quint64> &selection() const { return model_->selection(); }
    bool isReadOnly() const { return options_.readOnly; }
    // The working rows differ from those the page opened with (an edited map entry counts as changed
    // even when its texts came back the same).
    bool hasChanges() const;
    // What the page closes with.
    QVariant result() const;

    ReorderableListView *listView() const { return view_; }
    NullStatus *emptyState() const { return empty_; }
    // The bar's buttons; null while not shown.
    IconButton *deleteButton() const;
    IconButton *resetButton() const;
    DialogTextButton *addButton() const;
    DialogTextButton *selectAllButton() const;

    // The user's operations.
    void toggleSelection(int row);
    void selectAll();
    void deleteSelected();
    void reorder(int from, int to);
    QCoro::Task<> reset();
    QCoro::Task<> add();
    QCoro::Task<> edit(int row);
    // A back request: clears the selection, or closes the page with its result.
    void requestBack();

  Q_SIGNALS:
    void changed();

  private:
    void setEntries(QList<InputEntry> entries);
    void refresh();
    QCoro::Task<> runEdit(std::optional<int> row);
    quint64 nextId() { return ++lastId_; }

    InputPageOptions options_;
    QList<InputEntry> origin_;
    InputEntriesModel *model_ = nullptr;
    ReorderableListView *view_ = nullptr;
    NullStatus *empty_ = nullptr;
    QStackedWidget *stack_ = nullptr;
    QWidget *actions_ = nullptr;
    QPointer<IconButton> delete_;
    QPointer<IconButton> reset_;
    QPointer<DialogTextButton> add_;
    QPointer<DialogTextButton> selectAll_;
    quint64 lastId_ = 0;
    bool dialogOpen_ = false;
};

// The buttons of a list editor's bar, those not shown null.
struct ListEditorBar
{
    IconButton *remove = nullptr;
    IconButton *reset = nullptr;
    DialogTextButton *selectAll = nullptr;
    DialogTextButton *add = nullptr;
};

// How a bar's buttons are spaced. The list and map editors leave 2 after an icon button and 8 after the
// last; a bar that stands for a page's app-bar actions (the added rules) spaces them as the app bar spaces
// its own, 4 apart, and leaves the gap after the last to the app bar.
enum class ListEditorBarSpacing { editor, appBar };

// Fills the bar's `row` anew: while `selecting`, a delete icon button (filled tonal) and a filled
// "Select all"; otherwise, with `offerReset`, a reset icon button (filled tonal), and a tonal "Add". What
// the row held goes out of sight at once (the new buttons take its place before it is gone).
ListEditorBar rebuildListEditorBar(QHBoxLayout *row, bool selecting, bool offerReset = false,
                                   ListEditorBarSpacing spacing = ListEditorBarSpacing::editor);

// The entries of a list and of a map, numbered from 1 in order.
QList<InputEntry> listEntries(const QStringList &values);
QList<InputEntry> mapEntries(const TextEntries &entries);

// The list editor (`maxLength` characters per value) and the map editor, page frames wherever shown.
CollectionInputPage *makeListInputPage(const QString &title, const QStringList &items,
                                       std::optional<int> maxLength);
CollectionInputPage *makeMapInputPage(const QString &title, const TextEntries &map,
                                      std::optional<int> keyMaxLength, std::optional<int> valueMaxLength,
                                      bool readOnly = false, InputEntriesModel::TextOf titleBuilder = {},
                                      InputEntriesModel::TextOf subtitleBuilder = {});
