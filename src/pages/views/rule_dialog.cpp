/*
 * Lets the user add or edit one routing rule: its type, content, target and two option flags. A
 * dialog holds the form, and a second dialog, opened from the type button, lists the rule types
 * and narrows them as the user types. The form is built before the dialog object exists, then
 * filled from the given rule or from defaults. A change of type goes through one setter, which
 * also creates or drops the option cards. Confirming gathers the fields into a rule and closes the
 * dialog with it only when the checks pass; a coroutine hands that result to the caller.
 */
#include "pages/views/rule_dialog.h"

#include "common/snowflake.h"
#include "enums/enums.h"
#include "l10n/app_localizations.h"
#include "pages/views/view_controls.h"
#include "widgets/card.h"
#include "widgets/dialog_text_button.h"
#include "widgets/icon_button.h"
#include "widgets/options_dialog.h"
#include "widgets/outlined_text_field.h"
#include "widgets/popup_box.h"
#include "widgets/popup_menu.h"
#include "widgets/style_tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kFormSpacing = 16;
constexpr int kCardRadius = 8;
constexpr int kCardPadding = 8;
const QMargins kPickerPadding{8, 16, 8, 16};

// The length is passed along with the pointer because a string_view need not end in a null
// character.
QString keywordOf(RuleAction action)
{
    const std::string_view keyword = RuleActionExt::keyword(action);
    return QString::fromLatin1(keyword.data(), qsizetype(keyword.size()));
}

// (The fields hold one line: a pasted line break is a space there.)
bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// The order is that of the menu rows, and the first entry is also the target a new rule starts
// with.
QList<RuleTarget> targetEntries()
{
    return {RuleTarget::DIRECT, RuleTarget::REJECT, RuleTarget::MATCH};
}

} // namespace

// Each word may match anywhere and in any order, so "cidr ip" finds what "ip cidr" finds. A blank
// query yields no words, and all_of over nothing is true, which is why it keeps the whole list.
QList<RuleAction> filterRuleActions(const QList<RuleAction> &actions, const QString &query)
{
    const QStringList words = query.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QList<RuleAction> kept;
    for (RuleAction action : actions) {
        const QString keyword = keywordOf(action);
        // "ip cidr" finds IP-CIDR as well as "ip-cidr" does.
        const QString name = qName(action);
        const bool all = std::all_of(words.cbegin(), words.cend(), [&](const QString &word) {
            return keyword.contains(word, Qt::CaseInsensitive) || name.contains(word, Qt::CaseInsensitive);
        });
        if (all)
            kept.append(action);
    }
    return kept;
}

// ---- the type picker ----

RuleActionPicker::RuleActionPicker(QList<RuleAction> actions, RuleAction current, QWidget *parent)
    : FittedDialog(appLocalizations().ruleName(), new QWidget, {}, kPickerPadding, parent),
      actions_(std::move(actions)), current_(current)
{
    setObjectName(QStringLiteral("ruleActionPicker"));
    // The base was given a fresh, empty widget as its child; the layout is installed on it here,
    // once the base exists.
    column_ = new QVBoxLayout(child());
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
    TextFieldOptions options;
    options.labelText = appLocalizations().search();
    options.submitOnEnter = false;
    search_ = new OutlinedTextField(options);
    search_->setObjectName(QStringLiteral("ruleActionSearch"));
    auto *searchBox = new QWidget;
    auto *searchRow = new QVBoxLayout(searchBox);
    // These 8 at each side add to the 8 of kPickerPadding, so the search field sits 16 in while
    // the list below sits 8 in.
    searchRow->setContentsMargins(8, 0, 8, 0);
    searchRow->addWidget(search_);
    column_->addWidget(searchBox);
    connect(search_, &OutlinedTextField::textChanged, this, &RuleActionPicker::setQuery);
    // Enter takes the first type left by the search.
    connect(search_, &OutlinedTextField::enterPressed, this, [this] {
        if (!shown_.isEmpty())
            closeWith(QVariant(int(shown_.first())));
    });
    setFocusProxy(search_);
    // Must come after the search field and the column are set, since the first build reads the
    // field's text and adds to the column.
    rebuild();
}

// Typing that leaves the same types listed keeps the present list widget instead of replacing it.
void RuleActionPicker::setQuery(const QString &query)
{
    const QList<RuleAction> next = filterRuleActions(actions_, query);
    if (next == shown_ && list_)
        return;
    shown_ = next;
    rebuild();
}

