#pragma once

#include "models/common.h"
#include "widgets/input_dialog.h"

#include <QCoro/QCoroTask>
#include <optional>
#include <utility>

class DialogTextButton;

struct AddDialogProps
{
    QString title;
    // Given: the dialog asks for a key and a value; absent: for a value only.
    std::optional<Field> keyField;
    Field valueField;
    std::optional<int> keyMaxLength;
    std::optional<int> valueMaxLength;
};

// Asks for one value, or for a key and a value, for the list and map editors. Confirm (or Enter in the
// value field) closes it once both fields pass: a field's own validator speaks first, then an empty
// field is refused with "<Key|Value> cannot be empty". It closes with the value text (a QString), or,
// with a key field, with the pair (key, value) (a std::pair<QString, QString>).
class AddDialog : public FittedDialog
{
    Q_OBJECT

  public:
    explicit AddDialog(AddDialogProps props, QWidget *parent = nullptr);

    // Null without a key field.
    OutlinedTextField *keyField() const { return key_; }
    OutlinedTextField *valueField() const { return value_; }
    DialogTextButton *confirmButton() const { return confirm_; }

    void submit();

  private:
    struct Parts;
    static Parts makeParts(const AddDialogProps &props);
    AddDialog(Parts parts, const AddDialogProps &props, QWidget *parent);

    AddDialogProps props_;
    OutlinedTextField *key_ = nullptr;
    OutlinedTextField *value_ = nullptr;
    DialogTextButton *confirm_ = nullptr;
};

// Shows an AddDialog without a key field: the value, or nothing when dismissed.
QCoro::Task<std::optional<QString>> showAddValueDialog(QWidget *context, QString title, Field valueField,
                                                       std::optional<int> valueMaxLength = std::nullopt,
                                                       DialogOptions options = {});

// Shows an AddDialog with a key field: the entry, or nothing when dismissed.
QCoro::Task<std::optional<std::pair<QString, QString>>>
showAddEntryDialog(QWidget *context, QString title, Field keyField, Field valueField,
                   std::optional<int> keyMaxLength = std::nullopt,
                   std::optional<int> valueMaxLength = std::nullopt, DialogOptions options = {});
