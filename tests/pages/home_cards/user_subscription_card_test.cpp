/*
 * Tests the subscription card in two layers. The first calls the plain functions that turn a
 * record, a moment and the shop switch into texts, tones and an action, and that word failures.
 * The second runs the real widget on the fixture's store, with stub services in place of the
 * panel: records go in through the store, buttons are clicked, and time is advanced so that
 * coroutines and dialogs can proceed. Stubs and records meant for the first load have to be set
 * before makeCard, because that load has already run when it returns.
 */
#include "common/future_ext.h"
#include "common/request.h"
#include "home_cards_fixture.h"
#include "models/remote_config.h"
#include "pages/home/user_subscription_card_figures.h"
#include "pages/home/user_subscription_card_parts.h"
#include "providers/account_state.h"
#include "providers/current_page_label.h"
#include "providers/shell_state.h"
#include "support_ui/focus_look.h"
#include "support_ui/painted_controls.h"
#include "widgets/dialog_text_button.h"
#include "widgets/modal_route.h"

#include <QDateTime>
#include <stdexcept>

namespace {

// Bytes in a binary gigabyte, 1024 * 1024 * 1024; the GB texts of the card are expected in the
// same unit.
constexpr qint64 kGb = 1073741824;
constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 24 * kHour;

// The card reads the real clock: records are made relative to the moment the tests start.
const QDateTime kNow = QDateTime::currentDateTime();

// Usage is given in hundredths of a GB, so 150 means 1.5 GB, or 1610612736 bytes; multiplying
// before dividing keeps the integer result exact. `expiresIn` counts seconds from kNow, with
// negative values in the past, and nullopt leaves the record without an expiry.
SubscribeInfo plan(qint64 usedGb100ths, qint64 totalGb, std::optional<qint64> expiresIn,
                   std::optional<qint64> resetDay = std::nullopt)
{
    SubscribeInfo info;
    // A set plan id is what separates this record from an account without a plan. The plan page
    // test expects this same 3 back.
    info.plan.id = 3;
    info.d = usedGb100ths * kGb / 100;
    info.transferEnable = totalGb * kGb;
    if (expiresIn)
        info.expiredAt = kNow.toSecsSinceEpoch() + *expiresIn;
    info.resetDay = resetDay;
    return info;
}

} // namespace