// Replaces the whole list widget to match shown_. With no list yet, shown_ is first computed from
// the search text; otherwise setQuery has already updated it.
void RuleActionPicker::rebuild()
{
    if (!list_)
        shown_ = filterRuleActions(actions_, search_->text());
    QStringList labels;
    QList<int> selected;
    for (qsizetype i = 0; i < shown_.size(); ++i) {
        labels.append(keywordOf(shown_[i]));
        // Holds a row index, not the enum value, and stays empty when the search has filtered the
        // current type out.
        if (shown_[i] == current_)
            selected.append(int(i));
    }
    if (list_) {
        column_->removeWidget(list_);
        // Hidden at once because deleteLater waits for the event loop, and the old list would
        // otherwise stay visible beside the new one.
        list_->hide();
        list_->deleteLater();
    }
    list_ = new OptionsList(labels, selected);
    list_->setObjectName(QStringLiteral("ruleActionList"));
    column_->addWidget(list_);
    connect(list_, &OptionsList::rowChosen, this, [this](int row) {
        if (row >= 0 && row < shown_.size())
            closeWith(QVariant(int(shown_[row])));
    });
    connect(list_, &OptionsList::radioToggledOff, this, [this] { closeWith(QVariant()); });
}

// ---- the rule dialog ----

struct AddOrEditRuleDialog::Parts
{
    QWidget *body = nullptr;
    QVBoxLayout *column = nullptr;
    ViewButton *action = nullptr;
    OutlinedTextField *content = nullptr;
    OutlinedTextField *target = nullptr;
    IconButton *targetMenu = nullptr;
    DialogTextButton *confirm = nullptr;
};

// Builds the form without a dialog, because the base constructor already needs the body and the
// confirm button. The public constructor passes the result to the private one, so the base and the
// members share the same widgets.
AddOrEditRuleDialog::Parts AddOrEditRuleDialog::makeParts()
{
    Parts parts;
    parts.body = new QWidget;
    parts.column = new QVBoxLayout(parts.body);
    parts.column->setContentsMargins(0, 0, 0, 0);
    parts.column->setSpacing(kFormSpacing);

    // The rule type: a tonal filled button labelled with the type's keyword.
    parts.action = new ViewButton(ViewButton::Kind::tonal, QString());
    parts.action->setObjectName(QStringLiteral("ruleActionButton"));
    auto *actionRow = new QHBoxLayout;
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->addWidget(parts.action);
    actionRow->addStretch(1);
    parts.column->addLayout(actionRow);

    TextFieldOptions content;
    content.labelText = appLocalizations().content();
    content.maxLines = 3;
    content.submitOnEnter = true;
    content.validator = [](const QString &text) -> std::optional<QString> {
        if (isBlank(text))
            return appLocalizations().emptyTip(appLocalizations().content());
        return std::nullopt;
    };
    parts.content = new OutlinedTextField(content);
    parts.content->setObjectName(QStringLiteral("ruleContentField"));
    parts.column->addWidget(parts.content);

    TextFieldOptions target;
    target.labelText = appLocalizations().ruleTarget();
    target.submitOnEnter = false;
    // Any text that is not blank passes, so a target need not be one of the menu's entries.
    target.validator = [](const QString &text) -> std::optional<QString> {
        if (isBlank(text))
            return appLocalizations().emptyTip(appLocalizations().ruleTarget());
        return std::nullopt;
    };
    parts.target = new OutlinedTextField(target);
    parts.target->setObjectName(QStringLiteral("ruleTargetField"));
    parts.targetMenu = new IconButton(Icons::expand_more, &AppLocalizations::ruleTarget);
    parts.targetMenu->setObjectName(QStringLiteral("ruleTargetMenu"));
    auto *targetRow = new QHBoxLayout;
    targetRow->setContentsMargins(0, 0, 0, 0);
    targetRow->setSpacing(4);
    targetRow->addWidget(parts.target, 1);
    // Keeps the button at the top of the row when the field is taller than it.
    targetRow->addWidget(parts.targetMenu, 0, Qt::AlignTop);
    parts.column->addLayout(targetRow);

    parts.confirm = new DialogTextButton(appLocalizations().confirm());
    parts.confirm->setObjectName(QStringLiteral("ruleConfirmButton"));
    return parts;
}

