#pragma once

#include <QString>
#include <chrono>
#include <functional>

namespace store {
class Store;
}

// The start page's connect action: a tap on the running proxy stops it at once; a tap on a stopped one
// switches the system-proxy setting on (when off) and starts the proxy 300 ms after the last such tap,
// so a burst of taps starts it once.
class DashboardQuickConnect
{
  public:
    static constexpr std::chrono::milliseconds startDelay{300};

    // What the action drives; the defaults go to the store's actions and the global toast.
    struct Operations
    {
        // Starts (true) or stops the proxy; not awaited, failures are shown by the action's runner.
        std::function<void(bool isStart)> updateStatus;
        // Flips the system-proxy setting.
        std::function<void()> updateSystemProxy;
        std::function<void(const QString &text)> showNotifier;
    };

    explicit DashboardQuickConnect(store::Store &store);
    DashboardQuickConnect(store::Store &store, Operations operations);
    // A start still pending when the page goes away is dropped with it.
    ~DashboardQuickConnect();
    DashboardQuickConnect(const DashboardQuickConnect &) = delete;
    DashboardQuickConnect &operator=(const DashboardQuickConnect &) = delete;

    // `isStart`: the proxy ran when the button was activated.
    void tap(bool isStart);
    bool isStartPending() const;

    static Operations defaultOperations(store::Store &store);

  private:
    store::Store &m_store;
    Operations m_operations;
};
