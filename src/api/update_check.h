#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

// Whether a newer release of the program is offered, and what to do with the offer. The program never
// downloads or runs anything itself: accepting an offer opens its http(s) download link in the browser.
namespace UpdateCheck {

using Json = nlohmann::ordered_json;

enum class Outcome {
    // A newer version is offered.
    offer,
    // A document was read and offers nothing newer.
    upToDate,
    // No document could be had or it could not be read; `error` says which.
    failed,
};

struct Result
{
    Outcome outcome = Outcome::failed;
    // {"tag_name", "name", "body", "html_url", "download_url"?, "version", "forceUpdate"}.
    std::optional<Json> offer{};
    QString error{};

    bool operator==(const Result &) const = default;
};

// The offer built from update information when its version is newer than `runningVersion` (every
// lower-case "v" removed before comparing); none when not newer. Throws std::invalid_argument when a
// version has a piece that is not a number.
std::optional<Json> offerFromInfo(const Json &info, const QString &runningVersion);

// Reads the update information (ApiService::checkAppUpdate) and compares it with this build's version
// (or `runningVersion` when given). Never throws.
QCoro::Task<Result> checkForUpdate(std::optional<QString> runningVersion = std::nullopt);

// True only for an absolute http or https URL with a host.
bool isOpenableDownloadUrl(const QString &link);

// What the result handling needs of the views.
struct Ui
{
    // The update dialog; true when the user chose to download. A forced offer cannot be dismissed.
    std::function<QCoro::Task<bool>(QString version, QString body, bool forced)> showUpdateDialog;
    std::function<void(QString title, QString text)> showMessage;
    std::function<void(QString text)> showSnack;
    // Hands the URL to the system browser; false when that failed.
    std::function<bool(QString url)> openUrl;
    // Tells that the download link could not be opened and offers to copy it; the snack's plain
    // "Unable to open link" when unset.
    std::function<void(QString url)> showUnopenedLink;
};

// Shows the offer and opens its link when the user accepts. Without an offer, a check the user started
// reports "already the latest version" or the failure; an automatic check stays silent. Never throws.
QCoro::Task<> checkUpdateResultHandle(Result result, bool isUser, Ui ui);

} // namespace UpdateCheck
