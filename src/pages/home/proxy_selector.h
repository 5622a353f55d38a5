#pragma once

#include "common/store/subscription.h"
#include "models/subscribe_info.h"
#include "pages/home/proxy_selector_card.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

namespace store {
class Store;
} // namespace store

struct ProxiesTabKey;

// The main group of the start page among `names`: the first called "GLOBAL" or whose upper-case form
// contains "GLOBAL", else the first; none for no names.
std::optional<QString> mainProxyGroupName(const QStringList &names);

// The "Node selection" row of the start page: the main proxy group, the proxy chosen in it and that
// proxy's last delay. A tap opens the node sheet; with nothing usable to select it explains why.
class ProxySelector : public QWidget
{
    Q_OBJECT

  public:
    explicit ProxySelector(store::Store &store, QWidget *parent = nullptr);
    ~ProxySelector() override;

    ProxySelectorCard *card() const { return m_card; }
    const ProxySelectorCardInputs &inputs() const { return m_inputs; }

    // The card's tap: opens the node sheet (completes when it has closed).
    QCoro::Task<> showProxiesSheet();
    // The disabled card's tap: the subscription status with a way to the shop.
    void showSubscriptionAlert();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

  private:
    void recompute();
    void followWindow();

    store::Store &m_store;
    ProxySelectorCard *m_card = nullptr;
    ProxySelectorCardInputs m_inputs;
    QStringList m_names;
    bool m_hasSubscriptionProfile = false;
    SubscriptionStatus m_status;
    bool m_hasScrolledToSelected = false;
    std::shared_ptr<ProxiesTabKey> m_tabKey;
    QPointer<QWidget> m_window;
    store::Subscription m_namesWatch;
    store::Subscription m_groupsWatch;
    store::Subscription m_statusWatch;
    store::Subscription m_profilesWatch;
};
