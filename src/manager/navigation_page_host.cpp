/*
 * Builds pages on demand and switches between them. Both setters store their value and call
 * showCurrent, so the list and the label may arrive in either order: a label without an item
 * changes nothing until a list containing it comes.
 */
#include "manager/navigation_page_host.h"

NavigationPageHost::NavigationPageHost(QWidget *parent) : QStackedWidget(parent) {}

void NavigationPageHost::setItems(const QList<NavigationItem> &items)
{
    m_items = items;
    showCurrent();
}

void NavigationPageHost::setCurrentPage(PageLabel label)
{
    m_current = label;
    showCurrent();
}

void NavigationPageHost::bindTo(store::Store &store)
{
    store::tieTo(this, store.watch(navigationItemsStateProvider,
                                   [this](const NavigationItemsState &state) { setItems(state.value); }));
    store::tieTo(this,
                 store.watch(currentPageLabelProvider, [this](PageLabel label) { setCurrentPage(label); }));
}

void NavigationPageHost::showCurrent()
{
    // The map holds QPointers, so a page destroyed elsewhere reads as null and is built again.
    QWidget *shown = m_pages.value(m_current);
    if (!shown) {
        const auto it = std::find_if(m_items.cbegin(), m_items.cend(),
                                     [this](const NavigationItem &item) { return item.label == m_current; });
        if (it == m_items.cend())
            return;
        const PageBuilder builder = it->builder ? it->builder : Navigation::pageBuilder(m_current);
        shown = builder(this);
        if (!shown)
            return;
        // setCurrentWidget accepts only widgets already in the stack.
        addWidget(shown);
        m_pages.insert(m_current, shown);
    }
    setCurrentWidget(shown);
    // Pages the list no longer keeps alive go once they are off screen.
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        const PageLabel label = it.key();
        // Mode lists are not looked at, so a page that is listed but offered nowhere stays alive.
        // The current page is spared even when unlisted.
        const bool keep = std::any_of(m_items.cbegin(), m_items.cend(), [label](const NavigationItem &item) {
            return item.label == label && item.keep;
        });
        if (!keep && label != m_current && it.value()) {
            it.value()->deleteLater();
            it = m_pages.erase(it);
        } else {
            ++it;
        }
    }
}
