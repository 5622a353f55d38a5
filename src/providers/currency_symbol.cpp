/*
 * Keeps one currency symbol for the whole process and formats cent amounts with it. The symbol
 * starts as the fallback, and restoreFromCache(), refresh() and clear() replace it through
 * setSymbol(), which also tells the listeners and, for a refresh, writes the cache. Simultaneous
 * refreshes share one request through a Flight that the later callers await.
 * installCurrencySymbolLinks() ties the service to the account state and to sign-out, and
 * CurrencySymbolState copies each new symbol into the store.
 */
#include "providers/currency_symbol.h"

#include "api/api_service.h"
#include "api/panel_session.h"
#include "common/clock.h"
#include "common/common_print.h"
#include "common/completer.h"
#include "common/exception_text.h"
#include "common/future_ext.h"
#include "common/preferences.h"
#include "providers/account_state.h"

#include <algorithm>

namespace {

using Json = nlohmann::ordered_json;

QString cacheKey()
{
    return QString::fromLatin1(CurrencySymbolKeys::cachedCurrencySymbol);
}

CurrencySymbolService::Links defaultLinks()
{
    CurrencySymbolService::Links links;
    links.hasToken = [] {
        const std::optional<QString> token = apiService()._getToken();
        return token && !token->isEmpty();
    };
    // The lambda captures nothing, so its coroutine does not depend on the closure staying alive
    // across the wait.
    links.fetchWithdrawConfig = []() -> QCoro::Task<Json> {
        auto fetching = apiService().fetchWithdrawConfig();
        Json config = co_await std::move(fetching);
        co_return config;
    };
    return links;
}

// The sign-out clean-up; a plain function so that its registration is recognised and made only once.
QCoro::Task<> clearCurrencyOnSignOut()
{
    auto clearing = currencySymbolService().clear();
    co_await std::move(clearing);
}

} // namespace

QString fallbackCurrencySymbol()
{
    return QStringLiteral("¥");
}

QString currencySymbol()
{
    return currencySymbolService().symbol();
}

// Splits the magnitude into whole units and cents and writes the sign after the symbol. For -1905
// the magnitude is 1905, which gives 19 and 5, and the text is the symbol followed by "-19.05".
QString formatCents(qint64 cents, const QString &symbol)
{
    const bool negative = cents < 0;
    // Through unsigned, so that the smallest integer has a magnitude too.
    const quint64 magnitude = negative ? quint64(0) - quint64(cents) : quint64(cents);
    QString text = symbol;
    if (negative)
        text += u'-';
    text += QString::number(magnitude / 100);
    text += u'.';
    // Padded to two digits with zeros, or 5 cents would read as ".5".
    text += QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    return text;
}

QString formatMoney(qint64 cents)
{
    return formatCents(cents, currencySymbol());
}

struct CurrencySymbolService::Flight
{
    Completer<> done;
};

CurrencySymbolService::CurrencySymbolService() : m_links(defaultLinks()), m_symbol(fallbackCurrencySymbol())
{
}

QCoro::Task<> CurrencySymbolService::refresh(bool force)
{
    // The token is checked first, so even a forced refresh does nothing while signed out.
    if (!m_links.hasToken || !m_links.hasToken())
        co_return;
    if (!force && m_lastRefreshedAt && appClock().now() - *m_lastRefreshedAt < refreshInterval)
        co_return;
    if (m_inFlight) {
        // A copy of the pointer keeps the Flight alive during the wait, because the caller that
        // started it resets m_inFlight before completing it.
        const std::shared_ptr<Flight> running = m_inFlight;
        co_await running->done;
        co_return;
    }
    const auto flight = std::make_shared<Flight>();
    m_inFlight = flight;
    auto refreshing = doRefresh();
    co_await std::move(refreshing);
    // Cleared before the waiters are released, so one that calls refresh() again on waking does
    // not find a finished flight.
    if (m_inFlight == flight)
        m_inFlight.reset();
    flight->done.complete();
}

