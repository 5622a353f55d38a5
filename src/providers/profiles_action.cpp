/*
 * Keeps the profile list, the current profile id and the files on disk in step while downloads and
 * deletions are still running. An update is downloaded and checked elsewhere, then put into the
 * list, and the debounced apply is requested if that profile is the current one. A deletion takes
 * the row out first, lets the files go in the background and then settles the selection, stopping
 * the proxy when no profile is left. Coroutines that go on after a wait hold their own copy of the
 * alive flag and test it before touching the action or the store. The hooks must be set before the
 * list is used.
 */
#include "providers/profiles_action.h"

#include "common/app_path.h"
#include "common/common_print.h"
#include "common/exception_text.h"
#include "common/http_exchange.h"
#include "core/core_controller.h"
#include "database/profiles_store.h"
#include "providers/app_state.h"
#include "providers/config.h"
#include "providers/derived_state.h"
#include "providers/profile_extension.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QUrl>
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace {

// True when the directory that holds `path` lies inside the application-support directory once every
// symbolic link is resolved; a link planted higher up must not lead a delete elsewhere.
bool holderIsInsideHome(const QString &path)
{
    // canonicalFilePath gives an empty text for a path that does not exist, so a missing home or
    // holder counts as outside and nothing is deleted.
    const QString home = QFileInfo(appPath().homeDirPath()).canonicalFilePath();
    const QString holder = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    if (home.isEmpty() || holder.isEmpty())
        return false;
    // The added slash keeps siblings out: with home /data/app, the holder /data/app/profiles
    // passes and /data/app2 does not.
    return holder == home || holder.startsWith(home + u'/');
}

// Checks the holder rather than the path itself: when the path is a link, its target does not
// matter here, just where the link lies.
QCoro::Task<> removeInsideHome(QString path)
{
    // exists() follows links and is false for a dangling one; the second test keeps such a link
    // from being taken for nothing to delete.
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        co_return;
    if (!holderIsInsideHome(path)) {
        commonPrint().log(QStringLiteral("profile files outside the data directory left in place"),
                          LogLevel::warning);
        co_return;
    }
    auto removal = FileExt::safeDelete(path, true);
    co_await removal;
}

// Runs a started deletion on its own; its failure can only be logged, nobody waits for it.
QCoro::Task<> finishInBackground(QCoro::Task<> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        commonPrint().log(what + QString::fromUtf8(error.what()), LogLevel::warning);
    }
}

// Empty when the text has no host, which callers must rule out before comparing. Port, path and
// query play no part in the comparison.
QString hostOf(const QString &url)
{
    return QUrl(url.trimmed()).host().toLower();
}

} // namespace

ProfilesAction::ProfilesAction(const store::Ref &ref)
    : m_ref(ref), m_stopDownloads(std::make_shared<CancelToken>())
{
}

ProfilesAction::~ProfilesAction()
{
    *m_alive = false;
    // Not at once: the stop resumes the waiting updates, which must not run in the middle of the store's
    // end.
    QMetaObject::invokeMethod(
        m_stopDownloads.get(), [stop = m_stopDownloads] { stop->cancel(); }, Qt::QueuedConnection);
}

// Throws until setHooks has supplied the list, so a wrong start order shows up as an exception
// rather than a null dereference.
Profiles &ProfilesAction::profiles() const
{
    if (!m_hooks.profiles)
        throw std::logic_error("ProfilesAction: the profile list is not connected");
    return *m_hooks.profiles;
}

std::optional<qint64> ProfilesAction::currentProfileId() const
{
    return m_ref.store().read(currentProfileIdProvider);
}

void ProfilesAction::setCurrentProfileId(std::optional<qint64> id) const
{
    m_ref.store().notifier(currentProfileIdProvider).setValue(id);
}

QCoro::Task<> ProfilesAction::updateProfile(Profile profile)
{
    // A copy of the pointer, because after the wait this object may be gone and m_alive with it.
    const std::shared_ptr<bool> alive = m_alive;
    // Taken now, since the profile is moved into the download below and the flag must still be
    // lowered under the same key.
    const QString updatingKey = profile.updatingKey();
    std::exception_ptr failure;
    try {
        auto updating = ProfileExtension::update(std::move(profile), m_stopDownloads);
        const Profile updated = co_await std::move(updating);
        if (*alive) {
            profiles().put(updated);
            // The current id is read after the download, so a switch made meanwhile counts. With
            // no current profile the comparison is false.
            if (currentProfileId() == updated.id && m_hooks.applyProfileDebounce)
                m_hooks.applyProfileDebounce();
        }
    } catch (...) {
        // Held back so that the flag is lowered first; rethrowing here would leave the profile
        // marked as updating.
        failure = std::current_exception();
    }
    // The store ended during the download: its list and flags are gone, and no one is left to tell of a
    // failure.
    if (!*alive)
        co_return;
    m_ref.store().notifier(isUpdatingProvider(updatingKey)).setValue(false);
    if (failure)
        std::rethrow_exception(failure);
}

void ProfilesAction::putProfile(const Profile &profile)
{
    profiles().put(profile);
    if (!currentProfileId())
        setCurrentProfileId(profile.id);
}

