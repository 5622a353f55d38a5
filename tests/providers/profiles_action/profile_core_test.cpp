/*
 * Runs profile updates against a real core process instead of the fixture's text search. Set-up
 * starts the core service, waits for its preload and routes validation through the core
 * controller; the test then downloads one good and two bad bodies for the same profile id.
 */
#include "core/core_controller.h"
#include "core/core_service.h"
#include "profiles_fixture.h"
#include "support/built_program.h"

#include <QCoreApplication>

using namespace profiletest;

namespace {

// The download checked by the development core itself, through the core controller.
class ProfileWithCore : public ProfilesFixture
{
  protected:
    void SetUp() override
    {
        // The base set-up installs its own services first, so the override made below is the one
        // in force during the test.
        ProfilesFixture::SetUp();
        if (!QFileInfo::exists(testsupport::devCoreBinary()))
            GTEST_SKIP() << "tarvoCore is not built beside the tests";
        CoreServiceOptions options;
        options.corePath = testsupport::devCoreBinary();
        m_service = std::make_unique<CoreService>(options);
        m_useService = std::make_unique<CoreServiceOverride>(*m_service);
        ASSERT_EQ(dbtest::run(coreController().preload()), QString());
        m_realCore = std::make_unique<ProfileExtension::ServicesOverride>(ProfileExtension::Services{
            .validateConfig = [](QString path) { return coreController().validateConfig(std::move(path)); },
            .hasSubscriptionUserAgent = [] { return true; },
            .ensureOssConfigLoaded = {},
        });
    }

    void TearDown() override
    {
        // A skipped set-up leaves this pointer null while TearDown still runs, so the shutdown
        // depends on it.
        if (m_service)
            dbtest::run(m_service->shutdown(true));
        // Released in the reverse order of creation: the overrides go before the service that
        // m_useService refers to.
        m_realCore.reset();
        m_useService.reset();
        m_service.reset();
    }

  private:
    std::unique_ptr<CoreService> m_service;
    std::unique_ptr<CoreServiceOverride> m_useService;
    std::unique_ptr<ProfileExtension::ServicesOverride> m_realCore;
};

TEST_F(ProfileWithCore, AcceptedFileReplacesTheProfileAndARejectedOneLeavesIt)
{
    serve("/good", yamlReply());
    serve("/html", testhttp::Reply::text(200, "<!DOCTYPE html><html><body>Sign in</body></html>")
                       .withHeader("Content-Type", "text/html"));
    // This body does contain "proxies:", so the fixture's text search would accept it. Only a core
    // that parses the proxy type can refuse it.
    serve("/bad-proxy", yamlReply("proxies:\n  - {name: a, type: teleport, server: x, port: 1}\n"));

    const Profile stored =
        dbtest::run(ProfileExtension::update(urlProfile(31, QStringLiteral("/good"), QStringLiteral("g"))));
    EXPECT_TRUE(stored.lastUpdateDate);
    EXPECT_EQ(fileContent(profilePath(31)), QByteArray::fromStdString(goodYaml));

    for (const char *path : {"/html", "/bad-proxy"}) {
        const std::string failure = failureOf(
            ProfileExtension::update(urlProfile(31, QString::fromLatin1(path), QStringLiteral("g"))));
        EXPECT_FALSE(failure.empty()) << path;
        // The file written by the first update must survive both refusals, which shows that a body
        // reaches the profile path only after it has passed validation.
        EXPECT_EQ(fileContent(profilePath(31)), QByteArray::fromStdString(goodYaml)) << path;
    }
    EXPECT_TRUE(leftoverTemporaries().isEmpty());
}

} // namespace
