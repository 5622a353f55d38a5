#pragma once

#include "widgets/dialog.h"

#include <QVariant>

// The frame of the dialogs shown over the window through a route (input, add and options dialogs):
// the common frame, which closes through the route it is shown in, with a result.
class FittedDialog : public CommonDialog
{
    Q_OBJECT

  public:
    FittedDialog(const QString &title, QWidget *child, const QList<QWidget *> &actions = {},
                 std::optional<QMargins> contentPadding = std::nullopt, QWidget *parent = nullptr);

  Q_SIGNALS:
    // The dialog closes with `result` (an invalid value for none); its route, when it has one, is
    // popped with the same value.
    void accepted(const QVariant &result);

  protected:
    // Emits accepted(result) and pops the route the dialog is shown in. Only the first call counts, so
    // a double click or Enter pressed twice cannot close the dialog twice.
    void closeWith(const QVariant &result);

  private:
    bool closed_ = false;
};
