/*
 * Wraps a page in a margin-free layout and answers whether a host may discard it.
 */
#include "widgets/keep_scope.h"

#include <QVBoxLayout>

KeepScope::KeepScope(QWidget *child, bool keep, QWidget *parent) : QWidget(parent), m_child(child), m_keep(keep)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
}

bool KeepScope::mayDispose(const QWidget *page)
{
    if (!page)
        return true;
    // A page that is itself a scope is decided by its own flag alone.
    if (const auto *scope = qobject_cast<const KeepScope *>(page))
        return !scope->keep();
    // Only direct children count; scopes nested deeper are not consulted.
    const QList<KeepScope *> inner = page->findChildren<KeepScope *>(Qt::FindDirectChildrenOnly);
    for (const KeepScope *scope : inner) {
        if (scope->keep())
            return false;
    }
    return true;
}
