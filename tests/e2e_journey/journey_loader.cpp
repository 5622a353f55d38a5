/*
 * Runs the subscription steps one after another as a coroutine and reports the outcome as a value:
 * nullopt for success, else a text. An error from the panel request, or a download that yields
 * nothing, leads to the fallback, which works from the stored profile. Exceptions from the other
 * awaited steps are not caught here and reach the caller.
 */
#include "journey_loader.h"

#include "providers/subscription_profile_sync.h"

#include <exception>
#include <utility>

namespace journey {

namespace {

using Sync = SubscriptionProfileSync;

// The saved profile from its own URL, else as it is; the panel's failure text stays the result.
QCoro::Task<> keepTheSavedProfile(store::Store &store)
{
    // With no such profile there is nothing to fall back on, and nothing is applied.
    if (!Sync::hasUrlProfile(store)) {
        co_return;
    }
    const Profile saved = Sync::readSubscriptionProfile(store);
    std::optional<Profile> updated;
    // A download that throws and one that yields nothing end alike: updated stays empty and the
    // stored profile is applied.
    try {
        auto downloading = Sync::tryFetchProfileYamlForSubscribe(saved.url, saved, saved.url);
        updated = co_await std::move(downloading);
    } catch (const std::exception &) {
    }
    if (updated) {
        auto persisting = Sync::persistAndApply(store, *updated);
        co_await std::move(persisting);
        co_return;
    }
    auto applying = Sync::applyCurrentProfile(store);
    co_await std::move(applying);
}

} // namespace

QCoro::Task<std::optional<QString>> loadSubscriptionAfterSignIn(store::Store &store)
{
    auto core = Sync::ensureCoreReady(store);
    co_await std::move(core);
    auto session = Sync::ensureSessionReady();
    co_await std::move(session);

    // The error is carried out of the handler because co_await is not allowed inside a catch
    // block, and the fallback has to be awaited.
    std::optional<QString> panelFailure;
    SubscribeResponse response;
    try {
        auto fetching = Sync::fetchSubscribeInfo(true);
        response = co_await std::move(fetching);
    } catch (const std::exception &error) {
        panelFailure = QString::fromUtf8(error.what());
    }
    if (panelFailure) {
        auto keeping = keepTheSavedProfile(store);
        co_await std::move(keeping);
        co_return panelFailure;
    }

    // A missing, empty or blank address all end here, before the stored profile is touched.
    const QString url = response.data.subscribeUrl.value_or(QString()).trimmed();
    if (url.isEmpty())
        co_return QStringLiteral("no subscription URL");
    Profile profile = Sync::readSubscriptionProfile(store);
    // Stays empty for a newly made profile. For an existing one it carries the old address beside
    // the panel's new one, and profile.url itself is left as it was.
    std::optional<QString> savedUrl;
    if (profile.url.trimmed().isEmpty()) {
        profile = Profile::defaultSubscriptionProfile();
        profile.url = url;
    } else {
        savedUrl = profile.url;
    }
    auto downloading = Sync::tryFetchProfileYamlForSubscribe(url, profile, savedUrl);
    const std::optional<Profile> updated = co_await std::move(downloading);
    if (!updated) {
        auto keeping = keepTheSavedProfile(store);
        co_await std::move(keeping);
        // Returned even if the fallback succeeded, so a text here does not mean that no profile is
        // in use.
        co_return QStringLiteral("every subscription URL failed");
    }
    auto persisting = Sync::persistAndApply(store, *updated);
    co_await std::move(persisting);
    co_return std::nullopt;
}

} // namespace journey