// Usage and expiry are judged together. Exactly 70 % is still accent and exactly 90 % still
// warning, so the tones change above those marks, while the reset package is offered from 80 % on.
// An expiry within five full days, or in the past, turns the usage tone to error even at 10 %
// used.
TEST(SubscriptionFiguresTest, RulesOfTheCard)
{
    struct Case
    {
        const char *name;
        std::optional<SubscribeInfo> info;
        bool shop;
        QString percent;
        FigureTone usage;
        FigureTone expiry;
        SubscriptionAction action;
        QString expiryText;
        bool resetLine;
    };
    // A total of zero must not be divided by: the result is "0%", and the action is still to
    // renew, since a plan is held.
    SubscribeInfo noTotal = plan(0, 0, 30 * kDay);
    // Without an expiry date there is nothing to renew, so 10 % usage gives no action, and the
    // text is "Infinite" in the error tone.
    SubscribeInfo infinite = plan(1000, 100, std::nullopt);
    SubscribeInfo noPlan;
    // The past date on its own would read as expired. Without a plan it is ignored, and the
    // outcome equals that of having no record.
    SubscribeInfo noPlanOldDate;
    noPlanOldDate.expiredAt = kNow.toSecsSinceEpoch() - 3 * kDay;
    const Case cases[] = {
        {"no record", std::nullopt, true, "0%", FigureTone::accent, FigureTone::accent,
         SubscriptionAction::buyPlan, "No subscription", false},
        {"account without a plan", noPlan, true, "0%", FigureTone::accent, FigureTone::accent,
         SubscriptionAction::buyPlan, "No subscription", false},
        {"account without a plan, a past date held", noPlanOldDate, true, "0%", FigureTone::accent,
         FigureTone::accent, SubscriptionAction::buyPlan, "No subscription", false},
        {"no allowance", noTotal, true, "0%", FigureTone::accent, FigureTone::accent,
         SubscriptionAction::renewPlan, "", false},
        {"over the allowance", plan(15000, 100, 30 * kDay), true, "100%", FigureTone::error,
         FigureTone::accent, SubscriptionAction::buyResetPackage, "", false},
        {"exactly 90 %", plan(9000, 100, 30 * kDay), true, "90%", FigureTone::warning, FigureTone::accent,
         SubscriptionAction::buyResetPackage, "", false},
        {"exactly 70 %", plan(7000, 100, 30 * kDay), true, "70%", FigureTone::accent, FigureTone::accent,
         SubscriptionAction::renewPlan, "", false},
        {"exactly 80 %", plan(8000, 100, 30 * kDay), true, "80%", FigureTone::warning, FigureTone::accent,
         SubscriptionAction::buyResetPackage, "", false},
        {"5 days 23 hours", plan(1000, 100, 5 * kDay + 23 * kHour), true, "10%", FigureTone::error,
         FigureTone::error, SubscriptionAction::remainingDays, "", false},
        {"6 days with reset day", plan(1000, 100, 6 * kDay + kHour, 12), true, "10%", FigureTone::accent,
         FigureTone::accent, SubscriptionAction::renewPlan, "", true},
        {"6 hours past", plan(1000, 100, -6 * kHour), true, "10%", FigureTone::error, FigureTone::error,
         SubscriptionAction::todayExpired, "Expired", false},
        {"30 hours past", plan(1000, 100, -30 * kHour), true, "10%", FigureTone::error, FigureTone::error,
         SubscriptionAction::alreadyExpired, "Expired", false},
        {"no expiry", infinite, true, "10%", FigureTone::accent, FigureTone::error, SubscriptionAction::none,
         "Infinite", false},
        {"shop hidden", plan(9500, 100, 2 * kDay), false, "95%", FigureTone::error, FigureTone::error,
         SubscriptionAction::none, "", false},
    };
    // The expected texts in the table are English literals, so the locale has to be loaded before
    // the figures are computed.
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Passing kNow, the same moment the records were built from, keeps limits such as 5 days
        // 23 hours exact however long the tests have been running.
        const SubscriptionFigures f = subscriptionFigures(c.info, kNow, c.shop);
        EXPECT_EQ(f.percentText, c.percent);
        EXPECT_EQ(f.usageTone, c.usage);
        EXPECT_EQ(f.expiryTone, c.expiry);
        EXPECT_EQ(f.action, c.action);
        // An empty expected text switches this check off. Rows with a future expiry show a date
        // that depends on the day of the run; TextsAndOffers computes that date and checks it.
        if (!QString(c.expiryText).isEmpty()) {
            EXPECT_EQ(f.expiryText, c.expiryText);
        }
        EXPECT_EQ(f.resetText.has_value(), c.resetLine);
    }
}

TEST(SubscriptionFiguresTest, TextsAndOffers)
{
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
    const SubscriptionFigures noTotal = subscriptionFigures(plan(0, 0, 30 * kDay), kNow, true);
    EXPECT_EQ(noTotal.totalText, "0.00 GB");
    EXPECT_DOUBLE_EQ(noTotal.progress, 0);
    EXPECT_FALSE(noTotal.showResetPackage);
    EXPECT_FALSE(noTotal.showAdvanceNextPeriod);

    const SubscriptionFigures soon = subscriptionFigures(plan(1000, 100, 5 * kDay + 23 * kHour), kNow, true);
    // Days are cut down to whole ones: 5 days 23 hours gives 5, not 6, and the label uses that
    // number.
    EXPECT_EQ(soon.daysLeft, 5);
    EXPECT_EQ(subscriptionActionLabel(soon.action, soon.daysLeft), "Remaining 5 days,renew now");

    const SubscriptionFigures far = subscriptionFigures(plan(150, 100, 6 * kDay + kHour, 12), kNow, true);
    EXPECT_EQ(far.usedText, "1.50 GB");
    EXPECT_EQ(far.totalText, "100.00 GB");
    EXPECT_EQ(far.resetText, "Traffic will reset in 12 days");
    // The expected date goes through the same whole seconds and the local time zone, so the
    // comparison holds on whatever day and in whatever zone the tests run.
    const QDate date = QDateTime::fromSecsSinceEpoch(kNow.toSecsSinceEpoch() + 6 * kDay + kHour).date();
    EXPECT_EQ(far.expiryText, date.toString(QStringLiteral("yyyy-MM-dd")));

    // Early renewal: offered for a live plan low on traffic, whatever its expiry, never without the shop.
    SubscribeInfo low = plan(9500, 100, std::nullopt);
    low.allowNewPeriod = true;
    EXPECT_TRUE(subscriptionFigures(low, kNow, true).showAdvanceNextPeriod);
    EXPECT_FALSE(subscriptionFigures(low, kNow, false).showAdvanceNextPeriod);
    // Usage and allowNewPeriod stay as they were; an expiry one hour in the past is enough to
    // withdraw the offer.
    low.expiredAt = kNow.toSecsSinceEpoch() - kHour;
    EXPECT_FALSE(subscriptionFigures(low, kNow, true).showAdvanceNextPeriod);
}

