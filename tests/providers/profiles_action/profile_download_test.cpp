/*
 * Checks what a profile update does with replies from a loopback server: which body is stored,
 * which headers become label and traffic figures, and which failures leave the old file alone.
 * Each test registers replies, runs a ProfileExtension call to its end and compares the returned
 * profile with the files on disk. Validation goes through the fixture's recording check, so tests
 * can also see which temporary file was examined and whether it was removed.
 */
#include "l10n/app_localizations.h"
#include "profiles_fixture.h"

using namespace profiletest;

namespace {

class ProfileDownload : public ProfilesFixture
{
};

TEST_F(ProfileDownload, StoresTheValidatedBodyWithLabelAndTrafficFromTheHeaders)
{
    serve("/sub",
          yamlReply()
              .withHeader("subscription-userinfo", "upload=10; download=20; total=300; expire=1700000000")
              .withHeader("content-disposition", "attachment; filename=\"My Sub.yaml\""));
    // One second of slack lets a time cut to whole seconds pass: a start at 12:00:00.7 gives a
    // bound of 11:59:59.7, and a stored 12:00:00 is still later.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);

    const Profile updated = dbtest::run(ProfileExtension::update(urlProfile(7, QStringLiteral("/sub"))));

    EXPECT_EQ(fileContent(profilePath(7)), QByteArray::fromStdString(goodYaml));
    EXPECT_EQ(updated.label, QStringLiteral("My Sub.yaml"));
    // The four figures are in the order upload, download, total and expire, as in the header.
    EXPECT_EQ(updated.subscriptionInfo, (SubscriptionInfo{10, 20, 300, 1700000000}));
    ASSERT_TRUE(updated.lastUpdateDate);
    EXPECT_GE(*updated.lastUpdateDate, before);
    EXPECT_EQ(updated.url, urlProfile(7, QStringLiteral("/sub")).url);
    // The fixture gives each kind of request its own agent text, so this value proves that the
    // download used the subscription one and not "browser" or "global".
    EXPECT_EQ(server.requests().front().header("user-agent"), "subscription/2");

    // The core looked at a private temporary copy, which is gone afterwards.
    ASSERT_EQ(validated.size(), 1u);
    // The path was recorded during validation. The file itself no longer exists here, so only its
    // name and folder can be examined.
    EXPECT_EQ(QFileInfo(validated.front()).absolutePath(), privateTemp());
    EXPECT_TRUE(QFileInfo(validated.front()).fileName().startsWith(QStringLiteral("temp")));
    // Qt reports the owner's rights a second time as the rights of the current user, hence four
    // flags for plain owner read and write. A flag for group or others would break the equality.
    EXPECT_EQ(validatedModes.front(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_FALSE(QFileInfo::exists(validated.front()));
    EXPECT_TRUE(leftoverTemporaries().isEmpty());
}

TEST_F(ProfileDownload, LabelIsTheOwnLabelElseTheDispositionNameElseTheId)
{
    struct Case
    {
        const char *label;
        const char *disposition; // nullptr: no header
        const char *expected;
    };
    // The first row shows that an own label wins and is trimmed. In the second the encoded
    // filename* beats the plain filename although both are present. A label of blanks counts as
    // none, and a disposition without a file name falls through to the id, 42.
    const Case cases[] = {
        {"  Home  ", "attachment; filename=\"other.yaml\"", "Home"},
        {"", "attachment; filename*=UTF-8''%E6%9C%BA%E5%9C%BA.yaml; filename=\"plain.yaml\"", "机场.yaml"},
        {"   ", "attachment; filename=\"plain.yaml\"", "plain.yaml"},
        {"", nullptr, "42"},
        {"", "attachment", "42"},
    };
    for (const Case &c : cases) {
        testhttp::Reply reply = yamlReply();
        if (c.disposition)
            reply.headers.emplace_back("Content-Disposition", c.disposition);
        // The same path is registered again in each round, so the expected labels also rely on the
        // newest reply being the one served.
        serve("/labelled", reply);
        const Profile updated = dbtest::run(ProfileExtension::update(
            urlProfile(42, QStringLiteral("/labelled"), QString::fromUtf8(c.label))));
        EXPECT_EQ(updated.label, QString::fromUtf8(c.expected))
            << c.label << " / " << (c.disposition ? c.disposition : "-");
        // Without the userinfo header the figures are zeros, never absent.
        EXPECT_EQ(updated.subscriptionInfo, SubscriptionInfo{});
    }
}

TEST_F(ProfileDownload, RepeatedHeadersUseTheirFirstValue)
{
    // The comma inside the first file name matters: joining repeated headers and cutting at commas
    // would yield a broken name, while taking the first header whole keeps "first, part.yaml".
    serve("/twice", yamlReply()
                        .withHeader("subscription-userinfo", "upload=1; download=2; total=3; expire=4")
                        .withHeader("subscription-userinfo", "upload=9; download=9; total=9; expire=9")
                        .withHeader("content-disposition", "attachment; filename=\"first, part.yaml\"")
                        .withHeader("content-disposition", "attachment; filename=\"second.yaml\""));
    const Profile updated = dbtest::run(ProfileExtension::update(urlProfile(3, QStringLiteral("/twice"))));
    EXPECT_EQ(updated.subscriptionInfo, (SubscriptionInfo{1, 2, 3, 4}));
    EXPECT_EQ(updated.label, QStringLiteral("first, part.yaml"));
}

TEST_F(ProfileDownload, BadDownloadsFailAndLeaveTheOldFileAsItWas)
{
    // The old file is distinct from every served body, so any write to the profile path, even a
    // partial one, shows up in the comparison.
    const QByteArray old("proxies: [old]\n");
    writeFile(profilePath(5), old);

    testhttp::Reply huge;
    // The body is 4096 bytes over the limit, so the size rule is what ends this download.
    huge.generatedBodySize = std::size_t(Request::subscriptionMaxBytes) + 4096;
    serve("/not-yaml", yamlReply("\x89PNG\r\n\x1a\n binary"));
    serve("/no-proxies", yamlReply("rules:\n  - MATCH,DIRECT\n"));
    serve("/html", testhttp::Reply::text(200, "<html><body>Please sign in</body></html>")
                       .withHeader("Content-Type", "text/html"));
    serve("/gone", testhttp::Reply::text(404, "not found"));
    serve("/huge", huge);
    // The path redirects to itself, so the request can end only when the client gives up
    // following.
    server.get("/loop", [](const testhttp::Request &) { return testhttp::Reply::redirect(302, "/loop"); });

    struct Case
    {
        const char *path;
        std::string failure;
    };
    // The first three bodies arrive with status 200 and are refused by the validation, whose text
    // is passed on unchanged. The other three fail during the download and give the localized
    // network messages instead.
    const Case cases[] = {
        {"/not-yaml", "no proxies in file"},
        {"/no-proxies", "no proxies in file"},
        {"/html", "no proxies in file"},
        {"/gone", appLocalizations().networkException().toStdString()},
        {"/huge", appLocalizations().responseDataTooLarge().toStdString()},
        {"/loop", appLocalizations().unknownNetworkError().toStdString()},
    };
    for (const Case &c : cases) {
        const std::string failure = failureOf(
            ProfileExtension::update(urlProfile(5, QString::fromLatin1(c.path), QStringLiteral("Five"))));
        EXPECT_EQ(failure, c.failure) << c.path;
        EXPECT_EQ(fileContent(profilePath(5)), old) << c.path;
    }
    // Checked once after all six failures: a temporary copy left by any of them would still be
    // listed.
    EXPECT_TRUE(leftoverTemporaries().isEmpty());
}

TEST_F(ProfileDownload, WithoutACoreCheckNothingIsStored)
{
    // The program refuses a file it could not have checked.
    ProfileExtension::ServicesOverride noCore(ProfileExtension::Services{});
    const QByteArray old("proxies: [old]\n");
    writeFile(profilePath(6), old);
    serve("/sub", yamlReply());
    EXPECT_FALSE(failureOf(ProfileExtension::update(urlProfile(6, QStringLiteral("/sub")))).empty());
    EXPECT_EQ(fileContent(profilePath(6)), old);
}

TEST_F(ProfileDownload, WaitsForTheRemoteConfigurationOnlyWithoutItsUserAgent)
{
    serve("/sub", yamlReply());
    dbtest::run(ProfileExtension::update(urlProfile(8, QStringLiteral("/sub"))));
    EXPECT_EQ(ossLoads, 0);
    // The first update ran with the agent available and caused no load. Clearing the flag must
    // cause exactly one, so the count goes from 0 to 1.
    remoteUserAgentReady = false;
    dbtest::run(ProfileExtension::update(urlProfile(8, QStringLiteral("/sub"))));
    EXPECT_EQ(ossLoads, 1);
}

TEST_F(ProfileDownload, CheckAndUpdateAndCopyDownloadsOnlyAMissingFileWithAUrl)
{
    serve("/sub", yamlReply());

    // The first profile has a file already, so its URL must not even be requested. The second has
    // neither file nor URL and must not gain an empty file. Only the third meets both conditions.
    writeFile(profilePath(1), "proxies: [kept]\n");
    EXPECT_FALSE(dbtest::run(ProfileExtension::checkAndUpdateAndCopy(urlProfile(1, QStringLiteral("/sub")))));
    EXPECT_EQ(server.requestCount(), 0u);

    Profile local = urlProfile(2, QStringLiteral("/sub"));
    local.url.clear();
    EXPECT_FALSE(dbtest::run(ProfileExtension::checkAndUpdateAndCopy(local)));
    EXPECT_FALSE(QFileInfo::exists(profilePath(2)));

    const auto downloaded =
        dbtest::run(ProfileExtension::checkAndUpdateAndCopy(urlProfile(3, QStringLiteral("/sub"))));
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(downloaded->id, 3);
    EXPECT_EQ(fileContent(profilePath(3)), QByteArray::fromStdString(goodYaml));
}

TEST_F(ProfileDownload, FileIsCreatedOnlyWhenAskedFor)
{
    Profile profile = urlProfile(11, QStringLiteral("/sub"));
    EXPECT_EQ(ProfileExtension::getFile(profile, false), profilePath(11));
    EXPECT_FALSE(QFileInfo::exists(profilePath(11)));
    EXPECT_EQ(ProfileExtension::file(profile), profilePath(11));
    // An empty result means that the file exists with no content, because fileContent gives
    // "<missing>" for a file it cannot open.
    EXPECT_EQ(fileContent(profilePath(11)), QByteArray());
}

} // namespace
