/*
 * Shows the global rules as a list that can be edited, reordered and selected from, with an action
 * bar that changes with the selection. Edits go to the rules store and not to the list model: the
 * store's change signal leads to refreshList(), which copies the new rules into the model. The
 * selection is kept outside the view in a shared object, under a key of this view's own, and comes
 * back the same way through its signal to the model and the bar. Dialogs are awaited in
 * coroutines, which check that the view is still there before they go on.
 */
#include "pages/views/added_rules_view.h"

#include "common/common_print.h"
#include "common/utils.h"
#include "database/rules_store.h"
#include "l10n/app_localizations.h"
#include "pages/views/rule_dialog.h"
#include "pages/views/rule_item.h"
#include "state.h"
#include "widgets/common_scroll_bar.h"
#include "widgets/dialog_text_button.h"
#include "widgets/empty_state.h"
#include "widgets/icon_button.h"
#include "widgets/list_input_page.h"
#include "widgets/pop_scope.h"
#include "widgets/sheet_scaffold.h"
#include "widgets/style_tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <exception>

AddedRulesView::AddedRulesView(SheetType type, Database &database, RuleSelection &selection, QWidget *parent)
    : QWidget(parent), key_(Utils::id()), selection_(selection)
{
    setObjectName(QStringLiteral("addedRulesView"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    rules_ = new GlobalRules(database, this);
    model_ = new RulesModel(this);
    delegate_ = new RuleItemDelegate;
    view_ = new ReorderableListView(delegate_);
    view_->setObjectName(QStringLiteral("addedRulesList"));
    view_->setModel(model_);
    CommonScrollBar::installOverlay(view_);

    header_ = new QLabel;
    header_->setObjectName(QStringLiteral("addedRulesHeader"));
    header_->setTextFormat(Qt::PlainText);
    // One function serves both theme and language changes, so text, font and colour are set
    // together. It reads the current values when it runs and needs no arguments from the signals.
    const auto styleHeader = [this] {
        header_->setText(appLocalizations().addedRules());
        header_->setFont(style::Theme::current().font(style::TextRole::titleSmall));
        QPalette palette = header_->palette();
        palette.setColor(QPalette::WindowText, style::Theme::current().colors().primary);
        header_->setPalette(palette);
    };
    styleHeader();
    connect(&style::Theme::current(), &style::Theme::changed, header_, styleHeader);
    connect(&localeNotifier(), &LocaleNotifier::changed, header_, styleHeader);

    auto *listBox = new QWidget;
    auto *listLayout = new QVBoxLayout(listBox);
    listLayout->setContentsMargins(16, 8, 16, 0);
    listLayout->setSpacing(8);
    listLayout->addWidget(header_);
    listLayout->addWidget(view_, 1);
    empty_ = rulesNullStatus();
    stack_ = new QStackedWidget;
    // The order matters: refreshList() picks the page by index, 0 for the list and 1 for the empty
    // state.
    stack_->addWidget(listBox);
    stack_->addWidget(empty_);

    connect(delegate_, &ListItemViewDelegate::selectToggled, this, [this](const QModelIndex &index) {
        if (index.row() < model_->rules().size())
            handleSelected(model_->rules()[index.row()].id);
    });
    connect(delegate_, &ListItemViewDelegate::pressed, this, [this](const QModelIndex &index) {
        if (index.row() >= model_->rules().size())
            return;
        // The task handle is dropped on purpose; the coroutine keeps running until the dialog is
        // answered.
        auto editing = handleAddOrUpdate(model_->rules()[index.row()]);
        Q_UNUSED(editing);
    });
    connect(delegate_, &RuleItemDelegate::infoRequested, this, [this](const QModelIndex &index) {
        auto showing = showInfo(index.row());
        Q_UNUSED(showing);
    });
    connect(view_, &ReorderableListView::moveRequested, this, &AddedRulesView::handleMove);
    connect(rules_, &GlobalRules::changed, this, &AddedRulesView::refreshList);
    // The selection object is shared and reports changes for other keys as well, so those are
    // skipped.
    connect(&selection_, &RuleSelection::changed, this, [this](const QString &key) {
        if (key != key_)
            return;
        model_->setSelection(selectedIds());
        refreshBar();
    });

    actions_ = new QWidget;
    // The row starts empty and refreshBar() fills it. That method casts this layout to QHBoxLayout
    // without a check, so the type must not change here alone.
    auto *row = new QHBoxLayout(actions_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, &AddedRulesView::refreshBar);
    auto *frame = new AdaptiveSheetScaffold(
        type, stack_, [] { return appLocalizations().addedRules(); }, {actions_}, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);

    // While rules are selected, going back clears the selection and refuses to close; the next
    // attempt closes the page. If the view is already gone, nothing stands in the way and closing
    // is allowed.
    new CommonPopScope(this, [self = QPointer<AddedRulesView>(this)]() -> QCoro::Task<bool> {
        if (!self)
            co_return true;
        if (self->isSelecting()) {
            self->selection_.clearRuleSelection(self->key_);
            co_return false;
        }
        co_return true;
    });

    refreshList();
    refreshBar();
}

AddedRulesView::~AddedRulesView()
{
    // The selection outlives the view, so the entry under this view's key has to be given up here.
    selection_.release(key_);
}

IconButton *AddedRulesView::deleteButton() const
{
    return delete_;
}

DialogTextButton *AddedRulesView::selectAllButton() const
{
    return selectAll_;
}

DialogTextButton *AddedRulesView::addButton() const
{
    return add_;
}

QSet<qint64> AddedRulesView::selectedIds() const
{
    return selection_.selectedRuleIds(key_);
}

QList<Rule> AddedRulesView::rules() const
{
    return model_->rules();
}

// Copies the store's rules into the model just when they differ, and puts the scroll position back
// so that an edit does not make the list jump. The selection is applied in both cases, since the
// model needs it again after new rules are set.
void AddedRulesView::refreshList()
{
    const QList<Rule> next = rules_->value();
    if (next != model_->rules()) {
        const int scroll = view_->verticalScrollBar()->value();
        model_->setRules(next);
        view_->verticalScrollBar()->setValue(scroll);
    }
    model_->setSelection(selectedIds());
    stack_->setCurrentIndex(next.isEmpty() ? 1 : 0);
}

// Builds the bar's buttons again for the current mode, so the stored pointers are replaced and the
// signals connected each time. A button the mode does not have is null, which is why each is
// tested here and why users of deleteButton(), selectAllButton() and addButton() must do the same.
void AddedRulesView::refreshBar()
{
    const bool selecting = isSelecting();
    delegate_->setEditing(selecting);
    const ListEditorBar bar = rebuildListEditorBar(static_cast<QHBoxLayout *>(actions_->layout()), selecting,
                                                   false, ListEditorBarSpacing::appBar);
    delete_ = bar.remove;
    selectAll_ = bar.selectAll;
    add_ = bar.add;
    if (delete_) {
        connect(delete_, &QAbstractButton::clicked, this, [this] {
            auto deleting = handleDelete();
            Q_UNUSED(deleting);
        });
    }
    if (selectAll_)
        connect(selectAll_, &QAbstractButton::clicked, this, &AddedRulesView::handleSelectAll);
    if (add_) {
        connect(add_, &QAbstractButton::clicked, this, [this] {
            auto adding = handleAddOrUpdate();
            Q_UNUSED(adding);
        });
    }
    // The delegate paints the rows but is no widget, so the view has to be told to redraw them in
    // the new mode.
    view_->viewport()->update();
}

// Without a rule the dialog adds one, with a rule it edits that one; put() stores the result in
// both cases. A further call while a dialog is open does nothing, so a quick second press cannot
// stack two. A cancelled dialog gives no result and leaves the store as it was.
QCoro::Task<> AddedRulesView::handleAddOrUpdate(std::optional<Rule> rule)
{
    if (dialogOpen_)
        co_return;
    dialogOpen_ = true;
    QPointer<AddedRulesView> self(this);
    auto asking = showAddOrEditRuleDialog(this, std::move(rule));
    const std::optional<Rule> result = co_await std::move(asking);
    // The view may be destroyed while the dialog is open, so no member is touched before this
    // test, not even the flag.
    if (!self)
        co_return;
    dialogOpen_ = false;
    if (result)
        rules_->put(*result);
}

// Changes the shared selection alone; the view catches up through the changed signal.
void AddedRulesView::handleSelected(qint64 ruleId)
{
    selection_.toggleRuleSelection(key_, ruleId);
}

void AddedRulesView::handleSelectAll()
{
    QSet<qint64> all;
    for (const Rule &rule : rules_->value())
        all.insert(rule.id);
    selection_.selectAllRules(key_, all);
}

QCoro::Task<> AddedRulesView::handleDelete()
{
    QPointer<AddedRulesView> self(this);
    auto asking = globalState().showMessage(appLocalizations().deleteMultipTip(appLocalizations().rule()),
                                            appLocalizations().tip());
    const std::optional<bool> confirmed = co_await std::move(asking);
    // Comparing with true treats a dismissed question, which gives nullopt, like a refusal.
    if (!self || confirmed != true)
        co_return;
    // The ids are read after the answer, so what is deleted is the selection as it stands then.
    // They must be read before the next line, which empties it.
    rules_->delAll(selectedIds());
    selection_.clearRuleSelection(key_);
}

// Both positions must lie within the stored list and differ. With 3 rules the valid ones are 0 to
// 2, so a move to 3 is ignored, as is a drop on the same place.
void AddedRulesView::handleMove(int from, int to)
{
    const int count = int(rules_->value().size());
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    try {
        rules_->order(from, to);
    } catch (const std::exception &error) {
        // The store brings the stored order back with its next delivery.
        commonPrint().log(QStringLiteral("rules: the rule could not be moved: ") +
                              QString::fromUtf8(error.what()),
                          LogLevel::warning);
    }
}

QCoro::Task<> AddedRulesView::showInfo(int row)
{
    if (row < 0 || row >= model_->rules().size())
        co_return;
    // The message text is made before the wait, so a change to the list while the dialog is open
    // does not affect it.
    auto showing = globalState().showMessage(ruleInfoMessage(model_->rules()[row]), appLocalizations().tip());
    co_await std::move(showing);
}

// Follows the same rule as the pop scope set up in the constructor: a selection is cleared first,
// and the sheet closes when there is none.
void AddedRulesView::requestBack()
{
    if (isSelecting()) {
        selection_.clearRuleSelection(key_);
        return;
    }
    popSheet(this);
}
