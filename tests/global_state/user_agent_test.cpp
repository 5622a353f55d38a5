/*
 * Checks how User-Agent strings are put together, from the plain functions up to GlobalState. A
 * table drives the function that combines version, template and tag. The GlobalState tests add two
 * sources, the config in the store and the remoteSubscribeUa callback, and check which one wins:
 * ua() prefers a global value that is not blank, while subscriptionUserAgent() passes it over.
 */
#include "common/package_info.h"
#include "common/store/store.h"
#include "common/user_agent.h"
#include "providers/config.h"
#include "state.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

// One row of the table. An empty optional means a value was not given, which the rows keep apart
// from a blank one; name is printed when the row fails.
struct UaCase
{
    const char *name;
    QString version;
    std::optional<QString> remoteTemplate;
    std::optional<QString> tag;
    QString expected;
};

TEST(UserAgentTest, SubscriptionUserAgentFollowsTheTemplateVersionAndTag)
{
    // A template that is not blank replaces the default form and gets the version only if it has
    // neither a version nor a platform. " ClashMeta " is trimmed and becomes ClashMeta/v1.2.3, and
    // "mihomo/V1.18" stays as it is. In "app/vx" no digit follows the v, so it becomes
    // app/vx/v1.2.3. The tag comes last, unless the text already contains it, as in "ClashMeta
    // beta/v2".
    const UaCase cases[] = {
        {"default form", "1.2.3", std::nullopt, std::nullopt, "kovalis/v1.2.3 clash-verge Platform/linux"},
        {"no version", "", std::nullopt, std::nullopt, "kovalis clash-verge Platform/linux"},
        {"blank version", "   ", std::nullopt, std::nullopt, "kovalis clash-verge Platform/linux"},
        {"version trimmed", " 1.2.3 ", std::nullopt, std::nullopt,
         "kovalis/v1.2.3 clash-verge Platform/linux"},
        {"blank template", "1.2.3", "   ", std::nullopt, "kovalis/v1.2.3 clash-verge Platform/linux"},
        {"template gets the version", "1.2.3", " ClashMeta ", std::nullopt, "ClashMeta/v1.2.3"},
        {"template without a version known", "", "ClashMeta", std::nullopt, "ClashMeta"},
        {"capital V counts as a version", "1.2.3", "mihomo/V1.18", std::nullopt, "mihomo/V1.18"},
        {"template with a version", "1.2.3", "clash.meta/v1.19.0", std::nullopt, "clash.meta/v1.19.0"},
        {"template naming a platform", "1.2.3", "clash Platform/windows", std::nullopt,
         "clash Platform/windows"},
        {"\"/v\" without a digit is no version", "1.2.3", "app/vx", std::nullopt, "app/vx/v1.2.3"},
        {"tag appended", "1.2.3", std::nullopt, " beta ", "kovalis/v1.2.3 clash-verge Platform/linux beta"},
        {"tag after the template", "1.2.3", "ClashMeta", "beta", "ClashMeta/v1.2.3 beta"},
        {"tag already present", "1.2.3", "ClashMeta beta/v2", "beta", "ClashMeta beta/v2"},
        {"blank tag changes nothing", "1.2.3", "ClashMeta", "  ", "ClashMeta/v1.2.3"},
    };
    for (const UaCase &c : cases)
        EXPECT_EQ(resolveSubscriptionUserAgent(c.version, c.remoteTemplate, c.tag), c.expected) << c.name;
}

TEST(UserAgentTest, TagHelpersAndCompleteness)
{
    // With no text before it the trimmed tag stands alone, without a leading space.
    EXPECT_EQ(appendUaTag(QString(), QStringLiteral(" tag ")), QStringLiteral("tag"));
    EXPECT_EQ(appendUaTag(QStringLiteral("ua"), std::nullopt), QStringLiteral("ua"));
    EXPECT_EQ(appendUaTag(QString(), std::nullopt), QString());
    // A blank template gives an empty string here, not the default form, even though a version is
    // passed.
    EXPECT_EQ(buildOssSubscriptionUserAgent(QStringLiteral("  "), QStringLiteral("1.0")), QString());

    EXPECT_TRUE(isCompleteSubscriptionUserAgent(QStringLiteral("x Platform/linux")));
    EXPECT_TRUE(isCompleteSubscriptionUserAgent(QStringLiteral("x/V9")));
    // The platform part is matched with its capital P, while a version may start with either v or
    // V as long as a digit follows.
    EXPECT_FALSE(isCompleteSubscriptionUserAgent(QStringLiteral("platform/linux")));
    EXPECT_FALSE(isCompleteSubscriptionUserAgent(QStringLiteral("x/v")));
}

class GlobalUaTest : public ::testing::Test
{
  protected:
    void setGlobalUa(std::optional<QString> globalUa)
    {
        // The config arrives by value, is changed and handed back, so its other fields keep what
        // they had.
        m_store.notifier(patchClashConfigProvider).update([&](ClashConfig config) {
            config.globalUa = globalUa;
            return config;
        });
    }

    // Declared before m_state, so the store is still there while the state that points to it is
    // destroyed.
    store::Store m_store;
    GlobalState m_state;
};

TEST_F(GlobalUaTest, GlobalUaWinsTrimmedElseTheSubscriptionForm)
{
    // The expected text is built from the package's own version, so the checks hold for whatever
    // version is built.
    const QString defaultForm = buildDefaultWorkflowSubscriptionUserAgent(PackageInfo::version());
    // Before the store exists only the subscription form is known.
    EXPECT_EQ(m_state.ua(), defaultForm);

    m_state.setContainer(&m_store);
    // Watched, so the auto-dispose slice keeps the value set below.
    auto keep = m_store.watch(patchClashConfigProvider, [](const ClashConfig &) {});
    setGlobalUa(QStringLiteral("  custom/1.0  "));
    EXPECT_EQ(m_state.ua(), QStringLiteral("custom/1.0"));

    // Blank text counts as unset in both sources, so neither the global value nor the remote
    // template is used and the default form returns.
    setGlobalUa(QStringLiteral("   "));
    m_state.remoteSubscribeUa = [] { return std::optional<QString>(QStringLiteral("  ")); };
    EXPECT_EQ(m_state.ua(), defaultForm);

    m_state.remoteSubscribeUa = [] { return std::optional<QString>(QStringLiteral("ClashMeta")); };
    EXPECT_EQ(m_state.ua(), QStringLiteral("ClashMeta/v") + PackageInfo::version());
    // The subscription client ignores the core patch's global User-Agent.
    setGlobalUa(QStringLiteral("custom/1.0"));
    EXPECT_EQ(m_state.subscriptionUserAgent(), QStringLiteral("ClashMeta/v") + PackageInfo::version());
}

TEST_F(GlobalUaTest, BrowserUserAgentNamesTheRuntimeAndTheExtraTag)
{
    // The part between the brackets names the runtime and can differ between machines, so only the
    // fixed start and end are compared.
    const QString plain = m_state.browserUserAgent();
    EXPECT_TRUE(plain.startsWith(QStringLiteral("Mozilla/5.0 ("))) << plain.toStdString();
    EXPECT_TRUE(plain.endsWith(QStringLiteral(") Zentrova"))) << plain.toStdString();

    m_state.extraUaTag = QStringLiteral("nightly");
    EXPECT_EQ(m_state.browserUserAgent(), plain + QStringLiteral(" nightly"));
}

} // namespace
