#pragma once

#include "common/store/store.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

// The panel's currency symbol. Every amount of the panel is an integer number of cents, shown as the
// symbol in force immediately followed by cents / 100 with two decimals. The symbol is fetched from the
// panel's commission settings, cached in the preferences, restored at start and dropped at sign-out;
// an empty symbol always reads as the fallback "¥".
namespace CurrencySymbolKeys {
inline constexpr char cachedCurrencySymbol[] = "cached_currency_symbol";
} // namespace CurrencySymbolKeys

// "¥".
QString fallbackCurrencySymbol();

// The symbol in force (the fallback until a restore or a refresh sets one).
QString currencySymbol();

// `symbol` followed by |cents| / 100 with two decimals and no grouping, "-" in front of a negative amount
// (1999 -> "¥19.99", -50 -> "¥-0.50"). Integer arithmetic: no amount is rounded.
QString formatCents(qint64 cents, const QString &symbol);
// formatCents with the symbol in force.
QString formatMoney(qint64 cents);

// Keeps the symbol. Process-wide (sign-in, sign-out and start-up reach it without a store); the store's
// CurrencySymbolState mirrors it for the pages that rebuild when it changes. Nothing here throws.
class CurrencySymbolService
{
  public:
    // A refresh without force does nothing this long after the last successful one.
    static constexpr std::chrono::milliseconds refreshInterval{600'000};
    // The panel has this long to answer; a slower answer is abandoned.
    static constexpr std::chrono::milliseconds fetchLimit{5'000};

    // What the service asks the panel client; tests replace it.
    struct Links
    {
        // Whether a session token is held.
        std::function<bool()> hasToken;
        // The panel's commission and withdrawal settings (the symbol is their "currency_symbol").
        std::function<QCoro::Task<nlohmann::ordered_json>()> fetchWithdrawConfig;
    };

    CurrencySymbolService();

    Links &links() { return m_links; }

    const QString &symbol() const { return m_symbol; }
    std::optional<std::chrono::milliseconds> lastRefreshedAt() const { return m_lastRefreshedAt; }
    bool isRefreshing() const { return m_inFlight != nullptr; }

    // Without a token nothing; unforced within 10 minutes of the last success nothing; a caller that
    // finds a refresh running waits for that one (forced or not).
    QCoro::Task<> refresh(bool force = false);
    // The cached symbol, when one is cached; failures are ignored.
    QCoro::Task<> restoreFromCache();
    // Back to the fallback and the cache removed; the next refresh is not throttled.
    QCoro::Task<> clear();

    // Called with every new symbol.
    using Listener = std::function<void(const QString &)>;
    std::shared_ptr<Listener> addListener(Listener listener);

  private:
    struct Flight;
    QCoro::Task<> doRefresh();
    void setSymbol(const QString &symbol, bool persist);

    Links m_links;
    QString m_symbol;
    std::optional<std::chrono::milliseconds> m_lastRefreshedAt;
    std::shared_ptr<Flight> m_inFlight;
    std::vector<std::weak_ptr<Listener>> m_listeners;
};

CurrencySymbolService &currencySymbolService();

// Fills the account state's currency links (refresh, restore) and the sign-out clean-up with the
// service, unless they are set already. The program calls it once at start; calling it again is harmless.
void installCurrencySymbolLinks();

// The symbol as a slice of the store: pages that show amounts watch it and rebuild when it changes.
class CurrencySymbolState : public store::AutoDisposeNotifierMixin<QString>
{
  public:
    CurrencySymbolState();

    QString build() { return currencySymbolService().symbol(); }

    QCoro::Task<> refresh(bool force = false) { return currencySymbolService().refresh(force); }
    QCoro::Task<> restoreFromCache() { return currencySymbolService().restoreFromCache(); }
    QCoro::Task<> clear() { return currencySymbolService().clear(); }

  private:
    std::shared_ptr<CurrencySymbolService::Listener> m_listener;
};

inline const store::NotifierProvider<CurrencySymbolState> currencySymbolStateProvider{
    "currencySymbolStateProvider", store::Lifetime::KeepAlive};
inline const store::NotifierProvider<CurrencySymbolState> &currencySymbolProvider =
    currencySymbolStateProvider;
