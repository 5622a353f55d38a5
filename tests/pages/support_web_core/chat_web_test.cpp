// The chat views in the real web engine against the fake panel's loopback chat pages. The engine needs a
// display: under the offscreen platform each test runs itself again under Xvfb.
#include "support/temporary_home.h"

#include "api/api_service.h"
#include "common/preferences.h"
#include "common/secure_preferences.h"
#include "l10n/app_localizations.h"
#include "pages/support/chat_frame.h"
#include "pages/support/chat_view.h"
#include "pages/support/chatwoot_customer_service_page.h"
#include "pages/support/support_hooks.h"
#include "providers/customer_service.h"
#include "support/fake_panel.h"
#include "support/run_task.h"
#include "web_wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

static ::testing::Environment *const home = ::testing::AddGlobalTestEnvironment(new testsupport::TemporaryHome);

using Json = nlohmann::ordered_json;
using testpanel::FakePanel;
using testsupport::run;
using webtest::settle;
using webtest::waitUntil;

using webtest::runsHere;

class ChatWebTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        panel.installSupportRoutes();
        m_saved = supportHooks();
        supportHooks().openInBrowser = [this](const QUrl &url) {
            browser.append(url);
            return browserTakes;
        };
        supportHooks().showSnack = [](const QString &) {};
    }
    void TearDown() override { supportHooks() = m_saved; }

    QString origin() const { return panel.origin(); }
    QString other() const { return QStringLiteral("http://localhost:%1").arg(panel.port()); }

    // The page's value as JSON, read through the view.
    static Json evaluate(ChatView *view, const QString &body)
    {
        std::optional<QString> result;
        bool done = false;
        view->evaluate(body, [&](const QString &json) {
            result = json;
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        if (!result || result->isEmpty())
            return nullptr;
        return Json::parse(result->toStdString(), nullptr, false);
    }

    FakePanel panel;
    QList<QUrl> browser;
    // Whether the desktop has a browser that takes the links.
    bool browserTakes = true;
    webtest::StatusMessages messages;

  private:
    SupportHooks m_saved;
};

TEST_F(ChatWebTest, TheScriptsRunOnceInTheMainFrameOnlyAndOtherOriginsGoToTheBrowser)
{
    if (!runsHere())
        return;
    QWidget window;
    window.resize(450, 720);
    const Json handover{{"websiteId", "site"}, {"nickname", "User"}, {"email", ""},
                        {"session", Json::array({Json::array({"platform", "Linux"})})}};
    ChatViewSetup setup{.url = crispChatUrl(QStringLiteral("site"), origin()),
                        .documentScript = chatscript::formDataPatch(QStringLiteral("_crispXhrPatched")) +
                                          chatscript::crispHandover(QString::fromStdString(handover.dump())),
                        .crispScheme = true};
    QPointer<ChatView> view = ChatView::create(setup, &window);
    ASSERT_TRUE(view->isAvailable());
    bool loaded = false;
    QObject::connect(view, &ChatView::loadFinished, view, [&] { loaded = true; });
    view->resize(450, 720);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return loaded; }));

    ASSERT_TRUE(waitUntil([&] { return evaluate(view, QStringLiteral("return window.__chat.subFrameInjected;")).is_boolean(); }));
    EXPECT_EQ(evaluate(view, QStringLiteral("return window.__chat.injected;")), true);
    EXPECT_EQ(evaluate(view, QStringLiteral("return window.__chat.subFrameInjected;")), false);
    // Once: the hand-over pushed its two entries a single time.
    EXPECT_EQ(evaluate(view, QStringLiteral("return window.$crisp.length;")), 2);
    EXPECT_EQ(evaluate(view, QStringLiteral("return window.$crisp[0];")), Json::parse(R"(["set", "user:nickname", ["User"]])"));
    EXPECT_EQ(evaluate(view, QStringLiteral("return navigator.userAgent;")), customerServiceUserAgent().toStdString());

    // A form-data upload carries the header the chat servers want.
    EXPECT_EQ(evaluate(view, QStringLiteral("var f = new FormData(); f.append('a', 'b');"
                                            " var x = new XMLHttpRequest(); x.open('POST', '/chat/upload', false);"
                                            " x.send(f); return x.responseText;")),
              "uploaded:XMLHttpRequest");

    // A window the page opens by itself, with no press of the user's, opens nowhere (here or in the
    // browser); a navigation to another origin goes to the browser once by itself; other schemes go
    // nowhere. With no browser to take it, the link is reported with a way to copy it.
    browserTakes = false;
    evaluate(view, QStringLiteral("document.getElementById('help').click(); "
                                  "for (var i = 0; i < 20; ++i) window.open('") +
                       other() + QStringLiteral("/help?' + i); return true;"));
    evaluate(view, QStringLiteral("location.href = 'file:///etc/hostname'; return true;"));
    evaluate(view, QStringLiteral("location.href = '") + other() + QStringLiteral("/away'; return true;"));
    ASSERT_TRUE(waitUntil([&] { return browser.size() == 1; }));
    EXPECT_EQ(browser.last(), QUrl(other() + QStringLiteral("/away")));
    evaluate(view, QStringLiteral("location.href = '") + other() + QStringLiteral("/again'; return true;"));
    settle(1500);
    EXPECT_EQ(browser, QList<QUrl>{QUrl(other() + QStringLiteral("/away"))});
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("Unable to open link|Copy")});
    EXPECT_EQ(evaluate(view, QStringLiteral("return location.origin;")), origin().toStdString());
    EXPECT_EQ(panel.requestCount("GET", "/help"), 0u);

    // The state read at the end is the page's local storage.
    const auto state = run(view->read(chatscript::readLocalStorage(), std::chrono::seconds(10)));
    ASSERT_TRUE(state.has_value());
    EXPECT_TRUE(Json::parse(state->toStdString()).contains("session"));
}

