#pragma once

#include "common/store/subscription.h"
#include "providers/proxies_state.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class NullStatus;
class ProxyGroupView;
class ProxyTabBar;
class QStackedWidget;

namespace store {
class Store;
} // namespace store

// The proxy groups the core reports, one tab per group, each with a grid of proxy cards. The tab shown
// follows the current profile's current group and, when the user switches tabs, sets it.
class ProxiesTabView : public QWidget
{
    Q_OBJECT

  public:
    explicit ProxiesTabView(store::Store &store, QWidget *parent = nullptr);
    ~ProxiesTabView() override;

    // Tests every proxy shown on the current group's page (nothing but a re-sort when that page is not
    // built); completes when every test has finished.
    QCoro::Task<> delayTestCurrentGroup();
    // Scrolls the current group's page to its selected proxy; returns at once.
    void scrollToGroupSelected();

    // The index of the tab shown; whether the tabs are wider than the bar.
    int currentIndex() const { return m_currentIndex; }
    bool isOverflowing() const { return m_overflow; }
    bool hasTabs() const { return m_hasController; }
    // Moves to a tab as a click on it would.
    void selectTab(int index);
    // The page of a tab when it is built (null for a page not built yet).
    ProxyGroupView *pageAt(int index) const;
    ProxyGroupView *pageOf(const QString &groupName) const;
    ProxyTabBar *tabBar() const { return m_tabBar; }
    NullStatus *emptyState() const { return m_empty; }
    QWidget *moreButton() const { return m_more; }
    // Opens the sheet listing every group; a choice moves to its tab.
    void showMoreMenu();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void onControllerState(const ProxiesTabControllerState &state);
    void destroyTabController();
    void updateTabController(const QList<QString> &names, int index);
    void onTabIndex(int index);
    void rebuild();
    void syncKeyMap();
    void placeMoreButton();
    void setOverflow(bool overflow);
    std::optional<QString> currentGroupName() const;

    store::Store &m_store;
    ProxyTabBar *m_tabBar = nullptr;
    QWidget *m_tabRow = nullptr;
    QWidget *m_more = nullptr;
    QStackedWidget *m_pages = nullptr;
    QStackedWidget *m_body = nullptr;
    NullStatus *m_empty = nullptr;
    QWidget *m_content = nullptr;

    std::optional<ProxiesTabControllerState> m_controllerState;
    bool m_hasController = false;
    int m_currentIndex = 0;
    QSet<int> m_visited;
    bool m_overflow = false;
    ProxiesTabState m_tabState;
    // Group name -> its page, reused for as long as the group stays in the tab list.
    QHash<QString, QPointer<ProxyGroupView>> m_pageByName;
    int m_deferredToken = 0;
    std::vector<store::Subscription> m_watch;
};
