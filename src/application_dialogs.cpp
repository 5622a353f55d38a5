/*
 * Builds the modal questions as coroutines that suspend until the user answers. Both entry points
 * create their own content widget and hand it to one shared helper, which adds the two buttons,
 * shows the frame and turns a click into the value the dialog's route is popped with. That value
 * travels back through the awaited task as an optional, so a dismissal stays distinct from a
 * "Cancel".
 */
#include "application_dialogs.h"

#include "l10n/app_localizations.h"
#include "widgets/dialog.h"
#include "widgets/dialog_text_button.h"
#include "widgets/modal_route.h"
#include "widgets/outlined_text_field.h"
#include "widgets/style_tokens.h"

#include <QLabel>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>

namespace {

// The question in the program's dialog frame over `window`, answered by "Cancel" (false) or "Confirm"
// (true); nothing when it was dismissed. `confirmButton` receives the confirm button before it shows.
QCoro::Task<std::optional<bool>> ask(QWidget *window, const QString &title, QWidget *content,
                                     const std::function<void(DialogTextButton *)> &confirmButton = {})
{
    const AppLocalizations &text = appLocalizations();
    auto *cancel = new DialogTextButton(text.cancel());
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *confirm = new DialogTextButton(text.confirm());
    confirm->setObjectName(QStringLiteral("confirmButton"));
    auto *frame = new CommonDialog(title, content, {cancel, confirm});
    // The route is looked up at click time because the frame has none until it is shown below;
    // without a route the click does nothing.
    const auto answer = [frame](bool value) {
        if (ModalRoute *route = ModalRoute::of(frame))
            route->pop(QVariant(value));
    };
    QObject::connect(cancel, &QAbstractButton::clicked, frame, [answer] { answer(false); });
    QObject::connect(confirm, &QAbstractButton::clicked, frame, [answer] { answer(true); });
    // Must run before the first suspension: the reference may be bound to a temporary of the
    // caller's expression, which is gone by the time the answer arrives.
    if (confirmButton)
        confirmButton(confirm);
    auto shown = showCommonDialog<bool>(window, frame);
    co_return co_await std::move(shown);
}

} // namespace

namespace AppDialogs {

QCoro::Task<std::optional<bool>> confirm(QWidget *window, QString title, QString message)
{
    auto *label = new QLabel;
    label->setObjectName(QStringLiteral("dialogMessage"));
    // Keeps QLabel from detecting markup in the message and rendering it as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(message);
    label->setFont(style::Theme::current().font(style::TextRole::bodyMedium));
    auto asking = ask(window, title, label);
    co_return co_await std::move(asking);
}

QCoro::Task<std::optional<QString>> askPassword(QWidget *window, QString title)
{
    TextFieldOptions options;
    options.obscureText = true;
    options.inputFormatters = TextInputLimits::limit(maxPasswordLength);
    auto *field = new OutlinedTextField(std::move(options));
    field->setObjectName(QStringLiteral("passwordField"));
    // The frame owns the field and may be gone when the answer comes; the text is kept as it changes.
    auto shared = std::make_shared<QString>();
    QObject::connect(field, &OutlinedTextField::textChanged, field,
                     [shared](const QString &text) { *shared = text; });
    // Submitting the field clicks the confirm button, so both ways of confirming take the same
    // path.
    auto asking = ask(window, title, field, [field](DialogTextButton *confirm) {
        QObject::connect(field, &OutlinedTextField::submitted, confirm, &QAbstractButton::click);
    });
    const std::optional<bool> answer = co_await std::move(asking);
    // Holds for false as well as for an empty optional, so cancel and dismissal both end here.
    if (answer != true)
        co_return std::nullopt;
    // Confirming an untouched field gives an empty string, not nullopt.
    co_return *shared;
}

} // namespace AppDialogs
