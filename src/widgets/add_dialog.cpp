/*
 * Builds a form dialog with a value field and an optional key field above it, and returns the
 * entered text to an awaiting coroutine. The widgets are made before the dialog, because the
 * FittedDialog base takes the body and the button in its constructor; the private constructor then
 * connects them to submit. Whether keyField is set decides both the layout and the type of the
 * result, so submit and the two show functions must agree on that type.
 */
#include "widgets/add_dialog.h"

#include "l10n/app_localizations.h"
#include "widgets/dialog_text_button.h"

#include <QVBoxLayout>

namespace {
constexpr int kFormRunSpacing = 16;
constexpr int kMaxLines = 3;

// The field's own verdict first; then an empty text is refused, named by `name` ("Key", "Value").
TextValidator requiredValidator(const Field &field, std::function<QString()> name)
{
    // Field and name are captured by value, since the validator outlives this call. The label is
    // fetched when validation runs, so the message uses the localization current at that moment. A
    // returned text is the refusal; nullopt accepts.
    return [field, name = std::move(name)](const QString &text) -> std::optional<QString> {
        if (std::optional<QString> message = field.validate(text))
            return message;
        if (text.isEmpty())
            return appLocalizations().emptyTip(name());
        return std::nullopt;
    };
}

TextFieldOptions fieldOptions(const Field &field, std::optional<int> maxLength, std::function<QString()> name)
{
    TextFieldOptions options;
    options.labelText = field.label;
    options.minLines = 1;
    options.maxLines = kMaxLines;
    // Without a limit the options keep their default formatters.
    if (maxLength)
        options.inputFormatters = TextInputLimits::limit(*maxLength);
    options.validator = requiredValidator(field, std::move(name));
    return options;
}

} // namespace

// Carries the new widgets from makeParts to the constructor; it only points at them and deletes
// nothing. A null key means the dialog asks for a value only.
struct AddDialog::Parts
{
    QWidget *body = nullptr;
    OutlinedTextField *key = nullptr;
    OutlinedTextField *value = nullptr;
    DialogTextButton *confirm = nullptr;
};

AddDialog::Parts AddDialog::makeParts(const AddDialogProps &props)
{
    AddDialog::Parts parts;
    parts.body = new QWidget;
    auto *column = new QVBoxLayout(parts.body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kFormRunSpacing);
    if (props.keyField) {
        TextFieldOptions options =
            fieldOptions(*props.keyField, props.keyMaxLength, [] { return appLocalizations().key(); });
        options.submitOnEnter = false;
        parts.key = new OutlinedTextField(options, props.keyField->value);
        // Adding a field to the column makes it a child of body, so the fields live and die with
        // it.
        column->addWidget(parts.key);
    }
    TextFieldOptions options =
        fieldOptions(props.valueField, props.valueMaxLength, [] { return appLocalizations().value(); });
    options.submitOnEnter = true;
    parts.value = new OutlinedTextField(options, props.valueField.value);
    column->addWidget(parts.value);
    parts.confirm = new DialogTextButton(appLocalizations().confirm());
    return parts;
}

// Delegates so that makeParts runs once and its result can serve both the base class and the
// members.
AddDialog::AddDialog(AddDialogProps props, QWidget *parent) : AddDialog(makeParts(props), props, parent) {}

AddDialog::AddDialog(Parts parts, const AddDialogProps &props, QWidget *parent)
    : FittedDialog(props.title, parts.body, {parts.confirm}, std::nullopt, parent), props_(props),
      key_(parts.key), value_(parts.value), confirm_(parts.confirm)
{
    // Focus given to the dialog lands in its first field: the key if there is one, otherwise the
    // value.
    setFocusProxy(key_ ? key_ : value_);
    connect(value_, &OutlinedTextField::submitted, this, &AddDialog::submit);
    connect(confirm_, &QAbstractButton::clicked, this, &AddDialog::submit);
    if (key_) {
        // Enter never submits from the key: it moves on to the value.
        connect(key_, &OutlinedTextField::enterPressed, this,
                [this] { value_->setFocus(Qt::TabFocusReason); });
    }
}

void AddDialog::submit()
{
    // Both fields show their verdicts, not just the first failing one.
    const bool keyValid = !key_ || key_->validate();
    // Kept in a variable of its own instead of joined to the key check with &&, which would skip
    // this call after a failing key. With both fields empty, both are refused and the dialog stays
    // open.
    const bool valueValid = value_->validate();
    if (!keyValid || !valueValid)
        return;
    // The stored type must match the template argument of showCommonDialog in the show functions
    // below: a pair with a key field, a plain QString without.
    if (key_)
        closeWith(QVariant::fromValue(std::pair<QString, QString>(key_->text(), value_->text())));
    else
        closeWith(QVariant(value_->text()));
}

QCoro::Task<std::optional<QString>> showAddValueDialog(QWidget *context, QString title, Field valueField,
                                                       std::optional<int> valueMaxLength,
                                                       DialogOptions options)
{
    // keyField stays unset, which makes the dialog ask for a value only and close with a QString.
    AddDialogProps props;
    props.title = std::move(title);
    props.valueField = std::move(valueField);
    props.valueMaxLength = valueMaxLength;
    auto shown = showCommonDialog<QString>(context, new AddDialog(std::move(props)), options);
    // nullopt means dismissed; it cannot be confused with an empty entry, because the validator
    // refuses empty text.
    std::optional<QString> result = co_await std::move(shown);
    co_return result;
}

QCoro::Task<std::optional<std::pair<QString, QString>>>
showAddEntryDialog(QWidget *context, QString title, Field keyField, Field valueField,
                   std::optional<int> keyMaxLength, std::optional<int> valueMaxLength, DialogOptions options)
{
    AddDialogProps props;
    props.title = std::move(title);
    // Setting keyField is what adds the key field and makes submit close with the pair awaited
    // below.
    props.keyField = std::move(keyField);
    props.valueField = std::move(valueField);
    props.keyMaxLength = keyMaxLength;
    props.valueMaxLength = valueMaxLength;
    auto shown =
        showCommonDialog<std::pair<QString, QString>>(context, new AddDialog(std::move(props)), options);
    std::optional<std::pair<QString, QString>> result = co_await std::move(shown);
    co_return result;
}
