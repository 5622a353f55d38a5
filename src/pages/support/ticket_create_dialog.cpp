/*
 * Asks for a title, a priority and a text, and passes them as a trimmed draft to the submit
 * function. Pressing Create runs create(), which switches the validators on for one check of both
 * fields and then waits for the submission with both buttons disabled. m_submitting holds off a
 * second Create and a Cancel during that wait. The result decides whether the dialog closes or can
 * be used again.
 */
#include "pages/support/ticket_create_dialog.h"

#include "l10n/app_localizations.h"
#include "widgets/common_dropdown.h"
#include "widgets/dialog_text_button.h"
#include "widgets/outlined_text_field.h"
#include "widgets/style_tokens.h"

#include <QComboBox>
#include <QPointer>
#include <QVBoxLayout>

// The base class wants the form and the buttons in its constructor, before the dialog's own
// members exist. They are made first and carried here through the delegating constructor.
struct TicketCreateDialog::Parts
{
    QWidget *form = nullptr;
    OutlinedTextField *subject = nullptr;
    OutlinedTextField *content = nullptr;
    DialogTextButton *cancel = nullptr;
    DialogTextButton *create = nullptr;
};

namespace {

// The checks run only while Create is being handled, not while the user types.
TextValidator checkedOnCreate(const bool *checking, QString message)
{
    // Captures the address of the flag, not its value, so that the validator sees create() switch
    // it. The flag must live as long as the field.
    return [checking, message](const QString &text) -> std::optional<QString> {
        if (*checking && text.trimmed().isEmpty())
            return message;
        return std::nullopt;
    };
}

} // namespace

TicketCreateDialog::TicketCreateDialog(Submit submit, QWidget *parent)
    : TicketCreateDialog(
          [] {
              Parts parts;
              parts.form = new QWidget;
              parts.cancel = new DialogTextButton(appLocalizations().cancel());
              parts.create = new DialogTextButton(appLocalizations().create());
              return parts;
          }(),
          std::move(submit), parent)
{
}

TicketCreateDialog::TicketCreateDialog(Parts parts, Submit submit, QWidget *parent)
    : FittedDialog(appLocalizations().createTicket(), parts.form, {parts.cancel, parts.create}, std::nullopt, parent),
      m_submit(std::move(submit)), m_create(parts.create), m_cancel(parts.cancel)
{
    setObjectName(QStringLiteral("ticketCreateDialog"));
    auto *column = new QVBoxLayout(parts.form);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(16);

    TextFieldOptions subject;
    subject.labelText = appLocalizations().ticketTitle();
    subject.validator = checkedOnCreate(&m_checking, appLocalizations().pleaseInputTicketTitle());
    subject.submitOnEnter = false;
    m_subject = new OutlinedTextField(subject, QString(), parts.form);
    m_subject->setObjectName(QStringLiteral("ticketSubject"));
    column->addWidget(m_subject);

    m_priority = new CommonDropdown(parts.form);
    m_priority->setObjectName(QStringLiteral("ticketPriority"));
    m_priority->setLabelText(appLocalizations().priority());
    // The number stored with each item is the level create() sends, so the order of the items may
    // change but their numbers may not.
    m_priority->addItem(appLocalizations().low(), 0);
    m_priority->addItem(appLocalizations().medium(), 1);
    m_priority->addItem(appLocalizations().high(), 2);
    m_priority->setCurrentIndex(0);
    column->addWidget(m_priority);

    TextFieldOptions content;
    content.labelText = appLocalizations().ticketContent();
    content.validator = checkedOnCreate(&m_checking, appLocalizations().pleaseInputTicketContent());
    content.minLines = 3;
    content.maxLines = 3;
    content.multiLineText = true;
    content.submitOnEnter = false;
    m_content = new OutlinedTextField(content, QString(), parts.form);
    m_content->setObjectName(QStringLiteral("ticketContent"));
    column->addWidget(m_content);

    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        // While a submission runs, the dialog has to stay open for its answer.
        if (!m_submitting)
            closeWith(QVariant());
    });
    connect(m_create, &QAbstractButton::clicked, this, [this] {
        auto creating = create();
        Q_UNUSED(creating);
    });
}

QCoro::Task<> TicketCreateDialog::create()
{
    if (m_submitting)
        co_return;
    m_checking = true;
    // Both fields are checked before either result is used, so an empty form shows both messages
    // at once.
    const bool subjectOk = m_subject->validate();
    const bool contentOk = m_content->validate();
    m_checking = false;
    if (!subjectOk || !contentOk)
        co_return;
    TicketDraft draft{
        .subject = m_subject->text().trimmed(),
        .level = m_priority->currentIndex() < 0 ? 0 : m_priority->currentData().toLongLong(),
        .content = m_content->text().trimmed(),
    };
    // With no submit function, a valid form closes the dialog straight away.
    if (!m_submit) {
        closeWith(true);
        co_return;
    }
    // The dialog may be destroyed while the submission runs; no member may be used after the wait
    // until this pointer has been checked.
    QPointer<TicketCreateDialog> self(this);
    m_submitting = true;
    m_create->setEnabled(false);
    m_cancel->setEnabled(false);
    auto submitting = m_submit(std::move(draft));
    const bool done = co_await std::move(submitting);
    if (!self)
        co_return;
    m_submitting = false;
    // Enabled again before the result is looked at, so that a refused draft can be corrected and
    // sent once more.
    m_create->setEnabled(true);
    m_cancel->setEnabled(true);
    if (done)
        closeWith(true);
}
