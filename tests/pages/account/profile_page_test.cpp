#include "account_fixture.h"
#include "common/clock.h"
#include "l10n/app_locale.h"
#include "pages/account/account_centre_wiring.h"
#include "pages/account/account_kit.h"
#include "pages/account/invite_code_page.h"
#include "pages/account/profile_fragment.h"
#include "pages/home/checkin_dialog.h"
#include "pages/shop/payment_page.h"
#include "providers/panel_action.h"
#include "providers/panel_refresh_signal.h"
#include "providers/ticket_unread_state.h"
#include "support_ui/focus_look.h"
#include "support_ui/focus_walk.h"
#include "support_ui/paint_log.h"
#include "widgets/animation_clock.h"
#include "widgets/elided_label.h"
#include "widgets/screen_placeholder.h"
#include "widgets/side_sheet.h"
#include "widgets/theme_manager.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <stdexcept>

namespace accounttest {
namespace {

// Money is held in hundredths: the balance 12345 reads as ¥123.45 on the card, and a balance of 99
// as ¥0.99.
UserInfo demoUser()
{
    return UserInfo{
        .email = QStringLiteral("alice@mail.example.com"), .balance = 12345, .commissionBalance = 1234};
}

// The traffic is chosen for round figures: 805306368 of 1073741824 bytes is 0.75 GB of 1.00 GB, or
// 75 %. A device limit of 0 stands for no limit, and the plan id must not be 0, which the card
// takes as having no plan.
SubscribeInfo demoSubscription(qint64 expiresInDays = 30)
{
    SubscribeInfo info;
    info.plan.id = 1;
    info.plan.name = QStringLiteral("Pro");
    info.u = 805306368;
    info.transferEnable = 1073741824;
    // Half a day more, so that the whole days left do not depend on when the test runs.
    info.expiredAt = QDateTime::currentSecsSinceEpoch() + expiresInDays * 86400 + 43200;
    info.resetDay = 9;
    info.deviceLimit = 0;
    return info;
}

// The page with its panel refresh replaced: `refresh` runs instead of the panel.
class ProfilePageTest : public AccountPageTest
{
  protected:
    void SetUp() override
    {
        AccountPageTest::SetUp();
        subscriptionCardServices().refreshPanelData =
            [this](store::Store &, bool force, bool includeSubscribe, bool swallow) -> QCoro::Task<> {
            // The call is noted before `refresh` runs, so a refresh that throws is counted as
            // well. The exception leaves through the coroutine's task and reaches whoever awaits
            // it, as a failing panel request would.
            refreshes.append({force, includeSubscribe, swallow});
            if (refresh)
                refresh();
            co_return;
        };
    }

    // An empty optional leaves the record in the store as it is; it does not clear it. Clearing
    // goes through the notifiers' own clear methods.
    void hold(std::optional<UserInfo> user, std::optional<SubscribeInfo> subscription)
    {
        if (user)
            store.notifier(userInfoProvider).updateUserInfo(*user);
        if (subscription)
            store.notifier(subscribeInfoProvider).updateSubscribeInfo(*subscription);
    }

    // The page's refresh asks the panel itself, as in the program.
    static void refreshFromThePanel()
    {
        subscriptionCardServices() = SubscriptionCardServices{};
        subscriptionCardServices().refreshPanelData = [](store::Store &store, bool force, bool includeSubscribe,
                                                         bool swallow) -> QCoro::Task<> {
            co_await store.read(panelActionProvider)
                .refreshPanelDataSilently(force, includeSubscribe, {.swallowErrors = swallow});
        };
    }

    // The page is a child of the window, yet callers take it into a unique_ptr. That works because
    // a deleted QObject removes itself from its parent; the page must therefore go before the
    // window does. One turn of the event loop lets the layout and the work queued by showing the
    // page run before the caller looks at it.
    ProfileFragment *open()
    {
        auto *page = new ProfileFragment(store, window.get());
        page->resize(window->size());
        page->show();
        QApplication::processEvents();
        return page;
    }

