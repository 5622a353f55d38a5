/*
 * Runs the update check against a served document, hands the result on and looks at what reached
 * the user. serve() points the remote configuration at one of the fake panel's documents, a check
 * reads it, and the handler calls back into the Ui built by ui(), whose callbacks write to the
 * shared `seen` instead of showing anything. A test therefore serves first, checks next and
 * compares `seen` last, emptying it before a new case unless the entries are meant to add up.
 */
#include "api/session/session_fixture.h"
#include "api/update_check.h"
#include "common/store/store.h"
#include "models/remote_config.h"
#include "providers/config.h"
#include "providers/update_action.h"

#include <QElapsedTimer>

namespace sessiontest {
namespace {

// The update check against the fake panel's documents, as the about view (the user) and start-up (not
// the user) run it: what each outcome shows, and what it never shows.
class UpdateOutcomeTest : public SessionTest
{
  protected:
    // What the callbacks were handed, in call order. An update dialog adds one entry to `dialogs`
    // and one to `forced`, so equal indexes belong to the same dialog.
    struct Seen
    {
        QStringList dialogs, messages, snacks, opened;
        QList<bool> forced;
    };

    void SetUp() override
    {
        SessionTest::SetUp();
        useDialect(Dialect::legacy);
    }

    void serve(const char *document)
    {
        // A copy is changed, so the rest of the current configuration stays as it was. The update
        // held in the configuration itself is cleared, which leaves the served address as the
        // place to find one.
        RemoteConfig remote = *currentRemoteConfig();
        remote.updateUrl = panel.url(QString::fromLatin1(document)).toString();
        remote.appUpdate.reset();
        remoteConfigSource().setCurrent(remote);
    }

    // `download` is the user's answer to the dialog: true accepts the offer, false declines it.
    // The callbacks write through `this`, so the Ui must not outlive the fixture.
    UpdateCheck::Ui ui(bool download = true)
    {
        return UpdateCheck::Ui{
            .showUpdateDialog = [this, download](QString version, QString, bool forced) -> QCoro::Task<bool> {
                seen.dialogs.append(version);
                seen.forced.append(forced);
                co_return download;
            },
            .showMessage = [this](QString, QString text) { seen.messages.append(text); },
            .showSnack = [this](QString text) { seen.snacks.append(text); },
            .openUrl =
                [this](QString link) {
                    // Reports success every time, so a snack about a link that cannot be opened
                    // comes from a refusal before this call, not from its result.
                    seen.opened.append(link);
                    return true;
                },
        };
    }

    void userCheck()
    {
        // The version is fixed at 1.0.0, so the offered 99.0.0 is newer whatever version the
        // program itself carries.
        const UpdateCheck::Result result = run(UpdateCheck::checkForUpdate(QStringLiteral("1.0.0")));
        run(UpdateCheck::checkUpdateResultHandle(result, true, ui()));
    }

    Seen seen;
};

TEST_F(UpdateOutcomeTest, UserStartedChecksReportEveryOutcome)
{
    struct Case
    {
        const char *document;
        QStringList dialogs;
        QStringList messages;
        QStringList opened;
        QStringList snacks;
    };
    const QString latest = QStringLiteral("The current application is already the latest version");
    const QString failed = QStringLiteral("Check error: ");
    const QList<Case> cases{
        {"/update/newer.json", {QStringLiteral("99.0.0")}, {}, {QStringLiteral("https://example.invalid/morvane/linux")}, {}},
        {"/update/forced.json", {QStringLiteral("99.0.0")}, {}, {QStringLiteral("https://example.invalid/morvane/linux")}, {}},
        // A link the browser must not be given: never opened, the user is told.
        {"/update/file-link.json", {QStringLiteral("99.0.0")}, {}, {}, {QStringLiteral("Unable to open link")}},
        {"/update/broken.json", {}, {failed}, {}, {}},
        {"/update/missing.json", {}, {failed}, {}, {}},
    };
    for (const Case &c : cases) {
        seen = {};
        serve(c.document);
        userCheck();
        EXPECT_EQ(seen.dialogs, c.dialogs) << c.document;
        EXPECT_EQ(seen.opened, c.opened) << c.document;
        EXPECT_EQ(seen.snacks, c.snacks) << c.document;
        // Stops the test on a different count, because the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(seen.messages.size(), c.messages.size()) << c.document;
        for (int i = 0; i < c.messages.size(); ++i)
            EXPECT_TRUE(seen.messages[i].startsWith(c.messages[i])) << c.document << ": " << seen.messages[i].toStdString();
    }

    // Only a document that was read and offers nothing newer says "already the latest version".
    seen = {};
    serve("/update/same.json");
    // No version is passed here, so the document is compared with the default one, not with 1.0.0.
    const UpdateCheck::Result same = run(UpdateCheck::checkForUpdate());
    EXPECT_EQ(same.outcome, UpdateCheck::Outcome::upToDate);
    run(UpdateCheck::checkUpdateResultHandle(same, true, ui()));
    EXPECT_EQ(seen.messages, QStringList{latest});
    EXPECT_TRUE(seen.dialogs.isEmpty());
}

TEST_F(UpdateOutcomeTest, ForcedOffersAreMarkedForced)
{
    serve("/update/forced.json");
    userCheck();
    serve("/update/newer.json");
    userCheck();
    // `seen` is not emptied between the two checks, so the order of the flags also shows that the
    // first offer's mark does not carry over to the second.
    EXPECT_EQ(seen.forced, (QList<bool>{true, false}));
}

TEST_F(UpdateOutcomeTest, StartUpCheckShowsOnlyAnOfferAndOnlyWithTheSettingOn)
{
    store::Store store;
    // The program's settings record watches the slice all the time; so does the test.
    const store::Subscription keep = store.listen(appSettingProvider, [](const auto *, const auto &) {});
    // Counts the checks started, which tells a silent outcome from a check that never ran.
    int checks = 0;
    const auto check = [&checks]() -> QCoro::Task<UpdateCheck::Result> {
        ++checks;
        co_return co_await UpdateCheck::checkForUpdate(QStringLiteral("1.0.0"));
    };
    const auto startUp = [&] { run(UpdateAction::scheduleAutoCheckUpdateAfterUiReady(store, ui(false), check)); };

    serve("/update/newer.json");
    startUp();
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(seen.dialogs, QStringList{QStringLiteral("99.0.0")});

    // Nothing newer and a failure both stay silent at start-up.
    for (const char *document : {"/update/same.json", "/update/broken.json", "/update/missing.json"}) {
        seen = {};
        serve(document);
        startUp();
        EXPECT_TRUE(seen.dialogs.isEmpty() && seen.messages.isEmpty() && seen.snacks.isEmpty()) << document;
    }
    // One check for the offer and three for the silent documents, so the silence above was not a
    // skipped check.
    EXPECT_EQ(checks, 4);

    // With the setting off no request is made at all.
    store.notifier(appSettingProvider).update([](AppSettingProps props) {
        props.autoCheckUpdate = false;
        return props;
    });
    seen = {};
    serve("/update/newer.json");
    // The first start-up above already fetched this document, so the count is compared with its
    // value before the call, not with zero.
    const std::size_t before = panel.requestCount("GET", "/update/newer.json");
    startUp();
    EXPECT_EQ(checks, 4);
    EXPECT_EQ(panel.requestCount("GET", "/update/newer.json"), before);
    EXPECT_TRUE(seen.dialogs.isEmpty());
}

} // namespace
} // namespace sessiontest
