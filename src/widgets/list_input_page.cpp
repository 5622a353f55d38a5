/*
 * Edits an ordered collection of values or key-value pairs on a page and hands it back when the
 * page closes. The model holds the working rows, the view draws them and reports a finished drag,
 * and the page turns user actions into a new row list that replaces the model's as a whole. The
 * page then rebuilds its button bar from the selection and from a comparison with the rows it
 * opened with. Rows and selection are joined only by ids, so code that replaces rows must first
 * clear the selection or carry it over. Dialogs are awaited in coroutines, during which the page
 * may be destroyed.
 */
#include "widgets/list_input_page.h"

#include "common/clock.h"
#include "l10n/app_localizations.h"
#include "state.h"
#include "widgets/add_dialog.h"
#include "widgets/animation_clock.h"
#include "widgets/common_min_button_theme.h"
#include "widgets/common_scroll_bar.h"
#include "widgets/dialog_text_button.h"
#include "widgets/empty_state.h"
#include "widgets/icon.h"
#include "widgets/icon_button.h"
#include "widgets/pop_scope.h"
#include "widgets/scaffold.h"
#include "widgets/style_tokens.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

// ---- the model ----

InputEntriesModel::InputEntriesModel(TextOf title, TextOf subtitle, QObject *parent)
    : QAbstractListModel(parent), title_(std::move(title)), subtitle_(std::move(subtitle))
{
}

// Leaves the selection as it is, even when it holds ids that the new rows lack; the caller has to
// settle it beforehand.
void InputEntriesModel::setEntries(QList<InputEntry> entries)
{
    // The assignment must stay between the begin and end calls, because attached views drop their
    // indexes and read the row count again on a reset.
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

void InputEntriesModel::setSelection(QSet<quint64> selection)
{
    // An equal selection stops here, so clearing one that is already empty causes no repaint.
    if (selection == selection_)
        return;
    selection_ = std::move(selection);
    // An empty list has no first or last index to name in the signal. Otherwise the whole range is
    // reported, for the selected role only, without working out which rows really changed.
    if (!entries_.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(entries_.size()) - 1), {ListItemRole::selected});
}

int InputEntriesModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has children only under the invalid root index; a valid parent must report none,
    // as Qt's models require.
    return parent.isValid() ? 0 : int(entries_.size());
}

QVariant InputEntriesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= entries_.size())
        return {};
    const InputEntry &entry = entries_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return title_ ? title_(entry) : entry.value;
    case ListItemRole::subtitle:
        // On list pages without a subtitle builder the function is unset, and calling an empty
        // std::function would throw; the invalid QVariant stands for no subtitle.
        if (subtitle_)
            return subtitle_(entry);
        return {};
    case ListItemRole::selected:
        return selection_.contains(entry.id);
    default:
        return {};
    }
}

// ---- the reorderable view ----

ReorderableListView::ReorderableListView(ListItemViewDelegate *delegate, QWidget *parent)
    : ListItemView(delegate, parent)
{
    lift_ = new Animation(style::motion::mediumDuration, this);
    // Repaints on every animation step, so the row goes on growing while the pointer rests and no
    // move events arrive.
    connect(lift_, &Animation::valueChanged, viewport(), qOverload<>(&QWidget::update));
}

qreal ReorderableListView::dragScale() const
{
    return 1.0 + 0.02 * style::motion::transform(style::motion::Curve::easeInOut, lift_->value());
}

