#pragma once

#include <QString>
#include <functional>
#include <optional>

// The User-Agent texts the program sends. Subscription servers pick the profile format from the
// User-Agent, so the subscription form names a client they know; the panel may prescribe its own
// template through the remote configuration.

// The product tag of the subscription User-Agent, in lower case.
inline constexpr char subscriptionUaProduct[] = "kovalis";

// The remote template when it is not blank (buildOssSubscriptionUserAgent), else the built-in form
// (buildDefaultWorkflowSubscriptionUserAgent); `extraTag` appended to either.
QString resolveSubscriptionUserAgent(const QString &version, const std::optional<QString> &remoteTemplate,
                                     const std::optional<QString> &extraTag = std::nullopt);

// "kovalis/v<version> clash-verge Platform/linux" ("kovalis clash-verge Platform/linux" without a
// version), then the tag.
QString buildDefaultWorkflowSubscriptionUserAgent(const QString &version,
                                                  const std::optional<QString> &tag = std::nullopt);

// The trimmed template with "/v<version>" appended unless it already names a platform or a version,
// then the tag.
QString buildOssSubscriptionUserAgent(const QString &remoteTemplate, const QString &version,
                                      const std::optional<QString> &tag = std::nullopt);

// The User-Agent followed by a blank and the trimmed tag; unchanged for a blank tag or when the tag is
// already in it; the tag alone for an empty User-Agent.
QString appendUaTag(const QString &userAgent, const std::optional<QString> &tag);

// True when the User-Agent names a platform ("Platform/") or carries a version part ("/v" and a digit,
// in either case).
bool isCompleteSubscriptionUserAgent(const QString &userAgent);

// The User-Agent of the program's own HTTP clients: "Mozilla/5.0 (<runtime>) Zentrova", then the tag.
QString buildBrowserUserAgent(const QString &extraTag = QString());

// The User-Agent texts of the moment: the build's tag, the core patch's global User-Agent and the remote
// template change them while the program runs. The global state implements it; the HTTP clients below it
// read it through userAgentSource().
class UserAgentSource
{
  public:
    virtual ~UserAgentSource() = default;

    // The User-Agent of subscription downloads: the core patch's global one when set, else the
    // subscription User-Agent.
    virtual QString ua() const = 0;
    // The User-Agent of the program's own HTTP clients.
    virtual QString browserUserAgent() const = 0;
    // The subscription User-Agent without the core patch's global one.
    virtual QString subscriptionUserAgent() const = 0;
};

// The source in force, asked on every use. Until one is set: the texts of this version without tag or
// remote template.
const UserAgentSource &userAgentSource();
// `current` yields the source to read; the global state sets it when it is made.
void setUserAgentSource(std::function<const UserAgentSource &()> current);