// Failures are worded by type first: both kinds of time-out share one text, and a failed
// connection has its own. For a plain runtime_error the message decides. The Chinese one, "user
// not logged in", becomes the expired login text, and others are shown as they are without the
// leading "Exception: ".
TEST(SubscriptionFiguresTest, FailureTextsByKind)
{
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
    const AppLocalizations &l = appLocalizations();
    struct Case
    {
        // An exception_ptr lets unrelated exception types share one table and keeps their full
        // type, which the wording depends on.
        std::exception_ptr error;
        QString expected;
    };
    const Case cases[] = {
        {std::make_exception_ptr(TimeoutError()), l.networkConnectionTimeout()},
        {std::make_exception_ptr(TransportError(TransportErrorKind::receiveTimeout)),
         l.networkConnectionTimeout()},
        {std::make_exception_ptr(TransportError(TransportErrorKind::connectionError)),
         l.networkConnectionFailed()},
        {std::make_exception_ptr(std::runtime_error("用户未登录")), l.loginStatusExpired()},
        {std::make_exception_ptr(std::runtime_error("Exception: plan sold out")), "plan sold out"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(panelFailureText(c.error), c.expected);
}

// Fixture for the widget tests. Stub services are installed through subscriptionCardServices(),
// while the store, the anchor for dialogs and the recorded toasts come from the base fixture.
class SubscriptionCardTest : public HomeCardsTest
{
  protected:
    // The 20 ms give a load started by the new card time to finish or fail against the stubs, so
    // tests can check view() straight after this call.
    std::unique_ptr<UserSubscriptionCard> makeCard()
    {
        auto card = std::make_unique<UserSubscriptionCard>(store, anchor);
        card->resize(400, 200);
        card->show();
        advance(20ms);
        return card;
    }

    // The card follows the store without a turn of the event loop: tests read its figures and
    // colours directly after this call.
    void hold(const SubscribeInfo &info) { store.notifier(subscribeInfoProvider).setValue(info); }

    // The card's services with a session and a panel answering through `refresh`.
    void withSession(std::function<QCoro::Task<>(bool force, bool includeSubscribe, bool swallow)> refresh)
    {
        // `refresh` is copied into the stored service, which keeps the closure alive while its
        // coroutine runs. What the closure captures by reference stays the test's own and must
        // outlive the card's calls.
        subscriptionCardServices().hasSession = [] { return true; };
        subscriptionCardServices().refreshPanelData = [refresh](store::Store &, bool force,
                                                                bool includeSubscribe, bool swallow) {
            return refresh(force, includeSubscribe, swallow);
        };
    }

    // Presses the button of the confirmation dialog on top that reads `label`.
    void answerDialog(const QString &label)
    {
        // The dialog must already be open, so callers advance the time after the click that asks
        // the question. A failed assertion here leaves this helper but not the calling test.
        ModalRoute *dialog = ModalRoute::topmost(anchor);
        ASSERT_TRUE(dialog);
        for (auto *button : dialog->findChildren<DialogTextButton *>()) {
            if (button->text() == label) {
                button->click();
                // Lets the dialog close and the code waiting for its answer go on. The return
                // after it also avoids touching the remaining buttons, which may be gone with the
                // dialog.
                advance(300ms);
                return;
            }
        }
        FAIL() << "no button " << label.toStdString();
    }
};

TEST_F(SubscriptionCardTest, WithoutSessionShowsTheHeldRecordAtOnce)
{
    auto card = makeCard();
    EXPECT_EQ(card->view(), UserSubscriptionCard::View::content);
    ASSERT_TRUE(card->actionButton());
    EXPECT_EQ(card->actionButton()->text(), "Buy a plan");
    EXPECT_EQ(card->figures().usedText, "0.00 GB");
    EXPECT_EQ(card->advanceButton(), nullptr);

    // The shop switched off in the remote configuration: no button at all.
    RemoteConfig config;
    // Zero switches the shop off. The record held next would offer renewal with the shop on, so
    // the missing button is due to the shop alone.
    config.store = 0;
    remoteConfigSource().setCurrent(config);
    hold(plan(10, 100, 30 * kDay));
    EXPECT_EQ(card->actionButton(), nullptr);
    // Takes the configuration out again so that the closed shop does not carry over into later
    // tests.
    remoteConfigSource().setCurrent(std::nullopt);
}

// With no record held, the first load is a visible one: it is forced, includes the subscription,
// and lets errors through so that the card can show them. Retry asks again with the same three
// flags, which the stub checks on both calls.
TEST_F(SubscriptionCardTest, FailedVisibleLoadShowsErrorUntilRetrySucceeds)
{
    int calls = 0;
    withSession([&](bool force, bool includeSubscribe, bool swallow) -> QCoro::Task<> {
        ++calls;
        EXPECT_TRUE(force);
        EXPECT_TRUE(includeSubscribe);
        EXPECT_FALSE(swallow);
        if (calls == 1)
            throw TransportError(TransportErrorKind::connectionError);
        // The refresh returns no data; the card gets its record through the store, so the stub has
        // to put it there. 50 GB of 100 gives the "50%" below.
        hold(plan(5000, 100, 30 * kDay));
        co_return;
    });
    auto card = makeCard();
    EXPECT_EQ(card->view(), UserSubscriptionCard::View::error);
    ASSERT_TRUE(card->retryButton());
    input::click(card->retryButton());
    advance(20ms);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(card->view(), UserSubscriptionCard::View::content);
    EXPECT_EQ(card->figures().percentText, "50%");
    // The status follows the new record one turn later.
    EXPECT_TRUE(store.read(subscriptionStatusProvider).isValid);
}

// A click gives Retry the focus without its outline; the keyboard shows it.
TEST_F(SubscriptionCardTest, OnlyTheKeyboardShowsWhereTheFocusIs)
{
    // A failing first load is what brings up the error view, and with it the Retry button whose
    // focus is examined.
    withSession([](bool, bool, bool) -> QCoro::Task<> {
        throw TransportError(TransportErrorKind::connectionError);
        // Not reached, but it makes the lambda a coroutine: the exception then travels inside the
        // returned task to whoever awaits it, instead of leaving the call itself.
        co_return;
    });
    auto card = makeCard();
    ASSERT_EQ(card->view(), UserSubscriptionCard::View::error);
    ASSERT_TRUE(card->retryButton());
    EXPECT_TRUE(focuslook::onlyTheKeyboardShowsTheFocus(card.get()));
}

TEST_F(SubscriptionCardTest, CachedDataRefreshesSilentlyAndKeepsShowing)
{
    // Holding a record before the card exists is what makes the first load silent: not forced,
    // without the subscription, and with errors swallowed.
    hold(plan(1000, 100, -30 * kHour));
    std::vector<std::tuple<bool, bool, bool>> asked;
    withSession([&](bool force, bool includeSubscribe, bool swallow) -> QCoro::Task<> {
        asked.emplace_back(force, includeSubscribe, swallow);
        // The stub throws although it was asked to swallow errors, so the card itself has to keep
        // its content on screen.
        throw std::runtime_error("panel down");
        co_return;
    });
    auto card = makeCard();
    EXPECT_EQ(card->view(), UserSubscriptionCard::View::content);
    // The size is asserted first because the next line reads asked[0]; it also shows that the card
    // asked once.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_tuple(false, false, true));
    ASSERT_TRUE(card->actionButton());
    EXPECT_EQ(card->actionButton()->text(), "Already expired, renew now");
    EXPECT_EQ(card->expiryColor(), style::Theme::current().colors().error);
    // The status comes from the held record, as the refresh brought nothing: 30 hours past its
    // expiry is enough to make it invalid.
    const SubscriptionStatus status = store.read(subscriptionStatusProvider);
    EXPECT_FALSE(status.isValid);
    EXPECT_EQ(status.message, appLocalizations().planExpired());
}

TEST_F(SubscriptionCardTest, AccentAndUsageColours)
{
    auto card = makeCard();
    card->setAccentColor(QColor(0x12, 0x34, 0x56));
    // 75 % lies above the 70 % mark and not above 90 %, so usage takes the warning colour, while
    // 30 days to go leave the expiry in the accent just set.
    hold(plan(7500, 100, 30 * kDay));
    EXPECT_EQ(card->usageColor(), QColor::fromRgba(0xFFFB8C00));
    EXPECT_EQ(card->expiryColor(), QColor(0x12, 0x34, 0x56));
    hold(plan(1000, 100, 30 * kDay));
    EXPECT_EQ(card->usageColor(), QColor(0x12, 0x34, 0x56));
}

TEST_F(SubscriptionCardTest, ActionOpensThePlanOrTheShop)
{
    std::vector<std::tuple<qint64, bool, bool>> shown;
    // The fetch stub calls `answer` through a reference at the time of the request, so assigning a
    // new function later changes the reply without installing the service again.
    std::function<PlanDetail(qint64)> answer = [](qint64 id) { return PlanDetail{.id = id}; };
    // An exception thrown by `answer` ends up in the task, and so reaches the card as a failed
    // request would.
    subscriptionCardServices().fetchPlanDetail = [&](qint64 id) -> QCoro::Task<PlanDetail> {
        co_return answer(id);
    };
    subscriptionCardServices().showPlanDetail = [&](QWidget *, store::Store &, const PlanDetail &detail,
                                                    const PlanDefaultChoice &choice) {
        // Stands in for the plan page: it notes which plan was to be shown and with what choices,
        // and opens nothing.
        shown.emplace_back(detail.id, choice.preferResetPackage, choice.renewsHeldPlan);
    };
    auto card = makeCard();

    // No plan: the shop page.
    card->actionButton()->click();
    advance(20ms);
    EXPECT_EQ(store.read(currentPageLabelProvider), PageLabel::plans);

    // The held plan's page: the reset package chosen at 80 % usage; every action on it renews the held
    // subscription (a purchase would sell a second one beside it).
    const struct
    {
        // `preferReset` follows the usage, not the action: at 85 % with three days left the button
        // counts the days, yet the reset package is still the one chosen.
        const char *name;
        SubscribeInfo held;
        SubscriptionAction action;
        bool preferReset;
        bool renews;
    } cases[] = {
        {"usage at 85 %", plan(8500, 100, 30 * kDay), SubscriptionAction::buyResetPackage, true, true},
        {"renew", plan(1000, 100, 30 * kDay), SubscriptionAction::renewPlan, false, true},
        {"days left", plan(1000, 100, 3 * kDay), SubscriptionAction::remainingDays, false, true},
        {"days left at 85 %", plan(8500, 100, 3 * kDay), SubscriptionAction::remainingDays, true, true},
        {"expires today", plan(1000, 100, -6 * kHour), SubscriptionAction::todayExpired, false, true},
        {"expired", plan(1000, 100, -3 * kDay), SubscriptionAction::alreadyExpired, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The earlier click left the label on the shop page. Putting it back to the dashboard also
        // lets the check after the loop prove that the card went to the shop by itself.
        store.notifier(currentPageLabelProvider).setValue(PageLabel::dashboard);
        // Cleared per case, so that a size of 1 below means one page for this click.
        shown.clear();
        hold(c.held);
        // Confirms that the record leads to the named action before the click; otherwise the row
        // could pass while testing another button.
        ASSERT_EQ(card->figures().action, c.action);
        card->actionButton()->click();
        advance(300ms);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], std::make_tuple(qint64(3), c.preferReset, c.renews));
        EXPECT_EQ(ModalRoute::topmost(anchor), nullptr);
    }

    // A plan the panel no longer has: back to the shop with its notice.
    answer = [](qint64) -> PlanDetail { throw std::runtime_error("订阅计划不存在"); };
    // The expired record of the last case is still held, so the button is there. The Chinese
    // message says that the plan does not exist, and the card recognises the case by it.
    card->actionButton()->click();
    advance(300ms);
    EXPECT_EQ(store.read(currentPageLabelProvider), PageLabel::plans);
    EXPECT_EQ(toasts.last(), appLocalizations().planNotExistRedirectToPlans());

    // Any other failure: the reason, with time-outs in the network wording.
    answer = [](qint64) -> PlanDetail { throw TransportError(TransportErrorKind::connectionTimeout); };
    // The label still reads plans from the failure before, so the toast is what tells this case
    // apart: a general prefix, then the wording of the time-out.
    card->actionButton()->click();
    advance(300ms);
    EXPECT_EQ(toasts.last(), appLocalizations().gettingPlanInfoFailed() + ": " +
                                 appLocalizations().networkConnectionTimeout());
}

// The early-renewal question is answered with a text "Cancel" and a filled "Confirm".
TEST_F(SubscriptionCardTest, TheEarlyRenewalQuestionConfirmsWithAFilledButton)
{
    // The offer needs both the high usage and the panel's permission in allowNewPeriod; 95 % of
    // the allowance with 20 days left meets the rule.
    SubscribeInfo low = plan(9500, 100, 20 * kDay);
    low.allowNewPeriod = true;
    hold(low);
    auto card = makeCard();
    ASSERT_TRUE(card->advanceButton());
    card->advanceButton()->click();
    DialogTextButton *cancel = nullptr;
    DialogTextButton *confirm = nullptr;
    // Polls for up to 10 s until the filled button is visible and has a height, because its colour
    // can be taken only once it is laid out. While no dialog is open, the empty list makes the
    // pass find nothing.
    ASSERT_TRUE(testsupport::runUntil(
        [&] {
            ModalRoute *dialog = ModalRoute::topmost(anchor);
            for (auto *button :
                 dialog ? dialog->findChildren<DialogTextButton *>() : QList<DialogTextButton *>()) {
                if (button->text() == appLocalizations().cancel())
                    cancel = button;
                else if (button->text() == appLocalizations().confirmAdvanceNextPeriod())
                    confirm = button;
            }
            return cancel && confirm && confirm->isVisible() && confirm->height() > 0;
        },
        10s));
    const ColorScheme &colors = style::Theme::current().colors();
    // rgb() leaves transparency out, so the comparison is about the colour alone.
    EXPECT_EQ(containerColourOf(confirm).rgb(), colors.primary.rgb());
    EXPECT_NE(containerColourOf(cancel).rgb(), colors.primary.rgb());
    // Closes the question so that it is not left waiting when the card and the fixture go away.
    answerDialog(appLocalizations().cancel());
}

TEST_F(SubscriptionCardTest, EarlyRenewalClearsUsageOrReportsTheFailure)
{
    SubscribeInfo low = plan(9500, 100, 20 * kDay);
    low.allowNewPeriod = true;
    hold(low);
    bool fail = false;
    int requests = 0;
    // The stub counts requests and fails on demand; it does not touch the held record.
    subscriptionCardServices().startNextSubscriptionPeriod = [&]() -> QCoro::Task<> {
        ++requests;
        // The toast is expected to read "quota reached": the general sentence and the ": " after
        // it are dropped, leaving the panel's reason.
        if (fail)
            throw std::runtime_error("Operation failed, please try again later.: quota reached");
        co_return;
    };
    auto card = makeCard();
    ASSERT_TRUE(card->advanceButton());

    // Cancelled: nothing is asked.
    card->advanceButton()->click();
    advance(300ms);
    answerDialog(appLocalizations().cancel());
    EXPECT_EQ(requests, 0);

    fail = true;
    card->advanceButton()->click();
    advance(300ms);
    answerDialog(appLocalizations().confirmAdvanceNextPeriod());
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(toasts.last(), "quota reached");
    // A failed request must leave the usage as it was and end the advancing state, so that the
    // button can be pressed again, as happens next.
    EXPECT_EQ(card->figures().percentText, "95%");
    EXPECT_FALSE(card->isAdvancingPeriod());

    fail = false;
    card->advanceButton()->click();
    advance(300ms);
    answerDialog(appLocalizations().confirmAdvanceNextPeriod());
    advance(100ms);
    EXPECT_EQ(requests, 2);
    // As the stub writes nothing, the cleared usage and the withdrawn permission come from the
    // code under test. With both gone, the early-renewal button disappears too.
    EXPECT_EQ(card->figures().percentText, "0%");
    EXPECT_FALSE(store.read(subscribeInfoProvider)->allowNewPeriod);
    EXPECT_EQ(card->advanceButton(), nullptr);
    EXPECT_EQ(toasts.last(), appLocalizations().advanceNextPeriodSuccess());
}
