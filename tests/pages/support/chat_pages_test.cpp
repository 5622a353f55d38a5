/*
 * Drives the customer service chat pages with no web engine behind them. A factory swapped in for
 * the length of a test hands the pages a fake view; the test then plays the web page by emitting
 * its load signals and by choosing what a script returns. What a page asked for is read back from
 * the setup of the last view made, and what it saved from the preferences. Views are made
 * asynchronously, so a test waits for one before touching it, while retry delays pass only when
 * the test moves the fake clock.
 */
#include "support_fixture.h"

#include "pages/auth/auth_page_kit.h"
#include "pages/auth/login_toolbar.h"
#include "pages/support/chat_frame.h"
#include "pages/support/chat_view.h"
#include "pages/support/chatwoot_customer_service_page.h"
#include "pages/support/customer_service_launcher.h"
#include "pages/support/customer_service_page.h"
#include "pages/support/salesmartly_customer_service_page.h"
#include "providers/customer_service.h"
#include "widgets/modal_route.h"

#include <QAbstractButton>
#include <QPointer>
#include <QUrlQuery>

namespace supporttest {
namespace {

// A chat view that loads nothing: the test plays the page.
class FakeChatView : public ChatView
{
  public:
    FakeChatView(const ChatViewSetup &setup, QWidget *parent) : ChatView(parent), setup(setup) {}

    // A view deleted with its page leaves a null entry but keeps its place, so size() counts the
    // views made so far in the test, dead ones included. This is how the tests tell that a retry
    // built a new view.
    static inline QList<QPointer<FakeChatView>> made;
    // Shared by all views and not held in one, so a test can set the answer before it destroys the
    // page that will ask for it.
    static inline QString state;

    // A copy, so the address and script stay readable after the factory call has returned.
    ChatViewSetup setup;
    int reloads = 0;
    QStringList evaluated;

    bool isAvailable() const override { return true; }
    void reload() override { ++reloads; }
    // Calls back before returning, whatever the script is, so `state` must hold the wanted answer
    // before the page asks.
    void evaluate(const QString &body, std::function<void(const QString &)> done) override
    {
        evaluated << body;
        done(state);
    }
    void fail() { Q_EMIT loadFailed(QStringLiteral("net::ERR_CONNECTION_REFUSED")); }
    void finish() { Q_EMIT loadFinished(); }
};

class ChatPagesTest : public SupportPageTest
{
  protected:
    void SetUp() override
    {
        SupportPageTest::SetUp();
        FakeChatView::made.clear();
        FakeChatView::state.clear();
        // setFactory hands back the factory it replaces; TearDown needs it to undo the swap.
        m_savedFactory = ChatView::setFactory([](const ChatViewSetup &setup, QWidget *parent) -> ChatView * {
            auto *view = new FakeChatView(setup, parent);
            FakeChatView::made.append(view);
            return view;
        });
    }
    void TearDown() override
    {
        ChatView::setFactory(m_savedFactory);
        SupportPageTest::TearDown();
    }

    // Null in two cases: no view was made yet, or the last one has already been destroyed.
    FakeChatView *lastView() const { return FakeChatView::made.isEmpty() ? nullptr : FakeChatView::made.last().data(); }

    // Reads through the decrypting store; the same key read from preferences() gives the text as
    // it lies on disk.
    static std::optional<QString> secure(const QString &key) { return run(securePreferences().getString(key)); }

    static UserInfo user(const QString &email)
    {
        UserInfo info;
        info.email = email;
        return info;
    }

  private:
    ChatView::Factory m_savedFactory;
};

// Four failures in all. The first three each schedule a new view, after 2, 4 and 6 seconds, so the
// list grows from one view to four; the button text names the coming attempt and is gone from the
// third failure on. The fourth failure ends it.
TEST_F(ChatPagesTest, CrispRetriesAfter2_4And6SecondsAndThenStaysOnTheError)
{
    // The spaces around the id must be gone from the address expected below.
    setCrisp(QStringLiteral(" site-1 "));
    CustomerServicePage page(std::nullopt, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return lastView() != nullptr; }));
    ChatFrame *chat = page.chat();
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(lastView()->setup.url.toString(QUrl::FullyEncoded),
              crispChatOrigin() + QStringLiteral("/chat/embed/?website_id=site-1"));
    EXPECT_TRUE(lastView()->setup.crispScheme);
    EXPECT_TRUE(lastView()->setup.documentScript.contains(QStringLiteral("_crispXhrPatched")));
    EXPECT_TRUE(chat->isPageLoading());
    lastView()->finish();
    EXPECT_FALSE(chat->isPageLoading());