TEST_F(ChatWebTest, APressOnThePageHandsOneWindowToTheBrowserHoweverManyItOpens)
{
    if (!runsHere())
        return;
    // The press is made by the X server, as a user's would be (the engine takes events sent inside the
    // program for no user's).
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) << "xdotool makes the tap";
    QWidget window;
    window.resize(450, 720);
    ChatViewSetup setup{.url = crispChatUrl(QStringLiteral("site"), origin()), .crispScheme = true};
    QPointer<ChatView> view = ChatView::create(setup, &window);
    ASSERT_TRUE(view->isAvailable());
    bool loaded = false;
    QObject::connect(view, &ChatView::loadFinished, view, [&] { loaded = true; });
    view->resize(450, 720);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return loaded; }));
    // A button over the whole page that opens twenty windows on one press.
    evaluate(view, QStringLiteral("var b = document.createElement('button'); b.id = 'flood';"
                                  " b.style = 'position:fixed;left:0;top:0;width:100%;height:100%;z-index:99999';"
                                  " b.onclick = function () { for (var i = 0; i < 20; ++i) window.open('") +
                       other() + QStringLiteral("/help?' + i); };"
                                               " document.body.appendChild(b); return true;"));
    const QPoint at = view->mapToGlobal(view->rect().center());
    // The first presses may come before the page takes input: pressed again until one window went.
    for (int attempt = 0; attempt < 20 && browser.isEmpty(); ++attempt) {
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                                      QString::number(at.y()), QStringLiteral("click"),
                                                      QStringLiteral("1")});
        waitUntil([&] { return !browser.isEmpty(); }, 3000);
    }
    ASSERT_EQ(browser.size(), 1);
    settle(1500);
    EXPECT_EQ(browser.size(), 1);
    EXPECT_EQ(browser.first().path(), QStringLiteral("/help"));
}

TEST_F(ChatWebTest, TheChatwootConversationIsSavedEncryptedAndContinuedAndTheTokenIsEncoded)
{
    if (!runsHere())
        return;
    const QString token = QStringLiteral("a+b&c");
    QString firstConversation;
    for (int round = 0; round < 2; ++round) {
        QWidget window;
        window.resize(450, 720);
        auto *page = new ChatwootCustomerServicePage(origin(), token, std::nullopt, std::nullopt, &window);
        page->resize(450, 720);
        window.show();
        ASSERT_TRUE(waitUntil([&] { return page->chat()->view() && !page->chat()->isPageLoading(); }));
        const std::string query = panel.requestsTo("GET", "/widget").back().query;
        EXPECT_NE(query.find("website_token=a%2Bb%26c"), std::string::npos) << query;
        if (round == 0) {
            EXPECT_EQ(query.find("cw_conversation"), std::string::npos);
            const Json cookie = evaluate(page->chat()->view(), chatscript::readChatwootConversation());
            ASSERT_TRUE(cookie.is_string());
            firstConversation = QString::fromStdString(cookie.get<std::string>());
        } else {
            EXPECT_NE(query.find("cw_conversation=" + firstConversation.toStdString()), std::string::npos) << query;
        }
        delete page;
        const QString key = chatwootConversationKey(origin(), token, QString());
        ASSERT_TRUE(waitUntil([&] { return run(securePreferences().getString(key)) == firstConversation; }));
        const std::optional<QString> raw = run(preferences().getString(key));
        ASSERT_TRUE(raw.has_value());
        EXPECT_TRUE(raw->startsWith(QStringLiteral("enc1:")));
    }
}

} // namespace