    // The flags of one refresh, in the order the page passes them. They tell the loud first fill
    // (true, true, false) from the silent one over held records (false, false, true).
    struct Call
    {
        bool force;
        bool includeSubscribe;
        bool swallow;
    };
    QList<Call> refreshes;
    // Left empty, the refresh succeeds without bringing any record. A test sets it to fill the
    // store with hold() or to throw, and may change it while the page is open.
    std::function<void()> refresh;
};

TEST_F(ProfilePageTest, BothDialectsFillThePageFromThePanel)
{
    refreshFromThePanel();
    for (Dialect dialect : {Dialect::legacy, Dialect::ppanel}) {
        SCOPED_TRACE(dialectName(dialect));
        signIn(dialect);
        // Cleared after signing in, with no turn of the event loop before the page is made: a refresh
        // of the previous round still under way cannot fill the records in between.
        store.notifier(userInfoProvider).clearUserInfo();
        store.notifier(subscribeInfoProvider).clearSubscribeInfo();
        // Made by hand and not with open(), which runs the event loop: the loading view has to be
        // seen before the refresh can get any further.
        std::unique_ptr<ProfileFragment> page(new ProfileFragment(store, window.get()));
        EXPECT_EQ(page->view(), ProfileFragment::View::loading);
        page->resize(window->size());
        page->show();
        // The wait ends on either outcome, so a failed fill is reported at once with the page's
        // own error text and does not use up the whole timeout.
        ASSERT_TRUE(waitUntil([&] {
            return page->view() == ProfileFragment::View::content ||
                   page->view() == ProfileFragment::View::error;
        }));
        ASSERT_EQ(page->view(), ProfileFragment::View::content)
            << page->errorText().value_or("").toStdString();
        const ProfileUserCard *card = page->userCard();
        EXPECT_EQ(card->emailText(),
                  qs(dialect == Dialect::ppanel ? FakePanel::ppanelDemoEmail : FakePanel::legacyDemoEmail));
        EXPECT_EQ(card->usageText(), QStringLiteral("3.00 GB / 100.00 GB"));
        EXPECT_EQ(card->percentText(), QStringLiteral("3%"));
        EXPECT_EQ(card->devicesText(), QStringLiteral("1 / 3"));
        EXPECT_EQ(card->balanceText(), QStringLiteral("¥123.45"));
        ASSERT_NE(page->entryRow(SupportEntry::inviteManagement), nullptr);
        EXPECT_EQ(page->entryRow(SupportEntry::inviteManagement)->trailingText(),
                  QStringLiteral("Commission balance¥6.78"));
        // The token of this dialect goes before the next round signs in with the other one.
        run(api().clearSavedToken());
    }
}

// An action that changes the account's figures changes them in the record every page reads: My Profile
// shows the panel's new balance, commission and traffic without its refresh, through a resize and a
// theme switch.
TEST_F(ProfilePageTest, AnActionThatChangesTheFiguresShowsOnTheProfileWithoutARefresh)
{
    refreshFromThePanel();
    // The check-in reads the figures again through the program's store.
    global.setContainer(&store);
    // One action and the three figures the page must show after it. The figures that an action
    // leaves alone are listed too, so a wrong change to them is caught as well.
    struct Case
    {
        const char *name;
        Dialect dialect;
        std::function<void()> act;
        const char *balance;
        const char *commission;
        const char *usage;
    };
    // Moves `amount` of commission to the balance from the invitation page, as the user does.
    const auto transfer = [this](const char *amount) {
        // An ASSERT that fails in here returns from the lambda and not from the test; the case
        // then goes on to compare the figures.
        std::unique_ptr<InviteCodePage> invites(new InviteCodePage(store, window.get()));
        invites->show();
        ASSERT_TRUE(waitUntil([&] { return invites->view() == InviteCodePage::View::content; }));
        click(invites->transferButton());
        ASSERT_TRUE(waitUntil([&] { return topRoute() != nullptr; }));
        topRoute()->findChild<QLineEdit *>(QStringLiteral("formInput"))->setText(QString::fromLatin1(amount));
        pressKey(topRoute()->findChild<QLineEdit *>(QStringLiteral("formInput")), Qt::Key_Return);
        // The dialog closing is not the end of the transfer. Waiting until the page is idle and
        // shows its content again keeps the page from being destroyed, on leaving the lambda, in
        // the middle of that work.
        ASSERT_TRUE(waitUntil([&] { return topRoute() == nullptr && !invites->isTransferBusy(); }));
        ASSERT_TRUE(waitUntil([&] { return invites->view() == InviteCodePage::View::content; }));
    };
    // The figures follow from the same start of ¥123.45, ¥6.78 and 100.00 GB. A transfer of "1"
    // takes 100 hundredths, so 678 becomes 578 and reads ¥5.78, while 12345 becomes 12445 and
    // reads ¥124.45. The payment adds 1000, giving ¥133.45, and the check-in adds 2^30 bytes,
    // giving 101.00 GB.
    const Case cases[] = {
        {"legacy transfer", Dialect::legacy, [&] { transfer("1"); }, "¥124.45", "¥5.78",
         "3.00 GB / 100.00 GB"},
        // A PPanel transfer is a request: the commission goes down, the balance waits for the operators.
        {"ppanel transfer", Dialect::ppanel, [&] { transfer("1"); }, "¥123.45", "¥5.78",
         "3.00 GB / 100.00 GB"},
        // A paid order, a top-up or a redeemed gift card raises the payment signal.
        {"payment", Dialect::legacy,
         [&] {
             // The panel's account changes before the signal is raised, so that the reading the
             // signal sets off finds the new balance.
             panel.editAccount(Dialect::legacy, FakePanel::legacyDemoEmail,
                               [](testpanel::FakeAccount &account) { account.balance += 1000; });
             store.notifier(panelRefreshSignalProvider).notifyPaymentSuccess();
         },
         "¥133.45", "¥6.78", "3.00 GB / 100.00 GB"},
        {"check-in", Dialect::legacy,
         [&] {
             // The allowance grows on the panel by hand, ahead of the check-in, so what is tested
             // is that the figures are read again after it, not how much a check-in grants.
             panel.editAccount(
                 Dialect::legacy, FakePanel::legacyDemoEmail,
                 [](testpanel::FakeAccount &account) { account.transferEnable += std::int64_t(1) << 30; });
             CheckinDialog dialog(QStringLiteral("checkin_last_shown_date"), window.get());
             run(dialog.doCheckIn());
             ASSERT_TRUE(dialog.isCheckedIn());
         },
         "¥123.45", "¥6.78", "3.00 GB / 101.00 GB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string email =
            c.dialect == Dialect::ppanel ? FakePanel::ppanelDemoEmail : FakePanel::legacyDemoEmail;
        // A copy, not a reference: the action edits the panel's account, and the end of the round
        // needs the old figures to put it back.
        const testpanel::FakeAccount before = *panel.account(c.dialect, email);
        signIn(c.dialect);
        std::unique_ptr<ProfileFragment> page(open());
        ASSERT_TRUE(waitUntil([&] { return page->view() == ProfileFragment::View::content; }));
        // Reads through the page at each call and keeps no pointer to the card or row, so the same
        // lambda serves for the start figures, as the polled condition and after the theme switch.
        const auto shown = [&] {
            return std::tuple(page->userCard()->balanceText().value_or(QString()),
                              page->entryRow(SupportEntry::inviteManagement)->trailingText(),
                              page->userCard()->usageText());
        };
        // Proves the starting point: without it, a page that already showed the expected figures
        // would pass with no change seen. It also fails if an earlier round did not put its
        // account back.
        ASSERT_EQ(shown(), std::tuple(QStringLiteral("¥123.45"), QStringLiteral("Commission balance¥6.78"),
                                      QStringLiteral("3.00 GB / 100.00 GB")));
        c.act();
        const auto expected =
            std::tuple(QString::fromUtf8(c.balance),
                       QStringLiteral("Commission balance") + QString::fromUtf8(c.commission),
                       QString::fromUtf8(c.usage));
        // The figures are read again after the action ends, however long a loaded machine takes for it.
        EXPECT_TRUE(waitUntil([&] { return shown() == expected; }, 90s));
        // The resize and the dark theme make the page lay out and paint itself anew. The figures
        // must survive both, which they would not if the new values had been written into the old
        // labels alone.
        page->resize(page->width() - 40, page->height());
        style::ThemeData dark;
        dark.colors = colorSchemeFromSeed(fallbackSeedColor, SchemeVariant::content, Brightness::dark);
        style::Theme::current().setData(dark);
        EXPECT_EQ(shown(), expected);

        style::Theme::current().setData(style::ThemeData{});
        // The page goes before the records are cleared, so that it is not there to react to the
        // empty store. The panel's account is put back last, after the token is gone, ready for
        // the next case of the same dialect.
        page.reset();
        store.notifier(userInfoProvider).clearUserInfo();
        store.notifier(subscribeInfoProvider).clearSubscribeInfo();
        run(api().clearSavedToken());
        panel.editAccount(c.dialect, email, [&before](testpanel::FakeAccount &account) {
            account.balance = before.balance;
            account.commissionBalance = before.commissionBalance;
            account.transferEnable = before.transferEnable;
        });
    }
}

TEST_F(ProfilePageTest, AFirstFillThatFailsShowsTheErrorAndRetryRecovers)
{
    // The text starts with "Exception: " on purpose: the page must show the message without that
    // prefix.
    refresh = [] { throw std::runtime_error("Exception: the panel is down"); };
    std::unique_ptr<ProfileFragment> page(open());
    ASSERT_TRUE(waitUntil([&] { return page->view() == ProfileFragment::View::error; }));
    EXPECT_EQ(page->errorText(), QStringLiteral("the panel is down"));
    ASSERT_EQ(refreshes.size(), 1);
    // With nothing held, the first fill forces the request, asks for the subscription too and does
    // not swallow errors. A swallowed error would leave the page with nothing to show on the error
    // view.
    EXPECT_TRUE(refreshes[0].force && refreshes[0].includeSubscribe && !refreshes[0].swallow);

    refresh = [this] { hold(demoUser(), demoSubscription()); };
    click(page->retryButton());
    ASSERT_TRUE(waitUntil([&] { return page->view() == ProfileFragment::View::content; }));
    EXPECT_EQ(page->userCard()->planText(), QStringLiteral("Pro"));
}

TEST_F(ProfilePageTest, ARefreshThatFindsNothingIsACheckError)
{
    // `refresh` is empty here, so the call succeeds and the store stays empty. The page must treat
    // that as an error with a text of its own, as there is no exception to take one from.
    std::unique_ptr<ProfileFragment> page(open());
    ASSERT_TRUE(waitUntil([&] { return page->view() == ProfileFragment::View::error; }));
    EXPECT_EQ(page->errorText(), QStringLiteral("Check error"));
}

TEST_F(ProfilePageTest, HeldRecordsShowAtOnceAndALaterFailureKeepsThem)
{
    hold(demoUser(), demoSubscription());
    std::unique_ptr<ProfileFragment> page(open());
    // Checked with no wait: held records must give the content as soon as open() returns, before
    // any refresh has brought something.
    EXPECT_EQ(page->view(), ProfileFragment::View::content);
    // The silent refresh of the first fill.
    ASSERT_TRUE(waitUntil([&] { return !refreshes.isEmpty(); }));
    EXPECT_TRUE(!refreshes[0].force && !refreshes[0].includeSubscribe && refreshes[0].swallow);

    refresh = [] { throw std::runtime_error("timed out"); };
    click(page->refreshButton());
    // The count shows that the click started a second refresh, and the view that the page is not
    // left loading. Both are needed, because the page already shows its content before the click.
    ASSERT_TRUE(
        waitUntil([&] { return refreshes.size() == 2 && page->view() != ProfileFragment::View::loading; }));
    EXPECT_EQ(page->view(), ProfileFragment::View::content);
    // The failure stays silent as well: the held figures remain and no toast reports it.
    EXPECT_TRUE(toasts.isEmpty());

    // A new record from the account state shows without a refresh.
    UserInfo richer = demoUser();
    richer.balance = 99;
    store.notifier(userInfoProvider).updateUserInfo(richer);
    QApplication::processEvents();
    EXPECT_EQ(page->userCard()->balanceText(), QStringLiteral("¥0.99"));
}

TEST_F(ProfilePageTest, AnExpiredSessionGoesToSignIn)
{
    // Signed in with a token the panel no longer accepts.
    run(api().saveToken(QStringLiteral("expired-token")));
    // The message says that the user is not signed in or that the sign-in has expired. The page is
    // expected to tell it from other failures and open the login page, without the error view that
    // a plain runtime_error gives in the tests above.
    refresh = [] { throw std::runtime_error("未登录或登陆已过期"); };
    std::unique_ptr<ProfileFragment> page(open());
    ASSERT_TRUE(waitUntil([&] { return events.contains(QStringLiteral("login page")); }));
    EXPECT_NE(page->view(), ProfileFragment::View::error);
}

TEST_F(ProfilePageTest, TheUserCardReadsTheSubscription)
{
    // Three days left puts the card in its warning state: the header takes the error colours and
    // the button offers a renewal. The same card with ten days left, further down, shows neither.
    hold(demoUser(), demoSubscription(3));
    std::unique_ptr<ProfileFragment> page(open());
    ProfileUserCard *card = page->userCard();
    EXPECT_TRUE(card->headerInError());
    EXPECT_EQ(card->usageText(), QStringLiteral("0.75 GB / 1.00 GB"));
    EXPECT_EQ(card->percentText(), QStringLiteral("75%"));
    EXPECT_EQ(card->usageTone(), FigureTone::warning);
    // Above 0.7 of the allowance: the deep orange.
    // The card built last (those before it go once the event loop runs).
    const QList<QLabel *> usages = card->findChildren<QLabel *>(QStringLiteral("usageValue"));
    ASSERT_FALSE(usages.isEmpty());
    const QLabel *usage = usages.last();
    EXPECT_EQ(usage->palette().color(QPalette::WindowText), QColor::fromRgba(0xFFE65100));
    EXPECT_EQ(card->devicesText(), QStringLiteral("0 / Unlimited"));
    // Although the record says the traffic resets in 9 days, the card leaves that line out when
    // the plan has 3 days left. With 10 days left the line appears.
    EXPECT_FALSE(card->resetText().has_value());
    ASSERT_NE(card->storeButton(), nullptr);
    EXPECT_EQ(card->storeButton()->text(), QStringLiteral("Remaining 3 days,renew now"));

    // Masking flips with the eye.
    EXPECT_EQ(card->emailText(), QStringLiteral("alice@mail.example.com"));
    click(card->eyeButton());
    // The mask keeps the first letter and the tail of the address and puts four stars in between,
    // whatever the number of characters hidden.
    EXPECT_EQ(page->userCard()->emailText(), QStringLiteral("a****l.example.com"));

    SubscribeInfo far = demoSubscription(10);
    // 912680550 of 1073741824 bytes. With the expiry further off, this high usage is what turns
    // the button from renewal to a reset package.
    far.u = 912680550; // 85 %
    store.notifier(subscribeInfoProvider).updateSubscribeInfo(far);
    QApplication::processEvents();
    EXPECT_FALSE(card->headerInError());
    EXPECT_EQ(card->storeButton()->text(), QStringLiteral("Buy Reset Package"));
    EXPECT_EQ(card->resetText(), QStringLiteral("Traffic will reset in 9 days"));

    // Copied from the record at 85 %, with the plan id alone changed. The button then offers a
    // plan and not a reset package, so having no plan outranks high usage.
    SubscribeInfo none = far;
    none.plan.id = 0;
    store.notifier(subscribeInfoProvider).updateSubscribeInfo(none);
    QApplication::processEvents();
    EXPECT_EQ(card->storeButton()->text(), QStringLiteral("Buy a plan"));
    click(card->storeButton());
    EXPECT_EQ(store.read(currentPageLabelProvider), PageLabel::plans);

    useConfig(Dialect::legacy, [](Json &config) { config["Store"] = 0; });
    // The records are handed to the card directly, so that it is built again under the new
    // configuration. With the store switched off there is no button at all, not a disabled one.
    page->userCard()->setRecords(demoUser(), none);
    EXPECT_EQ(page->userCard()->storeButton(), nullptr);
}

// The header's small "Expiration time" reads on the header's fill (4.5:1), the primary or the error
// container, in light and in dark.
TEST_F(ProfilePageTest, TheExpiryLabelReadsOnTheHeader)
{
    const style::ThemeData saved = style::Theme::current().data();
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        style::ThemeData theme = saved;
        theme.colors = colorSchemeFromSeed(fallbackSeedColor, SchemeVariant::content, brightness);
        style::Theme::current().setData(theme);
        // One value on each side of the five days at which the header changes from the primary to
        // the error container.
        for (const qint64 days : {30, 3}) {
            SCOPED_TRACE(testing::Message()
                         << days << " days left" << (brightness == Brightness::dark ? ", dark" : ""));
            hold(demoUser(), demoSubscription(days));
            std::unique_ptr<ProfileFragment> page(open());
            // Headers of cards built earlier can still be among the children until the event loop
            // deletes them. Children are listed in the order they were added, so the last one is
            // the header in use.
            const QList<QWidget *> headers =
                page->userCard()->findChildren<QWidget *>(QStringLiteral("userHeader"));
            ASSERT_FALSE(headers.isEmpty());
            PaintLog log;
            // Recording the paint gives the colour the text is really drawn with. A label's
            // palette could say something else, for example where a parent or the label's own
            // painting changes it.
            log.record(headers.last(), QWidget::DrawChildren);
            const auto label =
                std::find_if(log.texts.cbegin(), log.texts.cend(), [](const PaintLog::Text &text) {
                    return text.text == QStringLiteral("Expiration time");
                });
            ASSERT_NE(label, log.texts.cend());
            // The fill comes from the theme by the same rule of five days, and not from the
            // recording, so the check also depends on the header choosing its container as
            // expected.
            const QColor fill = days < 5 ? theme.colors.errorContainer : theme.colors.primaryContainer;
            // The label's colour may be translucent, and a contrast ratio needs two opaque
            // colours. The text is therefore laid over the fill first, and the result compared
            // with that fill.
            EXPECT_GE(contrastRatio(style::textContrast::composite(label->color, fill).rgb(), fill.rgb()),
                      style::textContrast::body);
        }
    }
    style::Theme::current().setData(saved);
}

TEST_F(ProfilePageTest, BadgesFollowTheTicketAndOrderCounters)
{
    SupportBadges badges;
    std::function<void()> changed;
    accountCentreLinks().badges = [&badges] { return badges; };
    // Keeps the page's callback, so that the test itself decides when the counters have changed.
    // The connection returned is an empty one, as there is no signal behind it.
    accountCentreLinks().watchBadges = [&changed](QObject *, std::function<void()> onChange) {
        changed = std::move(onChange);
        return QMetaObject::Connection();
    };
    hold(demoUser(), demoSubscription());
    std::unique_ptr<ProfileFragment> page(open());
    // The page must have asked to be told of changes while it was made; without a callback the
    // loop below would call an empty function.
    ASSERT_TRUE(changed);
    // The counters are given as the dot flag, the tickets and the orders. Both -1 and 0 give no
    // badge, and 120 is cut to "99+". The flag shows a dot on the tickets row while there is no
    // number to show: with 3 tickets the number takes the dot's place.
    const struct
    {
        SupportBadges badges;
        std::optional<QString> orders;
        std::optional<QString> tickets;
        bool dot;
    } cases[] = {
        {{false, -1, -1}, std::nullopt, std::nullopt, false},
        {{false, 0, 0}, std::nullopt, std::nullopt, false},
        {{false, 3, 5}, QStringLiteral("5"), QStringLiteral("3"), false},
        {{false, 0, 120}, QStringLiteral("99+"), std::nullopt, false},
        {{true, 0, -1}, std::nullopt, std::nullopt, true},
        {{true, 3, -1}, std::nullopt, QStringLiteral("3"), false},
    };
    for (const auto &c : cases) {
        badges = c.badges;
        changed();
        EXPECT_EQ(page->entryRow(SupportEntry::orders)->badgeShown(), c.orders);
        EXPECT_EQ(page->entryRow(SupportEntry::myTickets)->badgeShown(), c.tickets);
        EXPECT_EQ(page->entryRow(SupportEntry::myTickets)->dotShown(), c.dot);
        EXPECT_FALSE(page->entryRow(SupportEntry::orders)->dotShown());
    }
}

// The panel counts one waiting order until its cancel has arrived; the orders badge must drop at once,
// not with the next statistics refresh minutes later.
TEST_F(ProfilePageTest, CancellingTheOnlyWaitingOrderOnThePaymentPageClearsTheOrdersBadge)
{
    const struct
    {
        Dialect dialect;
        std::string orderNo;
        std::string cancelPath;
    } cases[] = {
        {Dialect::legacy, "2026000000005", "/api/v1/user/order/cancel"},
        {Dialect::ppanel, "PP2026000005", "/v1/public/order/close"},
    };
    global.setContainer(&store);
    installTicketUnreadLinks();
    installAccountCentreLinks(store);
    TicketUnreadState &unread = TicketUnreadState::instance();
    for (const auto &c : cases) {
        SCOPED_TRACE(dialectName(c.dialect));
        // The counters live in a single instance that both rounds share. Reset here, the count of
        // one dialect cannot pass for that of the next.
        unread.reset();
        // The answer below depends on how many cancel requests the panel has seen, so the record
        // of requests must be empty before the round starts.
        panel.clearRequests();
        signIn(c.dialect);
        // Copied, because the route handler holds on to it and stays with the panel after this
        // turn of the loop.
        const std::string cancelPath = c.cancelPath;
        // The panel's count of waiting orders: 1 while no cancel has been posted, 0 from the first
        // one on. The badge can thus clear only if the statistics are asked for again after the
        // cancel has arrived.
        const auto waiting = [this, cancelPath] { return panel.requestCount("POST", cancelPath) == 0 ? 1 : 0; };
        if (c.dialect == Dialect::legacy)
            panel.route("GET", "/api/v1/user/getStat", [waiting](const testpanel::RecordedRequest &) {
                return Reply::json(Json{{"data", Json::array({waiting(), 0, 0})}});
            });
        else
            panel.route("GET", "/v1/public/user/getStat", [waiting](const testpanel::RecordedRequest &) {
                return Reply::envelope(Json::array({waiting(), 0, 0}));
            });
        hold(demoUser(), demoSubscription());
        std::unique_ptr<ProfileFragment> page(open());
        // Brings the count of 1 to the badge before anything is cancelled, so that its
        // disappearance later means something.
        run(store.read(panelActionProvider).refreshUserStatSilently(true));
        ASSERT_TRUE(waitUntil([&] { return page->entryRow(SupportEntry::orders)->badgeShown() == u"1"; }));

        BaseNavigator navigator(window.get());
        navigator.resize(window->size());
        // An empty page at the bottom, so that the payment page lies on top of another one and can
        // be left with back().
        navigator.setRoot(new QWidget);
        navigator.show();
        auto *payment = new PaymentPage(store, {.tradeNo = qs(c.orderNo)});
        auto pushed = navigator.push(payment);
        ASSERT_TRUE(waitUntil([&] { return !payment->isLoading() && payment->orderDetail(); }));
        // Leaving a waiting order does not close the page straight away: it first raises the
        // question whether to cancel, whose confirm button is looked for next.
        navigator.back();
        QPushButton *confirm = nullptr;
        // The dialog comes up later, so the route and its content are looked up afresh at each
        // try, and either of them may still be missing.
        ASSERT_TRUE(waitUntil([&] {
            ModalRoute *route = topRoute();
            confirm = route && route->content()
                          ? route->content()->findChild<QPushButton *>(QStringLiteral("cancelOrderQuestionConfirm"))
                          : nullptr;
            return confirm != nullptr;
        }));
        confirm->click();
        // Nothing but the cancel asks the panel again: no page is reopened and no refresh is pressed.
        ASSERT_TRUE(waitUntil([&] { return !page->entryRow(SupportEntry::orders)->badgeShown(); }));
        EXPECT_EQ(unread.pendingOrderCount(), 0);
        // Exactly one request: a cancel sent twice would also clear the badge, and would go
        // unnoticed without this.
        ASSERT_EQ(panel.requestCount("POST", c.cancelPath), 1u);
        // The payment page's push has to finish before the navigator is destroyed at the end of
        // the round.
        EXPECT_TRUE(waitUntil([&] { return pushed.isReady(); }));
    }
    unread.reset();
}

TEST_F(ProfilePageTest, TheEntriesFollowTheConfigurationAndTheViewMode)
{
    hold(demoUser(), demoSubscription());
    std::unique_ptr<ProfileFragment> page(open());
    EXPECT_EQ(page->shownEntries(),
              (QList<SupportEntry>{SupportEntry::orders, SupportEntry::trafficDetail, SupportEntry::myTickets,
                                   SupportEntry::inviteManagement, SupportEntry::knowledgeCenter,
                                   SupportEntry::changePassword}));
    // The gift card widget exists even when it is not offered; it then has no parent and so is not
    // part of the page. Its parent tells whether it is placed, and the pointer itself is valid
    // either way.
    EXPECT_EQ(page->giftCard()->parentWidget(), nullptr);
    useConfig(Dialect::legacy, [this](Json &config) { testpanel::addAccountSupportSwitches(panel, config); });
    QApplication::processEvents();
    EXPECT_TRUE(page->shownEntries().contains(SupportEntry::giftCard));
    EXPECT_NE(page->giftCard()->parentWidget(), nullptr);
    EXPECT_FALSE(page->shownEntries().contains(SupportEntry::tools));
    // The tools row belongs to the narrow view: a width of 400 brings it and 1000 takes it away
    // again. The page itself is not resized; the view size in the store decides.
    store.notifier(viewSizeProvider).setValue(QSizeF(400, 700));
    QApplication::processEvents();
    ASSERT_TRUE(page->shownEntries().contains(SupportEntry::tools));
    EXPECT_EQ(page->entryRow(SupportEntry::tools)->text(), QStringLiteral("ToolsSettings"));
    store.notifier(viewSizeProvider).setValue(QSizeF(1000, 700));
    QApplication::processEvents();
    EXPECT_FALSE(page->shownEntries().contains(SupportEntry::tools));
}

TEST_F(ProfilePageTest, PagesNotBuiltHereOpenAPlaceholderAndPasswordChangeOpensItsRoute)
{
    hold(demoUser(), demoSubscription());
    QStringList routes;
    // Returning true reports the route as handled, and the list shows which one the row asked for.
    accountCentreLinks().openRoute = [&routes](const QString &route) {
        routes.append(route);
        return true;
    };
    std::unique_ptr<ProfileFragment> page(open());
    click(page->entryRow(SupportEntry::changePassword));
    EXPECT_EQ(routes, QStringList{QStringLiteral("/change_password")});

    click(page->entryRow(SupportEntry::orders));
    ASSERT_TRUE(waitUntil([&] { return topRoute() != nullptr; }));
    auto *placeholder = topRoute()->findChild<ScreenPlaceholder *>();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->title(), QStringLiteral("Orders"));
    // The placeholder opens in a side sheet, so the cast must succeed for the width to be read.
    EXPECT_EQ(qobject_cast<ModalSideSheetRoute *>(topRoute())->maxWidth(), 450);
    // Emitted by hand in place of the user leaving the placeholder. The sheet, not the
    // placeholder, has to answer by closing.
    Q_EMIT placeholder->leaveRequested();
    ASSERT_TRUE(waitUntil([&] { return topRoute() == nullptr; }));
}

// Signed out, then another account without a plan signs in: the page keeps nothing of the first one.
// On a narrow window a long address stays on one line, ending in "…", with the whole of it as the tool tip.
TEST_F(ProfilePageTest, ALongAddressKeepsToOneLineAndReadsWholeInItsToolTip)
{
    const QString address = QStringLiteral("alexandra.constantinople@mail.subscriber-example.com");
    UserInfo user = demoUser();
    user.email = address;
    hold(user, demoSubscription());
    std::unique_ptr<ProfileFragment> page(open());
    page->resize(400, 700);
    QApplication::processEvents();
    QLabel *label = nullptr;
    // Labels of an earlier build of the card may still be among the children, so the visible one
    // is taken, and the last of them if there are several.
    for (QLabel *shown : page->userCard()->findChildren<QLabel *>(QStringLiteral("emailLabel"))) {
        if (shown->isVisible())
            label = shown;
    }
    ASSERT_NE(label, nullptr);
    // Renders the label at once, so that anything it settles while painting is settled before the
    // tool tip and the height are read.
    label->grab();
    EXPECT_LT(label->height(), 2 * label->fontMetrics().lineSpacing());
    // The condition that makes the tool tip check worth something: the address must be wider than
    // the label, or it would not need shortening.
    ASSERT_GT(label->fontMetrics().horizontalAdvance(address), label->width()) << "the address fits whole";
    EXPECT_EQ(label->toolTip(), plainToolTip(address));
}

TEST_F(ProfilePageTest, AnotherAccountFindsNothingOfTheOneBefore)
{
    useConfig(Dialect::legacy, [this](Json &config) { testpanel::addAccountSupportSwitches(panel, config); });
    hold(demoUser(), demoSubscription());
    std::unique_ptr<ProfileFragment> page(open());
    // The window is kept low so that the content is taller than the view and there is something to
    // scroll. The check on the scroll position below relies on it.
    page->resize(400, 300);
    QApplication::processEvents();
    page->giftCard()->setExpanded(true);
    page->giftCard()->codeField()->setText(QStringLiteral("GIFT-OF-ALICE"));
    auto *scroll = page->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);

