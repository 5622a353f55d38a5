#pragma once

#include "common/store/store.h"
#include "manager/navigation.h"
#include "widgets/side_bar.h"

#include <QObject>
#include <QPointer>

// The side bar's destinations for a navigation state: the page's name from the message catalogue
// (the profile page shows its description key instead), its symbol, and the current one selected.
QList<SideBarItem> sideBarItems(const NavigationState &state);

// Keeps the navigation state (the pages on offer for the current width, the page shown, the language)
// and the side bar in step, and turns a chosen destination into a page change.
class NavigationBinder : public QObject
{
    Q_OBJECT

  public:
    NavigationBinder(store::Store &store, SideBarContainer *container, QObject *parent = nullptr);
    ~NavigationBinder() override;

    const NavigationState &state() const { return m_state; }
    // The window's content width changed.
    void setViewWidth(double width);

  Q_SIGNALS:
    void stateChanged(const NavigationState &state);

  private:
    void recompute();

    store::Store &m_store;
    QPointer<SideBarContainer> m_container;
    QList<NavigationItem> m_items;
    PageLabel m_page = PageLabel::dashboard;
    std::optional<QString> m_locale;
    double m_viewWidth = 0;
    NavigationState m_state;
    bool m_hasState = false;
    store::Subscription m_itemsSubscription;
    store::Subscription m_pageSubscription;
    store::Subscription m_localeSubscription;
};