    const std::pair<std::chrono::milliseconds, QString> steps[] = {
        {2s, QStringLiteral("Retry (2/3)")}, {4s, QStringLiteral("Retry (3/3)")}, {6s, QString()}};
    for (const auto &[wait, label] : steps) {
        lastView()->fail();
        EXPECT_EQ(chat->state(), ChatFrame::State::error);
        EXPECT_EQ(*chat->errorText(), QStringLiteral("net::ERR_CONNECTION_REFUSED"));
        if (label.isEmpty()) {
            EXPECT_EQ(chat->retryButton(), nullptr);
        } else {
            ASSERT_NE(chat->retryButton(), nullptr);
            EXPECT_EQ(chat->retryButton()->text(), label);
        }
        // Counted after the failure and before the clock moves, so any view beyond this number
        // comes from the timer.
        const int views = int(FakeChatView::made.size());
        // Both sides of the deadline are tried: for the 2 s step nothing may happen at 1.9 s, and
        // the last 100 ms must fire the retry. The view itself then comes through the event loop,
        // hence the wait in real time.
        advance(wait - 100ms);
        EXPECT_EQ(FakeChatView::made.size(), views);
        advance(100ms);
        ASSERT_TRUE(waitUntil([&] { return FakeChatView::made.size() == views + 1; }));
        EXPECT_EQ(chat->state(), ChatFrame::State::loading);
    }
    // The third automatic retry failed too: no button, nothing more scheduled.
    lastView()->fail();
    EXPECT_EQ(chat->retryButton(), nullptr);
    EXPECT_FALSE(chat->hasPendingRetry());
}

TEST_F(ChatPagesTest, TheWhiteLoadingCoversSpinnerReadsOnWhiteInBothThemes)
{
    // The theme is shared by the whole program. Each round builds on this copy, so the dark round
    // takes nothing over from the light one.
    const style::ThemeData saved = style::Theme::current().data();
    setCrisp(QStringLiteral("site-1"));
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        SCOPED_TRACE(brightness == Brightness::dark ? "dark" : "light");
        style::ThemeData theme = saved;
        theme.colors = colorSchemeFromSeed(fallbackSeedColor, SchemeVariant::content, brightness);
        style::Theme::current().setData(theme);
        CustomerServicePage page(std::nullopt, std::nullopt);
        page.resize(400, 600);
        page.show();
        ASSERT_TRUE(waitUntil([&] { return lastView() != nullptr; }));
        auto *cover = page.findChild<QWidget *>(QStringLiteral("chatLoadingCover"));
        ASSERT_NE(cover, nullptr);
        auto *spinner = cover->findChild<AuthSpinner *>();
        ASSERT_NE(spinner, nullptr);
        advance(200ms);
        // The picture is of the cover with its children, so the spinner's rectangle is mapped into
        // the cover's coordinates before it is used to pick pixels.
        const QImage drawn = cover->grab().toImage();
        const QRect arc(spinner->mapTo(cover, QPoint(0, 0)), spinner->size());
        // The arc's strongest pixel against the cover's white: a mark needs 3:1.
        double strongest = 1;
        // Smoothed edges blend into the white, so the maximum is taken, starting from 1, the ratio
        // of white to itself. QRect's bottom() and right() lie inside the rectangle, hence the <=.
        for (int y = arc.top(); y <= arc.bottom(); ++y) {
            for (int x = arc.left(); x <= arc.right(); ++x)
                strongest = std::max(strongest, contrastRatio(drawn.pixel(x, y), QColor(Qt::white).rgba()));
        }
        EXPECT_GE(strongest, 3.0);
    }
    style::Theme::current().setData(saved);
}

// Two failures bring the count to 2 with an automatic retry still waiting. The fake clock is never
// moved here, so the second view can only come from the call to retry(), which must also put the
// count back to 0.
TEST_F(ChatPagesTest, TheRetryButtonStartsTheCountAgain)
{
    setCrisp(QStringLiteral("site-1"));
    CustomerServicePage page(std::nullopt, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return lastView() != nullptr; }));
    lastView()->fail();
    lastView()->fail();
    ASSERT_EQ(page.chat()->retryCount(), 2);
    // The task is kept and not awaited: waitUntil below turns the event loop while it proceeds.
    auto retrying = page.chat()->retry();
    Q_UNUSED(retrying);
    ASSERT_TRUE(waitUntil([&] { return page.chat()->state() == ChatFrame::State::loading && FakeChatView::made.size() == 2; }));
    EXPECT_EQ(page.chat()->retryCount(), 0);
}

