#pragma once

#include "common/store/store.h"
#include "manager/navigation.h"

#include <QHash>
#include <QPointer>
#include <QStackedWidget>

// Shows the current top-level page. Pages are built on first visit and kept while off screen, so each
// keeps its state (scroll position, input) across visits.
class NavigationPageHost : public QStackedWidget
{
    Q_OBJECT

  public:
    explicit NavigationPageHost(QWidget *parent = nullptr);

    void setItems(const QList<NavigationItem> &items);
    void setCurrentPage(PageLabel label);
    // Follows the offered pages and the current page of `store` from now on.
    void bindTo(store::Store &store);

    PageLabel currentPage() const { return m_current; }
    // The page built for `label`; null before its first visit.
    QWidget *page(PageLabel label) const { return m_pages.value(label); }

  private:
    void showCurrent();

    QList<NavigationItem> m_items;
    QHash<PageLabel, QPointer<QWidget>> m_pages;
    PageLabel m_current = PageLabel::dashboard;
};
