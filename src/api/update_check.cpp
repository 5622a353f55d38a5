/*
 * Turns the update document into an offer and carries an accepted offer through to the browser.
 * checkForUpdate() fetches the document and lets offerFromInfo() compare versions; every way this
 * can end becomes a Result. checkUpdateResultHandle() then takes that Result and speaks to the
 * user through the Ui callbacks, testing each before it is called, so a caller may leave some
 * unset.
 */
#include "api/update_check.h"

#include "api/api_service.h"
#include "common/package_info.h"
#include "common/string_ext.h"
#include "common/utils.h"
#include "l10n/app_localizations.h"

#include <QUrl>
#include <stdexcept>

namespace UpdateCheck {

namespace {

// A value that is not a string comes back as compact JSON, so 2 gives "2" and a null gives "null";
// callers that must tell a missing value apart test is_null() first. Invalid UTF-8 is replaced
// while dumping instead of throwing.
QString valueText(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Returns a reference into `object`, or to the shared static null, so the result must not outlive
// `object`. A missing key and an explicit null look the same to callers.
const Json &member(const Json &object, const char *key)
{
    static const Json null;
    if (!object.is_object())
        return null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

QString comparable(QString version)
{
    return version.remove(u'v').trimmed();
}

// "forceUpdate" as an integer: an integer as it is, a decimal text parsed, anything else 0.
qint64 forceValue(const Json &value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (!value.is_string())
        return 0;
    bool ok = false;
    const qint64 parsed = valueText(value).toLongLong(&ok, 10);
    return ok ? parsed : 0;
}

} // namespace

std::optional<Json> offerFromInfo(const Json &info, const QString &runningVersion)
{
    const QString version = valueText(member(info, "version"));
    // An equal version is no offer either: "v1.2.0" against "1.2.0" compares the same text on both
    // sides and returns none.
    if (Utils::compareVersions(comparable(version), comparable(runningVersion)) <= 0)
        return std::nullopt;
    const Json &downloadUrl = member(info, "download_url");
    Json offer{{"tag_name", version.toStdString()},
               {"name", version.toStdString()},
               {"body", valueText(member(info, "body")).toStdString()},
               {"html_url", downloadUrl.is_null() ? std::string() : valueText(downloadUrl).toStdString()}};
    // "html_url" is there in any case, empty without a link, while "download_url" is left out,
    // which the result handling reads as no link.
    if (!downloadUrl.is_null())
        offer["download_url"] = valueText(downloadUrl).toStdString();
    offer["version"] = version.toStdString();
    // Brought down to 0 or 1: 1 and "1" force the update, while 2, true or "yes" do not.
    offer["forceUpdate"] = forceValue(member(info, "forceUpdate")) == 1 ? 1 : 0;
    return offer;
}

QCoro::Task<Result> checkForUpdate(std::optional<QString> runningVersion)
{
    std::optional<Json> info;
    try {
        auto checking = apiService().checkAppUpdate();
        info = co_await std::move(checking);
    } catch (...) {
    }
    // A fetch that threw and one that brought no document both end here as a network failure;
    // trouble in reading the document ends in the last return instead.
    if (!info)
        co_return Result{.outcome = Outcome::failed, .error = appLocalizations().networkRequestFailed()};
    try {
        std::optional<Json> offer = offerFromInfo(*info, runningVersion.value_or(PackageInfo::version()));
        if (!offer)
            co_return Result{.outcome = Outcome::upToDate};
        co_return Result{.outcome = Outcome::offer, .offer = std::move(offer)};
    } catch (...) {
    }
    co_return Result{.outcome = Outcome::failed, .error = appLocalizations().configParseFailed()};
}

bool isOpenableDownloadUrl(const QString &link)
{
    return StringExtension::isHttpLink(link);
}

QCoro::Task<> checkUpdateResultHandle(Result result, bool isUser, Ui ui)
{
    const QString title = appLocalizations().checkUpdate();
    if (result.outcome != Outcome::offer || !result.offer) {
        if (isUser && ui.showMessage) {
            if (result.outcome == Outcome::upToDate)
                ui.showMessage(title, appLocalizations().checkUpdateError());
            else
                ui.showMessage(title, appLocalizations().checkError() + QStringLiteral(": ") + result.error);
        }
        co_return;
    }
    try {
        const Json &offer = *result.offer;
        // These references point into `result`, which the coroutine holds by value, so they stay
        // valid while the dialog is awaited.
        const Json &version = member(offer, "version");
        const Json &body = member(offer, "body");
        const Json &link = member(offer, "download_url");
        const QString shownVersion = version.is_null() ? appLocalizations().newVersion() : valueText(version);
        const QString shownBody = body.is_null() ? appLocalizations().newVersionAvailable() : valueText(body);
        const bool forced = forceValue(member(offer, "forceUpdate")) == 1;
        if (!ui.showUpdateDialog)
            co_return;
        auto asking = ui.showUpdateDialog(shownVersion, shownBody, forced);
        if (!co_await std::move(asking))
            co_return;
        const QString url = link.is_null() ? QString() : valueText(link).trimmed();
        if (url.isEmpty()) {
            if (ui.showSnack)
                ui.showSnack(appLocalizations().updateApiNoDownloadLink(QStringLiteral("Linux")));
            co_return;
        }
        // Only web links are handed on: never a file, a script or another program's scheme.
        if (!isOpenableDownloadUrl(url) || !ui.openUrl || !ui.openUrl(url)) {
            // Reached for a link that is not http(s), an unset openUrl, or an openUrl that
            // returned false.
            if (ui.showUnopenedLink)
                ui.showUnopenedLink(url);
            else if (ui.showSnack)
                ui.showSnack(appLocalizations().unableToOpenLink());
        }
    } catch (const std::exception &e) {
        if (isUser && ui.showMessage)
            ui.showMessage(title, appLocalizations().processUpdateInfoFailed() + QString::fromUtf8(e.what()));
    } catch (...) {
        if (isUser && ui.showMessage)
            ui.showMessage(title, appLocalizations().processUpdateInfoFailed());
    }
}

} // namespace UpdateCheck