int ReorderableListView::dropIndexAt(int y) const
{
    const int rows = model() ? model()->rowCount() : 0;
    // Needs a drag in progress: without dragRow_ the answer is -1, so it has to be asked before
    // endDrag() clears that field.
    if (rows == 0 || dragRow_ < 0)
        return -1;
    const int height = std::max(1, sizeHintForRow(0));
    // The dragged row lands where its middle is.
    const int middle = y - grabOffset_ + height / 2;
    // Probes the middle of the viewport's width at the height of the dragged row's centre. With
    // gapless rows 64 high in an unscrolled list, a row grabbed 10 below its top and a pointer at
    // y 200, the centre is 200 - 10 + 32 = 222, which lies in row 3 (192 to 255).
    const QModelIndex under = indexAt(QPoint(viewport()->width() / 2, middle));
    if (under.isValid())
        return under.row();
    // No row under the centre: a negative height means above the viewport and gives the first
    // place, everything else the last.
    return middle < 0 ? 0 : rows - 1;
}

void ReorderableListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // A press beside the rows gives an invalid index, whose row is -1, and this keeps a drag
        // from starting later.
        pressRow_ = indexAt(event->position().toPoint()).row();
        pressPos_ = event->position().toPoint();
        pressTime_ = appClock().now();
    }
    ListItemView::mousePressEvent(event);
}

void ReorderableListView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (dragRow_ >= 0) {
        dragY_ = pos.y();
        // Near an edge the list scrolls under the dragged row.
        const int edge = 24;
        // The step grows with the depth into the edge zone. In a viewport 400 high, y 10 scrolls
        // back by 14 and y 390 scrolls forward by 390 - 400 + 24 = 14. It happens per move event,
        // so a pointer at rest does not scroll.
        if (pos.y() < edge)
            verticalScrollBar()->setValue(verticalScrollBar()->value() - (edge - pos.y()));
        else if (pos.y() > viewport()->height() - edge)
            verticalScrollBar()->setValue(verticalScrollBar()->value() +
                                          (pos.y() - viewport()->height() + edge));
        viewport()->update();
        event->accept();
        return;
    }
    // There is no timer: the long press is checked when the pointer moves. With a drag distance of
    // 10, a move of 12 after 300 ms starts nothing, but the next move after 500 ms does if the
    // pointer is still that far from where it was pressed.
    if (reorderable_ && pressRow_ >= 0 && (event->buttons() & Qt::LeftButton) &&
        (pos - pressPos_).manhattanLength() >= QApplication::startDragDistance() &&
        appClock().now() - pressTime_ >= longPress) {
        dragRow_ = pressRow_;
        // Where inside the row it was grabbed. Painting and dropIndexAt() both subtract this, so
        // the row keeps its place under the pointer instead of jumping its top edge to it.
        grabOffset_ = pressPos_.y() - visualRect(model()->index(dragRow_, 0)).top();
        dragY_ = pos.y();
        // The base class has handled the press, but the moves and the release of a drag are kept
        // from it, so the delegate has to give up its pressed row here.
        rowDelegate()->cancelPress();
        lift_->forward(0);
        viewport()->update();
        event->accept();
        return;
    }
    ListItemView::mouseMoveEvent(event);
}

void ReorderableListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (dragRow_ >= 0) {
        // Both rows are worked out before endDrag(), which resets dragRow_ and would make
        // dropIndexAt() return -1. The signal comes last because its receiver may reset the model,
        // and by then no drag state may point into the old rows.
        const int from = dragRow_;
        const int to = dropIndexAt(event->position().toPoint().y());
        endDrag();
        event->accept();
        if (to >= 0 && to != from)
            Q_EMIT moveRequested(from, to);
        return;
    }
    // Forgets the press, so that a later move cannot start a drag from it.
    pressRow_ = -1;
    ListItemView::mouseReleaseEvent(event);
}

void ReorderableListView::endDrag()
{
    // Drops the scale back to 1 at once, without an animation, ready for the next lift.
    lift_->setValue(0);
    dragRow_ = -1;
    pressRow_ = -1;
    viewport()->update();
}