// Fetches the settings and applies their symbol. Failures are logged, not passed on, so that
// refresh() can go on to release its waiters.
QCoro::Task<> CurrencySymbolService::doRefresh()
{
    try {
        if (!m_links.fetchWithdrawConfig)
            throw std::runtime_error("no panel client");
        auto fetching = withTimeout(m_links.fetchWithdrawConfig(), {.limit = fetchLimit});
        const Json config = co_await std::move(fetching);
        const Json *value = nullptr;
        if (config.is_object()) {
            const auto found = config.find("currency_symbol");
            if (found != config.end())
                value = &*found;
        }
        // A missing, non-string or empty symbol still counts as an answer: the current symbol
        // stays, is cached again, and the refresh interval starts.
        if (value && value->is_string() && !value->get<std::string>().empty())
            setSymbol(QString::fromStdString(value->get<std::string>()), true);
        else
            setSymbol(m_symbol, true);
        // Reached only on success. After a failure the old time stands, so the next unforced call
        // is not held back by the failed one.
        m_lastRefreshedAt = appClock().now();
    } catch (...) {
        commonPrint().log(QStringLiteral("刷新货币符号失败: ") + exceptionMessage(std::current_exception()),
                          LogLevel::warning);
        if (m_symbol.isEmpty())
            setSymbol(fallbackCurrencySymbol(), false);
    }
}

QCoro::Task<> CurrencySymbolService::restoreFromCache()
{
    try {
        auto reading = preferences().getString(cacheKey());
        const std::optional<QString> cached = co_await std::move(reading);
        // Not written back, since it came from the cache. The refresh time is left alone, so a
        // restore does not delay the first fetch.
        if (cached && !cached->isEmpty())
            setSymbol(*cached, false);
    } catch (...) {
    }
}

QCoro::Task<> CurrencySymbolService::clear()
{
    // The state in memory is reset before the first wait, so the old symbol is gone even if
    // removing the cache entry is slow or fails.
    m_lastRefreshedAt.reset();
    setSymbol(fallbackCurrencySymbol(), false);
    try {
        auto removing = preferences().remove(cacheKey());
        co_await std::move(removing);
    } catch (...) {
    }
}

void CurrencySymbolService::setSymbol(const QString &symbol, bool persist)
{
    m_symbol = symbol.isEmpty() ? fallbackCurrencySymbol() : symbol;
    if (persist) {
        // Not awaited: a failed write only costs the cache.
        auto writing = preferences().setString(cacheKey(), m_symbol);
        Q_UNUSED(writing);
    }
    // Listeners whose owner is gone are dropped here. The loop then runs over a copy, because a
    // callback may add a listener and reallocate the vector.
    std::erase_if(m_listeners, [](const std::weak_ptr<Listener> &listener) { return listener.expired(); });
    const auto listeners = m_listeners;
    for (const auto &weak : listeners) {
        if (const auto listener = weak.lock(); listener && *listener)
            (*listener)(m_symbol);
    }
}

// The service keeps only a weak reference: the caller must hold the returned pointer for as long
// as it wants calls. The current symbol is not reported on registration.
std::shared_ptr<CurrencySymbolService::Listener> CurrencySymbolService::addListener(Listener listener)
{
    auto held = std::make_shared<Listener>(std::move(listener));
    m_listeners.push_back(held);
    return held;
}

CurrencySymbolService &currencySymbolService()
{
    static CurrencySymbolService service;
    return service;
}

void installCurrencySymbolLinks()
{
    AccountStateLinks &links = accountStateLinks();
    if (!links.refreshCurrencySymbol)
        links.refreshCurrencySymbol = [] { return currencySymbolService().refresh(); };
    if (!links.restoreCurrencySymbol)
        links.restoreCurrencySymbol = [] { return currencySymbolService().restoreFromCache(); };
    using Hook = QCoro::Task<> (*)();
    // Function objects cannot be compared with each other, so the stored function pointer is taken
    // out and compared. This works only while the hook is inserted as exactly the type Hook.
    auto &hooks = panelSessionHooks().clearAccountState;
    const bool present = std::any_of(hooks.cbegin(), hooks.cend(), [](const auto &hook) {
        const Hook *target = hook.template target<Hook>();
        return target && *target == &clearCurrencyOnSignOut;
    });
    // First: the symbol goes before the user and the subscription, as the clean-up order names them.
    if (!present)
        hooks.insert(hooks.begin(), Hook(&clearCurrencyOnSignOut));
}

CurrencySymbolState::CurrencySymbolState()
{
    m_listener = currencySymbolService().addListener([this](const QString &symbol) { setValue(symbol); });
}
