#pragma once

#include "pages/auth/panel_login_success.h"

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <optional>

namespace store {
class Store;
}

// The page of the route "/": restores what an earlier run kept (encrypted preferences, the cached
// remote configuration, the panel base URL and token, the cached account records), starts warming up
// the panel session in the background, and then asks once for "/home" when a token is held, else for
// "/login". Meanwhile it shows a plain splash in the surface colour.
class GatePage : public RoutedPage
{
    Q_OBJECT

  public:
    static constexpr std::chrono::seconds preferencesWaitLimit{5};

    explicit GatePage(store::Store &store, QWidget *parent = nullptr);

    // Where the navigation waits once the restore has finished: it is handed the step that opens the
    // next page. Unset, the page opens one event-loop turn after the restore.
    using NavigationHold = std::function<void(std::function<void()> navigate)>;
    void setNavigationHold(NavigationHold hold) { m_navigationHold = std::move(hold); }

    // Unset until the restore has finished.
    std::optional<bool> tokenPresence() const { return m_tokenPresence; }
    bool hasNavigated() const { return m_navigated; }

  Q_SIGNALS:
    // The restore finished (token presence is set).
    void resolved(bool tokenPresent);

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    QCoro::Task<> resolve();
    void scheduleNavigation();

    store::Store &m_store;
    std::optional<bool> m_tokenPresence;
    bool m_navigated = false;
    bool m_navigationScheduled = false;
    NavigationHold m_navigationHold;
};

// The background warm-up of the gate: the availability check, then (with a token) the start-up
// re-login and the start-up refresh signal. Never fails.
QCoro::Task<> warmUpSessionInBackground(store::Store &store, bool hasToken);
