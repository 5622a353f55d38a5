/*
 * Provides a fallback route by loading a list of proxies into the core and telling Qt to send
 * requests through its local port. Enabling runs in a fixed order: clean the list, set the core
 * up, measure delays, select the fastest proxy, and only then raise the flag that findProxy reads.
 * Set-ups take turns through a flag and a remembered copy of the last applied list. Failures after
 * the core has been touched lower the route flag again.
 */
#include "api/embedded_proxy_service.h"

#include "common/clock.h"
#include "common/common_print.h"
#include "common/converter.h"
#include "common/exception_text.h"
#include "common/http_overrides.h"
#include "common/store/store.h"
#include "core/core_controller.h"
#include "remote_config/config_service.h"

#include <QSet>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <utility>

using namespace std::chrono_literals;

namespace {

// Atomic because embeddedProxyService() may be called from Qt's network threads while an override
// is being set.
std::atomic<EmbeddedProxyService *> g_override{nullptr};

const QString directDirective = QStringLiteral("DIRECT");

// A value as the text the core's configuration would show for it; absent and null are empty.
QString textOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return QString();
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}


} // namespace

QString EmbeddedProxyService::findProxy(const QUrl &uri) const
{
    // Comes before both routes, so requests to this address are not sent through a proxy. Only the
    // literal address matches, not "localhost".
    if (uri.host() == QStringLiteral("127.0.0.1"))
        return directDirective;
    // The fallback route takes precedence over the main proxy when both could serve.
    if (m_enabled.load())
        return QStringLiteral("PROXY localhost:") + QString::number(m_port);
    // The snapshot the main thread keeps in step with the store: the store itself is not for Qt's
    // network threads. The proxy can only run once the application has attached.
    if (const VantorHttpOverrides *overrides = VantorHttpOverrides::current()) {
        // Copied once, so that the running state and the port tested below come from the same
        // snapshot.
        const ProxyRoute route = overrides->route();
        if (route.isStart && !route.suspended)
            return QStringLiteral("PROXY localhost:") + QString::number(route.mixedPort);
    }
    return directDirective;
}

void EmbeddedProxyService::disable()
{
    m_enabled.store(false);
}

EmbeddedProxyHost &embeddedProxyHost()
{
    static EmbeddedProxyHost host;
    return host;
}

bool EmbeddedProxyService::_isMainProxyRunning()
{
    try {
        const auto &isRunning = embeddedProxyHost().isMainProxyRunning;
        // An empty function counts as not running, and so does one that throws.
        return isRunning && isRunning();
    } catch (...) {
        return false;
    }
}

// Names become the members of the core's group and must be unique there. For the names A, A, B the
// second A is dropped. Kept entries are copied whole, with their order unchanged.
std::vector<Json> EmbeddedProxyService::_normalizeProxies(const std::vector<Json> &proxies)
{
    std::vector<Json> kept;
    QSet<QString> names;
    for (std::size_t i = 0; i < proxies.size(); ++i) {
        const Json &entry = proxies[i];
        if (!entry.is_object())
            throw JsonReadError("proxies[" + std::to_string(i) + "]", "expected an object");
        const QString name = textOf(entry, "name");
        const QString type = textOf(entry, "type");
        if (name.isEmpty() || type.isEmpty() || names.contains(name))
            continue;
        names.insert(name);
        kept.push_back(entry);
    }
    return kept;
}

// Global mode, the group "GLOBAL" and the single MATCH rule all lead to the same place, so the
// proxy selected in that group carries all the traffic on the port.
Json EmbeddedProxyService::runtimeConfig(const std::vector<Json> &proxies, const QStringList &names, int port)
{
    Json proxyNames = Json::array();
    for (const QString &name : names)
        proxyNames.push_back(name.toStdString());
    Json config = Json::object();
    config["mixed-port"] = port;
    config["allow-lan"] = false;
    config["mode"] = "global";
    config["log-level"] = "silent";
    config["ipv6"] = true;
    config["tcp-concurrent"] = true;
    config["unified-delay"] = true;
    config["external-controller"] = "";
    config["proxies"] = Json(proxies);
    // The inner braces become an object because each element is a pair starting with a string. The
    // explicit array call keeps the single group wrapped in a list.
    config["proxy-groups"] =
        Json::array({Json{{"name", groupName}, {"type", "select"}, {"proxies", proxyNames}}});
    config["rules"] = Json::array({std::string("MATCH,") + groupName});
    return config;
}

QCoro::Task<bool> EmbeddedProxyService::enableFromRemoteConfig(QString testUrl,
                                                               std::optional<RemoteConfig> config)
{
    // The sources are tried from cheapest to dearest: the argument, the configuration held, then a
    // fetch. A failed fetch ends in false.
    if (!config)
        config = currentRemoteConfig();
    if (!config) {
        try {
            auto fetching = configService().fetchConfig();
            config = co_await std::move(fetching);
        } catch (...) {
            co_return false;
        }
    }
    auto enabling = enable(config->proxies, std::move(testUrl), config->testUrl);
    co_return co_await std::move(enabling);
}

QCoro::Task<bool> EmbeddedProxyService::enableWithProxies(std::vector<Json> proxies, QString testUrl)
{
    std::optional<QString> remoteTestUrl;
    // The current configuration supplies only the second test address here; the proxies are the
    // caller's.
    if (const auto &current = currentRemoteConfig())
        remoteTestUrl = current->testUrl;
    auto enabling = enable(std::move(proxies), std::move(testUrl), std::move(remoteTestUrl));
    co_return co_await std::move(enabling);
}