    store.notifier(userInfoProvider).clearUserInfo();
    store.notifier(subscribeInfoProvider).clearSubscribeInfo();
    // The page must get a turn with both records empty. Without it the second account would follow
    // the first in one step, and the page might see no more than a changed record.
    QApplication::processEvents();
    // The default subscription stands for an account without a plan, which the card reads as "No
    // subscription".
    hold(UserInfo{.email = QStringLiteral("bob@mail.example.com")}, SubscribeInfo{});
    ASSERT_TRUE(waitUntil([&] { return page->view() == ProfileFragment::View::content; }));
    EXPECT_EQ(page->giftCard()->codeField()->text(), QString());
    EXPECT_FALSE(page->giftCard()->isExpanded());
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    EXPECT_EQ(page->userCard()->expiryText(), QStringLiteral("No subscription"));
}

// A theme switch fades the colours over a few frames, each rebuilding the user card: the page keeps its
// place through all of them, as it does without the switch.
TEST_F(ProfilePageTest, AThemeSwitchKeepsTheScrolledPlace)
{
    useConfig(Dialect::legacy, [this](Json &config) { testpanel::addAccountSupportSwitches(panel, config); });
    hold(demoUser(), demoSubscription());
    // Time stands still unless the test moves it. The override is set before the theme manager is
    // made and outlives it, so the fade runs on this clock from start to end.
    FakeClock clock(std::chrono::milliseconds(100'000));
    ClockOverride useClock(clock);
    ThemeManager themes;
    ThemeInputs inputs = themes.inputs();
    std::unique_ptr<ProfileFragment> page(open());
    page->resize(400, 600);
    QApplication::processEvents();
    QScrollBar *scroll = page->findChild<QScrollArea *>()->verticalScrollBar();
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark, ThemeMode::light}) {
        SCOPED_TRACE(int(mode));
        // Scrolled to the very end, where a card that is briefly missing or shorter during a
        // rebuild would make the scroll bar clamp its value to a smaller one.
        scroll->setValue(scroll->maximum());
        const int bottom = scroll->value();
        // At 0 the place would be kept whatever the page did, so the content has to be taller than
        // the view.
        ASSERT_GT(bottom, 0);
        inputs.props.themeMode = mode;
        themes.setInputs(inputs);
        // Walks through one second of the fade frame by frame. Events are handled before the clock
        // moves, so each frame is worked off on its own; the call after the loop handles what the
        // last step set off.
        for (auto passed = 0ms; passed < 1s; passed += AnimationClock::frameInterval) {
            QApplication::processEvents();
            clock.advance(AnimationClock::frameInterval);
        }
        QApplication::processEvents();
        EXPECT_EQ(scroll->value(), bottom);
    }
}

