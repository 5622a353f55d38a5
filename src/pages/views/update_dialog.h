#pragma once

#include "api/update_check.h"
#include "widgets/fitted_dialog.h"

#include <QCoro/QCoroTask>
#include <QString>

class DialogTextButton;

// "Discover the new version": the offered version, the platform, the release notes, and "Go to
// download" (true); "Cancel" (false) only when the update is not forced. A forced offer cannot be
// dismissed by a click beside it or by Escape.
class UpdateDialog : public FittedDialog
{
    Q_OBJECT

  public:
    UpdateDialog(const QString &version, const QString &body, bool forced, QWidget *parent = nullptr);

    bool isForced() const { return m_forced; }
    // Null for a forced offer.
    DialogTextButton *cancelButton() const { return m_cancel; }
    DialogTextButton *downloadButton() const { return m_download; }

    struct Parts;

  private:
    UpdateDialog(Parts parts, bool forced, QWidget *parent);

    bool m_forced;
    DialogTextButton *m_cancel = nullptr;
    DialogTextButton *m_download = nullptr;
};

QCoro::Task<bool> showUpdateDialog(QWidget *context, QString version, QString body, bool forced);
// An outcome of a check the user started (already the latest version, the failure): the text with one
// button that closes it.
QCoro::Task<> showUpdateCheckMessage(QWidget *context, QString title, QString text);

// The real dialogs of the update check over the window of `context`: the update dialog, the message
// dialog, toasts, and the system browser for the download link.
UpdateCheck::Ui updateCheckUi(QWidget *context);
