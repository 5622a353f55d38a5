#pragma once

#include "common/request.h"
#include "models/profile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// Downloading and storing a profile's YAML file. A download never touches the profile's file until the
// core has accepted the new content: the bytes go to a fresh private temporary file, the core validates
// that file, and only then is it copied over profiles/<id>.yaml. The returned records are not stored
// here: the caller puts them into the profile list.
namespace ProfileExtension {

// What the download needs from other parts of the program. The program fills them at start; tests
// replace them.
struct Services
{
    // Asks the core whether the file at `path` is a usable configuration: the empty text accepts it,
    // any other text is the core's reason (also when the core gave no answer). The core controller's
    // validateConfig by default; unset, every file is refused.
    std::function<QCoro::Task<QString>(QString path)> validateConfig;
    // Whether a remote configuration with a non-blank subscription User-Agent is in force. Unset: no.
    std::function<bool()> hasSubscriptionUserAgent;
    // Loads (or refreshes) the remote configuration so that the download uses the User-Agent it
    // prescribes; never fails. Unset: nothing to wait for.
    std::function<QCoro::Task<>()> ensureOssConfigLoaded;
};

Services &services();

// Makes services() give `replacement` while this object lives (tests); overrides nest.
class ServicesOverride
{
  public:
    explicit ServicesOverride(Services replacement);
    ~ServicesOverride();
    ServicesOverride(const ServicesOverride &) = delete;
    ServicesOverride &operator=(const ServicesOverride &) = delete;

  private:
    Services m_replacement;
    Services *m_previous;
};

// A profile's downloaded content, not yet checked by the core nor stored.
struct Download
{
    Profile profile;
    QByteArray body;
};

// Downloads the profile's URL directly with the subscription User-Agent. The profile keeps every field
// but the label (the profile's own when not blank, else the file name of the content-disposition
// header, else the id) and the traffic figures (from subscription-userinfo, all zeros without it).
// Download failures pass on as the downloader reports them; a cancelled `cancelToken` stops the download.
QCoro::Task<Download> download(Profile profile, std::shared_ptr<CancelToken> cancelToken = {});

// download, then saveFile of what came.
QCoro::Task<Profile> update(Profile profile, std::shared_ptr<CancelToken> cancelToken = {});

// Validates `bytes` through the core and stores them as the profile's file; the result's last update
// is now. A refused file fails with the core's reason and leaves the profile's file as it was. The
// temporary file is removed whatever the outcome.
QCoro::Task<Profile> saveFile(Profile profile, QByteArray bytes);

// When the profile's file is missing and it has a URL: update. Otherwise nothing, and no file is made.
QCoro::Task<std::optional<Profile>> checkAndUpdateAndCopy(Profile profile);

// The profile's file, created empty (with its directory) when missing.
QString file(const Profile &profile);
// The profile's file; created empty only when `create` holds.
QString getFile(const Profile &profile, bool create = true);

// The first value of a response header. The network layer joins a repeated header's values with ", ";
// for content-disposition and subscription-userinfo the first of them is taken apart again.
std::optional<QString> firstHeaderValue(const HttpResponse &response, QByteArrayView name);

} // namespace ProfileExtension