TEST_F(ChatPagesTest, FromTheSignInPageTheChatKnowsOnlyThePlatformAndVersion)
{
    setCrisp(QStringLiteral("site-1"));
    CustomerServicePage page(std::nullopt, std::nullopt);
    const Json handover = Json::parse(page.handoverJson().toStdString());
    EXPECT_EQ(handover["nickname"], "User");
    EXPECT_EQ(handover["email"], "");
    // The session is a list of [name, value] pairs. Exactly two are allowed, so any further detail
    // handed over without a signed-in user fails here; of the version only the name is compared.
    ASSERT_EQ(handover["session"].size(), 2u);
    EXPECT_EQ(handover["session"][0], Json::array({"platform", "Linux"}));
    EXPECT_EQ(handover["session"][1][0], "app_version");
}

TEST_F(ChatPagesTest, TheCrispStateIsSavedEncryptedAtTheEndAndGivenBackNextTime)
{
    setCrisp(QStringLiteral("site-1"));
    // The key depends on both the site and the user's email, so the second page must be opened
    // with the same two values to find the state again.
    const QString key = crispChatStateKey(QStringLiteral("site-1"), QStringLiteral("me@example.com"));
    {
        CustomerServicePage page(user(QStringLiteral("me@example.com")), std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return lastView() != nullptr; }));
        // Set just before the scope ends, since destroying the page is what makes it ask for the
        // state. The quotes, backslash and "<" in the value are what the script checks at the end
        // look for.
        FakeChatView::state = QStringLiteral(R"({"crisp-client/session":"s-42<\/script>"})");
    }
    // The write finishes some time after the page is gone, so the stored value is waited for.
    ASSERT_TRUE(waitUntil([&] { return secure(key).has_value(); }));
    EXPECT_EQ(*secure(key), QStringLiteral(R"({"crisp-client/session":"s-42<\/script>"})"));
    // The same key read without decryption: the stored text must carry the "enc1:" mark and show
    // nothing of the session.
    const std::optional<QString> raw = run(preferences().getString(key));
    ASSERT_TRUE(raw.has_value());
    EXPECT_TRUE(raw->startsWith(QStringLiteral("enc1:")));
    EXPECT_FALSE(raw->contains(QStringLiteral("s-42")));

    CustomerServicePage again(user(QStringLiteral("me@example.com")), std::nullopt);
    // The first page's view is dead by now, so the count alone is not enough: the last entry must
    // also be a living view.
    ASSERT_TRUE(waitUntil([&] { return FakeChatView::made.size() == 2 && lastView(); }));
    const QString script = lastView()->setup.documentScript;
    // Handed over as JSON text inside a string literal: no "<" or quote of the data reaches the source raw.
    EXPECT_TRUE(script.contains(QStringLiteral("s-42")));
    EXPECT_FALSE(script.contains(QStringLiteral("<\\/script>")));
    EXPECT_FALSE(script.contains(QStringLiteral(R"({"crisp-client)")));
}

TEST_F(ChatPagesTest, ASignedInUserContinuesTheAnonymousChatwootConversation)
{
    const QString server = QStringLiteral("https://chat.example.com");
    // An empty identity is the key of the anonymous conversation. The user below has none stored
    // under the email, so the page must fall back to this one and pass conv-anon in the address.
    run(securePreferences().setString(chatwootConversationKey(server, QStringLiteral("tok"), QString()),
                                      QStringLiteral("conv-anon")));
    ChatwootCustomerServicePage page(server, QStringLiteral("tok"), user(QStringLiteral("me@example.com")), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return lastView() != nullptr; }));
    const QUrlQuery query(lastView()->setup.url);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("cw_conversation")), QStringLiteral("conv-anon"));
    EXPECT_TRUE(lastView()->setup.documentScript.contains(QStringLiteral("ReactNativeWebView")));

    // Its conversation is kept under the user's own identity at the end.
    FakeChatView::state = QStringLiteral("\"conv-7\"");
    // Destroying the chat frame alone starts the save, while the page lives on. The script's
    // answer is JSON, so the quoted "conv-7" must be stored without its quotes. page.chat() must
    // not be used after this.
    delete page.chat();
    const QString own = chatwootConversationKey(server, QStringLiteral("tok"), QStringLiteral("me@example.com"));
    ASSERT_TRUE(waitUntil([&] { return secure(own).has_value(); }));
    EXPECT_EQ(*secure(own), QStringLiteral("conv-7"));
}

