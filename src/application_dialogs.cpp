#include "application_dialogs.h"

#include "l10n/app_localizations.h"
#include "widgets/dialog.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace {

enum class Answer { dismissed, cancelled, confirmed };

// A window-modal dialog holding the program's dialog frame; deleted when it closes.
struct Prompt
{
    QPointer<QDialog> dialog;
    QPushButton *confirmButton = nullptr;
    std::shared_ptr<Answer> answer = std::make_shared<Answer>(Answer::dismissed);
};

Prompt makePrompt(QWidget *window, const QString &title, QWidget *content)
{
    Prompt prompt;
    auto *dialog = new QDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    const AppLocalizations &text = appLocalizations();
    auto *cancel = new QPushButton(text.cancel());
    auto *confirm = new QPushButton(text.confirm());
    confirm->setDefault(true);
    auto *frame = new CommonDialog(title, content, {cancel, confirm}, std::nullopt, dialog);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    auto answer = prompt.answer;
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog, answer] {
        *answer = Answer::cancelled;
        dialog->reject();
    });
    QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog, answer] {
        *answer = Answer::confirmed;
        dialog->accept();
    });
    prompt.dialog = dialog;
    prompt.confirmButton = confirm;
    return prompt;
}

QCoro::Task<Answer> run(Prompt prompt)
{
    QPointer<QDialog> dialog = prompt.dialog;
    if (!dialog)
        co_return Answer::dismissed;
    dialog->open();
    auto finished = qCoro(dialog.data(), &QDialog::finished);
    co_await std::move(finished);
    co_return *prompt.answer;
}

} // namespace

namespace AppDialogs {

QCoro::Task<std::optional<bool>> confirm(QWidget *window, QString title, QString message)
{
    auto *label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(message);
    auto running = run(makePrompt(window, title, label));
    const Answer answer = co_await std::move(running);
    if (answer == Answer::dismissed)
        co_return std::nullopt;
    co_return answer == Answer::confirmed;
}

QCoro::Task<std::optional<QString>> askPassword(QWidget *window, QString title)
{
    auto *field = new QLineEdit;
    field->setEchoMode(QLineEdit::Password);
    field->setMaxLength(maxPasswordLength);
    field->setObjectName(QStringLiteral("passwordField"));
    auto shared = std::make_shared<QString>();
    QObject::connect(field, &QLineEdit::textChanged, field,
                     [shared](const QString &text) { *shared = text; });
    Prompt prompt = makePrompt(window, title, field);
    QObject::connect(field, &QLineEdit::returnPressed, prompt.confirmButton, &QPushButton::click);
    auto running = run(std::move(prompt));
    const Answer answer = co_await std::move(running);
    if (answer != Answer::confirmed)
        co_return std::nullopt;
    co_return *shared;
}

} // namespace AppDialogs
