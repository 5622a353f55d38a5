#pragma once

#include "providers/subscription_profile_sync.h"

#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

// The subscription loader's services with nothing behind them but `fetch`: no panel session to prepare,
// no core to start, no profile to apply. For a home frame that must never reach the core.
inline SubscriptionProfileSync::Services
homeLoaderServices(std::function<QCoro::Task<SubscribeResponse>(bool force, bool sessionPrepared)> fetch)
{
    return SubscriptionProfileSync::Services{
        .fetchSubscribeInfoResolvingUrl = std::move(fetch),
        .prepareSubscribeSession = []() -> QCoro::Task<> { co_return; },
        .resolveSubscribeUrlCandidates = [](const QString &, const QStringList &, const Json &,
                                            const std::optional<Json> &) { return QStringList(); },
        .applyProfile = [](store::Store &, bool) -> QCoro::Task<> { co_return; },
        .initCore = [](store::Store &) -> QCoro::Task<> { co_return; },
    };
}
