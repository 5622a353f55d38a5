#pragma once

#include "models/clash_config_rule.h"
#include "widgets/sheet.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <optional>

class Database;
class DialogTextButton;
class GlobalRules;
class IconButton;
class NullStatus;
class QLabel;
class QStackedWidget;
class ReorderableListView;
class RuleItemDelegate;
class RuleSelection;
class RulesModel;

// The global rules in their stored order: add and edit through the rule dialog, reorder by dragging a
// row after a long press, select rows (check box, or a tap while something is selected) to delete them
// or select them all. Every change goes to the store at once; the list shows what the store delivers.
// The selection lives in `selection` under a key of this view's own, so a newly opened view starts
// with none; a back request first clears it and only then closes the view.
class AddedRulesView : public QWidget
{
    Q_OBJECT

  public:
    AddedRulesView(SheetType type, Database &database, RuleSelection &selection, QWidget *parent = nullptr);
    ~AddedRulesView() override;

    QString selectionKey() const { return key_; }
    QSet<qint64> selectedIds() const;
    bool isSelecting() const { return !selectedIds().isEmpty(); }
    // The rules shown, in order.
    QList<Rule> rules() const;

    ReorderableListView *listView() const { return view_; }
    RuleItemDelegate *rowDelegate() const { return delegate_; }
    NullStatus *emptyState() const { return empty_; }
    QLabel *header() const { return header_; }
    // The bar's buttons; null while not shown.
    IconButton *deleteButton() const;
    DialogTextButton *selectAllButton() const;
    DialogTextButton *addButton() const;

    // The user's operations.
    QCoro::Task<> handleAddOrUpdate(std::optional<Rule> rule = std::nullopt);
    void handleSelected(qint64 ruleId);
    void handleSelectAll();
    QCoro::Task<> handleDelete();
    void handleMove(int from, int to);
    // Shows why the rule of `row` is flagged.
    QCoro::Task<> showInfo(int row);
    // A back request: clears the selection, or closes the view.
    void requestBack();

  private:
    void refreshList();
    void refreshBar();

    QString key_;
    GlobalRules *rules_ = nullptr;
    RuleSelection &selection_;
    RulesModel *model_ = nullptr;
    RuleItemDelegate *delegate_ = nullptr;
    ReorderableListView *view_ = nullptr;
    NullStatus *empty_ = nullptr;
    QLabel *header_ = nullptr;
    QStackedWidget *stack_ = nullptr;
    QWidget *actions_ = nullptr;
    QPointer<IconButton> delete_;
    QPointer<DialogTextButton> selectAll_;
    QPointer<DialogTextButton> add_;
    bool dialogOpen_ = false;
};