TEST_F(ProfilePageTest, LinksOpenOnlyWebAddresses)
{
    hold(demoUser(), demoSubscription());
    QList<QUrl> opened;
    accountCentreLinks().openUrl = [&opened](const QUrl &url) {
        opened.append(url);
        return true;
    };
    useConfig(Dialect::legacy, [](Json &config) {
        config["host_source"] = "https://site.example/home";
        // A link whose scheme is not a web one must not reach openUrl. The list therefore stays at
        // one entry after the second click, and a toast tells the user.
        config["Customer"] = "javascript:alert(1)";
    });
    std::unique_ptr<ProfileFragment> page(open());
    click(page->entryRow(SupportEntry::officialWebsite));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://site.example/home"))});
    click(page->entryRow(SupportEntry::joinGroup));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Unable to open link")});
}

TEST_F(ProfilePageTest, SignOutRunsInOrderAndKeepsTheSavedCredentials)
{
    signIn(Dialect::legacy);
    ASSERT_TRUE(
        run(securePreferences().setString(QStringLiteral("email"), QStringLiteral("demo@morvane.test"))));
    ASSERT_TRUE(
        run(securePreferences().setString(QStringLiteral("password"), QStringLiteral("demo-password"))));
    hold(demoUser(), demoSubscription());
    std::unique_ptr<ProfileFragment> page(open());

    // Cancelling changes nothing.
    click(page->logoutRow());
    ASSERT_TRUE(waitUntil([&] { return topRoute() != nullptr; }));
    click(topRoute()->findChild<QAbstractButton *>(QStringLiteral("logoutCancel")));
    ASSERT_TRUE(waitUntil([&] { return topRoute() == nullptr; }));
    // The token, and an empty list of events, show that opening the question and cancelling it set
    // nothing off.
    EXPECT_TRUE(api()._getToken().has_value());
    EXPECT_TRUE(events.isEmpty());

    click(page->logoutRow());
    ASSERT_TRUE(waitUntil([&] { return topRoute() != nullptr; }));
    click(topRoute()->findChild<QAbstractButton *>(QStringLiteral("logoutConfirm")));
    // The login page is the last step of the sign-out, so once it is seen the other steps have
    // been noted too. The comparison of the whole list then fixes their order and allows no extra
    // step.
    ASSERT_TRUE(waitUntil([&] { return events.contains(QStringLiteral("login page")); }));
    EXPECT_EQ(events, (QStringList{QStringLiteral("badges reset"), QStringLiteral("subscription profile"),
                                   QStringLiteral("tray"), QStringLiteral("login page")}));
    EXPECT_FALSE(api()._getToken().has_value());
    EXPECT_FALSE(store.read(userInfoProvider).has_value());
    EXPECT_EQ(currencySymbol(), QStringLiteral("¥"));
    // The session token is gone by now, while the saved address and password stay. A sign-out that
    // wiped the secure storage as a whole would fail here.
    EXPECT_EQ(run(securePreferences().getString(QStringLiteral("email"))),
              QStringLiteral("demo@morvane.test"));
    EXPECT_EQ(run(securePreferences().getString(QStringLiteral("password"))),
              QStringLiteral("demo-password"));
}

