/*
 * Builds the User-Agent texts and holds the replaceable source that supplies them. A subscription
 * text starts from a remote template or the built-in form, and both end in the same tag step.
 * Readers go through userAgentSource(), which asks the installed function on each call and falls
 * back to a built-in object while none is installed.
 */
#include "common/user_agent.h"

#include "common/package_info.h"

#include <QRegularExpression>
#include <QStringList>
#include <QtGlobal>

QString resolveSubscriptionUserAgent(const QString &version, const std::optional<QString> &remoteTemplate,
                                     const std::optional<QString> &extraTag)
{
    // A missing template and one of blanks alone become the same empty text, so both select the
    // built-in form.
    const QString trimmedTemplate = remoteTemplate.value_or(QString()).trimmed();
    if (!trimmedTemplate.isEmpty())
        return buildOssSubscriptionUserAgent(trimmedTemplate, version, extraTag);
    return buildDefaultWorkflowSubscriptionUserAgent(version, extraTag);
}

QString buildDefaultWorkflowSubscriptionUserAgent(const QString &version, const std::optional<QString> &tag)
{
    QString product = QString::fromLatin1(subscriptionUaProduct).trimmed().toLower();
    const QString trimmedVersion = version.trimmed();
    if (!trimmedVersion.isEmpty())
        product += QStringLiteral("/v") + trimmedVersion;
    const QString userAgent =
        QStringList{product, QStringLiteral("clash-verge"), QStringLiteral("Platform/linux")}.join(u' ');
    return appendUaTag(userAgent, tag);
}

QString buildOssSubscriptionUserAgent(const QString &remoteTemplate, const QString &version,
                                      const std::optional<QString> &tag)
{
    QString userAgent = remoteTemplate.trimmed();
    const QString trimmedVersion = version.trimmed();
    // With version "1.2.3", "client" becomes "client/v1.2.3", while "client/v2" stays as it is. A
    // blank template gets no version, which would otherwise stand without a product name.
    if (!userAgent.isEmpty() && !isCompleteSubscriptionUserAgent(userAgent) && !trimmedVersion.isEmpty())
        userAgent += QStringLiteral("/v") + trimmedVersion;
    return appendUaTag(userAgent, tag);
}

QString appendUaTag(const QString &userAgent, const std::optional<QString> &tag)
{
    const QString trimmedTag = tag.value_or(QString()).trimmed();
    if (trimmedTag.isEmpty())
        return userAgent;
    if (userAgent.isEmpty())
        return trimmedTag;
    // This is a case-sensitive substring test, not a word test: the tag "verge" counts as present
    // in "clash-verge".
    if (userAgent.contains(trimmedTag))
        return userAgent;
    return userAgent + u' ' + trimmedTag;
}

bool isCompleteSubscriptionUserAgent(const QString &userAgent)
{
    // Compiled once and reused. Ignoring case applies to this pattern alone; the "Platform/" test
    // below is case-sensitive.
    static const QRegularExpression versionPattern(QStringLiteral("/v\\d"),
                                                   QRegularExpression::CaseInsensitiveOption);
    return userAgent.contains(QStringLiteral("Platform/")) || versionPattern.match(userAgent).hasMatch();
}

QString buildBrowserUserAgent(const QString &extraTag)
{
    QString userAgent = QStringLiteral("Mozilla/5.0 (QtNetwork/") + QString::fromLatin1(qVersion()) +
                        QStringLiteral("; Linux) Zentrova");
    if (!extraTag.isEmpty())
        userAgent += u' ' + extraTag;
    return userAgent;
}

namespace {

class BuiltInUserAgents final : public UserAgentSource
{
  public:
    QString ua() const override { return subscriptionUserAgent().trimmed(); }
    QString browserUserAgent() const override { return buildBrowserUserAgent(); }
    QString subscriptionUserAgent() const override
    {
        return resolveSubscriptionUserAgent(PackageInfo::version(), std::nullopt);
    }
};

std::function<const UserAgentSource &()> &currentSource()
{
    // A local static is created on first use, so a source can be installed during start-up
    // whatever the initialisation order of other globals.
    static std::function<const UserAgentSource &()> current;
    return current;
}

} // namespace

const UserAgentSource &userAgentSource()
{
    // An empty function tests false. The reference returned by `current` is passed on as it is, so
    // its object must outlive the caller's use.
    if (const auto &current = currentSource())
        return current();
    static const BuiltInUserAgents builtIn;
    return builtIn;
}

void setUserAgentSource(std::function<const UserAgentSource &()> current)
{
    // Setting an empty function brings the built-in texts back.
    currentSource() = std::move(current);
}
