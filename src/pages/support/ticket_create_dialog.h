#pragma once

#include "widgets/common_dropdown.h"
#include "widgets/fitted_dialog.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

class DialogTextButton;
class OutlinedTextField;

// What the create dialog hands over: the trimmed subject and content and the priority (0 low, 1 medium,
// 2 high).
struct TicketDraft
{
    QString subject;
    qint64 level = 0;
    QString content;

    bool operator==(const TicketDraft &) const = default;
};

// "Create ticket": title, priority and content, checked when Create is pressed. A valid form is handed
// to `submit`, with the dialog open; the dialog closes with true when the submission succeeds and
// otherwise stays open with everything the user typed.
class TicketCreateDialog : public FittedDialog
{
    Q_OBJECT

  public:
    using Submit = std::function<QCoro::Task<bool>(TicketDraft draft)>;

    explicit TicketCreateDialog(Submit submit, QWidget *parent = nullptr);

    OutlinedTextField *subjectField() const { return m_subject; }
    OutlinedTextField *contentField() const { return m_content; }
    CommonDropdown *priorityBox() const { return m_priority; }
    DialogTextButton *createButton() const { return m_create; }
    DialogTextButton *cancelButton() const { return m_cancel; }
    bool isSubmitting() const { return m_submitting; }

    // The Create button: checks both texts and submits a valid form.
    QCoro::Task<> create();

  private:
    struct Parts;
    explicit TicketCreateDialog(Parts parts, Submit submit, QWidget *parent);

    Submit m_submit;
    OutlinedTextField *m_subject = nullptr;
    OutlinedTextField *m_content = nullptr;
    CommonDropdown *m_priority = nullptr;
    DialogTextButton *m_create = nullptr;
    DialogTextButton *m_cancel = nullptr;
    bool m_checking = false;
    bool m_submitting = false;
};
