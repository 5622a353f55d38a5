#include "providers/profile_extension.h"

#include "common/app_path.h"
#include "common/common_print.h"
#include "common/owned_path.h"
#include "common/utils.h"
#include "core/core_controller.h"
#include "l10n/app_localizations.h"
#include "models/remote_config.h"
#include "remote_config/config_service.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QFileInfo>
#include <QUrl>
#include <exception>
#include <stdexcept>
#include <utility>

namespace ProfileExtension {

namespace {

Services *servicesOverride = nullptr;

// Where a new value starts inside a joined content-disposition: after a comma outside quotes that is
// followed by a disposition type and then ";" or the end. A comma inside an unquoted file name is not
// followed by such a type, so it stays part of the name.
qsizetype joinedDispositionEnd(const QString &value)
{
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (quoted) {
            if (c == u'\\')
                ++i;
            else if (c == u'"')
                quoted = false;
            continue;
        }
        if (c == u'"') {
            quoted = true;
            continue;
        }
        if (c != u',')
            continue;
        qsizetype j = i + 1;
        while (j < value.size() && value[j].isSpace())
            ++j;
        const qsizetype tokenStart = j;
        while (j < value.size() && (value[j].isLetterOrNumber() || value[j] == u'-' || value[j] == u'_'))
            ++j;
        const QString type = value.mid(tokenStart, j - tokenStart).toLower();
        while (j < value.size() && value[j].isSpace())
            ++j;
        const bool typeEnds = j == value.size() || value[j] == u';';
        if (typeEnds && (type == u"attachment" || type == u"inline" || type == u"form-data"))
            return i;
    }
    return value.size();
}

// The temporary file is removed whatever the outcome; a failure to remove it is only logged, so that
// it never hides the outcome of the download itself.
QCoro::Task<> removeTemporary(const QString &path)
{
    try {
        auto removal = FileExt::safeDelete(path);
        co_await removal;
    } catch (const std::exception &error) {
        commonPrint().log(QStringLiteral("temporary profile file not removed: ") +
                              QString::fromUtf8(error.what()),
                          LogLevel::warning);
    }
}

QString firstNonBlank(std::initializer_list<std::optional<QString>> candidates)
{
    for (const std::optional<QString> &candidate : candidates) {
        if (candidate && !candidate->trimmed().isEmpty())
            return candidate->trimmed();
    }
    return QString();
}

} // namespace

Services &services()
{
    static Services instance{
        .validateConfig = [](QString path) { return coreController().validateConfig(std::move(path)); },
        .hasSubscriptionUserAgent =
            [] {
                const std::optional<RemoteConfig> &config = currentRemoteConfig();
                return config && !config->subscribeUa.trimmed().isEmpty();
            },
        .ensureOssConfigLoaded = [] { return configService().ensureOssConfigLoaded(); },
    };
    return servicesOverride ? *servicesOverride : instance;
}

ServicesOverride::ServicesOverride(Services replacement)
    : m_replacement(std::move(replacement)), m_previous(servicesOverride)
{
    servicesOverride = &m_replacement;
}

ServicesOverride::~ServicesOverride()
{
    servicesOverride = m_previous;
}

std::optional<QString> firstHeaderValue(const HttpResponse &response, QByteArrayView name)
{
    std::optional<QString> value = response.header(name);
    if (!value)
        return value;
    if (name.compare("subscription-userinfo", Qt::CaseInsensitive) == 0) {
        // Its parts are separated by ";" and its values are integers: a comma can only join two values.
        const qsizetype comma = value->indexOf(u',');
        if (comma >= 0)
            value->truncate(comma);
    } else if (name.compare("content-disposition", Qt::CaseInsensitive) == 0) {
        value->truncate(joinedDispositionEnd(*value));
    }
    return value;
}

QString getFile(const Profile &profile, bool create)
{
    if (create)
        return ProfileExt::ensureFile(profile);
    return appPath().getProfilePath(QString::number(profile.id));
}

QString file(const Profile &profile)
{
    return getFile(profile, true);
}

QCoro::Task<Download> download(Profile profile, std::shared_ptr<CancelToken> cancelToken)
{
    Services &use = services();
    if (!(use.hasSubscriptionUserAgent && use.hasSubscriptionUserAgent()) && use.ensureOssConfigLoaded) {
        auto loading = use.ensureOssConfigLoaded();
        co_await std::move(loading);
    }

    auto download = request().getFileResponseForUrl(QUrl(profile.url.trimmed()), std::move(cancelToken));
    HttpResponse response = co_await std::move(download);

    const std::optional<QString> disposition = firstHeaderValue(response, "content-disposition");
    const std::optional<QString> userInfo = firstHeaderValue(response, "subscription-userinfo");

    Profile next = profile;
    next.label = firstNonBlank(
        {profile.label, Utils::getFileNameForDisposition(disposition), QString::number(profile.id)});
    next.subscriptionInfo = SubscriptionInfo::formHString(userInfo);
    co_return Download{std::move(next), std::move(response.body)};
}

QCoro::Task<Profile> update(Profile profile, std::shared_ptr<CancelToken> cancelToken)
{
    auto downloading = download(std::move(profile), std::move(cancelToken));
    Download got = co_await std::move(downloading);
    auto saving = saveFile(std::move(got.profile), std::move(got.body));
    co_return co_await std::move(saving);
}

QCoro::Task<Profile> saveFile(Profile profile, QByteArray bytes)
{
    const QString temporary = appPath().createTempFile();
    std::exception_ptr failure;
    try {
        auto writing = FileExt::safeWriteAsBytes(temporary, bytes);
        co_await writing;
        QString verdict = QStringLiteral("configuration check unavailable");
        if (services().validateConfig) {
            auto validation = services().validateConfig(temporary);
            verdict = co_await std::move(validation);
        }
        if (!verdict.isEmpty())
            throw std::runtime_error(verdict.toStdString());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // The bytes the core accepted are stored as they are held here: the temporary file lies in a folder
        // every copy of the program run by this user shares, and a copy from a file gone meanwhile would
        // store nothing. The write makes the target's folders itself, so a failed one leaves no empty file.
        try {
            const QString target = getFile(profile, false);
            requireWritableOwnedFile(target);
            auto writing = FileExt::safeWriteAsBytes(target, bytes);
            co_await writing;
        } catch (const std::exception &error) {
            failure = std::make_exception_ptr(std::runtime_error(
                appLocalizations().profileSaveFailed(QString::fromUtf8(error.what())).toStdString()));
        }
    }
    auto cleanup = removeTemporary(temporary);
    co_await std::move(cleanup);
    if (failure)
        std::rethrow_exception(failure);

    // In whole seconds, as the profile list keeps it: the stored row read back is then the same profile,
    // not one updated again.
    profile.lastUpdateDate = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
    co_return profile;
}

QCoro::Task<std::optional<Profile>> checkAndUpdateAndCopy(Profile profile)
{
    if (QFileInfo::exists(getFile(profile, false)) || profile.url.isEmpty())
        co_return std::nullopt;
    auto updating = update(std::move(profile));
    co_return co_await std::move(updating);
}

} // namespace ProfileExtension