// A click gives the page's buttons and rows the focus without its look; the keyboard shows it.
TEST_F(ProfilePageTest, OnlyTheKeyboardShowsWhereTheFocusIs)
{
    struct Case
    {
        const char *name;
        ProfileFragment::View view;
        // The part of the page to check, once it shows `view`.
        std::function<QWidget *(ProfileFragment &)> part;
    };
    const auto whole = [](ProfileFragment &page) -> QWidget * { return &page; };
    // The failed fill has to come first: it needs an empty store, and the records that the later
    // cases put in stay there and would show the content at once.
    const Case cases[] = {
        {"a first fill that failed", ProfileFragment::View::error, whole},
        {"the account with a gift code typed", ProfileFragment::View::content,
         [](ProfileFragment &page) -> QWidget * {
             page.giftCard()->setExpanded(true);
             page.giftCard()->codeField()->setText(QStringLiteral("GIFT-OF-ALICE"));
             return &page;
         }},
        {"the sign-out question", ProfileFragment::View::content,
         [this](ProfileFragment &page) -> QWidget * {
             click(page.logoutRow());
             // Gives null when the question does not open, which the ASSERT_NE in the loop turns
             // into a failure of this case.
             return waitUntil([this] { return topRoute() != nullptr; }) ? topRoute() : nullptr;
         }},
    };
    useConfig(Dialect::legacy, [this](Json &config) { testpanel::addAccountSupportSwitches(panel, config); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.view == ProfileFragment::View::error) {
            refresh = [] { throw std::runtime_error("the panel is down"); };
        } else {
            // Drops the throwing refresh of the first case, so that the silent refresh over the
            // held records succeeds.
            refresh = {};
            hold(demoUser(), demoSubscription());
        }
        std::unique_ptr<ProfileFragment> page(open());
        ASSERT_TRUE(waitUntil([&] { return page->view() == c.view; }));
        QWidget *part = c.part(*page);
        ASSERT_NE(part, nullptr);
        EXPECT_TRUE(focuslook::onlyTheKeyboardShowsTheFocus(part));
    }
}

