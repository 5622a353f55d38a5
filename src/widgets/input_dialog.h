#pragma once

#include "widgets/fitted_dialog.h"
#include "widgets/modal_route.h"
#include "widgets/outlined_text_field.h"

#include <QCoro/QCoroTask>
#include <QVariant>
#include <optional>

class DialogTextButton;

struct InputDialogProps
{
    QString title;
    // The field's initial text.
    QString value;
    // A unit shown after the field.
    std::optional<QString> suffixText;
    std::optional<QString> labelText;
    // Restored by the Reset button, which shows only when this differs from `value`.
    std::optional<QString> resetValue;
    std::optional<QString> hintText;
    TextValidator validator;
    // Hidden characters on one line (a password).
    bool obscureText = false;
    // Enforced, with a counter.
    std::optional<int> maxLength;
    // TextInputLimits::limit(n), say.
    QList<TextInputFormatter> inputFormatters;
};

// Asks for one line of text (wrapping over up to five lines; one when obscured). Submit (or Enter in
// the field) closes it with the field's text once the validator accepts it; Reset closes it with the
// reset value whatever the field holds. Validation messages show under the field and keep the dialog
// open.
class InputDialog : public FittedDialog
{
    Q_OBJECT

  public:
    explicit InputDialog(InputDialogProps props, QWidget *parent = nullptr);

    OutlinedTextField *field() const { return field_; }
    DialogTextButton *submitButton() const { return submit_; }
    // Null when the dialog offers no Reset.
    DialogTextButton *resetButton() const { return reset_; }

    void submit();
    void reset();

  private:
    struct Parts;
    static Parts makeParts(const InputDialogProps &props);
    InputDialog(Parts parts, const InputDialogProps &props, QWidget *parent);

    InputDialogProps props_;
    OutlinedTextField *field_ = nullptr;
    DialogTextButton *submit_ = nullptr;
    DialogTextButton *reset_ = nullptr;
};

// Shows an InputDialog over the window of `context`: the submitted text, the reset value, or nothing
// when the dialog was dismissed.
QCoro::Task<std::optional<QString>> showInputDialog(QWidget *context, InputDialogProps props,
                                                    DialogOptions options = {});