TEST_F(ChatPagesTest, WithoutAStoredConversationTheWidgetAddressHasTokenAndLocaleOnly)
{
    // The token holds characters with a meaning in a query: unescaped, "+" could be read as a
    // space and "&" would end the value at "a+b". They must arrive as %2B and %26.
    ChatwootCustomerServicePage page(QStringLiteral("https://fresh.example.com"), QStringLiteral("a+b&c"), std::nullopt,
                                     std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return lastView() != nullptr; }));
    EXPECT_EQ(lastView()->setup.url.toString(QUrl::FullyEncoded),
              QStringLiteral("https://fresh.example.com/widget?website_token=a%2Bb%26c&locale=en"));
    // Chatwoot retries without a count.
    lastView()->fail();
    ASSERT_NE(page.chat()->retryButton(), nullptr);
    EXPECT_EQ(page.chat()->retryButton()->text(), QStringLiteral("Retry"));
    EXPECT_FALSE(page.chat()->hasPendingRetry());
}

TEST_F(ChatPagesTest, TheSaleSmartlyRetryButtonGoesAtThreeFailures)
{
    SalesmartlyCustomerServicePage page(QStringLiteral("https://chat.example.com/s"), user(QString()));
    // A user with an empty email gets the same cache key as an empty identity.
    EXPECT_EQ(page.cacheKey(), buildCustomerServiceCacheKey(QStringLiteral("https://chat.example.com/s"), QString()));
    ASSERT_TRUE(waitUntil([&] { return lastView() != nullptr; }));
    EXPECT_TRUE(lastView()->setup.documentScript.contains(QStringLiteral("_salesmartlyXhrPatched")));
    // No retry is ever scheduled here, so the same view can report all three failures; the count
    // goes 1, 2, 3 and the button is gone at the third.
    for (int i = 1; i <= 3; ++i) {
        lastView()->fail();
        EXPECT_EQ(page.chat()->retryCount(), i);
        EXPECT_FALSE(page.chat()->hasPendingRetry());
    }
    EXPECT_EQ(page.chat()->retryButton(), nullptr);
}

TEST_F(ChatPagesTest, TheLauncherTellsWhatItCannotOpen)
{
    QWidget window;
    window.resize(1100, 720);
    window.show();
    struct Case
    {
        QString value;
        QString told;
    };
    // Empty and blank values count as nothing configured. The other two name a service but lack a
    // part: the chatwoot one has a host and no token, the salesmartly one has nothing after the
    // scheme.
    const Case cases[] = {
        {QString(), QStringLiteral("Contact customer service for help and support")},
        {QStringLiteral("   "), QStringLiteral("Contact customer service for help and support")},
        {QStringLiteral("chatwoot://chat.example.com"), QStringLiteral("Chatwoot configuration format error")},
        {QStringLiteral("salesmartly://"), QStringLiteral("Salesmartly configuration format error")},
    };
    for (const Case &c : cases) {
        snacks.clear();
        setCrisp(c.value);
        // Nothing turns the event loop between this call and the check, so the message must be
        // shown before the task first suspends.
        auto opening = openCustomerService(&window, store);
        Q_UNUSED(opening);
        EXPECT_EQ(snacks, QStringList{c.told}) << c.value.toStdString();
        EXPECT_EQ(ModalRoute::topmost(&window), nullptr);
    }
    // Having no configuration at all must give the same message as an empty value.
    remoteConfigSource().setCurrent(std::nullopt);
    snacks.clear();
    auto nothing = openCustomerService(&window, store);
    Q_UNUSED(nothing);
    EXPECT_EQ(snacks, QStringList{QStringLiteral("Contact customer service for help and support")});
}

TEST_F(ChatPagesTest, TheHeadsetOfTheSignInPageOpensTheChatInASideSheet)
{
    const LoginToolbarHooks saved = loginToolbarHooks();
    // Emptied first, so the assertion below proves that installSupportHooks filled it.
    loginToolbarHooks().openCustomerService = nullptr;
    installSupportHooks(store);
    ASSERT_TRUE(loginToolbarHooks().openCustomerService);
    QWidget window;
    window.resize(1100, 720);
    window.show();
    // The scheme is matched whatever its case; the host and the token follow it.
    setCrisp(QStringLiteral("CHATWOOT://chat.example.com/tok"));
    loginToolbarHooks().openCustomerService(&window);
    advance(400ms);
    ModalRoute *route = ModalRoute::topmost(&window);
    ASSERT_NE(route, nullptr);
    auto *page = route->findChild<ChatwootCustomerServicePage *>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return lastView() != nullptr; }));
    EXPECT_EQ(lastView()->setup.url.host(), QStringLiteral("chat.example.com"));
    route->pop();
    // Gives the closing sheet its time on the fake clock before the window is destroyed.
    advance(400ms);
    loginToolbarHooks() = saved;
}

} // namespace
} // namespace supporttest
