#pragma once

#include "api/api_service.h"
#include "api/embedded_proxy_service.h"
#include "common/clock.h"
#include "common/preferences.h"
#include "common/secure_preferences.h"
#include "models/ppanel_adapters.h"
#include "models/remote_config.h"
#include "remote_config/config_service.h"
#include "state.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <chrono>
#include <exception>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

// Reaches the panel client's private test seams.
class ApiServiceTestAccess
{
  public:
    static void setToken(ApiService &service, std::optional<QString> token)
    {
        service.m_authToken = std::move(token);
    }
    static void setTimings(ApiService &service, std::chrono::milliseconds connect,
                           std::chrono::milliseconds retryUnit)
    {
        service.setTransportTimings(connect, connect, connect, retryUnit);
    }
    static qint64 gatedInFlight(const ApiService &service) { return service.gatedInFlight(); }
    static qsizetype gatedWaiting(const ApiService &service) { return service.gatedWaiting(); }
};

namespace transport_test {

// The end of one task, run on the event loop; a failure is kept rather than thrown.
template <typename T> struct Outcome
{
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;

    std::string errorText() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const std::exception &e) {
            return e.what();
        }
        return {};
    }
    template <typename E> const E *errorAs() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const E &e) {
            return &e;
        } catch (...) {
        }
        return nullptr;
    }
};

template <typename T> QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> into)
{
    try {
        into->value = co_await std::move(task);
    } catch (...) {
        into->error = std::current_exception();
    }
    into->done = true;
}

// Starts the task; the outcome fills in as the event loop runs.
template <typename T> std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<Outcome<T>>();
    capture(std::move(task), outcome);
    return outcome;
}

inline bool spinUntil(const std::function<bool()> &condition, int boundMs = 10000)
{
    return testsupport::runUntil(condition, std::chrono::milliseconds(boundMs));
}

// Lets the event loop run for a while of real time (to see that nothing more happens).
inline void settle(int ms = 150)
{
    spinUntil([] { return false; }, ms);
}

template <typename T> std::shared_ptr<Outcome<T>> runToEnd(QCoro::Task<T> task, int boundMs = 20000)
{
    auto outcome = start(std::move(task));
    EXPECT_TRUE(spinUntil([&] { return outcome->done; }, boundMs)) << "the task did not end";
    return outcome;
}

inline QString textOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("?");
    }
}

// Storage in the test's own directories, an empty remote configuration and a remote-configuration
// service whose sources the test chooses; the panel client made last, linked to that service.
class TransportTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        waitFor(preferences().clearPreferences());
        remoteConfigSource().setCurrent(std::nullopt);
        PpanelAdapters::clearUserSubscribe();
    }

    void TearDown() override
    {
        api.reset();
        useConfig.reset();
        config.reset();
        remoteConfigSource().setCurrent(std::nullopt);
    }

    // The panel client over a remote-configuration service with these sources (none: every fetch fails).
    ApiService &makeApi(QStringList sources = {})
    {
        api.reset();
        useConfig.reset();
        config.reset();
        ConfigService::Settings settings;
        settings.sources = std::move(sources);
        settings.connectTimeout = std::chrono::seconds(3);
        settings.sendTimeout = std::chrono::seconds(3);
        settings.receiveTimeout = std::chrono::seconds(3);
        settings.probeTimeout = std::chrono::seconds(3);
        settings.quickProbeTimeout = std::chrono::seconds(3);
        config = std::make_unique<ConfigService>(settings);
        useConfig.emplace(*config);
        api = std::make_unique<ApiService>();
        api->installPanelClientLinks();
        // A base URL left by an earlier test belongs to no one now.
        api->updateBaseUrl(std::nullopt);
        return *api;
    }

    template <typename T> static T waitFor(QCoro::Task<T> task)
    {
        auto outcome = runToEnd(std::move(task));
        if (outcome->error)
            std::rethrow_exception(outcome->error);
        return std::move(*outcome->value);
    }
    static void waitFor(QCoro::Task<> task)
    {
        auto outcome = runToEnd([](QCoro::Task<> t) -> QCoro::Task<bool> {
            co_await std::move(t);
            co_return true;
        }(std::move(task)));
        if (outcome->error)
            std::rethrow_exception(outcome->error);
    }

    GlobalState state;
    GlobalStateOverride useState{state};
    EmbeddedProxyService embedded;
    EmbeddedProxyServiceOverride useEmbedded{embedded};
    std::unique_ptr<ConfigService> config;
    std::optional<ConfigServiceOverride> useConfig;
    std::unique_ptr<ApiService> api;
};

} // namespace transport_test
