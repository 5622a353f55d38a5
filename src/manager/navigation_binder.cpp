/*
 * Combines the offered pages, the current page, the locale setting and the view width into one
 * NavigationState and fills the side bar from it. Each source stores its latest value in a member
 * and calls recompute, which drops results equal to the last one. A click takes the opposite way:
 * it only changes the page in the store, and the page subscription brings the change back here.
 */
#include "manager/navigation_binder.h"

#include "l10n/app_localizations.h"
#include "providers/config.h"
#include "providers/derived_state.h"

QList<SideBarItem> sideBarItems(const NavigationState &state)
{
    const AppLocalizations &texts = currentAppLocalizations();
    QList<SideBarItem> items;
    for (qsizetype i = 0; i < state.navigationItems.size(); ++i) {
        const NavigationItem &item = state.navigationItems.at(i);
        const QString key =
            item.label == PageLabel::profile && item.description ? *item.description : qName(item.label);
        // Items are added one for one and in order, so a side bar index is also an index into
        // state.navigationItems.
        items.append(SideBarItem{
            .label = texts.lookup(key),
            .icon = navigationIcon(item.icon),
            .selected = i == state.currentIndex,
        });
    }
    return items;
}

NavigationBinder::NavigationBinder(store::Store &store, SideBarContainer *container, QObject *parent)
    : QObject(parent), m_store(store), m_container(container)
{
    m_itemsSubscription =
        m_store.watch(navigationItemsStateProvider, [this](const NavigationItemsState &state) {
            m_items = state.value;
            recompute();
        });
    m_pageSubscription = m_store.watch(currentPageLabelProvider, [this](PageLabel label) {
        m_page = label;
        recompute();
    });
    m_localeSubscription = m_store.watch(store::select(appSettingProvider, &AppSettingProps::locale),
                                         [this](const std::optional<QString> &locale) {
                                             m_locale = locale;
                                             recompute();
                                         });
    if (container) {
        connect(container, &SideBarContainer::viewSizeChanged, this,
                [this](QSizeF size) { setViewWidth(size.width()); });
        connect(container->sideBar(), &SideBar::itemActivated, this, [this](int index) {
            if (index < 0 || index >= m_state.navigationItems.size())
                return;
            m_store.notifier(navigationActionProvider).toPage(m_state.navigationItems.at(index).label);
        });
        // A new language renames the destinations.
        connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] {
            // recompute would stop early on an unchanged state, so the bar is refilled directly.
            if (m_container)
                m_container->sideBar()->setItems(sideBarItems(m_state));
        });
        // The signal reports later changes only, so the starting width is read here. Until then
        // the width is 0, which counts as mobile.
        setViewWidth(container->width());
    }
}

NavigationBinder::~NavigationBinder() = default;

void NavigationBinder::setViewWidth(double width)
{
    m_viewWidth = width;
    recompute();
}

void NavigationBinder::recompute()
{
    const QList<NavigationItem> current = NavigationExt::currentItems(m_items, m_viewWidth);
    NavigationState next =
        NavigationExt::navigationStateOf(m_page, current, DerivedStateExt::viewModeOf(m_viewWidth), m_locale);
    // m_hasState lets the first result through even when it equals the default state.
    if (m_hasState && next == m_state)
        return;
    // Stored before the bar is filled and the signal sent, so handlers that run then read the new
    // list.
    m_state = std::move(next);
    m_hasState = true;
    if (m_container)
        m_container->sideBar()->setItems(sideBarItems(m_state));
    Q_EMIT stateChanged(m_state);
}