AddOrEditRuleDialog::AddOrEditRuleDialog(std::optional<Rule> rule, QWidget *parent)
    : AddOrEditRuleDialog(makeParts(), std::move(rule), parent)
{
}

// The title tests `rule` before it is moved into rule_: bases are initialised before members, so
// the move has not happened yet.
AddOrEditRuleDialog::AddOrEditRuleDialog(Parts parts, std::optional<Rule> rule, QWidget *parent)
    : FittedDialog(rule ? appLocalizations().editRule() : appLocalizations().addRule(), parts.body,
                   {parts.confirm}, std::nullopt, parent),
      rule_(std::move(rule)), actionButton_(parts.action), content_(parts.content), target_(parts.target),
      targetMenu_(parts.targetMenu), confirm_(parts.confirm)
{
    setObjectName(QStringLiteral("addOrEditRuleDialog"));
    if (rule_) {
        action_ = rule_->ruleAction;
        content_->setText(rule_->content.value_or(QString()));
        target_->setText(rule_->ruleTarget.value_or(QString()));
        noResolve_ = rule_->noResolve;
        src_ = rule_->src;
    } else {
        // Relies on the list of addable types not being empty. Both flags keep their default of
        // false for a new rule.
        action_ = RuleActionExt::addedRuleActions().first();
        target_->setText(qName(targetEntries().first()));
    }

    // Created before setRuleAction is called below, which reaches for this row's layout.
    cardsRow_ = new QWidget;
    auto *cards = new QHBoxLayout(cardsRow_);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(8);
    parts.column->addWidget(cardsRow_);

    connect(actionButton_, &QAbstractButton::clicked, this, [this] {
        // A slot has nothing to await, so the task is dropped; a QCoro task starts at once and
        // runs on without its handle.
        auto choosing = chooseAction();
        Q_UNUSED(choosing);
    });
    connect(targetMenu_, &QAbstractButton::clicked, this, &AddOrEditRuleDialog::openTargetMenu);
    connect(content_, &OutlinedTextField::submitted, this, &AddOrEditRuleDialog::submit);
    connect(confirm_, &QAbstractButton::clicked, this, &AddOrEditRuleDialog::submit);
    setFocusProxy(content_);
    // Comes last because it labels the button and builds the cards, whose first state is read from
    // src_ and noResolve_.
    setRuleAction(action_);
}

QAbstractButton *AddOrEditRuleDialog::actionButton() const
{
    return actionButton_;
}

void AddOrEditRuleDialog::setRuleAction(RuleAction action)
{
    action_ = action;
    actionButton_->setText(keywordOf(action));
    actionButton_->updateGeometry();
    syncOptionCards();
}

// Brings the cards in line with action_ without touching the flags. If src_ is on and the type
// changes to one without options and back, the new card starts selected again.
void AddOrEditRuleDialog::syncOptionCards()
{
    auto *cards = static_cast<QHBoxLayout *>(cardsRow_->layout());
    const bool shown = RuleActionExt::hasParams(action_);
    if (!shown) {
        for (CommonCard *card : {srcCard_.data(), noResolveCard_.data()}) {
            if (card)
                card->deleteLater();
        }
        // A QPointer clears itself only on the actual deletion, which deleteLater postpones.
        // Without clearing here, a quick switch back would find the old card, return early and
        // leave the row hidden.
        srcCard_ = nullptr;
        noResolveCard_ = nullptr;
        cardsRow_->hide();
        return;
    }
    // The two cards are made and dropped together, so testing one is enough.
    if (srcCard_)
        return;
    // The pointer to member lets one lambda serve both cards: it names the flag that sets the
    // first state and that a press flips.
    const auto makeCard = [this, cards](const QString &name, const QString &text,
                                        bool AddOrEditRuleDialog::*flag) {
        auto *label = new QLabel(text);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setFont(style::Theme::current().font(style::TextRole::bodyMedium));
        CommonCardOptions options;
        options.type = CommonCardType::plain;
        options.radius = kCardRadius;
        options.padding = QMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
        options.isSelected = this->*flag;
        options.choice = CardChoice::toggle;
        options.child = label;
        auto *card = new CommonCard(options);
        card->setObjectName(name);
        card->setOnPressed([this, card, flag] {
            this->*flag = !(this->*flag);
            card->setSelected(this->*flag);
        });
        cards->addWidget(card, 1);
        return card;
    };
    srcCard_ =
        makeCard(QStringLiteral("sourceIpCard"), appLocalizations().sourceIp(), &AddOrEditRuleDialog::src_);
    noResolveCard_ = makeCard(QStringLiteral("noResolveCard"), appLocalizations().noResolve(),
                              &AddOrEditRuleDialog::noResolve_);
    cardsRow_->show();
}