// Tab reads the page in its own order and leaves it after its last stop, the sign-out row: the rows the
// records brought (made after the controls beside the page) do not send it out and back first.
TEST_F(ProfilePageTest, TabLeavesThePageAfterTheSignOutRow)
{
    useConfig(Dialect::legacy, [this](Json &config) { testpanel::addAccountSupportSwitches(panel, config); });
    // A control beside the page, made before it, as the side bar's are.
    auto *beside = new QPushButton(QStringLiteral("beside"), window.get());
    beside->setGeometry(0, 0, 80, 40);
    beside->show();
    std::unique_ptr<ProfileFragment> page(open());
    page->setGeometry(100, 0, 800, 700);
    // The records arrive after the page is open, so its rows are made late; holding them before
    // open() would not bring about the order this test is for.
    hold(demoUser(), demoSubscription());
    ASSERT_TRUE(waitUntil([&] { return page->view() == ProfileFragment::View::content; }));
    const std::vector<focuswalk::Stop> stops = focuswalk::walk(window.get(), page->refreshButton());
    const std::string walked = focuswalk::path(stops);
    const auto at = std::find_if(stops.begin(), stops.end(), [&](const focuswalk::Stop &stop) {
        return stop.widget == page->logoutRow();
    });
    ASSERT_NE(at, stops.end()) << walked;
    // Up to the sign-out row the focus must stay inside the page. A stop at the button beside it
    // would mean that Tab went out and came back.
    for (auto stop = stops.begin(); stop != at; ++stop)
        EXPECT_TRUE(page->isAncestorOf(stop->widget)) << stop->name.toStdString() << " in " << walked;
    ASSERT_NE(at + 1, stops.end()) << walked;
    // The stop right after the sign-out row must be the button outside, so no control of the page
    // is left to be reached after that row.
    EXPECT_EQ((at + 1)->widget, beside) << walked;
    // Staying inside the page is not enough: the stops within the scrolled content must also
    // follow the order in which it is read.
    EXPECT_THAT(focuswalk::outOfReadingOrder(stops, page->findChild<QScrollArea *>()->widget()),
                testing::IsEmpty())
        << walked;
}

// A plan the panel gives no name is named by the program in the language shown: a language switch
// renames it at once, without a refresh.
TEST_F(ProfilePageTest, TheUnknownPlanIsNamedInTheLanguageShown)
{
    // Built from JSON, as the panel would send it, because the null plan is the case in question.
    hold(demoUser(),
         fromJson<SubscribeInfo>(Json::parse(R"({"plan": null, "transfer_enable": 1073741824})")));
    std::unique_ptr<ProfileFragment> page(open());
    ASSERT_TRUE(waitUntil([&] { return page->view() == ProfileFragment::View::content; }));
    EXPECT_EQ(page->userCard()->planText(), QStringLiteral("Unknown plan"));
    const std::optional<AppLocale> chinese = appLocaleForString(QStringLiteral("zh_CN"));
    ASSERT_TRUE(chinese);
    // The card is read straight after the load, with no turn of the event loop and no refresh in
    // between, so the new name must be in place by the time load() returns.
    AppLocalizations::load(*chinese);
    EXPECT_EQ(page->userCard()->planText(), QStringLiteral("未知套餐"));
    // The language holds for the whole program, and the texts expected by the other tests are
    // English.
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
}

} // namespace
} // namespace accounttest