void ReorderableListView::paintEvent(QPaintEvent *event)
{
    ListItemView::paintEvent(event);
    // The model can shrink during a drag, so the dragged row is checked again before an index is
    // made from it.
    if (dragRow_ < 0 || !model() || dragRow_ >= model()->rowCount())
        return;
    QPainter painter(viewport());
    const ColorScheme &colors = style::Theme::current().colors();
    const int height = sizeHintForRow(0);
    const int target = dropIndexAt(dragY_);
    if (target >= 0) {
        const QRect landing = visualRect(model()->index(target, 0));
        // The move takes the row out before putting it in again, so a row dragged down ends up
        // after the one it is dropped on and a row dragged up before it. Dragging row 1 onto row 3
        // therefore draws the line below row 3, and onto row 0 above row 0.
        const int lineY = target > dragRow_ ? landing.bottom() : landing.top();
        painter.fillRect(QRect(0, lineY - 1, viewport()->width(), 2), colors.primary);
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = QRect(0, dragY_ - grabOffset_, viewport()->width(), height);
    // The floating copy is painted over other rows, so it must not take on a hover highlight from
    // the view's option.
    option.state &= ~QStyle::State_MouseOver;
    const qreal scale = dragScale();
    const QPointF centre = QRectF(option.rect).center();
    // Moving the origin to the row's centre and back makes the row grow evenly on all sides rather
    // than away from the viewport's corner.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    painter.setOpacity(0.92);
    itemDelegate()->paint(&painter, option, model()->index(dragRow_, 0));
}

// ---- the page ----

ListEditorBar rebuildListEditorBar(QHBoxLayout *row, bool selecting, bool offerReset,
                                   ListEditorBarSpacing spacing)
{
    // takeAt() hands over the layout item but not its widget, so the two are released separately;
    // spacers have no widget. The widget goes through deleteLater() because a rebuild can run
    // inside the click handler of a button that is being replaced, as when deleting or selecting
    // all.
    while (QLayoutItem *item = row->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const bool editor = spacing == ListEditorBarSpacing::editor;
    const auto iconButton = [row, editor](IconName glyph, const QString &name, IconButton::Label label) {
        // The host is what the layout holds and what the next rebuild removes; the button inside
        // it is returned for the caller to connect.
        const CompactIconButton made = makeCompactTonalIconButton(glyph, std::move(label), name);
        row->addWidget(made.host);
        row->addSpacing(editor ? 2 : 4);
        return made.button;
    };
    const auto textButton = [row](const QString &label, DialogTextButton::Look look, const QString &name) {
        const CompactFilledButton made = makeCompactFilledButton(label, look, name);
        row->addWidget(made.host);
        return made.button;
    };
    ListEditorBar bar;
    if (selecting) {
        bar.remove =
            iconButton(Icons::delete_outline, QStringLiteral("deleteButton"), &AppLocalizations::delete_);
        bar.selectAll =
            textButton(appLocalizations().selectAll(), DialogTextButton::Look::filled, QStringLiteral("selectAllButton"));
    } else {
        if (offerReset)
            bar.reset = iconButton(Icons::replay, QStringLiteral("resetButton"), &AppLocalizations::reset);
        bar.add = textButton(appLocalizations().add(), DialogTextButton::Look::tonal, QStringLiteral("addButton"));
    }
    if (editor)
        row->addSpacing(8);
    return bar;
}

QList<InputEntry> listEntries(const QStringList &values)
{
    QList<InputEntry> entries;
    entries.reserve(values.size());
    quint64 id = 0;
    // The id is raised before use, so two equal values still get different ids: a, b, a become 1,
    // 2, 3. Id 0 is never given out here, and runEdit() uses it for an entry that has no id yet.
    for (const QString &value : values)
        entries.append(InputEntry{QString(), value, ++id});
    return entries;
}

QList<InputEntry> mapEntries(const TextEntries &map)
{
    QList<InputEntry> entries;
    entries.reserve(map.size());
    quint64 id = 0;
    for (const auto &[key, value] : map)
        entries.append(InputEntry{key, value, ++id});
    return entries;
}

CollectionInputPage::CollectionInputPage(InputPageOptions options, QWidget *parent)
    : QWidget(parent), options_(std::move(options))
{
    setObjectName(QStringLiteral("collectionInputPage"));
    // A side sheet gives the editor its whole width.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    origin_ = options_.entries;
    // nextId() counts on from the highest id handed in, so ids 1 to 3 make the next new row 4. The
    // counter never goes back, not even on a reset, which keeps new ids apart from those in
    // origin_.
    for (const InputEntry &entry : std::as_const(origin_))
        lastId_ = std::max(lastId_, entry.id);

    InputEntriesModel::TextOf title = options_.titleBuilder;
    if (!title)
        title = options_.isMap ? [](const InputEntry &e) { return e.key; }
                               : [](const InputEntry &e) { return e.value; };
    InputEntriesModel::TextOf subtitle = options_.subtitleBuilder;
    if (!subtitle && options_.isMap)
        subtitle = [](const InputEntry &e) { return e.value; };
    model_ = new InputEntriesModel(std::move(title), std::move(subtitle), this);

    auto *delegate = new ListItemViewDelegate(ListItemViewDelegate::RowStyle::input);
    delegate->setCheckBoxes(!options_.readOnly);
    view_ = new ReorderableListView(delegate);
    view_->setObjectName(QStringLiteral("inputList"));
    // The list is what the page edits: it goes by the page's title.
    view_->setAccessibleName(options_.title);
    view_->setModel(model_);
    view_->setReorderable(!options_.readOnly);
    CommonScrollBar::installOverlay(view_);
    empty_ = dataNullStatus();

    auto *listBox = new QWidget;
    auto *listLayout = new QVBoxLayout(listBox);
    listLayout->setContentsMargins(16, 16, 16, 0);
    listLayout->addWidget(view_);
    stack_ = new QStackedWidget;
    // The order matters: refresh() picks page 0 for the list and page 1 for the empty state by
    // number.
    stack_->addWidget(listBox);
    stack_->addWidget(empty_);

    // Read-only pages leave these signals unconnected, and the operations that change rows through
    // them check for read-only again, since they are public.
    if (!options_.readOnly) {
        connect(delegate, &ListItemViewDelegate::selectToggled, this,
                [this](const QModelIndex &index) { toggleSelection(index.row()); });
        connect(delegate, &ListItemViewDelegate::pressed, this, [this](const QModelIndex &index) {
            // A QCoro task starts at once and runs on after its handle is dropped, so the slot can
            // return while the dialog is open.
            auto editing = edit(index.row());
            Q_UNUSED(editing);
        });
        connect(view_, &ReorderableListView::moveRequested, this, &CollectionInputPage::reorder);
    }

    actions_ = new QWidget;
    auto *row = new QHBoxLayout(actions_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QList<QWidget *> barActions;
    if (!options_.readOnly)
        barActions.append(actions_);
    // A page frame wherever it is shown: the back arrow, also on a read-only page without actions.
    auto *frame = new BaseScaffold(options_.title, barActions, stack_, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);

    new CommonPopScope(this, [self = QPointer<CollectionInputPage>(this)]() -> QCoro::Task<bool> {
        if (self)
            self->requestBack();
        // The page has closed itself already, or stays with its selection cleared.
        co_return false;
    });

    // Fills the model directly rather than through the page's setEntries(), so opening the page
    // does not emit changed(). refresh() needs the view, the stack and the row layout of actions_,
    // so it comes last.
    model_->setEntries(options_.entries);
    refresh();
}

CollectionInputPage::~CollectionInputPage() = default;

IconButton *CollectionInputPage::deleteButton() const
{
    return delete_;
}
IconButton *CollectionInputPage::resetButton() const
{
    return reset_;
}
DialogTextButton *CollectionInputPage::addButton() const
{
    return add_;
}
DialogTextButton *CollectionInputPage::selectAllButton() const
{
    return selectAll_;
}

bool CollectionInputPage::hasChanges() const
{
    const QList<InputEntry> &now = model_->entries();
    if (now.size() != origin_.size())
        return true;
    // Compares place by place, so a new order counts as a change and moving a row back undoes it.
    // A list value edited from a to b and back to a is unchanged again, whereas a map entry has a
    // new id after each confirmed edit and stays changed until the page is reset.
    for (qsizetype i = 0; i < now.size(); ++i) {
        // List values compare by text; map entries by identity, so an edited entry counts as changed.
        const bool same = options_.isMap ? now[i].id == origin_[i].id : now[i].value == origin_[i].value;
        if (!same)
            return true;
    }
    return false;
}

QVariant CollectionInputPage::result() const
{
    // The ids stay inside the page; the opener gets only the texts, in display order.
    const QList<InputEntry> &rows = options_.readOnly ? origin_ : model_->entries();
    if (options_.isMap) {
        TextEntries map;
        map.reserve(rows.size());
        for (const InputEntry &entry : rows)
            map.append({entry.key, entry.value});
        return QVariant::fromValue(map);
    }
    QStringList values;
    values.reserve(rows.size());
    for (const InputEntry &entry : rows)
        values.append(entry.value);
    return QVariant::fromValue(values);
}

// Deletes, moves, resets and edits all end here. The model comes first because refresh() reads it,
// and the signal last, so listeners find rows and buttons already in step.
void CollectionInputPage::setEntries(QList<InputEntry> entries)
{
    model_->setEntries(std::move(entries));
    refresh();
    Q_EMIT changed();
}

void CollectionInputPage::refresh()
{
    stack_->setCurrentIndex(model_->entries().isEmpty() ? 1 : 0);
    if (options_.readOnly)
        return;
    const bool selecting = !model_->selection().isEmpty();
    view_->rowDelegate()->setEditing(selecting);
    // The buttons are made anew on every refresh, so the pointers and connections below have to be
    // renewed each time; those not offered in this state become null. The cast relies on the
    // constructor having given actions_ a QHBoxLayout.
    const ListEditorBar bar =
        rebuildListEditorBar(static_cast<QHBoxLayout *>(actions_->layout()), selecting, hasChanges());
    delete_ = bar.remove;
    reset_ = bar.reset;
    add_ = bar.add;
    selectAll_ = bar.selectAll;
    if (delete_)
        connect(delete_, &QAbstractButton::clicked, this, &CollectionInputPage::deleteSelected);
    if (reset_) {
        connect(reset_, &QAbstractButton::clicked, this, [this] {
            auto resetting = reset();
            Q_UNUSED(resetting);
        });
    }
    if (selectAll_)
        connect(selectAll_, &QAbstractButton::clicked, this, &CollectionInputPage::selectAll);
    if (add_) {
        connect(add_, &QAbstractButton::clicked, this, [this] {
            auto adding = add();
            Q_UNUSED(adding);
        });
    }
    view_->viewport()->update();
}

void CollectionInputPage::toggleSelection(int row)
{
    if (options_.readOnly || row < 0 || row >= model_->entries().size())
        return;
    QSet<quint64> selection = model_->selection();
    const quint64 id = model_->entries()[row].id;
    // remove() returns false when the id was not selected, which turns the call into a toggle.
    if (!selection.remove(id))
        selection.insert(id);
    model_->setSelection(std::move(selection));
    refresh();
}

void CollectionInputPage::selectAll()
{
    QSet<quint64> all;
    for (const InputEntry &entry : model_->entries())
        all.insert(entry.id);
    // Clears the selection when every row is already in it, so the same button selects and
    // deselects all. For an empty list both sets are empty, and the result is empty too.
    model_->setSelection(model_->selection().contains(all) ? QSet<quint64>() : all);
    refresh();
}

void CollectionInputPage::deleteSelected()
{
    // Has to be a copy: the model's own set is emptied before the page's rows are replaced.
    const QSet<quint64> selection = model_->selection();
    QList<InputEntry> kept;
    for (const InputEntry &entry : model_->entries()) {
        if (!selection.contains(entry.id))
            kept.append(entry);
    }
    model_->setSelection({});
    setEntries(std::move(kept));
}

void CollectionInputPage::reorder(int from, int to)
{
    QList<InputEntry> entries = model_->entries();
    // Checked before takeAt(), which requires a valid index. Both indexes refer to the list as it
    // is before the move.
    if (options_.readOnly || from < 0 || from >= entries.size() || to < 0 || to >= entries.size() ||
        from == to)
        return;
    // The target is the row's index in the finished list: moving 0 to 2 in a, b, c, d gives b, c,
    // a, d. Ids move with the rows, so the selection stays on the same entries.
    const InputEntry moved = entries.takeAt(from);
    entries.insert(to, moved);
    // Replacing the rows resets the model, which can lose the scroll position, so it is saved and
    // put back for the user to stay at the drop place.
    const int scroll = view_->verticalScrollBar()->value();
    setEntries(std::move(entries));
    view_->verticalScrollBar()->setValue(scroll);
}

QCoro::Task<> CollectionInputPage::reset()
{
    // The page may be destroyed while the question is open. The guard must be tested before any
    // member is touched after the await; a dismissed question, which has no value, counts as a
    // refusal.
    QPointer<CollectionInputPage> self(this);
    auto asking = globalState().showMessage(appLocalizations().resetPageChangesTip());
    const std::optional<bool> confirmed = co_await std::move(asking);
    if (!self || confirmed != true)
        co_return;
    // Rows edited since opening have other ids than those in origin_. Selected ids without a row
    // would keep the bar in its selecting state with nothing marked.
    model_->setSelection({});
    setEntries(origin_);
}

QCoro::Task<> CollectionInputPage::add()
{
    return runEdit(std::nullopt);
}

QCoro::Task<> CollectionInputPage::edit(int row)
{
    return runEdit(row);
}

QCoro::Task<> CollectionInputPage::runEdit(std::optional<int> row)
{
    // One dialog at a time: dialogOpen_ is set before the await and cleared after it, so a second
    // add or edit in between ends here.
    if (options_.readOnly || dialogOpen_)
        co_return;
    // A copy that the validators also capture by value, so they do not depend on the live model
    // while the dialog is open.
    const QList<InputEntry> snapshot = model_->entries();
    if (row && (*row < 0 || *row >= snapshot.size()))
        co_return;
    const std::optional<InputEntry> editing = row ? std::optional<InputEntry>(snapshot[*row]) : std::nullopt;
    const QString title = editing ? appLocalizations().edit() : appLocalizations().add();
    QPointer<CollectionInputPage> self(this);
    dialogOpen_ = true;
    std::optional<InputEntry> entered;
    if (options_.isMap) {
        const QString keyLabel = appLocalizations().key();
        // A key held by another row is refused; the edited row may keep its own.
        Field keyField{
            keyLabel, editing ? editing->key : QString(),
            makeValidator([snapshot, editing, keyLabel](const QString &text) -> std::optional<QString> {
                for (const InputEntry &entry : snapshot) {
                    if (entry.key == text)
                        return editing && editing->key == text
                                   ? std::nullopt
                                   : std::optional<QString>(appLocalizations().existsTip(keyLabel));
                }
                return std::nullopt;
            })};
        Field valueField{appLocalizations().value(), editing ? editing->value : QString(), nullptr};
        auto asking = showAddEntryDialog(this, title, keyField, valueField, options_.keyMaxLength,
                                         options_.valueMaxLength);
        const auto answer = co_await std::move(asking);
        if (answer)
            entered = InputEntry{answer->first, answer->second, 0};
    } else {
        const QString valueLabel = appLocalizations().value();
        Field valueField{
            valueLabel, editing ? editing->value : QString(),
            makeValidator([snapshot, editing, valueLabel](const QString &text) -> std::optional<QString> {
                // Only the first row with the same text decides. Editing a row that holds a
                // accepts a again, even if another row holds it too, while changing b to an
                // existing a is refused.
                for (const InputEntry &entry : snapshot) {
                    if (entry.value == text)
                        return editing && editing->value == text
                                   ? std::nullopt
                                   : std::optional<QString>(appLocalizations().existsTip(valueLabel));
                }
                return std::nullopt;
            })};
        auto asking = showAddValueDialog(this, title, valueField, options_.valueMaxLength);
        const auto answer = co_await std::move(asking);
        if (answer)
            entered = InputEntry{QString(), *answer, 0};
    }
    // Nothing of the page may be used before this check, not even to clear dialogOpen_.
    if (!self)
        co_return;
    dialogOpen_ = false;
    if (!entered)
        co_return;
    // Reads the rows afresh instead of using the snapshot, which would undo changes made while the
    // dialog was open.
    QList<InputEntry> entries = model_->entries();
    if (editing) {
        // The row that was edited, wherever it went meanwhile.
        const auto at = std::find_if(entries.begin(), entries.end(),
                                     [&](const InputEntry &e) { return e.id == editing->id; });
        // The edited row was removed in the meantime, so the answer is dropped rather than added
        // as a new row.
        if (at == entries.end())
            co_return;
        const bool same = at->key == entered->key && at->value == entered->value;
        // An edited map entry is a new entry, even with the same texts; an unchanged list value stays.
        entered->id = options_.isMap || !same ? nextId() : at->id;
        // The selection follows the row to its new id: a selected row 2 that becomes 6 turns {2}
        // into {6}. Without this the row would lose its mark, while the old id kept the selection
        // from being empty. It has to happen before the entry is overwritten, as at->id is still
        // the old id here.
        if (options_.isMap || !same) {
            QSet<quint64> selection = model_->selection();
            if (selection.remove(at->id))
                selection.insert(entered->id);
            model_->setSelection(std::move(selection));
        }
        *at = *entered;
    } else {
        entered->id = nextId();
        entries.append(*entered);
    }
    setEntries(std::move(entries));
}

void CollectionInputPage::requestBack()
{
    // The first back request only leaves the selecting state; the page closes on the next one,
    // when nothing is selected.
    if (!model_->selection().isEmpty()) {
        model_->setSelection({});
        refresh();
        return;
    }
    popSheet(this, result());
}

CollectionInputPage *makeListInputPage(const QString &title, const QStringList &items,
                                       std::optional<int> maxLength)
{
    InputPageOptions options;
    options.title = title;
    options.entries = listEntries(items);
    options.valueMaxLength = maxLength;
    // The page is returned without a parent, so the caller has to place it or delete it. Its
    // builders are unset, and the constructor falls back to showing the value as title with no
    // subtitle.
    return new CollectionInputPage(std::move(options));
}

CollectionInputPage *makeMapInputPage(const QString &title, const TextEntries &map,
                                      std::optional<int> keyMaxLength, std::optional<int> valueMaxLength,
                                      bool readOnly, InputEntriesModel::TextOf titleBuilder,
                                      InputEntriesModel::TextOf subtitleBuilder)
{
    InputPageOptions options;
    options.title = title;
    options.isMap = true;
    options.entries = mapEntries(map);
    options.keyMaxLength = keyMaxLength;
    options.valueMaxLength = valueMaxLength;
    options.readOnly = readOnly;
    // Builders change only what the rows show; result() still returns the entry's own key and
    // value.
    options.titleBuilder = std::move(titleBuilder);
    options.subtitleBuilder = std::move(subtitleBuilder);
    return new CollectionInputPage(std::move(options));
}