QCoro::Task<> ProfilesAction::deleteProfile(qint64 id)
{
    const std::shared_ptr<bool> alive = m_alive;
    Profiles &list = profiles();
    // Asked before the row goes, so that the answer does not depend on how the list change affects
    // the selection.
    const bool wasCurrent = currentProfileId() == id;
    list.del(id);
    finishInBackground(clearEffect(id), QStringLiteral("clear profile files error: "));
    if (!wasCurrent)
        co_return;
    if (!list.value().isEmpty()) {
        // With ids 3, 5 and 8 and 3 current, deleting 3 selects 5; deleting 8 instead leaves 3
        // selected.
        setCurrentProfileId(list.value().first().id);
        co_return;
    }
    setCurrentProfileId(std::nullopt);
    if (m_hooks.updateStatus) {
        auto stopping = m_hooks.updateStatus(false);
        co_await std::move(stopping);
        // The hooks belong to this object, so the next one may be read only if the action outlived
        // the stop.
        if (!*alive)
            co_return;
    }
    // Stopped is not enough: a later start would serve the deleted profile's nodes again.
    if (m_hooks.clearCoreConfig) {
        auto clearing = m_hooks.clearCoreConfig();
        co_await std::move(clearing);
    }
}

QCoro::Task<> ProfilesAction::clearEffect(qint64 id)
{
    const QString key = QString::number(id);
    auto profileFile = removeInsideHome(appPath().getProfilePath(key));
    co_await std::move(profileFile);
    // The controller deletes in-process and only inside the data directory; like any answer about the
    // provider files, its result is not examined.
    auto providers = coreController().deleteFile(appPath().getProvidersDirPath(key));
    co_await std::move(providers);
}

QCoro::Task<> ProfilesAction::autoUpdateProfiles()
{
    const std::shared_ptr<bool> alive = m_alive;
    // A copy, because each update puts its result into the list while this loop is still walking.
    const QList<Profile> snapshot = profiles().value();
    for (const Profile &profile : snapshot) {
        if (!*alive)
            co_return;
        if (profile.id == Profile::subscriptionProfileId || !profile.autoUpdate)
            continue;
        if (profile.lastUpdateDate) {
            const auto interval =
                std::chrono::duration_cast<std::chrono::milliseconds>(profile.autoUpdateDuration);
            // Due strictly after the interval: updated at 10:00 with 60 minutes, it is skipped at
            // 11:00 sharp and updated from the next millisecond.
            if (profile.lastUpdateDate->addMSecs(interval.count()) >= QDateTime::currentDateTime())
                continue;
        }
        if (profile.url.isEmpty())
            continue;
        try {
            auto updating = updateProfile(profile);
            co_await std::move(updating);
        } catch (const std::exception &error) {
            commonPrint().log(QString::fromUtf8(error.what()), LogLevel::warning);
        }
    }
}

void ProfilesAction::cleanupDuplicateSubscriptionProfiles()
{
    try {
        const QList<Profile> snapshot = profiles().value();
        // Without a stored managed profile the default one stands in, and its URL decides whether
        // the clean-up goes on.
        const Profile managed = ProfilesExt::getProfile(snapshot, Profile::subscriptionProfileId)
                                    .value_or(Profile::defaultSubscriptionProfile());
        if (managed.url.isEmpty())
            return;

        QStringList hosts;
        if (const QString own = hostOf(managed.url); !own.isEmpty())
            hosts.append(own);
        if (m_hooks.subscribeHosts) {
            for (const QString &host : m_hooks.subscribeHosts())
                hosts.append(host.trimmed().toLower());
        }

        for (const Profile &profile : snapshot) {
            // The search for "subscribe" is case-sensitive and covers the whole URL; the managed
            // profile is passed over by its id.
            if (profile.id == Profile::subscriptionProfileId || profile.url.isEmpty() ||
                !profile.url.contains(QStringLiteral("subscribe")))
                continue;
            const QString host = hostOf(profile.url);
            // Hosts must be equal, so a subdomain of a listed host does not match.
            if (host.isEmpty() || !hosts.contains(host))
                continue;
            // The URL carries the subscription token: the id is enough to follow the clean-up.
            commonPrint().log(QStringLiteral("清理重复的订阅配置: id=") + QString::number(profile.id));
            // The deletion changes the list at once, which the loop does not notice as it walks
            // the copy.
            finishInBackground(deleteProfile(profile.id), QStringLiteral("清理重复订阅配置失败: "));
        }
    } catch (const std::exception &error) {
        commonPrint().log(QStringLiteral("清理重复订阅配置失败: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> clearSubscriptionProfile(store::Store &store)
{
    try {
        const QList<Profile> &profiles = store.read(profilesProvider);
        const bool present = std::any_of(profiles.cbegin(), profiles.cend(), [](const Profile &profile) {
            return profile.id == Profile::subscriptionProfileId;
        });
        // Leaving here also keeps the success line below from being logged when there was nothing
        // to delete.
        if (!present)
            co_return;
        auto deleting = store.read(profilesActionProvider).deleteProfile(Profile::subscriptionProfileId);
        co_await std::move(deleting);
        commonPrint().log(QStringLiteral("已清除订阅配置文件"), LogLevel::info);
    } catch (...) {
        // C++ exceptions carry no stack trace: the line names the failure's type instead.
        const std::exception_ptr failure = std::current_exception();
        const QString line = QStringLiteral("clearSubscriptionProfile failed: ") +
                             exceptionMessage(failure, QString()) + u'\n' + exceptionKind(failure);
        commonPrint().log(line, LogLevel::warning);
    }
}
