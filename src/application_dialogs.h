#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class QWidget;

// The two questions the program asks through its window, in the program's own dialog frame laid over
// the window (CommonDialog with the dialogs' text buttons), never in a desktop dialog of its own.
namespace AppDialogs {

// The longest password the prompt takes.
inline constexpr int maxPasswordLength = 512;

// Title, message, "Cancel" and "Confirm": true for confirm, false for cancel, nothing when the dialog
// was dismissed (Escape, a click beside it, closed with the window).
QCoro::Task<std::optional<bool>> confirm(QWidget *window, QString title, QString message);

// An obscured password field: the text entered on confirm, nothing on cancel or dismissal.
QCoro::Task<std::optional<QString>> askPassword(QWidget *window, QString title);

} // namespace AppDialogs