// Waits for the picker without blocking. pickerOpen_ turns further calls away until it closes, and
// closing it without a choice leaves the type as it was.
QCoro::Task<> AddOrEditRuleDialog::chooseAction()
{
    if (pickerOpen_)
        co_return;
    pickerOpen_ = true;
    QPointer<AddOrEditRuleDialog> self(this);
    auto *picker = new RuleActionPicker(RuleActionExt::addedRuleActions(), action_);
    auto shown = showCommonDialog<int>(this, picker, DialogOptions{.filter = false});
    const std::optional<int> chosen = co_await std::move(shown);
    // The dialog may be destroyed while this is suspended, so no member may be touched before this
    // test.
    if (!self)
        co_return;
    pickerOpen_ = false;
    // The result arrives as a plain int, so it is checked against the number of enum entries
    // before the cast.
    if (chosen && *chosen >= 0 && *chosen < int(EnumNames<RuleAction>::entries.size()))
        setRuleAction(RuleAction(*chosen));
}

void AddOrEditRuleDialog::openTargetMenu()
{
    QPointer<AddOrEditRuleDialog> self(this);
    std::vector<PopupMenuItemData> items;
    const QString current = target_->text();
    for (RuleTarget entry : targetEntries()) {
        const QString name = qName(entry);
        PopupMenuItemData item;
        item.label = name;
        // Guarded by a QPointer, so a press after the dialog is gone does nothing.
        item.onPressed = [self, name] {
            if (self)
                self->target_->setText(name);
        };
        // Compares the exact text: "direct" or "DIRECT " with a trailing space marks no entry.
        if (name == current)
            item.icon = Icons::check;
        items.push_back(std::move(item));
    }
    auto *menu = new CommonPopupMenu(std::move(items));
    // Below the button, its right edge on the button's.
    const QPoint topLeft = targetMenu_->mapToGlobal(QPoint(0, 0));
    // For a button at x 300, y 100, 40 wide and 40 high, this gives 340 and 146, less anchorShift;
    // the 6 is the gap under the button.
    const QPointF anchor(topLeft.x() + targetMenu_->width() - CommonPopupRoute::anchorShift.x(),
                         topLeft.y() + targetMenu_->height() + 6 - CommonPopupRoute::anchorShift.y());
    new CommonPopupRoute(this, menu, anchor);
}

// Checks the fields and builds the rule without closing the dialog, so it can be called
// repeatedly.
std::optional<Rule> AddOrEditRuleDialog::validatedRule()
{
    const QString content = content_->text().trimmed();
    // A rule set named by its provider stands without a content.
    const bool providerOnly = action_ == RuleAction::RULE_SET && rule_ && rule_->ruleProvider &&
                              !rule_->ruleProvider->trimmed().isEmpty() && content_->text().isEmpty();
    const bool contentValid = providerOnly || content_->validate();
    // Run separately from the content check, not joined with &&, so that both fields show their
    // messages in one go.
    const bool targetValid = target_->validate();
    if (!contentValid || !targetValid)
        return std::nullopt;
    // Starting from the existing rule carries over whatever the form does not show; only a new
    // rule gets a fresh id.
    Rule next = rule_.value_or(Rule{});
    if (!rule_)
        next.id = snowflake().id();
    next.ruleAction = action_;
    next.content = providerOnly ? std::nullopt : std::optional<QString>(content);
    next.ruleTarget = target_->text().trimmed();
    next.noResolve = noResolve_;
    next.src = src_;
    return next;
}

// With a failing field this does nothing more, and the dialog stays open.
void AddOrEditRuleDialog::submit()
{
    if (const std::optional<Rule> rule = validatedRule())
        closeWith(QVariant::fromValue(*rule));
}

QCoro::Task<std::optional<Rule>> showAddOrEditRuleDialog(QWidget *context, std::optional<Rule> rule)
{
    auto shown = showCommonDialog<Rule>(context, new AddOrEditRuleDialog(std::move(rule)));
    std::optional<Rule> result = co_await std::move(shown);
    co_return result;
}
