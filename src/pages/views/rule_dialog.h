#pragma once

#include "models/clash_config_rule.h"
#include "widgets/card.h"
#include "widgets/fitted_dialog.h"
#include "widgets/modal_route.h"
#include "widgets/options_dialog.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <optional>

class DialogTextButton;
class ViewButton;
class OutlinedTextField;
class QAbstractButton;
class QVBoxLayout;

// The rule types whose keyword contains every word of `query`, without regard to case, in the order
// given; a blank query keeps them all.
QList<RuleAction> filterRuleActions(const QList<RuleAction> &actions, const QString &query);

// Picks a rule type: a search field above the types' keywords, the current one marked. Choosing a row
// closes it with the type (an int of RuleAction); the marked row's radio closes it with none.
class RuleActionPicker : public FittedDialog
{
    Q_OBJECT

  public:
    RuleActionPicker(QList<RuleAction> actions, RuleAction current, QWidget *parent = nullptr);

    OutlinedTextField *searchField() const { return search_; }
    OptionsList *list() const { return list_; }
    // The types listed now, in row order.
    const QList<RuleAction> &shown() const { return shown_; }
    void setQuery(const QString &query);

  private:
    void rebuild();

    QList<RuleAction> actions_;
    RuleAction current_;
    QList<RuleAction> shown_;
    OutlinedTextField *search_ = nullptr;
    QVBoxLayout *column_ = nullptr;
    QPointer<OptionsList> list_;
};

// Adds a rule, or edits the one given. Confirm (or Enter in the content) closes it with the rule once
// the content and the target pass: both are trimmed, and a blank or multi-line one is refused. An
// edited rule keeps its id, order key, provider and sub-rule; a RULE_SET rule that names a provider
// needs no content. The two option cards show only for types that take options; flags set while they
// were shown stay set.
class AddOrEditRuleDialog : public FittedDialog
{
    Q_OBJECT

  public:
    explicit AddOrEditRuleDialog(std::optional<Rule> rule = std::nullopt, QWidget *parent = nullptr);

    bool isEditing() const { return rule_.has_value(); }
    RuleAction ruleAction() const { return action_; }
    void setRuleAction(RuleAction action);
    bool noResolve() const { return noResolve_; }
    bool src() const { return src_; }

    QAbstractButton *actionButton() const;
    OutlinedTextField *contentField() const { return content_; }
    OutlinedTextField *targetField() const { return target_; }
    QAbstractButton *targetMenuButton() const { return targetMenu_; }
    // Null while the chosen type takes no options.
    CommonCard *sourceIpCard() const { return srcCard_; }
    CommonCard *noResolveCard() const { return noResolveCard_; }
    DialogTextButton *confirmButton() const { return confirm_; }

    // Opens the type picker; a choice replaces the type.
    QCoro::Task<> chooseAction();
    // Opens the menu of built-in targets; a choice replaces the target text.
    void openTargetMenu();
    // The rule the dialog would close with, or none while a field fails (its message is then shown).
    std::optional<Rule> validatedRule();
    void submit();

  private:
    struct Parts;
    static Parts makeParts();
    AddOrEditRuleDialog(Parts parts, std::optional<Rule> rule, QWidget *parent);
    void syncOptionCards();

    std::optional<Rule> rule_;
    RuleAction action_ = RuleAction::DOMAIN;
    bool noResolve_ = false;
    bool src_ = false;
    bool pickerOpen_ = false;
    ViewButton *actionButton_ = nullptr;
    OutlinedTextField *content_ = nullptr;
    OutlinedTextField *target_ = nullptr;
    QAbstractButton *targetMenu_ = nullptr;
    QWidget *cardsRow_ = nullptr;
    QPointer<CommonCard> srcCard_;
    QPointer<CommonCard> noResolveCard_;
    DialogTextButton *confirm_ = nullptr;
};

// Shows the dialog over the window of `context`: the rule, or none when it was dismissed.
QCoro::Task<std::optional<Rule>> showAddOrEditRuleDialog(QWidget *context, std::optional<Rule> rule);
