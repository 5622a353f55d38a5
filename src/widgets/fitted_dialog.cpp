/*
 * Closes a dialog at most once, telling listeners before its route is popped.
 */
#include "widgets/fitted_dialog.h"

#include "widgets/modal_route.h"

FittedDialog::FittedDialog(const QString &title, QWidget *child, const QList<QWidget *> &actions,
                           std::optional<QMargins> contentPadding, QWidget *parent)
    : CommonDialog(title, child, actions, contentPadding, parent)
{
}

void FittedDialog::closeWith(const QVariant &result)
{
    if (closed_)
        return;
    // Set before the signal, so a slot that calls closeWith again returns at once.
    closed_ = true;
    Q_EMIT accepted(result);
    if (ModalRoute *route = ModalRoute::of(this))
        route->pop(result);
}
