/*
 * Builds a dialog around a single text field and turns either of its buttons into a result string.
 * The static step creates the field and buttons first, the private constructor hands them to the
 * base dialog and wires their signals, and submit() or reset() then closes the dialog with a
 * value. The awaiting coroutine at the end passes that value to its caller.
 */
#include "widgets/input_dialog.h"

#include "l10n/app_localizations.h"
#include "widgets/dialog_text_button.h"

#include <QVBoxLayout>

namespace {
// The gap the action row leaves after Reset, on top of its own spacing.
constexpr int kResetGap = 4;
// Fields of a form stand this far apart.
constexpr int kInputDialogFormRunSpacing = 16;
constexpr int kInputDialogMaxLines = 5;
} // namespace

// ---------------------------------------------------------------------------------------------
// InputDialog

struct InputDialog::Parts
{
    QWidget *body = nullptr;
    OutlinedTextField *field = nullptr;
    DialogTextButton *reset = nullptr;
    DialogTextButton *submit = nullptr;
    QList<QWidget *> actions;
};

// Creates the widgets without a parent and collects them, because the base class takes the
// finished body and action list in its constructor. With a value of "a" and a reset value of "b"
// the actions are Reset, gap, Submit; with "a" for both, or no reset value, only Submit.
InputDialog::Parts InputDialog::makeParts(const InputDialogProps &props)
{
    const AppLocalizations &text = appLocalizations();
    InputDialog::Parts parts;
    TextFieldOptions options;
    options.labelText = props.labelText;
    options.hintText = props.hintText;
    options.suffixText = props.suffixText;
    options.obscureText = props.obscureText;
    options.minLines = 1;
    options.maxLines = props.obscureText ? 1 : kInputDialogMaxLines;
    options.maxLength = props.maxLength;
    options.inputFormatters = props.inputFormatters;
    options.validator = props.validator;
    options.submitOnEnter = true;
    options.inputMethodHints = Qt::ImhNoAutoUppercase;

    parts.body = new QWidget;
    auto *column = new QVBoxLayout(parts.body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kInputDialogFormRunSpacing);
    parts.field = new OutlinedTextField(options, props.value);
    column->addWidget(parts.field);

    // Reset is offered only while it would change something: its presence follows the value the
    // dialog was opened with.
    if (props.resetValue && *props.resetValue != props.value) {
        parts.reset = new DialogTextButton(text.reset());
        auto *gap = new QWidget;
        gap->setFixedWidth(kResetGap);
        parts.actions << parts.reset << gap;
    }
    parts.submit = new DialogTextButton(text.submit());
    parts.actions << parts.submit;
    return parts;
}

// Delegates so that the parts exist before the base constructor runs. `props` is passed on by
// reference and not moved, since both makeParts() and the target constructor read it.
InputDialog::InputDialog(InputDialogProps props, QWidget *parent)
    : InputDialog(makeParts(props), props, parent)
{
}

InputDialog::InputDialog(Parts parts, const InputDialogProps &props, QWidget *parent)
    : FittedDialog(props.title, parts.body, parts.actions, std::nullopt, parent), props_(props),
      field_(parts.field), submit_(parts.submit), reset_(parts.reset)
{
    // Focus given to the dialog itself lands in the field, so typing can start at once.
    setFocusProxy(field_);
    connect(field_, &OutlinedTextField::submitted, this, &InputDialog::submit);
    connect(submit_, &QAbstractButton::clicked, this, &InputDialog::submit);
    if (reset_)
        connect(reset_, &QAbstractButton::clicked, this, &InputDialog::reset);
}

void InputDialog::submit()
{
    if (!field_->validate())
        return;
    // Carries a QString, as reset() does, to match the type showInputDialog() asks for; the caller
    // cannot tell which button produced it.
    closeWith(QVariant(field_->text()));
}

void InputDialog::reset()
{
    // The reset value needs no check: it is the program's own default.
    if (props_.resetValue)
        closeWith(QVariant(*props_.resetValue));
}

QCoro::Task<std::optional<QString>> showInputDialog(QWidget *context, InputDialogProps props,
                                                    DialogOptions options)
{
    auto *dialog = new InputDialog(std::move(props));
    auto shown = showCommonDialog<QString>(context, dialog, options);
    std::optional<QString> result = co_await std::move(shown);
    co_return result;
}