QCoro::Task<bool> EmbeddedProxyService::enable(std::vector<Json> proxies, QString testUrl,
                                               std::optional<QString> remoteTestUrl)
{
    std::exception_ptr failure;
    try {
        const std::vector<Json> normalized = _normalizeProxies(proxies);
        if (normalized.empty())
            co_return false;
        QStringList names;
        for (const Json &entry : normalized)
            names.push_back(textOf(entry, "name"));
        if (names.isEmpty())
            co_return false;

        // Must finish before the measurement, which asks the core for delays of proxies it knows
        // by name.
        auto ensuring = _ensureProxyRuntime(normalized, names, remoteTestUrl);
        co_await std::move(ensuring);

        auto selecting = _selectAvailableProxy(names, testUrl, remoteTestUrl);
        const std::optional<QString> chosen = co_await std::move(selecting);
        if (!chosen) {
            disable();
            co_return false;
        }

        ChangeProxyParams change{QString::fromLatin1(groupName), *chosen};
        auto changing = coreController().changeProxy(std::move(change));
        const QString refusal = co_await std::move(changing);
        // An empty reply means that the core accepted the selection; other text is its reason for
        // refusing.
        if (!refusal.isEmpty()) {
            commonPrint().log(QStringLiteral("Embedded proxy select failed: ") + refusal, LogLevel::warning);
            disable();
            co_return false;
        }
        // Raised last, so that findProxy does not send requests to the port before a tested proxy
        // has been selected.
        m_enabled.store(true);
        commonPrint().log(QStringLiteral("Embedded proxy enabled: ") + *chosen, LogLevel::info);
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    commonPrint().log(QStringLiteral("Enable embedded proxy failed: ") + exceptionMessage(failure),
                      LogLevel::warning);
    disable();
    co_return false;
}

QCoro::Task<> EmbeddedProxyService::_ensureProxyRuntime(std::vector<Json> proxies, QStringList names,
                                                        std::optional<QString> remoteTestUrl)
{
    // Leaves the configuration of the running main proxy untouched. The delay tests in enable then
    // run against whatever the core has loaded.
    if (_isMainProxyRunning()) {
        commonPrint().log(QStringLiteral("Skip embedded proxy runtime setup while main proxy is running"),
                          LogLevel::info);
        co_return;
    }
    // Works without a lock because everything here runs on one event loop, and nothing suspends
    // between leaving this loop and setting m_settingUp below.
    while (m_settingUp)
        co_await appClock().delay(50ms);

    const std::string key = Json(proxies).dump();
    // The core was already given this very list, so only its listener is started. The comparison
    // is by text: the same proxies in another order count as a new list.
    if (m_appliedProxies == key) {
        auto starting = coreController().startListener();
        co_await std::move(starting);
        co_return;
    }

    m_settingUp = true;
    try {
        const auto writeCoreConfig = embeddedProxyHost().writeCoreConfig;
        if (!writeCoreConfig)
            throw std::logic_error("no writer of the core configuration");
        auto writing = writeCoreConfig(runtimeConfig(proxies, names, m_port));
        co_await std::move(writing);

        SetupParams params;
        // Only a first choice to start with; enable selects the fastest proxy once the delays are
        // known.
        params.selectedMap.insert(QString::fromLatin1(groupName), names.first());
        params.testUrl = resolveTestUrl(remoteTestUrl);
        auto settingUp = coreController().setupConfigRaw(std::move(params));
        const QString reply = co_await std::move(settingUp);
        if (!reply.isEmpty())
            throw std::runtime_error(reply.toStdString());

        auto starting = coreController().startListener();
        co_await std::move(starting);
    } catch (...) {
        // Lowered on failure too, otherwise the callers polling above would wait forever.
        m_settingUp = false;
        throw;
    }
    // Recorded only after every step has succeeded, so a failed set-up is repeated in full next
    // time.
    m_appliedProxies = key;
    m_settingUp = false;
}

QCoro::Task<std::optional<QString>>
EmbeddedProxyService::_selectAvailableProxy(QStringList names, QString testUrl,
                                            std::optional<QString> remoteTestUrl)
{
    QStringList urls;
    if (!testUrl.isEmpty())
        urls.push_back(testUrl);
    urls.push_back(resolveTestUrl(remoteTestUrl));

    // The second address is tried only if no proxy answered for the first. Names are measured one
    // after another, so the time taken grows with the list.
    for (const QString &url : urls) {
        std::optional<QString> best;
        qint64 bestDelay = 0;
        for (const QString &name : names) {
            qint64 value = -1;
            try {
                auto measuring = coreController().getDelay(url, name);
                const Delay delay = co_await std::move(measuring);
                // A missing delay becomes -1, and values below 1 are not accepted. With A 120, B
                // 80 and C 80 the result is B.
                value = delay.value.value_or(-1);
            } catch (...) {
                // A failed measurement rules out this proxy for this address only.
                continue;
            }
            // Strictly smaller: on equal delays the earlier name stays.
            if (value >= 1 && (!best || value < bestDelay)) {
                best = name;
                bestDelay = value;
            }
        }
        if (best)
            co_return best;
    }
    co_return std::nullopt;
}

EmbeddedProxyService &embeddedProxyService()
{
    // Looked up on each call, so an override takes effect at once, but references obtained earlier
    // still point to the previous service.
    if (EmbeddedProxyService *service = g_override.load())
        return *service;
    // Never destroyed: Qt's network threads may still ask it while the program exits.
    static EmbeddedProxyService *instance = new EmbeddedProxyService;
    return *instance;
}

// The exchange installs the new service and remembers the old one in a single step. Nested
// overrides must end in reverse order, because each puts back the pointer it found.
EmbeddedProxyServiceOverride::EmbeddedProxyServiceOverride(EmbeddedProxyService &service)
    : m_previous(g_override.exchange(&service))
{
}

EmbeddedProxyServiceOverride::~EmbeddedProxyServiceOverride()
{
    g_override.store(m_previous);
}
