#include "api/ppanel_http.h"
#include "api/session/session_fixture.h"
#include "common/clock.h"
#include "common/color_scheme.h"
#include "common/completer.h"
#include "l10n/app_localizations.h"
#include "pages/shop/checkout_runner.h"
#include "pages/shop/orders_page.h"
#include "pages/shop/payment_checkout_dialog.h"
#include "pages/shop/payment_page.h"
#include "pages/shop/plan_detail_page.h"
#include "pages/shop/plans_filter_bar.h"
#include "pages/shop/plans_page.h"
#include "pages/shop/shop_keys.h"
#include "pages/shop/shop_panel_fixture.h"
#include "pages/shop/shop_services.h"
#include "pages/shop/shop_view_kit.h"
#include "providers/account_state.h"
#include "providers/status_manager.h"
#include "support/fake_panel.h"
#include "support_ui/focus_look.h"
#include "support_ui/focus_walk.h"
#include "support_ui/paint_log.h"
#include "support_ui/window_fit.h"
#include "widgets/animation_clock.h"
#include "widgets/base_navigator.h"
#include "widgets/elided_label.h"
#include "widgets/icon.h"
#include "widgets/modal_route.h"
#include "widgets/paged_view.h"
#include "widgets/pull_to_refresh.h"
#include "widgets/rich_html_view.h"
#include "widgets/scaffold.h"
#include "widgets/style_tokens.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTcpServer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <limits>
#include <memory>
#include <numeric>

namespace {

using sessiontest::Dialect;
using testsupport::runUntil;
using namespace std::chrono_literals;

// Puts the English catalogue and the default theme back however a test ends, so that a failure does not
// reach the tests after it.
struct LookGuard
{
    ~LookGuard()
    {
        AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        style::Theme::current().setData(style::ThemeData{});
    }
};

Plan plan(qint64 id, const char *json)
{
    Json row = Json::parse(json);
    row["id"] = id;
    row["name"] = "Plan " + std::to_string(id);
    return fromJson<Plan>(row);
}

// Swaps the shop's panel operations for the test's and puts them back afterwards.
class ShopServicesFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_saved = shopServices();
        ShopServices &services = shopServices();
        services.isPpanel = [this] { return ppanel; };
        services.showsRenewalNotice = [] { return false; };
        services.hasSession = [] { return false; };
        services.panelBaseUrl = [] { return QStringLiteral("https://panel.example.test/api/v1"); };
        services.navigateToLogin = [this]() -> QCoro::Task<> {
            ++loginRedirects;
            co_return;
        };
    }
    void TearDown() override { shopServices() = m_saved; }

    // The page inside a navigator of the given width, shown.
    template <class Page> Page *host(Page *page, int width)
    {
        navigator = std::make_unique<BaseNavigator>();
        navigator->resize(width, 720);
        navigator->setRoot(page);
        navigator->show();
        page->resize(width, 720);
        return page;
    }

    bool ppanel = false;
    int loginRedirects = 0;
    store::Store store;
    std::unique_ptr<BaseNavigator> navigator;

  private:
    ShopServices m_saved;
};

// ---- Plans page ----

class PlansPageTest : public ShopServicesFixture
{
  protected:
    void answerPlansWith(QList<Plan> plans)
    {
        shopServices().fetchPlans = [plans]() -> QCoro::Task<PlanResponse> { co_return PlanResponse{plans}; };
    }
};

TEST_F(PlansPageTest, TabsSortPlansAndEmptyListsShowTheEmptyView)
{
    answerPlansWith({plan(1, R"({"onetime_price": 1800})"), plan(2, R"({"month_price": 1000})"),
                     plan(3, R"({"month_price": 1000, "onetime_price": 500})"), plan(4, R"({})")});
    PlansPage *page = host(new PlansPage(store), 900);
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kBound));
    auto ids = [&](PlansPage::Filter filter) {
        QList<qint64> found;
        for (PlanCard *card : page->cards(filter))
            found.append(card->planId());
        return found;
    };
    EXPECT_EQ(ids(PlansPage::Filter::all), (QList<qint64>{1, 2, 3, 4}));
    EXPECT_EQ(ids(PlansPage::Filter::periodic), (QList<qint64>{2, 3}));
    EXPECT_EQ(ids(PlansPage::Filter::onetime), (QList<qint64>{1, 3}));
    // A plan without a price cannot be bought.
    EXPECT_FALSE(page->cards(PlansPage::Filter::all).at(3)->buyButton()->isEnabled());

    answerPlansWith({});
    testsupport::run(page->load());
    EXPECT_EQ(page->body()->currentWidget()->objectName(), QStringLiteral("plansEmpty"));
}

// Left-button input sent to `widget` at `point` of it.
void mouseAt(QWidget *widget, QEvent::Type type, QPoint point)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(point), widget->mapToGlobal(QPointF(point)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

void wheelAt(QWidget *widget, QPoint pixels, Qt::ScrollPhase phase)
{
    const QPointF at(50, 50);
    QWheelEvent event(at, widget->mapToGlobal(at), pixels, pixels, Qt::NoButton, Qt::NoModifier, phase,
                      false);
    QCoreApplication::sendEvent(widget, &event);
}

TEST_F(PlansPageTest, TheTabsArePagedSidewaysAndTheBarFollowsThePosition)
{
    answerPlansWith({plan(1, R"({"onetime_price": 1800})"), plan(2, R"({"month_price": 1000})")});
    PlansPage *page = host(new PlansPage(store), 900);
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kBound));
    FakeClock clock;
    ClockOverride use(clock);
    const auto frames = [&clock](std::chrono::milliseconds span) {
        for (auto left = span; left > 0ms; left -= 16ms) {
            clock.advance(std::min(left, std::chrono::milliseconds(16)));
            QCoreApplication::processEvents();
        }
    };
    PlansFilterBar *bar = page->filterBar();
    EXPECT_EQ(bar->labels(), (QStringList{"All", "Periodic", "One-time"}));
    EXPECT_EQ(page->filter(), PlansPage::Filter::all);
    EXPECT_TRUE(bar->showsCheck(0));
    EXPECT_FALSE(bar->showsCheck(1));

    // A tap on a tab moves the pages there over 280 ms, ease-out-cubic: well past half-way at half time.
    Q_EMIT bar->tabTapped(2);
    frames(140ms);
    EXPECT_GT(page->pagePosition(), 1.55);
    EXPECT_LT(page->pagePosition(), 2.0);
    EXPECT_DOUBLE_EQ(bar->position(), page->pagePosition());
    frames(160ms);
    EXPECT_DOUBLE_EQ(page->pagePosition(), 2.0);
    EXPECT_EQ(page->filter(), PlansPage::Filter::onetime);
    EXPECT_NEAR(bar->indicatorRect().left(), 2 * bar->width() / 3.0, 1e-6);
    // Tapping the tab already shown moves nothing.
    page->switchFilter(PlansPage::Filter::onetime);
    EXPECT_FALSE(page->pages()->isMoving());

    // Dragging the page to the right with the mouse brings the previous tab in; the bar follows.
    QWidget *pages = page->pages();
    const int width = pages->width();
    mouseAt(pages, QEvent::MouseButtonPress, QPoint(100, 300));
    for (int dx = 10; dx <= width / 2 + 10; dx += 10) {
        clock.advance(16ms);
        mouseAt(pages, QEvent::MouseMove, QPoint(100 + dx, 300));
    }
    // Half a page back towards Periodic.
    const qreal between = page->pagePosition();
    EXPECT_NEAR(between, 1.5, 0.02);
    EXPECT_DOUBLE_EQ(bar->position(), between);
    EXPECT_NEAR(bar->emphasis(1), 0.5, 0.02);
    EXPECT_NEAR(bar->emphasis(2), 0.5, 0.02);
    EXPECT_EQ(bar->emphasis(0), 0.0);
    EXPECT_NEAR(bar->indicatorRect().left(), between * bar->width() / 3.0, 1e-6);
    // The label's colour lies between the muted and the primary colour.
    const ColorScheme &colors = style::Theme::current().colors();
    EXPECT_NE(bar->labelColor(1), colors.primary);
    EXPECT_NE(bar->labelColor(1), colors.onSurfaceVariant);
    EXPECT_EQ(bar->labelColor(0), colors.onSurfaceVariant);
    clock.advance(150ms);
    mouseAt(pages, QEvent::MouseButtonRelease, QPoint(100 + width / 2 + 10, 300));
    frames(400ms);
    const qreal settled = page->pagePosition();
    EXPECT_TRUE(settled == 1.0 || settled == 2.0) << settled;

    // A touchpad swipe to the left moves towards the first tab; lifting the fingers settles there.
    page->switchFilter(PlansPage::Filter::periodic);
    frames(400ms);
    ASSERT_EQ(page->pagePosition(), 1.0);
    wheelAt(pages, QPoint(), Qt::ScrollBegin);
    for (int i = 0; i < 10; ++i)
        wheelAt(pages, QPoint(width / 14, 0), Qt::ScrollUpdate);
    EXPECT_LT(page->pagePosition(), 0.5);
    EXPECT_GT(bar->emphasis(0), 0.5);
    EXPECT_EQ(bar->labelWeight(0), 600);
    EXPECT_EQ(bar->labelWeight(1), 500);
    wheelAt(pages, QPoint(), Qt::ScrollEnd);
    frames(400ms);
    EXPECT_EQ(page->filter(), PlansPage::Filter::all);
    EXPECT_EQ(page->pagePosition(), 0.0);
}

// The filter is a Tab stop that shows it holds the focus; the arrows (and Home, End) pick the tab beside
// the one shown.
TEST_F(PlansPageTest, TheFilterIsATabStopTheArrowsMove)
{
    answerPlansWith({plan(1, R"({"onetime_price": 1800})"), plan(2, R"({"month_price": 1000})")});
    PlansPage *page = host(new PlansPage(store), 900);
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kBound));
    PlansFilterBar *bar = page->filterBar();
    const std::vector<focuswalk::Stop> stops =
        focuswalk::walk(navigator.get(), page->cards(PlansPage::Filter::all).first()->buyButton());
    const auto at = std::find_if(stops.begin(), stops.end(),
                                 [bar](const focuswalk::Stop &stop) { return stop.widget == bar; });
    ASSERT_NE(at, stops.end()) << focuswalk::path(stops);
    EXPECT_TRUE(at->showsFocus);

    struct Step
    {
        int key;
        PlansPage::Filter shown;
    };
    const Step steps[] = {{Qt::Key_Right, PlansPage::Filter::periodic},
                          {Qt::Key_End, PlansPage::Filter::onetime},
                          {Qt::Key_Right, PlansPage::Filter::onetime},
                          {Qt::Key_Home, PlansPage::Filter::all}};
    bar->setFocus(Qt::TabFocusReason);
    for (const Step &step : steps) {
        QKeyEvent press(QEvent::KeyPress, step.key, Qt::NoModifier);
        QApplication::sendEvent(bar, &press);
        EXPECT_TRUE(
            runUntil([&] { return page->filter() == step.shown && !page->pages()->isMoving(); }, kBound))
            << step.key;
        EXPECT_TRUE(bar->hasFocus());
    }
}

TEST_F(PlansPageTest, EachTabPageCanBePulledEvenWhenEmpty)
{
    int fetches = 0;
    shopServices().fetchPlans = [&fetches]() -> QCoro::Task<PlanResponse> {
        ++fetches;
        co_return PlanResponse{{plan(1, R"({"month_price": 1000})")}};
    };
    PlansPage *page = host(new PlansPage(store), 900);
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kBound));
    ASSERT_EQ(fetches, 1);
    // The one-time tab is empty; its page still pulls.
    page->switchFilter(PlansPage::Filter::onetime);
    ASSERT_TRUE(runUntil([&] { return page->pagePosition() == 2.0; }, kBound));
    auto *scroll = qobject_cast<QScrollArea *>(page->pages()->page(2));
    ASSERT_NE(scroll, nullptr);
    PullToRefresh *pull = PullToRefresh::of(scroll);
    ASSERT_NE(pull, nullptr);
    for (int i = 0; i < 10; ++i) {
        const QPointF at(100, 100);
        QWheelEvent event(at, scroll->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(scroll->viewport(), &event);
    }
    ASSERT_TRUE(runUntil([&] { return fetches == 2 && !page->isLoading(); }, kBound));
    EXPECT_EQ(page->cards(PlansPage::Filter::all).size(), 1);
}

// A language chosen while the page is open: title, filter, cards (periods and the price's period too) and
// the empty tab read in it at once, and each card keeps the period picked on it.
TEST_F(PlansPageTest, ALanguageSwitchRetextsTheOpenPage)
{
    answerPlansWith({plan(1, R"({"month_price": 1000, "year_price": 10000})")});
    PlansPage *page = host(new PlansPage(store), 900);
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kBound));
    auto *frame = page->findChild<CommonScaffold *>();
    ASSERT_NE(frame, nullptr);
    const auto card = [&] { return page->cards(PlansPage::Filter::all).at(0); };
    card()->selectOption(1);
    const auto texts = [&] {
        QStringList found{frame->title(), page->filterBar()->labels().at(0), card()->buyButton()->text(),
                          card()->findChild<QLabel *>("planSuffix")->text()};
        for (const QPushButton *chip : card()->findChildren<QPushButton *>("planChip"))
            found.append(chip->text());
        for (const QLabel *label : page->findChildren<QLabel *>(QStringLiteral("plansTabEmpty")))
            found.append(label->text());
        return found;
    };
    const QStringList english = texts();
    AppLocalizations::load(AppLocale{QStringLiteral("zh_CN"), {}, {}});
    const QString zhPlans = appLocalizations().plans();
    const QString zhAll = appLocalizations().all();
    const QString zhYearly = u'/' + appLocalizations().year();
    const QStringList chinese = texts();
    const int picked = card()->selectedIndex();
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
    ASSERT_EQ(chinese.size(), english.size());
    EXPECT_EQ(chinese.at(0), zhPlans);
    EXPECT_EQ(chinese.at(1), zhAll);
    EXPECT_EQ(chinese.at(3), zhYearly);
    for (int i = 0; i < english.size(); ++i)
        EXPECT_NE(chinese.at(i), english.at(i)) << english.at(i).toStdString();
    EXPECT_EQ(picked, 1);
    EXPECT_EQ(texts(), english);
}

TEST_F(PlansPageTest, BreakpointBetween600And601)
{
    answerPlansWith({plan(1, R"({"month_price": 1000})"), plan(2, R"({"month_price": 2000})")});
    PlansPage *page = host(new PlansPage(store), 600);
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kBound));
    const struct
    {
        int width;
        int columns;
        int barLimit;
    } cases[] = {{600, 1, QWIDGETSIZE_MAX}, {601, 2, 400}, {600, 1, QWIDGETSIZE_MAX}};
    for (const auto &c : cases) {
        page->resize(c.width, 720);
        QCoreApplication::processEvents();
        EXPECT_EQ(page->columns(), c.columns) << c.width;
        EXPECT_EQ(page->filterBar()->maximumWidth(), c.barLimit) << c.width;
        const QList<PlanCard *> cards = page->cards(PlansPage::Filter::all);
        ASSERT_EQ(cards.size(), 2);
        // In the grid both cards share a row and fill their 520-high cells.
        EXPECT_EQ(cards.at(0)->y() == cards.at(1)->y(), c.columns == 2) << c.width;
        if (c.columns == 2) {
            EXPECT_EQ(cards.at(0)->height(), 520);
        }
    }
}

TEST_F(PlansPageTest, TheLatestStartedLoadWins)
{
    auto first = std::make_shared<Completer<PlanResponse>>();
    auto second = std::make_shared<Completer<PlanResponse>>();
    int calls = 0;
    shopServices().fetchPlans = [&, first, second]() -> QCoro::Task<PlanResponse> {
        auto completer = ++calls == 1 ? first : second;
        co_return co_await *completer;
    };
    PlansPage *page = host(new PlansPage(store), 900);
    page->load();
    second->complete(PlanResponse{{plan(2, R"({"month_price": 1000})")}});
    ASSERT_FALSE(page->isLoading());
    // The older load ends last: its plans are dropped.
    first->complete(PlanResponse{{plan(1, R"({"month_price": 1000})")}});
    ASSERT_EQ(page->plans(PlansPage::Filter::all).size(), 1);
    EXPECT_EQ(page->plans(PlansPage::Filter::all).front().id, 2);
}

TEST_F(PlansPageTest, FailuresShowTheErrorViewOrReturnToSignIn)
{
    shopServices().fetchPlans = []() -> QCoro::Task<PlanResponse> {
        throw std::runtime_error("Exception: timeout");
        co_return PlanResponse{};
    };
    PlansPage *page = host(new PlansPage(store), 900);
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kBound));
    EXPECT_EQ(page->errorText(), QStringLiteral("Failed to get plan info"));
    EXPECT_EQ(page->body()->currentIndex(), 1);

    shopServices().fetchPlans = []() -> QCoro::Task<PlanResponse> {
        throw std::runtime_error("未登录或登陆已过期");
        co_return PlanResponse{};
    };
    testsupport::run(page->load());
    EXPECT_EQ(loginRedirects, 1);
    EXPECT_TRUE(page->isLoading());
}

TEST_F(PlansPageTest, BuyHoldsOnlyItsOwnCardUntilTheDetailArrives)
{
    answerPlansWith({plan(1, R"({"month_price": 1000, "year_price": 10000})"), plan(2, R"({"month_price": 500})")});
    auto detail = std::make_shared<Completer<PlanDetail>>();
    qint64 asked = 0;
    shopServices().fetchPlanDetail = [&, detail](qint64 id) -> QCoro::Task<PlanDetail> {
        asked = id;
        co_return co_await *detail;
    };
    PlansPage *page = host(new PlansPage(store), 900);
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kBound));
    PlanCard *first = page->cards(PlansPage::Filter::all).at(0);
    PlanCard *second = page->cards(PlansPage::Filter::all).at(1);
    first->selectOption(1);
    first->buyButton()->click();
    EXPECT_EQ(asked, 1);
    // Busy, not disabled: it keeps the keyboard, and another press asks nothing more.
    EXPECT_TRUE(first->buyButton()->isBusy());
    EXPECT_TRUE(first->buyButton()->isEnabled());
    asked = 0;
    first->buyButton()->click();
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(second->buyButton()->isBusy());
    EXPECT_TRUE(second->buyButton()->isEnabled());
    detail->complete(fromJson<PlanDetail>(Json::parse(R"({"id": 1, "name": "One", "month_price": 1000,
        "year_price": 10000})")));
    EXPECT_FALSE(first->buyButton()->isBusy());
    EXPECT_TRUE(first->buyButton()->isEnabled());
    // The detail page opens on the period chosen on the card.
    auto *opened = qobject_cast<PlanDetailPage *>(navigator->topPage());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->selectedOption()->type, QStringLiteral("year_price"));
}

TEST(PlanCardTest, ChipsChoosePriceAndPeriodSoldOutCannotBeBought)
{
    const Plan twoPeriods = plan(1, R"({"month_price": 1000, "year_price": 10000, "capacity_limit": 5})");
    PlanCard card(twoPeriods, planPriceOptions(twoPeriods), std::nullopt, false);
    card.resize(300, 400);
    card.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(card.findChild<QLabel *>("planPrice")->text(), QStringLiteral("¥10.00"));
    EXPECT_EQ(card.findChild<QLabel *>("planSuffix")->text(), QStringLiteral("/Monthly"));
    // "Buy" in 15 px, bold, whatever size the desktop's font has.
    EXPECT_EQ(QFontInfo(card.buyButton()->font()).pixelSize(), 15);
    EXPECT_EQ(card.buyButton()->font().weight(), QFont::Bold);
    QList<std::pair<QString, int>> bought;
    QObject::connect(&card, &PlanCard::buyRequested,
                     [&](qint64, const QString &type, int months) { bought.append({type, months}); });
    card.findChildren<QPushButton *>("planChip").at(1)->click();
    EXPECT_EQ(card.findChild<QLabel *>("planPrice")->text(), QStringLiteral("¥100.00"));
    card.buyButton()->click();
    EXPECT_EQ(bought, (QList<std::pair<QString, int>>{{QStringLiteral("year_price"), 12}}));

    // Four chips a row from 280 px of chip area, three below (labels short enough for either).
    const QList<PlanPriceOption> shortLabels = {{QStringLiteral("1M"), QStringLiteral("/1M"), 1000, 1,
                                                 QStringLiteral("month_price")},
                                                {QStringLiteral("1Y"), QStringLiteral("/1Y"), 10000, 12,
                                                 QStringLiteral("year_price")}};
    PlanCard gridCard(twoPeriods, shortLabels, std::nullopt, false);
    gridCard.resize(400, 400);
    gridCard.show();
    QCoreApplication::processEvents();
    QWidget *chipArea = gridCard.findChildren<QPushButton *>("planChip").at(0)->parentWidget();
    const int frame = 400 - chipArea->width();
    for (const auto &[area, columns] : {std::pair{280, 4}, std::pair{279, 3}}) {
        gridCard.resize(area + frame, 400);
        QCoreApplication::processEvents();
        ASSERT_EQ(chipArea->width(), area);
        EXPECT_EQ(gridCard.chipColumns(), columns) << area;
    }

    const Plan soldOut = plan(2, R"({"month_price": 1000, "capacity_limit": 0})");
    PlanCard sold(soldOut, planPriceOptions(soldOut), std::nullopt, false);
    EXPECT_FALSE(sold.buyButton()->isEnabled());
    EXPECT_TRUE(sold.findChildren<QPushButton *>("planChip").isEmpty());
}

// The card's icons: the stock badge's inventory mark (13 px, in the badge's colour), the selected chip's
// check-circle over its top right corner (14 px, 4 px above it and 2 px to its right), the cart (18 px)
// before "Buy" while it is not busy. A chip's look moves to the selected one, and back, over 180 ms.
TEST(PlanCardTest, ItsIconsAndTheChipsLookChangingOver180Ms)
{
    // The animation clock may still tick on the clock of the moment (a spinner left running by a test
    // before): it starts again on the test's clock, and again on the program's once the test ends.
    const auto restartAnimationClock = [] {
        AnimationClock::instance().setPaused(true);
        AnimationClock::instance().setPaused(false);
    };
    struct AtTheEnd
    {
        std::function<void()> run;
        ~AtTheEnd() { run(); }
    } restartAfter{restartAnimationClock};
    FakeClock clock;
    ClockOverride useClock(clock);
    restartAnimationClock();
    const auto advance = [&clock](std::chrono::milliseconds by) {
        for (; by > 0ms; by -= AnimationClock::frameInterval)
            clock.advance(std::min(by, std::chrono::milliseconds(AnimationClock::frameInterval)));
        QCoreApplication::processEvents();
    };
    const Plan offered = plan(1, R"({"month_price": 1000, "year_price": 10000, "capacity_limit": 5})");
    PlanCard card(offered, planPriceOptions(offered), std::nullopt, false);
    card.resize(360, 400);
    card.show();
    QCoreApplication::processEvents();

    auto *stock = card.findChild<IconView *>(QStringLiteral("planStockIcon"));
    ASSERT_NE(stock, nullptr);
    EXPECT_EQ(stock->icon().toString(), QStringLiteral("inventory"));
    EXPECT_EQ(stock->size(), QSize(13, 13));
    EXPECT_EQ(stock->currentColor(), QColor::fromRgba(0xFF2E7D32));
    // The badge is a pill at any height its letters give it (19 px with Latin letters).
    auto *badge = card.findChild<QWidget *>(QStringLiteral("planStockBadge"));
    ASSERT_NE(badge, nullptr);
    badge->resize(badge->width(), 19);
    const QImage pill = badge->grab().toImage();
    EXPECT_NE(pill.pixelColor(0, 0), pill.pixelColor(pill.width() / 2, 1));
    EXPECT_NE(pill.pixelColor(0, pill.height() - 1), pill.pixelColor(pill.width() / 2, pill.height() - 2));
    ShopBusyButton *buy = card.buyButton();
    EXPECT_EQ(buy->leadingIcon().value_or(IconName()).toString(), QStringLiteral("shopping_cart"));
    EXPECT_EQ(buy->iconSize(), QSize(18, 18));
    EXPECT_FALSE(buy->icon().isNull());
    card.setLoading(true);
    EXPECT_TRUE(buy->icon().isNull());
    card.setLoading(false);
    EXPECT_FALSE(buy->icon().isNull());

    const QList<QPushButton *> chips = card.findChildren<QPushButton *>("planChip");
    ASSERT_EQ(chips.size(), 2);
    auto *check = card.findChild<IconView *>(QStringLiteral("planChipCheck"));
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->icon().toString(), QStringLiteral("check_circle"));
    const auto checkOn = [&card](const QPushButton *chip) {
        const QRect at(chip->mapTo(&card, QPoint(0, 0)), chip->size());
        return QRect(at.right() + 1 + 2 - 14, at.top() - 4, 14, 14);
    };
    EXPECT_EQ(check->geometry(), checkOn(chips.at(0)));
    EXPECT_EQ(card.chipSelection(0), 1.0);
    EXPECT_EQ(card.chipSelection(1), 0.0);

    chips.at(1)->click();
    EXPECT_EQ(check->geometry(), checkOn(chips.at(1)));
    advance(96ms);
    EXPECT_GT(card.chipSelection(1), 0.3);
    EXPECT_LT(card.chipSelection(1), 0.7);
    EXPECT_GT(card.chipSelection(0), 0.3);
    EXPECT_LT(card.chipSelection(0), 0.7);
    advance(96ms);
    EXPECT_EQ(card.chipSelection(1), 1.0);
    EXPECT_EQ(card.chipSelection(0), 0.0);
    const auto weighs = [](const QPushButton *chip, int weight) {
        return chip->styleSheet().contains(QStringLiteral("font-weight: %1;").arg(int(style::textWeight(weight))));
    };
    EXPECT_TRUE(weighs(chips.at(1), 600));
    EXPECT_TRUE(weighs(chips.at(0), 500));
}

// A price that is no whole number of cents at or above zero reads like no price: not "-¥10.00 /Monthly",
// nor "¥0.00" or "¥1.00" made by rounding 0.1 or 99.999, with a live Buy button.
TEST(PlanCardTest, OnlyWholeCentsAreOffered)
{
    const struct
    {
        const char *prices;
        QString price;
        QString suffix;
    } cases[] = {
        {R"({"month_price": -1000})", "Price pending", ""},
        {R"({"quarter_price": 0.1})", "Price pending", ""},
        {R"({"month_price": 99.999})", "Price pending", ""},
        {R"({"month_price": "12.5"})", "Price pending", ""},
        {R"({"month_price": -1000, "quarter_price": 0.1, "year_price": 10000})", "¥100.00", "/Yearly"},
        {R"({"month_price": 1999.9999999999998})", "¥20.00", "/Monthly"},
        {R"({"month_price": 0})", "¥0.00", "/Monthly"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.prices);
        const Plan offered = plan(3, c.prices);
        PlanCard card(offered, planPriceOptions(offered), std::nullopt, false);
        card.resize(300, 400);
        card.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(card.findChild<QLabel *>("planPrice")->text(), c.price);
        QLabel *suffix = card.findChild<QLabel *>("planSuffix");
        EXPECT_EQ(suffix ? suffix->text() : QString(), c.suffix);
        EXPECT_EQ(card.buyButton()->isEnabled(), !c.suffix.isEmpty());
    }
}

// Chips go four to a row from 280 px of chip area and three below, whatever the language; labels stay at
// 12 px on one line, and one too long for its chip ends in "…" (whole in its tool tip).
TEST(PlanCardTest, ChipsGoFourARowFrom280PxElseThreeAndLongLabelsEndInAnEllipsis)
{
    const Plan many = plan(3, R"({"month_price": 1000, "quarter_price": 2700, "year_price": 10000,
        "two_year_price": 18000, "three_year_price": 25000})");
    const LookGuard restore;
    for (const char *language : {"en", "ru", "vi", "ja"}) {
        SCOPED_TRACE(language);
        AppLocalizations::load(AppLocale{QString::fromLatin1(language), {}, {}});
        const QList<PlanPriceOption> options = planPriceOptions(many);
        PlanCard card(many, options, std::nullopt, false);
        const QList<QPushButton *> chips = card.findChildren<QPushButton *>("planChip");
        ASSERT_EQ(chips.size(), options.size());
        card.resize(400, 600);
        card.show();
        QCoreApplication::processEvents();
        QWidget *chipArea = chips.at(0)->parentWidget();
        const int frame = 400 - chipArea->width();
        // The chip areas of a card on the 400 and 380 px windows, a wide one and a narrow one.
        for (const int area : {328, 308, 280, 279, 600, 200}) {
            card.resize(area + frame, 600);
            QCoreApplication::processEvents();
            ASSERT_EQ(chipArea->width(), area);
            const int columns = area >= 280 ? 4 : 3;
            EXPECT_EQ(card.chipColumns(), columns) << area;
            EXPECT_EQ(chips.at(columns - 1)->y(), chips.at(0)->y()) << area;
            EXPECT_GT(chips.at(columns)->y(), chips.at(0)->y()) << area;
            int bottom = 0;
            for (int i = 0; i < chips.size(); ++i) {
                QPushButton *chip = chips.at(i);
                const QString &label = options.at(i).label;
                const std::string name = label.toStdString();
                EXPECT_LE(chip->geometry().right(), area - 1) << name << area;
                EXPECT_TRUE(chip->styleSheet().contains(QStringLiteral("font-size: 12px"))) << name << area;
                // Cut only where the label is longer than its chip in the font it is drawn in, at the
                // selected look's weight.
                QFont drawn = chip->font();
                drawn.setWeight(QFont::DemiBold);
                const bool fits = QFontMetricsF(drawn).horizontalAdvance(label) <= chip->width() - 11;
                EXPECT_EQ(chip->text() == label, fits) << name << area;
                if (chip->text() != label) {
                    EXPECT_TRUE(chip->text().endsWith(QStringLiteral("…"))) << name << area;
                    EXPECT_TRUE(chip->toolTip().contains(label)) << name << area;
                }
                // A wide card has room for every label.
                if (area == 600)
                    EXPECT_EQ(chip->text(), label) << area;
                bottom = std::max(bottom, chip->geometry().bottom());
            }
            // The area grows with the rows, so the row below the chips never covers them.
            EXPECT_EQ(chipArea->height(), bottom + 1) << area;
            if (std::string_view(language) == "en" && area == 328)
                EXPECT_EQ(chips.at(1)->text(), options.at(1).label);
        }
    }
}

// However long the amount, a card keeps to its column, and the amount can still be read whole.
TEST_F(PlansPageTest, AnyPriceKeepsTheCardsInsideTheirColumns)
{
    answerPlansWith({plan(1, R"({"month_price": 9223372036854775807, "year_price": 10000})"),
                     plan(2, R"({"month_price": 1000})")});
    PlansPage *page = host(new PlansPage(store), 750);
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kBound));
    QCoreApplication::processEvents();
    const QList<PlanCard *> cards = page->cards(PlansPage::Filter::all);
    ASSERT_EQ(cards.size(), 2);
    QWidget *content = cards.at(0)->parentWidget();
    ASSERT_LE(content->width(), 750);
    EXPECT_EQ(cards.at(0)->y(), cards.at(1)->y());
    EXPECT_EQ(cards.at(0)->width(), cards.at(1)->width());
    EXPECT_LE(cards.at(1)->geometry().right(), content->width());
    auto *price = cards.at(0)->findChild<QLabel *>("planPrice");
    ASSERT_NE(price, nullptr);
    EXPECT_EQ(price->text(), QStringLiteral("¥92233720368547758.07"));
    EXPECT_LE(price->geometry().right(), cards.at(0)->width());
    price->grab();
    EXPECT_TRUE(price->toolTip().contains(QStringLiteral("¥92233720368547758.07")))
        << price->toolTip().toStdString();
}

// A name longer than two lines takes two, the second cut with "…" (the whole name in its tool tip), and no
// line is cut through its glyphs; the cards and the filter keep to a 400 px window, where the filter's
// Russian labels are whole.
TEST_F(PlansPageTest, ALongNameTakesTwoLinesAndThePageKeepsToTheWindow)
{
    const LookGuard restore;
    AppLocalizations::load(AppLocale{QStringLiteral("ru"), {}, {}});
    Plan longName = plan(1, R"({"month_price": 1000, "onetime_price": 5000})");
    longName.name = QStringLiteral("Premium Unlimited Global Access ").repeated(7).trimmed();
    answerPlansWith({longName, plan(2, R"({"month_price": 2000})")});
    PlansPage *page = host(new PlansPage(store), 400);
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kBound));
    QCoreApplication::processEvents();
    auto *name = page->cards(PlansPage::Filter::all).at(0)->findChild<ElidedLabel *>("planName");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->isElided());
    const int line = name->heightForWidth(name->width()) / 2;
    EXPECT_EQ(name->height(), 2 * line);
    EXPECT_GE(line, name->fontMetrics().height());
    name->grab();
    EXPECT_TRUE(name->toolTip().contains(longName.name));
    EXPECT_EQ(whatDoesNotFit(navigator.get()), QStringList());

    // The least window as well.
    for (const int width : {400, 380}) {
        navigator->resize(width, 720);
        QCoreApplication::processEvents();
        PaintLog drawn;
        drawn.record(page->filterBar());
        QStringList labels;
        for (const PaintLog::Text &text : std::as_const(drawn.texts))
            labels.append(text.text);
        EXPECT_EQ(labels, (QStringList{appLocalizations().all(), appLocalizations().periodic(),
                                       appLocalizations().oneTimePrice()}))
            << width;
    }
}

TEST(PlanDescriptionTest, HostileMarkupShowsOnlyItsText)
{
    const QString hostile = QStringLiteral(
        "<p onclick=\"steal()\">Fast <b>lines</b> &amp; more</p><script>alert('x')</script>"
        "<img src=\"file:///etc/passwd\"><style>p{}</style><ul><li>One</li><li>Two</li></ul>"
        "<iframe src=\"https://evil.test\">frame</iframe><a href=\"javascript:run()\">link</a>");
    std::unique_ptr<QWidget> view(planDescriptionView(hostile, QStringLiteral("Pro")));
    auto *rich = qobject_cast<RichHtmlView *>(view.get());
    ASSERT_NE(rich, nullptr);
    QElapsedTimer timer;
    timer.start();
    while (!rich->toPlainText().contains(QStringLiteral("Fast")) && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QString shown = rich->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("Fast lines & more"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("One")));
    EXPECT_FALSE(shown.contains(QStringLiteral("alert")));
    EXPECT_FALSE(rich->toHtml().contains(QStringLiteral("file:")));
    EXPECT_FALSE(rich->toHtml().contains(QStringLiteral("onclick")));
}

// A description is read like any document: Tab lands on its caret at its top (the arrows read it from
// there), the next Tab on its link, marked, if it has one, and the next leaves it.
TEST(PlanDescriptionTest, TabReachesADescriptionsTextThenItsLinks)
{
    struct Case
    {
        const char *name;
        const char *text;
        bool link;
    };
    const Case cases[] = {
        {"plain text", "<p>Fast <b>lines</b></p>", false},
        {"a link", "<p>Fast lines, see <a href=\"https://example.test/terms\">terms</a></p>", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *before = new QLineEdit(&window);
        column->addWidget(before);
        auto *rich =
            qobject_cast<RichHtmlView *>(planDescriptionView(QString::fromUtf8(c.text), QStringLiteral("Pro")));
        ASSERT_NE(rich, nullptr);
        column->addWidget(rich);
        auto *after = new QLineEdit(&window);
        column->addWidget(after);
        window.show();
        QApplication::setActiveWindow(&window);
        QElapsedTimer timer;
        timer.start();
        while (!(rich->isComplete() && rich->toPlainText().contains(QStringLiteral("Fast"))) &&
               timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        before->setFocus(Qt::MouseFocusReason);
        const auto tab = [] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QApplication::sendEvent(QApplication::focusWidget(), &press);
        };
        tab();
        ASSERT_TRUE(rich->hasFocus());
        EXPECT_EQ(rich->textCursor().position(), 0);
        EXPECT_FALSE(rich->textCursor().hasSelection());
        tab();
        if (c.link) {
            ASSERT_TRUE(rich->hasFocus());
            EXPECT_EQ(rich->textCursor().selectedText(), QStringLiteral("terms"));
            tab();
        }
        EXPECT_TRUE(after->hasFocus());
    }
}

// ---- Plan detail ----

class PlanDetailPageTest : public ShopServicesFixture
{
};

TEST_F(PlanDetailPageTest, LegacyCouponThenBuyNowCreatesTheOrder)
{
    const PlanDetail detail = fromJson<PlanDetail>(Json::parse(R"({"id": 1, "name": "Demo", "transfer_enable": 100,
        "month_price": 1000, "year_price": 10000})"));
    shopServices().checkCoupon = [](QString code, qint64) -> QCoro::Task<Json> {
        if (code != QStringLiteral("SAVE"))
            throw std::runtime_error("invalid coupon");
        co_return Json{{"code", "SAVE-PANEL"}, {"name", "Save"}, {"type", 2}, {"value", 10}};
    };
    QStringList created;
    shopServices().createOrder = [&](qint64, QString period, std::optional<QString> coupon) -> QCoro::Task<QString> {
        created.append(period + u'|' + coupon.value_or(QString()));
        co_return QStringLiteral("T100");
    };
    shopServices().fetchOrderDetail = [](QString) -> QCoro::Task<OrderDetail> {
        co_return OrderDetail{.tradeNo = QStringLiteral("T100"), .totalAmount = 900};
    };
    shopServices().fetchPaymentMethods = []() -> QCoro::Task<QList<PaymentMethod>> { co_return QList<PaymentMethod>{}; };
    PlanDetailPage *page = host(new PlanDetailPage(store, detail, {}), 600);
    EXPECT_EQ(page->findChild<QLabel *>("planDetailLimits")->text(), QStringLiteral("Traffic: 100 GB  |  Device:None"));
    EXPECT_EQ(page->selectedOption()->type, QStringLiteral("month_price"));
    EXPECT_EQ(page->priceColumns(), 2);
    EXPECT_EQ(page->priceCellHeight(), 70);
    page->resize(601, 720);
    EXPECT_EQ(page->priceColumns(), 3);

    page->couponInput()->setText(QStringLiteral("bad"));
    testsupport::run(page->checkCoupon());
    EXPECT_EQ(page->couponError(), QStringLiteral("Failed to check coupon"));
    EXPECT_FALSE(page->checkedCoupon().has_value());

    page->couponInput()->setText(QStringLiteral(" SAVE "));
    testsupport::run(page->checkCoupon());
    ASSERT_TRUE(page->checkedCoupon().has_value());
    EXPECT_FALSE(page->couponError().has_value());
    EXPECT_EQ(page->findChild<QLabel *>("couponSale")->text(), QStringLiteral("Sale:9折"));

    std::optional<PaymentPageArgs> opened;
    QObject::connect(page, &PlanDetailPage::paymentOpened, [&](const PaymentPageArgs &args) { opened = args; });
    testsupport::run(page->buyNow());
    // The order carries the code the panel confirmed, not the typed text.
    EXPECT_EQ(created, QStringList{QStringLiteral("month_price|SAVE-PANEL")});
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->tradeNo, QStringLiteral("T100"));
    EXPECT_EQ(opened->listPrice, 1000);
    EXPECT_EQ(opened->finalPrice, 900);
    EXPECT_NE(qobject_cast<PaymentPage *>(navigator->topPage()), nullptr);
}

TEST_F(PlanDetailPageTest, CouponsAreExactOrRefusedWithTheReason)
{
    const PlanDetail detail = fromJson<PlanDetail>(Json::parse(R"({"id": 1, "name": "Demo", "month_price": 1000})"));
    Json answer;
    shopServices().checkCoupon = [&answer](QString, qint64) -> QCoro::Task<Json> { co_return answer; };
    PlanDetailPage *page = host(new PlanDetailPage(store, detail, {}), 600);
    const QString cannotApply =
        QStringLiteral("This coupon cannot be applied: its discount is unreadable or out of range");
    const struct
    {
        Json coupon;
        bool kept;
        // The sale line, empty when there is none.
        QString sale;
        QString price;
    } cases[] = {
        // 99.5 % off ¥10 is ¥0.05, not free, and its rate 0.05折, not 0.1折.
        {Json{{"type", 2}, {"value", 99.5}}, true, "Sale:0.05折", "¥0.05"},
        {Json{{"type", 2}, {"value", 12.5}}, true, "Sale:8.75折", "¥8.75"},
        // A negative amount adds to the price and says so.
        {Json{{"type", 1}, {"value", -1000}}, true, "Sale:+¥10.00", "¥20.00"},
        // A kind of coupon the program does not know is kept: no price changes and no sale is named.
        {Json{{"type", 3}, {"value", 500}}, true, "", "¥10.00"},
        // A value of −2^63 used to wrap the price to 0.
        {Json{{"type", 1}, {"value", std::numeric_limits<qint64>::min()}}, false, "", "¥10.00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.coupon.dump());
        answer = c.coupon;
        answer["code"] = "C";
        answer["name"] = "Coupon";
        page->couponInput()->setText(QStringLiteral("C"));
        testsupport::run(page->checkCoupon());
        EXPECT_EQ(page->checkedCoupon().has_value(), c.kept);
        EXPECT_EQ(page->couponError(), c.kept ? std::nullopt : std::optional<QString>(cannotApply));
        QLabel *sale = page->findChild<QLabel *>("couponSale");
        EXPECT_EQ(sale ? sale->text() : QString(), c.sale);
        EXPECT_EQ(page->findChild<QLabel *>("priceValue")->text(), c.price);
    }
}

TEST_F(PlanDetailPageTest, PpanelPreviewsPricesAndLeavesTheOrderToThePaymentPage)
{
    ppanel = true;
    const PlanDetail detail = fromJson<PlanDetail>(Json::parse(R"({"id": 1, "name": "Demo",
        "billing_options": [{"quantity": 1, "price": 1000}, {"quantity": 3, "price": 2700}]})"));
    std::map<qint64, std::shared_ptr<Completer<PpanelOrderPre>>> pending;
    pending[1] = std::make_shared<Completer<PpanelOrderPre>>();
    pending[3] = std::make_shared<Completer<PpanelOrderPre>>();
    shopServices().previewPpanelOrder = [&](std::optional<QString>, qint64 quantity, qint64, bool) -> QCoro::Task<PpanelOrderPre> {
        auto completer = pending.at(quantity);
        co_return co_await *completer;
    };
    int orders = 0;
    shopServices().createOrder = [&](qint64, QString, std::optional<QString>) -> QCoro::Task<QString> {
        ++orders;
        co_return QString();
    };
    shopServices().fetchOrderDetail = [](QString) -> QCoro::Task<OrderDetail> {
        throw std::runtime_error("no request expected");
        co_return OrderDetail{};
    };
    shopServices().fetchPaymentMethods = []() -> QCoro::Task<QList<PaymentMethod>> {
        co_return QList<PaymentMethod>{PaymentMethod{.id = 1, .name = QStringLiteral("Card")}};
    };
    PlanDetailPage *page = host(new PlanDetailPage(store, detail, {.periodMonths = 3}), 900);
    EXPECT_EQ(page->previewLoadingQuantities(), (QSet<qint64>{1, 3}));
    EXPECT_TRUE(page->options().at(0).isPreLoading);
    EXPECT_TRUE(page->options().at(1).isPreLoading);
    pending[3]->completeError(std::make_exception_ptr(std::runtime_error("refused")));
    pending[1]->complete(PpanelOrderPre{.price = 1000, .amount = 900});
    EXPECT_TRUE(page->previewLoadingQuantities().isEmpty());
    // A failed preview leaves the billing price.
    EXPECT_EQ(page->selectedOption()->type, QStringLiteral("ppanel_q_3"));
    EXPECT_EQ(page->selectedOption()->price, 2700);
    EXPECT_EQ(page->options().front().price, 900);

    std::optional<PaymentPageArgs> opened;
    QObject::connect(page, &PlanDetailPage::paymentOpened, [&](const PaymentPageArgs &args) { opened = args; });
    testsupport::run(page->buyNow());
    EXPECT_EQ(orders, 0);
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(opened->tradeNo.isEmpty());
    EXPECT_EQ(opened->ppanelQuantity, 3);
    auto *payment = qobject_cast<PaymentPage *>(navigator->topPage());
    ASSERT_NE(payment, nullptr);
    ASSERT_TRUE(runUntil([&] { return !payment->isLoading(); }, kBound));
    EXPECT_FALSE(payment->errorMessage().has_value());
    ASSERT_TRUE(payment->orderDetail().has_value());
    EXPECT_EQ(payment->orderDetail()->totalAmount, 2700);
    EXPECT_EQ(payment->orderDetail()->statusText(), QStringLiteral("Waiting payment"));
}

TEST_F(PlanDetailPageTest, RefreshReportsFailuresAndKeepsItsSpacing)
{
    FakeClock clock(std::chrono::milliseconds(100'000));
    ClockOverride useClock(clock);
    QStringList messages;
    int fetches = 0;
    bool failing = true;
    shopServices().refreshSubscription = [&](store::Store &) -> QCoro::Task<> {
        ++fetches;
        if (failing)
            throw std::runtime_error("Exception: panel down");
        co_return;
    };
    const PlanDetail detail = fromJson<PlanDetail>(Json::parse(R"({"id": 1, "name": "Demo", "month_price": 1000})"));
    PlanDetailPage *page = host(new PlanDetailPage(store, detail, {}), 600);
    QObject::connect(page, &PlanDetailPage::messageShown, [&](const QString &text) { messages.append(text); });
    // A failed fetch is reported as such, and does not start the spacing.
    testsupport::run(page->refreshData());
    failing = false;
    testsupport::run(page->refreshData());
    clock.advance(400ms);
    testsupport::run(page->refreshData());
    clock.advance(700ms);
    testsupport::run(page->refreshData());
    clock.advance(400ms);
    testsupport::run(page->refreshData());
    EXPECT_EQ(fetches, 3);
    EXPECT_EQ(messages, (QStringList{"Refresh failed: panel down", "Refresh successful",
                                     "Please wait 2 seconds before refreshing",
                                     "Please wait 1 seconds before refreshing", "Refresh successful"}));
}

// On PPanel the refresh reads the gift balance afresh too: a refresh whose read of it failed says so.
TEST_F(PlanDetailPageTest, ARefreshWhoseGiftBalanceReadFailedSaysItFailed)
{
    ppanel = true;
    shopServices().hasSession = [] { return true; };
    shopServices().refreshSubscription = [](store::Store &) -> QCoro::Task<> { co_return; };
    bool failing = true;
    shopServices().readGiftBalance = [&](store::Store &) -> QCoro::Task<qint64> {
        if (failing)
            throw std::runtime_error("Exception: balance down");
        co_return 0;
    };
    const PlanDetail detail =
        fromJson<PlanDetail>(Json::parse(R"({"id": 1, "name": "Demo", "month_price": 1000})"));
    PlanDetailPage *page = host(new PlanDetailPage(store, detail, {}), 600);
    ASSERT_TRUE(runUntil([&] { return !page->readsGiftBalance(); }, 5s));
    QStringList messages;
    QObject::connect(page, &PlanDetailPage::messageShown,
                     [&](const QString &text) { messages.append(text); });
    testsupport::run(page->refreshData());
    EXPECT_EQ(page->lastMessageTone(), MessageTone::error);
    // A failed refresh starts no spacing: the next one goes at once.
    failing = false;
    testsupport::run(page->refreshData());
    EXPECT_EQ(messages, (QStringList{"Refresh failed: balance down", "Refresh successful"}));
}

// Every text of a price card reads on the card it is on: the selected card's texts, the struck old price
// and the reset package's "Reset traffic" among them, take the primary container's content colour.
TEST_F(PlanDetailPageTest, EveryPriceCardTextReadsOnItsCard)
{
    const PlanDetail detail = fromJson<PlanDetail>(Json::parse(R"({"id": 1, "name": "Demo", "month_price": 1000,
        "year_price": 10000, "unit_price": 1000, "reset_price": 500, "renew": 1})"));
    // The plan held, nine tenths of its traffic used: the reset package is offered.
    store.notifier(subscribeInfoProvider)
        .setValue(SubscribeInfo{.expiredAt = QDateTime::currentSecsSinceEpoch() + 10 * 86400,
                                .d = 90,
                                .transferEnable = 100,
                                .plan = {.id = 1}});
    shopServices().checkCoupon = [](QString, qint64) -> QCoro::Task<Json> {
        co_return Json{{"code", "TEN"}, {"name", "Ten"}, {"type", 2}, {"value", 10}};
    };
    const struct
    {
        const char *name;
        std::optional<ColorScheme> colors;
    } themes[] = {
        {"default", std::nullopt},
        {"content light", colorSchemeFromSeed(fallbackSeedColor, SchemeVariant::content, Brightness::light)},
        {"content dark", colorSchemeFromSeed(fallbackSeedColor, SchemeVariant::content, Brightness::dark)},
        {"tonal spot dark", colorSchemeFromSeed(fallbackSeedColor, SchemeVariant::tonalSpot, Brightness::dark)},
    };
    const LookGuard restore;
    for (const auto &theme : themes) {
        SCOPED_TRACE(theme.name);
        style::ThemeData data;
        if (theme.colors)
            data.colors = *theme.colors;
        style::Theme::current().setData(data);
        const ColorScheme &colors = style::Theme::current().colors();
        PlanDetailPage *page = host(new PlanDetailPage(store, detail, {}), 600);
        for (const bool coupon : {false, true}) {
            if (coupon) {
                page->couponInput()->setText(QStringLiteral("TEN"));
                testsupport::run(page->checkCoupon());
                ASSERT_TRUE(page->checkedCoupon().has_value());
            }
            for (const QString type :
                 {QStringLiteral("month_price"), QStringLiteral("year_price"), QStringLiteral("reset_price")}) {
                page->selectOption(type);
                int struck = 0;
                for (QWidget *card : page->priceGrid()->findChildren<QWidget *>()) {
                    if (!card->objectName().startsWith(QStringLiteral("priceCard_")))
                        continue;
                    const bool selected = card->objectName() == QStringLiteral("priceCard_") + type;
                    const QColor fill =
                        selected ? colors.primaryContainer
                                 : style::textContrast::composite(
                                       style::withOpacity(colors.surfaceContainerHighest, 0.5), colors.surface);
                    for (QLabel *label : card->findChildren<QLabel *>()) {
                        // (The badge has a filled colour of its own.)
                        if (label->objectName() == QStringLiteral("priceBadge"))
                            continue;
                        struck += label->objectName() == QStringLiteral("priceStruck");
                        const QColor text =
                            style::textContrast::composite(label->palette().color(QPalette::WindowText), fill);
                        EXPECT_GE(contrastRatio(text.rgba(), fill.rgba()), style::textContrast::body)
                            << label->text().toStdString() << (selected ? " on the selected card" : "")
                            << (coupon ? " with the coupon" : "");
                        if (selected)
                            EXPECT_EQ(label->palette().color(QPalette::WindowText).rgb(),
                                      colors.onPrimaryContainer.rgb())
                                << label->text().toStdString();
                    }
                }
                EXPECT_GE(struck, 1);
            }
        }
    }
}

// The panel has an order waiting: the way to the orders stays offered until the user has dismissed it,
// and leads to them from the page then shown, also once the plan detail is left.
TEST_F(PlanDetailPageTest, APendingOrderMessageStaysUntilDismissedAndOpensTheOrdersWhereverItShows)
{
    FakeClock clock(std::chrono::milliseconds(100'000));
    ClockOverride useClock(clock);
    StatusManager manager;
    QList<QPointer<QWidget>> ordersShownFrom;
    shopServices().showOrders = [&ordersShownFrom](QWidget *context) { ordersShownFrom.append(context); };
    shopServices().createOrder = [](qint64, QString, std::optional<QString>) -> QCoro::Task<QString> {
        throw std::runtime_error("您有未付款或开通中的订单，请稍后再试或将其取消");
        co_return QString();
    };
    const PlanDetail detail = fromJson<PlanDetail>(Json::parse(R"({"id": 1, "name": "Demo", "month_price": 1000})"));
    for (const bool left : {false, true}) {
        SCOPED_TRACE(left ? "pressed on the plans" : "pressed on the plan detail");
        ordersShownFrom.clear();
        host(new QWidget, 600);
        QPointer<PlanDetailPage> page = new PlanDetailPage(store, detail, {});
        auto opening = navigator->push(page);
        testsupport::run(page->buyNow());
        clock.advance(std::chrono::minutes(10));
        ASSERT_EQ(manager.shown().size(), 1);
        const CommonMessage shown = manager.shown().last();
        EXPECT_EQ(shown.text, appLocalizations().lookup(QStringLiteral("orderPendingExists")));
        EXPECT_EQ(shown.tone, MessageTone::error);
        ASSERT_TRUE(shown.actionState.has_value());
        EXPECT_EQ(shown.actionState->label, appLocalizations().orders());
        if (left) {
            navigator->pop();
            ASSERT_TRUE(runUntil([&] { return !page; }, kBound));
        }
        manager.pressAction(shown.id);
        ASSERT_EQ(ordersShownFrom.size(), 1);
        ASSERT_NE(ordersShownFrom.first(), nullptr);
        EXPECT_EQ(BaseNavigator::of(ordersShownFrom.first()), navigator.get());
        EXPECT_EQ(ordersShownFrom.first() == page, !left);
        EXPECT_TRUE(manager.shown().isEmpty());
    }
}

// The coupon field and its Check button share one row in every language and window width: the field
// fills what the button leaves.
TEST_F(PlanDetailPageTest, TheCouponFieldAndItsCheckButtonShareARow)
{
    const PlanDetail detail = fromJson<PlanDetail>(Json::parse(R"({"id": 1, "name": "Demo", "month_price": 1000})"));
    const LookGuard restore;
    for (const char *language : {"en", "zh_CN", "zh_TW", "ja", "ko", "ru", "vi"}) {
        SCOPED_TRACE(language);
        AppLocalizations::load(AppLocale{QString::fromLatin1(language), {}, {}});
        PlanDetailPage *page = host(new PlanDetailPage(store, detail, {}), 600);
        for (const int width : {380, 400, 600, 1100}) {
            SCOPED_TRACE(width);
            navigator->resize(width, 720);
            page->resize(width, 720);
            page->layout()->activate();
            QLineEdit *input = page->couponInput();
            const QRect field(input->mapTo(page, QPoint(0, 0)), input->size());
            const QRect check(page->checkButton()->mapTo(page, QPoint(0, 0)), page->checkButton()->size());
            EXPECT_NEAR(check.center().y(), field.center().y(), 1);
            EXPECT_GT(check.left(), field.right());
            EXPECT_LE(check.right(), width);
        }
    }
}

// ---- Payment page ----

class PaymentPageTest : public ShopServicesFixture
{
};

TEST_F(PaymentPageTest, MethodsFeesAndThePayAmount)
{
    shopServices().fetchOrderDetail = [](QString) -> QCoro::Task<OrderDetail> {
        co_return OrderDetail{.tradeNo = QStringLiteral("T1"), .totalAmount = 1000, .status = 0};
    };
    shopServices().fetchPaymentMethods = []() -> QCoro::Task<QList<PaymentMethod>> {
        co_return QList<PaymentMethod>{
            PaymentMethod{.id = 1, .name = QStringLiteral("Bank"), .icon = QStringLiteral("assets/bank.png"),
                          .handlingFeeFixed = QStringLiteral("100")},
            PaymentMethod{.id = 2, .name = QStringLiteral("Free"), .icon = QStringLiteral("  ")}};
    };
    PaymentPage *page = host(new PaymentPage(store, {.tradeNo = QStringLiteral("T1"), .listPrice = 1000, .finalPrice = 1000}), 600);
    ASSERT_TRUE(runUntil([&] { return !page->isLoading() && page->orderDetail(); }, kBound));
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->payButton()->isEnabled());
    page->selectMethod(1);
    EXPECT_EQ(page->payButton()->label(), QStringLiteral("Pay now ¥11.00"));
    EXPECT_TRUE(page->payButton()->isEnabled());
    page->selectMethod(2);
    EXPECT_EQ(page->payButton()->label(), QStringLiteral("Pay now ¥10.00"));
    const QList<PaymentMethodIcon *> icons = page->methodList()->findChildren<PaymentMethodIcon *>();
    ASSERT_EQ(icons.size(), 2);
    EXPECT_EQ(icons.at(0)->resolvedUrl(), QStringLiteral("https://panel.example.test/assets/bank.png"));
    EXPECT_FALSE(icons.at(1)->resolvedUrl().has_value());
    EXPECT_TRUE(icons.at(1)->showsFallback());
    QStringList fees;
    for (QLabel *fee : page->methodList()->findChildren<QLabel *>("paymentFee"))
        fees.append(fee->text());
    EXPECT_EQ(fees, QStringList{QStringLiteral("Handling amount:¥1.00")});

    // The summary sits on the primary container: its labels and plain values stay readable there.
    const QColor card = style::Theme::current().colors().primaryContainer;
    QWidget *summary = page->findChild<QWidget *>(QStringLiteral("paymentSummary"));
    ASSERT_NE(summary, nullptr);
    const QList<QLabel *> texts = summary->findChildren<QLabel *>();
    ASSERT_FALSE(texts.isEmpty());
    for (QLabel *text : texts)
        EXPECT_GE(contrastRatio(text->palette().color(QPalette::WindowText).rgb(), card.rgb()), 4.5)
            << text->text().toStdString();
}

TEST_F(PaymentPageTest, AMethodWhoseFeeCannotBePricedIsRefused)
{
    shopServices().fetchOrderDetail = [](QString) -> QCoro::Task<OrderDetail> {
        co_return OrderDetail{.tradeNo = QStringLiteral("T1"), .totalAmount = 1000, .status = 0};
    };
    shopServices().fetchPaymentMethods = []() -> QCoro::Task<QList<PaymentMethod>> {
        co_return QList<PaymentMethod>{
            PaymentMethod{.id = 1,
                          .name = QStringLiteral("Huge"),
                          .handlingFeeFixed = QStringLiteral("9223372036854775807")},
            PaymentMethod{
                .id = 2, .name = QStringLiteral("Odd"), .handlingFeePercent = QStringLiteral("NaN")},
            // A PPanel fee mode the program does not know.
            PaymentMethod{.id = 3,
                          .name = QStringLiteral("New mode"),
                          .handlingFeePercent = QStringLiteral("2"),
                          .feeMode = 9}};
    };
    PaymentPage *page = host(new PaymentPage(store, {.tradeNo = QStringLiteral("T1"), .listPrice = 1000, .finalPrice = 1000}), 600);
    ASSERT_TRUE(runUntil([&] { return !page->isLoading() && page->orderDetail(); }, kBound));
    QCoreApplication::processEvents();
    QStringList fees;
    for (QLabel *fee : page->methodList()->findChildren<QLabel *>("paymentFee"))
        fees.append(fee->text());
    // The second method's unreadable percentage names no fee: its tile has no fee line at all.
    const QString refused = QStringLiteral("Handling amount out of range: this method cannot be used");
    EXPECT_EQ(fees, (QStringList{refused, refused}));
    for (const qint64 id : {1, 3}) {
        page->selectMethod(id);
        EXPECT_FALSE(page->payButton()->isEnabled()) << id;
        EXPECT_EQ(page->payButton()->label(), QStringLiteral("Pay now ¥10.00"));
    }
    page->selectMethod(2);
    EXPECT_TRUE(page->payButton()->isEnabled());
    EXPECT_EQ(page->payButton()->label(), QStringLiteral("Pay now ¥10.00"));
}

// A negative fixed fee, in either dialect's shape, is no fee: "Pay now ¥10.00" for an order of ¥10.00, never
// "Pay now -¥10.00".
TEST_F(PaymentPageTest, ANegativeFixedFeeChargesNothing)
{
    shopServices().fetchOrderDetail = [](QString) -> QCoro::Task<OrderDetail> {
        co_return OrderDetail{.tradeNo = QStringLiteral("T1"), .totalAmount = 1000, .status = 0};
    };
    shopServices().fetchPaymentMethods = []() -> QCoro::Task<QList<PaymentMethod>> {
        co_return QList<PaymentMethod>{
            fromJson<PaymentMethod>(Json::parse(R"({"id": 1, "name": "Legacy", "payment": "Manual",
                "handling_fee_fixed": -2000, "handling_fee_percent": null})")),
            fromJson<PaymentMethod>(PpanelHttp::_normalizePpanelPaymentMethodRow(Json::parse(
                R"({"id": 2, "name": "PPanel", "platform": "epay", "fee_mode": 2, "fee_percent": 0, "fee_amount": -2000})")))};
    };
    PaymentPage *page =
        host(new PaymentPage(store, {.tradeNo = QStringLiteral("T1"), .listPrice = 1000, .finalPrice = 1000}),
             600);
    ASSERT_TRUE(runUntil([&] { return !page->isLoading() && page->orderDetail(); }, kBound));
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->methodList()->findChildren<QLabel *>("paymentFee").isEmpty());
    for (const qint64 id : {1, 2}) {
        page->selectMethod(id);
        EXPECT_TRUE(page->payButton()->isEnabled()) << id;
        EXPECT_EQ(page->payButton()->label(), QStringLiteral("Pay now ¥10.00")) << id;
    }
}

// An order the panel has made is paid at its own amount, with its own method: until its detail is in, the
// page names no amount and offers nothing to pay with. Its fee is in that amount already, so a fee mode of
// its method that this program cannot read does not stop the payment.
TEST_F(PaymentPageTest, AnExistingPpanelOrderIsPaidAtItsDetailsAmountWithItsOwnMethod)
{
    ppanel = true;
    Completer<OrderDetail> detail;
    shopServices().fetchOrderDetail = [&detail](QString) -> QCoro::Task<OrderDetail> {
        Completer<OrderDetail> answer = detail;
        co_return co_await answer;
    };
    shopServices().fetchPaymentMethods = []() -> QCoro::Task<QList<PaymentMethod>> {
        co_return QList<PaymentMethod>{
            PaymentMethod{.id = 1, .name = QStringLiteral("Alipay"), .handlingFeePercent = QStringLiteral("2"), .feeMode = 1},
            PaymentMethod{.id = 2,
                          .name = QStringLiteral("Card"),
                          .handlingFeeFixed = QStringLiteral("30"),
                          .handlingFeePercent = QStringLiteral("3"),
                          .feeMode = PaymentMethod::unreadableFeeMode}};
    };
    // As the orders list opens it: the amount without the fee it does not know.
    PaymentPage *page = host(
        new PaymentPage(store, {.tradeNo = QStringLiteral("PP1"), .planId = 1, .listPrice = 1000, .finalPrice = 1000}),
        600);
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kBound));
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->payButton()->isVisible());
    EXPECT_FALSE(page->methodList()->isVisible());
    EXPECT_EQ(page->finalPayAmount(), std::nullopt);

    detail.complete(OrderDetail{.paymentId = 2,
                                .tradeNo = QStringLiteral("PP1"),
                                .totalAmount = 1060,
                                .handlingAmount = 60,
                                .status = 0,
                                .paymentMethod = QStringLiteral("Card"),
                                .originalAmount = 1000,
                                .tierDiscountAmount = 0});
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->payButton()->isVisible());
    ASSERT_EQ(page->offeredMethods().size(), 1);
    ASSERT_TRUE(page->selectedMethod().has_value());
    EXPECT_EQ(page->selectedMethod()->name, QStringLiteral("Card"));
    EXPECT_TRUE(page->payButton()->isEnabled());
    EXPECT_EQ(page->payButton()->label(), QStringLiteral("Pay now ¥10.60"));
    // The summary's handling row names the fee; the tile has no line for a fee it cannot read.
    EXPECT_TRUE(page->methodList()->findChildren<QLabel *>("paymentFee").isEmpty());
}

TEST_F(PaymentPageTest, FailuresShowTheErrorViewWithOneSeparator)
{
    shopServices().fetchOrderDetail = [](QString) -> QCoro::Task<OrderDetail> {
        throw std::runtime_error("Exception: gone");
        co_return OrderDetail{};
    };
    shopServices().fetchPaymentMethods = []() -> QCoro::Task<QList<PaymentMethod>> { co_return QList<PaymentMethod>{}; };
    PaymentPage *page = host(new PaymentPage(store, {.tradeNo = QStringLiteral("T1")}), 600);
    ASSERT_TRUE(runUntil([&] { return !page->isLoading(); }, kBound));
    EXPECT_EQ(page->errorMessage(), QStringLiteral("Failed to get order info: gone"));
}

// ---- Against the fake panel ----

// An icon address that holds no picture: nobody listening there, or a page instead of an image. Once the
// load has failed the tile takes the place of the blank square.
TEST_F(PaymentPageTest, AnIconThatFailsToLoadShowsTheFallbackTile)
{
    testpanel::FakePanel panel;
    panel.route("GET", "/assets/page.png", testpanel::Reply::text(200, "<html>not found</html>", "text/html"));
    quint16 closedPort = 0;
    {
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        closedPort = server.serverPort();
    }
    const QString urls[] = {
        QStringLiteral("http://127.0.0.1:%1/assets/bank.png").arg(closedPort),
        panel.url(QStringLiteral("/assets/page.png")).toString(),
    };
    for (const QString &url : urls) {
        SCOPED_TRACE(url.toStdString());
        QWidget holder;
        holder.resize(64, 64);
        auto *icon = new PaymentMethodIcon(PaymentMethod{.id = 1, .name = QStringLiteral("Bank"), .icon = url}, 32,
                                           QStringLiteral("https://panel.example.test/api/v1"), &holder);
        holder.show();
        EXPECT_EQ(icon->resolvedUrl(), url);
        ASSERT_TRUE(runUntil([&] { return icon->showsFallback(); }, kBound));
        QCoreApplication::processEvents();
        // Inside the tile, clear of the payment mark.
        const QColor shown = icon->grab().toImage().pixelColor(16, 4);
        EXPECT_NE(shown.rgb(), holder.palette().color(QPalette::Window).rgb());
    }
}

// The period cards and the method tiles are controls of their own: the keyboard reaches them, and they
// show the focus by the rule of every control (a click shows none).
TEST_F(ShopServicesFixture, PeriodCardsAndMethodTilesShowTheFocusTheKeyboardGivesThem)
{
    shopServices().fetchOrderDetail = [](QString) -> QCoro::Task<OrderDetail> {
        co_return OrderDetail{.tradeNo = QStringLiteral("T1"), .totalAmount = 1000, .status = 0};
    };
    shopServices().fetchPaymentMethods = []() -> QCoro::Task<QList<PaymentMethod>> {
        co_return QList<PaymentMethod>{PaymentMethod{.id = 1, .name = QStringLiteral("Bank")},
                                       PaymentMethod{.id = 2, .name = QStringLiteral("Card")}};
    };
    const struct
    {
        const char *name;
        std::function<QWidget *()> open;
        QStringList tiles;
    } pages[] = {
        {"plan detail",
         [&] {
             const Json plan =
                 Json::parse(R"({"id": 1, "name": "Demo", "month_price": 1000, "year_price": 10000})");
             return host(new PlanDetailPage(store, fromJson<PlanDetail>(plan), {}), 600);
         },
         {"priceCard_month_price", "priceCard_year_price"}},
        {"payment",
         [&] {
             auto *page =
                 host(new PaymentPage(
                          store, {.tradeNo = QStringLiteral("T1"), .listPrice = 1000, .finalPrice = 1000}),
                      600);
             EXPECT_TRUE(runUntil([&] { return !page->isLoading() && page->orderDetail(); }, kBound));
             return page;
         },
         {"paymentMethod_1", "paymentMethod_2"}},
    };
    for (const auto &page : pages) {
        SCOPED_TRACE(page.name);
        QWidget *opened = page.open();
        // Laid out: the tiles have their size.
        ASSERT_TRUE(runUntil(
            [&] {
                return std::all_of(page.tiles.cbegin(), page.tiles.cend(), [&](const QString &tile) {
                    const QWidget *widget = opened->findChild<QWidget *>(tile);
                    return widget && !widget->size().isEmpty();
                });
            },
            kBound));
        const focuslook::Findings findings = focuslook::check(opened);
        const QString checked = QString::fromStdString(
            std::accumulate(findings.checked.begin(), findings.checked.end(), std::string(),
                            [](std::string all, const std::string &one) { return all + one + "\n"; }));
        for (const QString &tile : page.tiles)
            EXPECT_TRUE(checked.contains(u'\'' + tile + u'\'')) << tile.toStdString() << " is not among\n"
                                                                << checked.toStdString();
        for (const std::string &fault : findings.faults)
            ADD_FAILURE() << fault;
    }
}

// The focus ring shows on a chosen period card and a chosen method tile as plainly as on the others: it
// keeps clear of the chosen border (which stays as it was, in the primary colour) and stands out from the
// fill between them, as painted, in light and in dark.
TEST_F(ShopServicesFixture, TheFocusRingShowsOnAChosenCardBesideItsBorder)
{
    shopServices().fetchOrderDetail = [](QString) -> QCoro::Task<OrderDetail> {
        co_return OrderDetail{.tradeNo = QStringLiteral("T1"), .totalAmount = 1000, .status = 0};
    };
    shopServices().fetchPaymentMethods = []() -> QCoro::Task<QList<PaymentMethod>> {
        co_return QList<PaymentMethod>{PaymentMethod{.id = 1, .name = QStringLiteral("Bank")}};
    };
    const LookGuard restore;
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        style::ThemeData data;
        data.colors = colorSchemeFromSeed(fallbackSeedColor, SchemeVariant::content, brightness);
        style::Theme::current().setData(data);
        const struct
        {
            const char *name;
            std::function<QWidget *()> open;
            QString tile;
        } pages[] = {
            {"period card",
             [&] {
                 const Json plan = Json::parse(R"({"id": 1, "name": "Demo", "month_price": 1000})");
                 return host(new PlanDetailPage(store, fromJson<PlanDetail>(plan), {}), 600);
             },
             QStringLiteral("priceCard_month_price")},
            {"method tile",
             [&] {
                 auto *page = host(
                     new PaymentPage(
                         store, {.tradeNo = QStringLiteral("T1"), .listPrice = 1000, .finalPrice = 1000}),
                     600);
                 EXPECT_TRUE(runUntil([&] { return !page->isLoading() && page->orderDetail(); }, kBound));
                 page->selectMethod(1);
                 return page;
             },
             QStringLiteral("paymentMethod_1")},
        };
        for (const auto &page : pages) {
            SCOPED_TRACE(testing::Message()
                         << page.name << (brightness == Brightness::dark ? ", dark" : ", light"));
            QWidget *opened = page.open();
            QWidget *tile = nullptr;
            ASSERT_TRUE(runUntil(
                [&] {
                    tile = opened->findChild<QWidget *>(page.tile);
                    return tile && !tile->size().isEmpty();
                },
                kBound));
            // As painted in the window, over what lies under the tile.
            QWidget *window = tile->window();
            const auto painted = [window, tile] {
                return window->grab(QRect(tile->mapTo(window, QPoint(0, 0)), tile->size())).toImage();
            };
            const QImage plain = painted();
            ASSERT_TRUE(shopkeys::tabTo(window, page.tile));
            ASSERT_TRUE(showsKeyboardFocus(tile));
            const QImage focused = painted();
            // Across the left edge at mid height: the border, then the fill, then the ring.
            const int y = tile->height() / 2;
            int ring = -1;
            for (int x = 0; x < tile->width() / 2 && ring < 0; ++x) {
                if (focused.pixel(x, y) != plain.pixel(x, y))
                    ring = x;
            }
            ASSERT_GE(ring, 0) << "no ring";
            EXPECT_EQ(focused.pixel(0, y), plain.pixel(0, y)) << "the ring covers the chosen border";
            EXPECT_EQ(QColor(plain.pixel(0, y)).rgb(),
                      QColor(style::Theme::current().colors().primary).rgb());
            // The ring's darkest (most changed) pixel against the fill it is drawn on.
            QRgb strongest = focused.pixel(ring, y);
            for (int x = ring; x < ring + 3; ++x) {
                if (contrastRatio(focused.pixel(x, y), plain.pixel(x, y)) >
                    contrastRatio(strongest, plain.pixel(ring, y)))
                    strongest = focused.pixel(x, y);
            }
            EXPECT_GE(contrastRatio(strongest, plain.pixel(ring, y)), 3.0);
        }
    }
}

// The white texts of the cancel question read on its orange: the title on every part of the band
// (3:1, it is large), the confirm label on the button's fill (4.5:1), as painted.
TEST_F(ShopServicesFixture, TheCancelQuestionsWhiteTextsReadOnItsOrange)
{
    QWidget *page = host(new QWidget, 600);
    std::optional<std::optional<bool>> answer;
    auto asking = [](QWidget *context, std::optional<std::optional<bool>> &answer) -> QCoro::Task<> {
        answer = co_await askCancelOrder(context);
    }(page, answer);
    QWidget *question = nullptr;
    ASSERT_TRUE(runUntil(
        [&] {
            ModalRoute *route = ModalRoute::topmost(navigator.get());
            question = route ? route->content() : nullptr;
            return question && question->objectName() == QStringLiteral("cancelOrderQuestion") &&
                   !route->animation().isAnimating() && route->animation().value() == 1;
        },
        kBound));
    // The least contrast between white and the colours painted where no text is: down the middle half of
    // the region, `inset` in from either side (clear of rounded corners, badges and text).
    const auto leastAgainstWhite = [](QWidget *region, int inset) {
        QWidget *window = region->window();
        const QImage image =
            window->grab(QRect(region->mapTo(window, QPoint(0, 0)), region->size())).toImage();
        double least = 21;
        for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y) {
            for (const int x : {inset, image.width() - 1 - inset}) {
                const QRgb pixel = image.pixel(x, y);
                if (qAlpha(pixel) == 255)
                    least = std::min(least, contrastRatio(pixel, qRgb(255, 255, 255)));
            }
        }
        return least;
    };
    QWidget *title = nullptr;
    for (QLabel *label : question->findChildren<QLabel *>()) {
        if (label->text() == appLocalizations().cancelOrderConfirm())
            title = label->parentWidget();
    }
    ASSERT_NE(title, nullptr);
    EXPECT_GE(leastAgainstWhite(title, 10), 3.0);
    auto *confirm = question->findChild<QPushButton *>(QStringLiteral("cancelOrderQuestionConfirm"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_GE(leastAgainstWhite(confirm, 14), 4.5);
    confirm->click();
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }, kBound));
    EXPECT_EQ(*answer, std::optional<bool>(true));
}

// The shop is paid in by the keyboard alone: Tab reaches a period card, Space chooses it; Enter on Buy
// now opens the payment; Tab reaches a method tile, Enter chooses it, and Enter on Pay now pays.
TEST_F(ShopPanelFixture, AKeyboardAloneBuysAPeriodAndPaysWithAMethod)
{
    signIn(Dialect::legacy);
    // The demo account starts with an unpaid order, which would refuse a new one.
    for (const Order &order : testsupport::run(api().fetchOrders()).data) {
        if (order.status == OrderStatus::waitingPayment)
            testsupport::run(api().cancelOrder(order.tradeNo));
    }
    QStringList messages;
    checkoutServices().showMessage = [&messages](const QString &text, std::chrono::milliseconds,
                                                 MessageTone) { messages.append(text); };
    store.notifier(subscribeInfoProvider).setValue(testsupport::run(api().fetchSubscribeInfo(true)).data);
    auto *detail = showAtRoot(new PlanDetailPage(store, testsupport::run(api().fetchPlanDetail(1)), {}));
    ASSERT_TRUE(runUntil([&] { return detail->selectedOption().has_value(); }, kBound));
    ASSERT_EQ(detail->selectedOption()->type, QStringLiteral("month_price"));
    QWidget *window = navigator.get();

    ASSERT_TRUE(shopkeys::tabTo(window, QStringLiteral("priceCard_quarter_price")));
    shopkeys::press(Qt::Key_Space);
    ASSERT_EQ(detail->selectedOption()->type, QStringLiteral("quarter_price"));
    // The rebuilt card keeps the focus, shown.
    EXPECT_EQ(shopkeys::focusName(), QStringLiteral("priceCard_quarter_price"));
    EXPECT_TRUE(showsKeyboardFocus(QApplication::focusWidget()));
    ASSERT_TRUE(shopkeys::tabTo(window, QStringLiteral("planBuyNow")));
    shopkeys::press(Qt::Key_Return);
    ASSERT_TRUE(
        runUntil([&] { return qobject_cast<PaymentPage *>(navigator->topPage()) != nullptr; }, kBound));
    auto *payment = qobject_cast<PaymentPage *>(navigator->topPage());
    ASSERT_TRUE(runUntil([&] { return !payment->isLoading() && payment->orderDetail(); }, kBound));
    ASSERT_FALSE(payment->errorMessage().has_value()) << payment->errorMessage()->toStdString();
    EXPECT_FALSE(payment->payButton()->isEnabled());

    ASSERT_TRUE(shopkeys::tabTo(window, QStringLiteral("paymentMethod_1")));
    shopkeys::press(Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(payment->selectedMethod().has_value());
    EXPECT_EQ(payment->selectedMethod()->id, 1);
    ASSERT_TRUE(shopkeys::tabTo(window, QStringLiteral("paymentPay")));
    ASSERT_TRUE(payment->payButton()->isEnabled());
    shopkeys::press(Qt::Key_Return);
    const auto checkoutShown = [&] {
        ModalRoute *route = ModalRoute::topmost(navigator.get());
        return route && qobject_cast<PaymentCheckoutDialog *>(route->content());
    };
    EXPECT_TRUE(runUntil([&] { return checkoutShown() || !messages.isEmpty(); }, kBound));
    EXPECT_TRUE(checkoutShown()) << messages.join(u'|').toStdString();
    const auto orders = panel.requestsTo("POST", "/api/v1/user/order/save");
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].formField("period"), std::optional<std::string>("quarter_price"));
    const auto checkouts = panel.requestsTo("POST", "/api/v1/user/order/checkout");
    ASSERT_EQ(checkouts.size(), 1u);
    EXPECT_EQ(checkouts[0].formField("method"), std::optional<std::string>("1"));
    if (checkoutShown())
        ModalRoute::topmost(navigator.get())->pop();
}

class ShopPanelTest : public ShopPanelFixture, public ::testing::WithParamInterface<Dialect>
{
};

INSTANTIATE_TEST_SUITE_P(BothDialects, ShopPanelTest, ::testing::Values(Dialect::legacy, Dialect::ppanel),
                         [](const auto &info) { return info.param == Dialect::legacy ? "legacy" : "ppanel"; });

TEST_P(ShopPanelTest, BrowseApplyACouponAndReachThePaymentPage)
{
    const bool legacy = GetParam() == Dialect::legacy;
    signIn(GetParam());
    // The demo account starts with an unpaid order, which would refuse a new one.
    const OrderResponse orders = testsupport::run(api().fetchOrders());
    ASSERT_FALSE(orders.data.isEmpty());
    testsupport::run(api().cancelOrder(orders.data.front().tradeNo));
    PlansPage *plans = showPlans();
    ASSERT_FALSE(plans->cards(PlansPage::Filter::all).isEmpty());
    // Descriptions arrive as markup of any kind and are shown as their text alone.
    for (PlanCard *card : plans->cards(PlansPage::Filter::all)) {
        for (QLabel *description : card->findChildren<QLabel *>("planDescription")) {
            EXPECT_EQ(description->textFormat(), Qt::PlainText);
            EXPECT_FALSE(description->text().contains(u'<')) << description->text().toStdString();
            EXPECT_FALSE(description->text().contains(QStringLiteral("alert"))) << description->text().toStdString();
        }
    }
    testsupport::run(plans->openPlanDetail(1, std::nullopt, std::nullopt));
    auto *detail = qobject_cast<PlanDetailPage *>(navigator->topPage());
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(runUntil([&] { return detail->previewLoadingQuantities().isEmpty(); }, kBound));
    EXPECT_EQ(detail->usesPreviews(), !legacy);
    // An expired coupon is refused by either panel (PPanel in its order preview, its only coupon check).
    detail->couponInput()->setText(QStringLiteral("OLD10"));
    testsupport::run(detail->checkCoupon());
    EXPECT_FALSE(detail->checkedCoupon().has_value());
    EXPECT_EQ(detail->couponError(), QStringLiteral("Failed to check coupon"));
    detail->couponInput()->setText(QStringLiteral("SAVE5"));
    testsupport::run(detail->checkCoupon());
    ASSERT_TRUE(runUntil([&] { return detail->previewLoadingQuantities().isEmpty(); }, kBound));
    ASSERT_TRUE(detail->checkedCoupon().has_value()) << detail->couponError().value_or(QString()).toStdString();
    EXPECT_FALSE(detail->couponError().has_value());
    EXPECT_EQ(detail->checkedCoupon()->code, QStringLiteral("SAVE5"));
    EXPECT_EQ(detail->findChild<QLabel *>("couponSale")->text(), QStringLiteral("Sale:-¥5.00"));
    // The default period is chosen once the subscription is known.
    ASSERT_TRUE(runUntil([&] { return detail->selectedOption().has_value(); }, kBound));
    QStringList messages;
    QObject::connect(detail, &PlanDetailPage::messageShown, [&](const QString &text) { messages.append(text); });
    testsupport::run(detail->buyNow());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();
    auto *payment = qobject_cast<PaymentPage *>(navigator->topPage());
    ASSERT_NE(payment, nullptr);
    // The first load ends with the methods; the order detail may come after them.
    ASSERT_TRUE(runUntil([&] { return !payment->isLoading() && (payment->orderDetail() || payment->errorMessage()); },
                         kBound));
    ASSERT_FALSE(payment->errorMessage().has_value()) << payment->errorMessage()->toStdString();
    EXPECT_EQ(payment->args().tradeNo.isEmpty(), !legacy);
    EXPECT_GE(payment->paymentMethods().size(), 3);
    ASSERT_TRUE(payment->orderDetail().has_value());
    // Monthly 10.00 less the five off.
    EXPECT_EQ(payment->orderDetail()->totalAmount, 500);
    QStringList fees;
    for (QLabel *fee : payment->methodList()->findChildren<QLabel *>("paymentFee"))
        fees.append(fee->text());
    // A PPanel method shows only the fee its mode charges: EPay stores 5 % and ¥1.00 but charges none.
    const QStringList charged = legacy ? QStringList{"Handling amount:1.5%", "Handling amount:2.5% + ¥0.30",
                                                     "Handling amount:¥1.00", "Handling amount:0.6%"}
                                       : QStringList{"Handling amount:2%", "Handling amount:3% + ¥0.30"};
    EXPECT_EQ(fees, charged);
}

// What a plan card offers is what the plan detail sells: every chip's Buy opens the detail on that period,
// at the card's price (on PPanel, the price the panel's preview then confirms).
TEST_P(ShopPanelTest, TheDetailSellsWhatTheCardOffersAtTheCardsPrice)
{
    const bool legacy = GetParam() == Dialect::legacy;
    signIn(GetParam());
    // The subscription is known before any detail opens: a detail chooses its period at once then, rather
    // than after a fetch of its own that a loaded machine may hold up.
    store.notifier(subscribeInfoProvider).setValue(testsupport::run(api().fetchSubscribeInfo(true)).data);
    PlansPage *plans = showPlans();
    int offers = 0;
    for (PlanCard *card : plans->cards(PlansPage::Filter::all)) {
        const QList<QPushButton *> chips = card->findChildren<QPushButton *>("planChip");
        for (int i = 0; i < std::max<int>(1, chips.size()); ++i) {
            card->selectOption(i);
            const std::optional<PlanPriceOption> offered = card->selectedOption();
            if (!offered)
                continue;
            ++offers;
            SCOPED_TRACE(card->planId());
            SCOPED_TRACE(offered->label.toStdString());
            testsupport::run(plans->openPlanDetail(card->planId(), offered->priceKey, offered->months));
            auto *detail = qobject_cast<PlanDetailPage *>(navigator->topPage());
            ASSERT_NE(detail, nullptr);
            ASSERT_TRUE(runUntil([&] { return detail->previewLoadingQuantities().isEmpty(); }, kBound));
            ASSERT_TRUE(runUntil([&] { return detail->selectedOption().has_value(); }, kBound));
            EXPECT_EQ(detail->selectedOption()->months, offered->months);
            EXPECT_EQ(detail->selectedOption()->price, offered->price);
            EXPECT_EQ(card->findChild<QLabel *>("planPrice")->text(),
                      formatShopPrice(detail->selectedOption()->price));
            navigator->pop();
        }
    }
    EXPECT_GE(offers, legacy ? 10 : 5);
}

// A PPanel plan whose unit price is no whole number of cents at or above zero is offered nowhere: "Price
// pending" on its card, no period and no Buy now on its detail, never ¥0.00.
TEST_F(ShopPanelFixture, AnUnreadablePpanelUnitPriceOffersNothing)
{
    signIn(Dialect::ppanel);
    Json rows = Json::array();
    const Json unitPrices[] = {-1000, 1e300, "12.5", 12.5};
    for (std::size_t i = 0; i < std::size(unitPrices); ++i)
        rows.push_back(Json{{"id", 10 + i},
                            {"name", "Odd " + std::to_string(i)},
                            {"unit_price", unitPrices[i]},
                            {"unit_time", "Month"},
                            {"discount", Json::array()},
                            {"show", true},
                            {"sell", true}});
    panel.route("GET", "/v1/public/subscribe/list",
                testpanel::Reply::envelope(Json{{"list", rows}, {"total", rows.size()}}));
    PlansPage *plans = showPlans();
    const QList<PlanCard *> cards = plans->cards(PlansPage::Filter::all);
    ASSERT_EQ(cards.size(), int(std::size(unitPrices)));
    for (PlanCard *card : cards) {
        SCOPED_TRACE(card->planId());
        EXPECT_EQ(card->findChild<QLabel *>("planPrice")->text(), QStringLiteral("Price pending"));
        EXPECT_FALSE(card->buyButton()->isEnabled());
        testsupport::run(plans->openPlanDetail(card->planId(), std::nullopt, std::nullopt));
        auto *detail = qobject_cast<PlanDetailPage *>(navigator->topPage());
        ASSERT_NE(detail, nullptr);
        EXPECT_TRUE(detail->options().isEmpty());
        EXPECT_FALSE(detail->buyButton()->isEnabled());
        navigator->pop();
    }
}

// A PPanel order holds its handling fee from the moment the panel makes it. Once the order exists (opened
// from the orders, or reloaded after the first Pay) the page asks for its amount and tells it by the order's
// own fields: its price, each deduction once (the quantity's tier, the coupon, the gift balance), its fee as
// the handling row; it offers only the method stored in it, chosen: its checkout pays with that one. Before
// the order exists the chosen method's fee is added and shown as its row, cut to the cent as the panel will
// (3 % of ¥25.57 is ¥0.76), in the panel's order for the road: a purchase adds the fee and lets the gift
// balance pay the whole, a renewal and a reset take the gift first and reckon the fee on what is left;
// nothing is added to a free order. A legacy order keeps adding the chosen method's fee, which its panel
// adds at checkout, and shows that fee as its handling row, except on an order the account balance paid
// whole when it was saved: that one costs nothing, whatever the method.
TEST_F(ShopPanelFixture, APaymentAsksWhatThePanelChargesWithTheMethodItPaysBy)
{
    QStringList messages;
    checkoutServices().showMessage = [&messages](const QString &text, std::chrono::milliseconds, MessageTone) {
        messages.append(text);
    };
    const auto loaded = [](PaymentPage *page) {
        EXPECT_TRUE(runUntil([&] { return !page->isLoading() && page->orderDetail(); }, kBound));
        EXPECT_FALSE(page->errorMessage().has_value()) << page->errorMessage().value_or(QString()).toStdString();
        return page;
    };
    // The payment page of a PPanel plan as the plan detail opens it, the card chosen; paid once when asked.
    const auto fromPlan = [&](qint64 planId, qint64 quantity, bool pay) {
        const qint64 price = testsupport::run(api().previewPpanelOrder(std::nullopt, quantity, planId)).amount;
        auto *page = showAtRoot(new PaymentPage(store, {.planId = planId,
                                                        .period = QStringLiteral("ppanel_q_%1").arg(quantity),
                                                        .ppanelQuantity = quantity,
                                                        .listPrice = price,
                                                        .finalPrice = price}));
        loaded(page)->selectMethod(2);
        if (pay) {
            page->payButton()->click();
            EXPECT_TRUE(runUntil(
                [&] { return !page->isSubmitting() && !page->orderDetail()->tradeNo.isEmpty(); }, kBound));
        }
        return page;
    };
    // The payment page as Buy now on the plan detail opens it, with the coupon confirmed there and the card
    // chosen; paid once when asked.
    const auto buyOn = [&](PlanDetailPage *detail, std::optional<QString> coupon, bool pay) -> PaymentPage * {
        EXPECT_NE(detail, nullptr);
        if (!detail)
            return nullptr;
        // The page reads the account's gift balance afresh.
        EXPECT_TRUE(runUntil(
            [&] { return !store.notifier(userInfoProvider).isFetching() && store.read(userInfoProvider); }, kBound));
        if (coupon) {
            detail->couponInput()->setText(*coupon);
            testsupport::run(detail->checkCoupon());
        }
        EXPECT_TRUE(runUntil(
            [&] { return detail->previewLoadingQuantities().isEmpty() && detail->selectedOption(); }, kBound));
        testsupport::run(detail->buyNow());
        auto *page = qobject_cast<PaymentPage *>(navigator->topPage());
        EXPECT_NE(page, nullptr);
        if (!page)
            return nullptr;
        loaded(page)->selectMethod(2);
        if (pay) {
            page->payButton()->click();
            EXPECT_TRUE(runUntil(
                [&] { return !page->isSubmitting() && !page->effectiveOrderNo().isEmpty() && page->orderDetail() &&
                             !page->orderDetail()->tradeNo.isEmpty(); },
                kBound));
        }
        return page;
    };
    const auto fromPlanDetail = [&](std::optional<QString> coupon, bool pay) {
        testsupport::run(showPlans()->openPlanDetail(1, std::nullopt, std::nullopt));
        return buyOn(qobject_cast<PlanDetailPage *>(navigator->topPage()), coupon, pay);
    };
    // As the subscription card's Renew Plan opens the held plan.
    const auto fromHeldPlan = [&](bool pay) {
        const PlanDetail plan = testsupport::run(api().fetchPlanDetail(1));
        return buyOn(showAtRoot(new PlanDetailPage(store, plan, {.renewsHeldPlan = true})), std::nullopt, pay);
    };
    // The payment page of a waiting order as its Pay in the orders list opens it.
    const auto fromOrders = [&](const QString &orderNo, std::optional<qint64> method) {
        auto *orders = showAtRoot(new OrdersPage(store));
        EXPECT_TRUE(runUntil([&] { return !orders->isLoading(); }, kBound));
        for (const Order &order : orders->orders()) {
            if (order.tradeNo == orderNo)
                orders->payOrder(order);
        }
        auto *page = qobject_cast<PaymentPage *>(navigator->topPage());
        EXPECT_NE(page, nullptr) << orderNo.toStdString();
        if (page && loaded(page) && method)
            page->selectMethod(*method);
        return page;
    };
    const QStringList ppanelMethods{"Alipay", "Card", "Balance", "EPay"};
    const struct
    {
        const char *name;
        Dialect dialect;
        std::function<PaymentPage *()> open;
        QStringList rows;
        QStringList methods;
        QString chosen;
        // The account's gift balance.
        qint64 gift = 0;
    } cases[] = {
        {"plan, before the first Pay", Dialect::ppanel, [&] { return fromPlan(1, 1, false); },
         {"Original price=¥10.00", "Handling amount=+¥0.60", "Amount to pay:=¥10.60"}, ppanelMethods, "Card"},
        {"plan, after the first Pay", Dialect::ppanel, [&] { return fromPlan(1, 1, true); },
         {"Original price=¥10.00", "Handling amount=+¥0.60", "Amount to pay:=¥10.60"}, {"Card"}, "Card"},
        {"a fee cut to the cent, before the first Pay", Dialect::ppanel, [&] { return fromPlan(3, 3, false); },
         {"Original price=¥25.57", "Handling amount=+¥1.06", "Amount to pay:=¥26.63"}, ppanelMethods, "Card"},
        {"a fee cut to the cent, after the first Pay", Dialect::ppanel, [&] { return fromPlan(3, 3, true); },
         {"Original price=¥30.09", "Discount amount=-¥4.52", "Handling amount=+¥1.06", "Amount to pay:=¥26.63"},
         {"Card"}, "Card"},
        {"a coupon, after the first Pay", Dialect::ppanel, [&] { return fromPlanDetail(QStringLiteral("SAVE5"), true); },
         {"Original price=¥10.00", "Coupon deduction=-¥5.00", "Handling amount=+¥0.45", "Amount to pay:=¥5.45"},
         {"Card"}, "Card"},
        {"a coupon, from the orders", Dialect::ppanel,
         [&] {
             const QString orderNo = testsupport::run(api().createPpanelPlanOrderWithPayment(
                                                          QStringLiteral("SAVE5"), 2, QStringLiteral("ppanel_q_1"), 1, 1))
                                         .orderNo;
             return fromOrders(orderNo, std::nullopt);
         },
         {"Original price=¥10.00", "Coupon deduction=-¥5.00", "Handling amount=+¥0.45", "Amount to pay:=¥5.45"},
         {"Card"}, "Card"},
        {"a quantity's tier, from the orders", Dialect::ppanel,
         [&] {
             const QString orderNo = testsupport::run(api().createPpanelPlanOrderWithPayment(
                                                          std::nullopt, 2, QStringLiteral("ppanel_q_3"), 1, 3))
                                         .orderNo;
             return fromOrders(orderNo, std::nullopt);
         },
         {"Original price=¥30.00", "Discount amount=-¥3.00", "Handling amount=+¥1.11", "Amount to pay:=¥28.11"},
         {"Card"}, "Card"},
        {"the gift balance, before the first Pay", Dialect::ppanel, [&] { return fromPlanDetail(std::nullopt, false); },
         {"Original price=¥10.00", "Balance deduction=-¥3.00", "Handling amount=+¥0.60", "Amount to pay:=¥7.60"},
         ppanelMethods, "Card", 300},
        // An order of 0 is made with the balance, whatever was chosen: the panel completes it through no other.
        {"a gift balance over the whole purchase, before the first Pay", Dialect::ppanel,
         [&] { return fromPlanDetail(std::nullopt, false); },
         {"Original price=¥10.00", "Balance deduction=-¥10.00", "Amount to pay:=¥0.00"}, {"Balance"}, "Balance", 2000},
        {"a renewal's gift balance, before the first Pay", Dialect::ppanel, [&] { return fromHeldPlan(false); },
         {"Original price=¥10.00", "Balance deduction=-¥3.00", "Handling amount=+¥0.51", "Amount to pay:=¥7.51"},
         ppanelMethods, "Card", 300},
        {"a renewal's gift balance, after the first Pay", Dialect::ppanel, [&] { return fromHeldPlan(true); },
         {"Original price=¥10.00", "Balance deduction=-¥3.00", "Handling amount=+¥0.51", "Amount to pay:=¥7.51"},
         {"Card"}, "Card", 300},
        {"a gift balance over the whole renewal, before the first Pay", Dialect::ppanel,
         [&] { return fromHeldPlan(false); },
         {"Original price=¥10.00", "Balance deduction=-¥10.00", "Amount to pay:=¥0.00"}, {"Balance"}, "Balance", 2000},
        {"a reset's gift balance, before the first Pay", Dialect::ppanel,
         [&] {
             auto *page = showAtRoot(new PaymentPage(store, {.planId = 1,
                                                             .period = QStringLiteral("reset_price"),
                                                             .listPrice = 500,
                                                             .finalPrice = 500,
                                                             .giftBalance = 300,
                                                             .renewsHeldPlan = true}));
             loaded(page)->selectMethod(1);
             return page;
         },
         {"Original price=¥5.00", "Balance deduction=-¥3.00", "Handling amount=+¥0.04", "Amount to pay:=¥2.04"},
         ppanelMethods, "Alipay", 300},
        {"the gift balance, after the first Pay", Dialect::ppanel, [&] { return fromPlanDetail(std::nullopt, true); },
         {"Original price=¥10.00", "Balance deduction=-¥3.00", "Handling amount=+¥0.60", "Amount to pay:=¥7.60"},
         {"Card"}, "Card", 300},
        {"a free order, before it exists", Dialect::ppanel,
         [&] {
             auto *page = showAtRoot(new PaymentPage(
                 store, {.planId = 1, .period = QStringLiteral("ppanel_q_1"), .ppanelQuantity = 1}));
             loaded(page)->selectMethod(2);
             return page;
         },
         {"Original price=¥0.00"}, {"Balance"}, "Balance"},
        {"a purchase from the orders", Dialect::ppanel,
         [&] { return fromOrders(QStringLiteral("PP2026000005"), std::nullopt); },
         {"Original price=¥10.00", "Handling amount=+¥0.60", "Amount to pay:=¥10.60"}, {"Card"}, "Card"},
        {"a top-up from the orders", Dialect::ppanel,
         [&] {
             const QString orderNo = testsupport::run(api().createPpanelBalanceRechargeOrder(2000, 1)).orderNo;
             return fromOrders(orderNo, std::nullopt);
         },
         {"Original price=¥20.00", "Handling amount=+¥0.40", "Amount to pay:=¥20.40"}, {"Alipay"}, "Alipay"},
        {"a legacy order from the orders", Dialect::legacy,
         [&] { return fromOrders(QStringLiteral("2026000000005"), 2); },
         {"Original price=¥10.00", "Handling amount=+¥0.55", "Amount to pay:=¥10.55"},
         {"Alipay", "Card", "Bank transfer", "WeChat Pay", "USDT"}, "Card"},
        {"a legacy order the account balance paid", Dialect::legacy,
         [&] {
             // (The panel takes no new order beside a waiting one.)
             testsupport::run(api().cancelOrder(QStringLiteral("2026000000005")));
             panel.editAccount(Dialect::legacy, testpanel::FakePanel::legacyDemoEmail,
                               [](testpanel::FakeAccount &account) { account.balance = 12345; });
             const QString orderNo =
                 testsupport::run(api().createOrder(1, QStringLiteral("month_price"), std::nullopt));
             return fromOrders(orderNo, 2);
         },
         {"Original price=¥10.00", "Balance deduction=-¥10.00", "Amount to pay:=¥0.00"},
         {"Alipay", "Card", "Bank transfer", "WeChat Pay", "USDT"}, "Card"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        panel.editAccount(Dialect::ppanel, testpanel::FakePanel::ppanelDemoEmail,
                          [&c](testpanel::FakeAccount &account) { account.giftAmount = c.gift; });
        signIn(c.dialect);
        PaymentPage *page = c.open();
        ASSERT_NE(page, nullptr);
        QCoreApplication::processEvents();
        EXPECT_EQ(amountRows(page), c.rows);
        EXPECT_EQ(methodNames(page), c.methods);
        EXPECT_EQ(page->selectedMethod() ? page->selectedMethod()->name : QString(), c.chosen);
        // The button asks what the last row says.
        EXPECT_EQ(page->payButton()->label(), QStringLiteral("Pay now ") + c.rows.last().section(u'=', 1));
        EXPECT_TRUE(page->payButton()->isEnabled());
    }
}

// A PPanel preview that names no amount to pay prices nothing: each period keeps its own price, never ¥0.00,
// and Buy now opens the payment at that price.
TEST_F(ShopPanelFixture, APpanelPreviewWithoutAnAmountKeepsThePeriodsOwnPrices)
{
    signIn(Dialect::ppanel);
    const PlanDetail plan = testsupport::run(api().fetchPlanDetail(1));
    for (const Json &amount : {Json(nullptr), Json("abc"), Json(-1000)}) {
        SCOPED_TRACE(amount.dump());
        panel.route("POST", "/v1/public/order/pre",
                    testpanel::Reply::envelope(Json{
                        {"price", 12000}, {"amount", amount}, {"discount", 0}, {"coupon_discount", 0}, {"fee_amount", 0}}));
        auto *detail = showAtRoot(new PlanDetailPage(store, plan, {}));
        ASSERT_TRUE(runUntil([&] { return detail->previewLoadingQuantities().isEmpty() && detail->selectedOption(); },
                             kBound));
        QStringList prices;
        for (const QString type : {"ppanel_q_1", "ppanel_q_3", "ppanel_q_12"})
            prices.append(detail->findChild<QWidget *>(QStringLiteral("priceCard_") + type)
                              ->findChild<QLabel *>(QStringLiteral("priceValue"))
                              ->text());
        EXPECT_EQ(prices, (QStringList{"¥10.00", "¥27.00", "¥96.00"}));
        EXPECT_TRUE(detail->buyButton()->isEnabled());
        std::optional<PaymentPageArgs> opened;
        QObject::connect(detail, &PlanDetailPage::paymentOpened, [&](const PaymentPageArgs &args) { opened = args; });
        testsupport::run(detail->buyNow());
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(opened->finalPrice, 1000);
    }
}

// A coupon of a kind the program does not know is kept: no price changes, no sale is named, and its code goes
// with the order for the panel to price.
TEST_F(ShopPanelFixture, ACouponOfAKindTheProgramDoesNotKnowGoesWithTheOrder)
{
    signIn(Dialect::legacy);
    // The demo account starts with an unpaid order, which would refuse a new one.
    testsupport::run(api().cancelOrder(QStringLiteral("2026000000005")));
    auto *detail = showAtRoot(new PlanDetailPage(store, testsupport::run(api().fetchPlanDetail(1)), {}));
    ASSERT_TRUE(runUntil([&] { return detail->selectedOption().has_value(); }, kBound));
    detail->couponInput()->setText(QStringLiteral("TRIAL7"));
    testsupport::run(detail->checkCoupon());
    ASSERT_TRUE(detail->checkedCoupon().has_value()) << detail->couponError().value_or(QString()).toStdString();
    EXPECT_FALSE(detail->couponError().has_value());
    EXPECT_EQ(detail->findChild<QLabel *>(QStringLiteral("couponSale")), nullptr);
    EXPECT_EQ(detail->findChild<QWidget *>(QStringLiteral("priceCard_month_price"))
                  ->findChild<QLabel *>(QStringLiteral("priceValue"))
                  ->text(),
              QStringLiteral("¥10.00"));
    testsupport::run(detail->buyNow());
    const auto orders = panel.requestsTo("POST", "/api/v1/user/order/save");
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].formField("coupon_code"), std::optional<std::string>("TRIAL7"));
    auto *payment = qobject_cast<PaymentPage *>(navigator->topPage());
    ASSERT_NE(payment, nullptr);
    ASSERT_TRUE(runUntil([&] { return !payment->isLoading() && payment->orderDetail(); }, kBound));
    QCoreApplication::processEvents();
    EXPECT_EQ(payment->args().couponCode, QStringLiteral("TRIAL7"));
    EXPECT_EQ(amountRows(payment), (QStringList{"Original price=¥10.00", "Amount to pay:=¥10.00"}));
}

// The traffic-reset package is paid for like a plan: its own order (on PPanel the reset order, naming the
// payment method, and no coupon, which that order does not take), then the checkout.
TEST_P(ShopPanelTest, TheTrafficResetPackageIsPaidThroughToTheCheckout)
{
    const Dialect dialect = GetParam();
    const bool legacy = dialect == Dialect::legacy;
    useDialect(dialect);
    // Nine tenths of the traffic used, ten days left: the subscription may buy the reset.
    ASSERT_TRUE(panel.editAccount(dialect, legacy ? testpanel::FakePanel::legacyDemoEmail : testpanel::FakePanel::ppanelDemoEmail,
                                  [](testpanel::FakeAccount &account) {
                                      account.transferEnable = 100LL << 30;
                                      account.download = 90LL << 30;
                                      account.expiredAt = testpanel::fakePanelNowSeconds() + 10 * 86400;
                                  }));
    testsupport::run(api().saveToken(
        QString::fromStdString(legacy ? testpanel::FakePanel::legacyDemoToken : testpanel::FakePanel::ppanelDemoToken)));
    // The demo account starts with an unpaid order, which would refuse a new one.
    for (const Order &order : testsupport::run(api().fetchOrders()).data) {
        if (order.status == OrderStatus::waitingPayment)
            testsupport::run(api().cancelOrder(order.tradeNo));
    }
    QStringList messages;
    checkoutServices().showMessage = [&messages](const QString &text, std::chrono::milliseconds, MessageTone) {
        messages.append(text);
    };
    const PlanDetail plan = testsupport::run(api().fetchPlanDetail(1));
    auto *detail = showAtRoot(new PlanDetailPage(store, plan, {.preferResetPackage = true}));
    ASSERT_TRUE(runUntil(
        [&] {
            return detail->selectedOption() && detail->selectedOption()->type == QStringLiteral("reset_price") &&
                   detail->previewLoadingQuantities().isEmpty();
        },
        kBound));
    // A coupon confirmed on the page goes with a legacy reset; the PPanel reset order takes none. (One that
    // leaves something to pay: an order of 0 is paid at once, with no checkout.)
    detail->couponInput()->setText(QStringLiteral("WELCOME20"));
    testsupport::run(detail->checkCoupon());
    ASSERT_TRUE(runUntil([&] { return detail->previewLoadingQuantities().isEmpty(); }, kBound));
    ASSERT_TRUE(detail->checkedCoupon().has_value());
    testsupport::run(detail->buyNow());
    auto *payment = qobject_cast<PaymentPage *>(navigator->topPage());
    ASSERT_NE(payment, nullptr);
    ASSERT_TRUE(runUntil([&] { return !payment->isLoading() && (payment->orderDetail() || payment->errorMessage()); },
                         kBound));
    ASSERT_FALSE(payment->errorMessage().has_value()) << payment->errorMessage()->toStdString();
    const std::optional<QString> coupon = legacy ? std::optional<QString>("WELCOME20") : std::nullopt;
    EXPECT_EQ(payment->args().couponCode, coupon);
    QStringList summary;
    for (QLabel *label : payment->summary()->findChildren<QLabel *>())
        summary.append(label->text());
    EXPECT_EQ(summary.contains(appLocalizations().couponCode()), legacy) << summary.join(u'|').toStdString();
    payment->selectMethod(1);
    payment->payButton()->click();
    const auto checkoutShown = [&] {
        ModalRoute *route = ModalRoute::topmost(navigator.get());
        return route && qobject_cast<PaymentCheckoutDialog *>(route->content());
    };
    EXPECT_TRUE(runUntil([&] { return checkoutShown() || !messages.isEmpty(); }, kBound));
    EXPECT_TRUE(checkoutShown()) << messages.join(u'|').toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    if (legacy) {
        const auto orders = panel.requestsTo("POST", "/api/v1/user/order/save");
        ASSERT_EQ(orders.size(), 1u);
        EXPECT_EQ(orders[0].formField("period"), std::optional<std::string>("reset_price"));
        EXPECT_EQ(orders[0].formField("coupon_code"), std::optional<std::string>("WELCOME20"));
    } else {
        const auto resets = panel.requestsTo("POST", "/v1/public/order/reset");
        ASSERT_EQ(resets.size(), 1u);
        EXPECT_EQ(*resets[0].json(), (Json{{"user_subscribe_id", 1002}, {"payment", 1}}));
        EXPECT_EQ(panel.requestCount("POST", "/v1/public/order/purchase"), 0u);
        // The reset order holds the fee of its method (2 % of ¥5.00), asked once.
        EXPECT_EQ(amountRows(payment),
                  (QStringList{"Original price=¥5.00", "Handling amount=+¥0.10", "Amount to pay:=¥5.10"}));
        EXPECT_EQ(methodNames(payment), QStringList{"Alipay"});
    }
    if (checkoutShown())
        ModalRoute::topmost(navigator.get())->pop();
}

// A legacy order whose save reply the panel cut may have been made: the plan page says so with the way to the
// orders, which stays offered, and makes no new order until the orders have been read.
TEST_F(ShopPanelFixture, AnOrderOfUnknownOutcomeIsNotMadeAgainUntilTheOrdersAreRead)
{
    signIn(Dialect::legacy);
    // The demo account starts with an unpaid order, which would refuse a new one.
    testsupport::run(api().cancelOrder(QStringLiteral("2026000000005")));
    const ShopServices saved = shopServices();
    shopServices().showOrders = [this](QWidget *context) { showOrders(context, store); };
    StatusManager manager;
    const std::string save = "/api/v1/user/order/save";
    panel.failNext("POST", save, 1,
                   testpanel::Reply::generatedBody(12, testpanel::BodyFraming::contentLength, 59));
    auto *detail = showAtRoot(new PlanDetailPage(store, testsupport::run(api().fetchPlanDetail(1)), {}));
    ASSERT_TRUE(runUntil([&] { return detail->selectedOption().has_value(); }, kBound));
    testsupport::run(detail->buyNow());
    ASSERT_FALSE(manager.shown().isEmpty());
    const CommonMessage said = manager.shown().last();
    EXPECT_EQ(said.text, appLocalizations().lookup(QStringLiteral("requestOutcomeUnknownOrder")));
    EXPECT_EQ(said.duration, StatusManager::untilDismissed);
    ASSERT_TRUE(said.actionState.has_value());
    EXPECT_EQ(said.actionState->label, appLocalizations().orders());
    EXPECT_FALSE(detail->buyButton()->isEnabled());
    testsupport::run(detail->buyNow());
    EXPECT_EQ(panel.requestCount("POST", save), 1u);
    ASSERT_EQ(manager.shown().size(), 1);
    EXPECT_EQ(manager.shown().last().text, said.text);

    manager.pressAction(manager.shown().last().id);
    ASSERT_TRUE(runUntil([&] { return detail->buyButton()->isEnabled(); }, kBound));
    testsupport::run(detail->buyNow());
    EXPECT_EQ(panel.requestCount("POST", save), 2u);
    EXPECT_NE(qobject_cast<PaymentPage *>(navigator->topPage()), nullptr);
    shopServices() = saved;
}

} // namespace

// A request that makes or pays an order and whose reply the panel cut holds every page of the account, not
// only the one that sent it: leaving it and buying the same plan again makes and pays no order, nor does a
// payment page opened afresh, until the orders have been read (opened, or read by a payment page's
// refresh). Then one press buys and pays.
TEST_F(ShopPanelFixture, AnOrderOfUnknownOutcomeHoldsEveryPageUntilTheOrdersAreRead)
{
    const struct
    {
        const char *name;
        Dialect dialect;
        // The request whose reply is cut.
        std::string cut;
        // The orders are read by the refresh of a payment page opened afresh, rather than opened.
        bool readByRefresh = false;
    } cases[] = {
        {"PPanel checkout", Dialect::ppanel, "/v1/public/portal/order/checkout"},
        {"PPanel purchase", Dialect::ppanel, "/v1/public/order/purchase", true},
        {"legacy checkout", Dialect::legacy, "/api/v1/user/order/checkout"},
        {"legacy order", Dialect::legacy, "/api/v1/user/order/save"},
    };
    const ShopServices saved = shopServices();
    shopServices().showOrders = [this](QWidget *context) { showOrders(context, store); };
    QStringList messages;
    checkoutServices().showMessage = [&](const QString &text, std::chrono::milliseconds, MessageTone) {
        messages.append(text);
    };
    checkoutServices().refreshPendingOrderCount = [] {};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bool legacy = c.dialect == Dialect::legacy;
        signIn(c.dialect);
        // The demo account starts with an unpaid order, which would refuse a new one; the legacy balance pays
        // each order whole when it is saved, so that every checkout pays at once.
        for (const Order &order : testsupport::run(api().fetchOrders()).data) {
            if (order.status == OrderStatus::waitingPayment)
                testsupport::run(api().cancelOrder(order.tradeNo));
        }
        panel.editAccount(Dialect::legacy, sessiontest::FakePanel::legacyDemoEmail,
                          [](testpanel::FakeAccount &account) { account.balance = 1000000; });
        const std::string made = legacy ? "/api/v1/user/order/save" : "/v1/public/order/purchase";
        const std::string checkout =
            legacy ? "/api/v1/user/order/checkout" : "/v1/public/portal/order/checkout";
        const std::string list = legacy ? "/api/v1/user/order/fetch" : "/v1/public/order/list";
        const qint64 method = legacy ? 1 : -1;
        StatusManager manager;
        PlansPage *plans = showPlans();
        panel.clearRequests();
        messages.clear();
        const auto openDetail = [&]() -> PlanDetailPage * {
            testsupport::run(plans->openPlanDetail(1, std::nullopt, std::nullopt));
            auto *detail = qobject_cast<PlanDetailPage *>(navigator->topPage());
            EXPECT_NE(detail, nullptr);
            if (detail)
                EXPECT_TRUE(runUntil(
                    [&] { return detail->selectedOption() && detail->previewLoadingQuantities().isEmpty(); },
                    kBound));
            return detail;
        };
        // Buy now, then Pay on the payment page it opens (when it opens one).
        const auto buyAndPay = [&](PlanDetailPage *detail) {
            testsupport::run(detail->buyNow());
            auto *payment = qobject_cast<PaymentPage *>(navigator->topPage());
            if (!payment)
                return;
            ASSERT_TRUE(
                runUntil([&] { return !payment->isLoading() && !payment->awaitsOrderDetail(); }, kBound));
            payment->selectMethod(method);
            testsupport::run(payment->submitPayment());
        };

        panel.failNext("POST", c.cut, 1,
                       testpanel::Reply::generatedBody(12, testpanel::BodyFraming::contentLength, 59));
        PlanDetailPage *detail = openDetail();
        ASSERT_NE(detail, nullptr);
        buyAndPay(detail);
        ASSERT_FALSE(manager.shown().isEmpty());
        EXPECT_EQ(manager.shown().last().text,
                  appLocalizations().lookup(QStringLiteral("requestOutcomeUnknownOrder")));
        // Back to the plan (a waiting order asks first whether to cancel it), or from a plan page whose order
        // was cut to the plans and into the plan again.
        if (navigator->topPage() != detail) {
            navigator->back();
            ASSERT_TRUE(
                runUntil([&] { return navigator->topPage() == detail || cancelOrderQuestion(); }, kBound));
            if (cancelOrderQuestion())
                cancelOrderQuestion()
                    ->findChild<QPushButton *>(QStringLiteral("cancelOrderQuestionConfirm"))
                    ->click();
            ASSERT_TRUE(runUntil(
                [&] { return navigator->topPage() == detail && !ModalRoute::topmost(navigator.get()); },
                kBound));
        } else {
            navigator->back();
            ASSERT_TRUE(runUntil([&] { return navigator->depth() == 0; }, kBound));
            detail = openDetail();
            ASSERT_NE(detail, nullptr);
        }
        const std::size_t madeOnce = panel.requestCount("POST", made);
        const std::size_t paidOnce = panel.requestCount("POST", checkout);
        EXPECT_FALSE(detail->buyButton()->isEnabled());
        buyAndPay(detail);
        if (!legacy) {
            // A payment page opened afresh for a new order.
            navigator->push(new PaymentPage(store, PaymentPageArgs{.planId = 1,
                                                                   .period = QStringLiteral("ppanel_q_1"),
                                                                   .ppanelQuantity = 1,
                                                                   .listPrice = 1000,
                                                                   .finalPrice = 1000}));
            auto *payment = qobject_cast<PaymentPage *>(navigator->topPage());
            ASSERT_TRUE(
                runUntil([&] { return !payment->isLoading() && !payment->awaitsOrderDetail(); }, kBound));
            payment->selectMethod(method);
            EXPECT_FALSE(payment->payButton()->isEnabled());
            testsupport::run(payment->submitPayment());
            EXPECT_EQ(panel.requestCount("GET", list), 0u);
            if (c.readByRefresh) {
                testsupport::run(payment->refreshData());
                EXPECT_EQ(panel.requestCount("GET", list), 1u);
                EXPECT_TRUE(payment->payButton()->isEnabled());
            }
        }
        EXPECT_EQ(panel.requestCount("POST", made), madeOnce);
        EXPECT_EQ(panel.requestCount("POST", checkout), paidOnce);

        while (navigator->depth() > 0 && navigator->topPage() != detail)
            navigator->pop();
        if (!c.readByRefresh) {
            EXPECT_EQ(panel.requestCount("GET", list), 0u);
            // The orders, from the message's own way to them.
            ASSERT_FALSE(manager.shown().isEmpty());
            ASSERT_TRUE(manager.shown().last().actionState.has_value());
            EXPECT_EQ(manager.shown().last().actionState->label, appLocalizations().orders());
            manager.pressAction(manager.shown().last().id);
        }
        ASSERT_TRUE(runUntil([&] { return detail->buyButton()->isEnabled(); }, kBound));
        EXPECT_EQ(panel.requestCount("GET", list), 1u);
        // The orders show as a sheet or as a page, as the window's size has them.
        if (ModalRoute *sheet = ModalRoute::topmost(navigator.get()))
            sheet->pop();
        else if (navigator->topPage() != detail)
            navigator->pop();
        ASSERT_TRUE(runUntil(
            [&] { return navigator->topPage() == detail && !ModalRoute::topmost(navigator.get()); }, kBound));
        messages.clear();
        buyAndPay(detail);
        EXPECT_EQ(messages, QStringList{appLocalizations().paymentSuccess()});
        EXPECT_EQ(panel.requestCount("POST", made), madeOnce + 1);
        EXPECT_EQ(panel.requestCount("POST", checkout), paidOnce + 1);
        navigator.reset();
    }
    shopServices() = saved;
}

// The answer to a request that makes or pays an order is cut only once the page that sent it has gone (its
// user went back meanwhile): the order may have been made all the same, so the account holds new orders
// as if the page were still there. Cut once its account has signed out, it holds that account when it signs
// in again, and nothing of another account signed in meanwhile, until the first one is back.
TEST_F(ShopPanelFixture, AnAnswerOfUnknownOutcomeHoldsTheAccountThatAskedOnceItsPageHasGone)
{
    enum class Then { pageGoes, sameAccountAgain, otherAccount };
    const struct
    {
        const char *name;
        Dialect dialect;
        // The request whose answer is held, then cut.
        std::string cut;
        // What comes before the answer.
        Then then;
    } cases[] = {
        {"legacy order, from the plan", Dialect::legacy, "/api/v1/user/order/save", Then::pageGoes},
        {"PPanel checkout, from the payment page", Dialect::ppanel, "/v1/public/portal/order/checkout",
         Then::pageGoes},
        {"legacy order, signed in again", Dialect::legacy, "/api/v1/user/order/save", Then::sameAccountAgain},
        {"PPanel checkout, signed in again", Dialect::ppanel, "/v1/public/portal/order/checkout",
         Then::sameAccountAgain},
        {"legacy order, another account", Dialect::legacy, "/api/v1/user/order/save", Then::otherAccount},
        {"PPanel checkout, another account", Dialect::ppanel, "/v1/public/portal/order/checkout",
         Then::otherAccount},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const bool legacy = c.dialect == Dialect::legacy;
        signIn(c.dialect);
        UnsettledOrderHold::account().release();
        // The demo account starts with an unpaid order, which would refuse a new one.
        for (const Order &order : testsupport::run(api().fetchOrders()).data) {
            if (order.status == OrderStatus::waitingPayment)
                testsupport::run(api().cancelOrder(order.tradeNo));
        }
        PlansPage *plans = showPlans();
        testsupport::run(plans->openPlanDetail(1, std::nullopt, std::nullopt));
        auto *detail = qobject_cast<PlanDetailPage *>(navigator->topPage());
        ASSERT_NE(detail, nullptr);
        ASSERT_TRUE(
            runUntil([&] { return detail->selectedOption() && detail->previewLoadingQuantities().isEmpty(); },
                     kBound));
        const auto hold = std::make_shared<testpanel::ReplyHold>();
        panel.failNext(
            "POST", c.cut, 1,
            testpanel::Reply::generatedBody(12, testpanel::BodyFraming::contentLength, 59).heldBy(hold));
        panel.clearRequests();

        std::optional<QCoro::Task<>> asking;
        QPointer<QWidget> page;
        if (legacy) {
            page = detail;
            asking.emplace(detail->buyNow());
        } else {
            testsupport::run(detail->buyNow());
            auto *payment = qobject_cast<PaymentPage *>(navigator->topPage());
            ASSERT_NE(payment, nullptr);
            ASSERT_TRUE(
                runUntil([&] { return !payment->isLoading() && !payment->awaitsOrderDetail(); }, kBound));
            payment->selectMethod(-1);
            page = payment;
            asking.emplace(payment->submitPayment());
        }
        ASSERT_TRUE(runUntil([&] { return panel.requestCount("POST", c.cut) == 1; }, kBound));
        const testpanel::FakeAccount other{.dialect = c.dialect,
                                           .email = "other@morvane.test",
                                           .token = "other-token",
                                           .userId = 7};
        if (c.then == Then::pageGoes) {
            navigator->pop();
            ASSERT_TRUE(runUntil(
                [&] {
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    return page.isNull();
                },
                kBound));
        } else {
            testsupport::run(clearLocalPanelSession());
            if (c.then == Then::sameAccountAgain) {
                signIn(c.dialect);
            } else {
                panel.addAccount(other);
                testsupport::run(api().saveToken(sessiontest::qs(other.token), sessiontest::qs(other.email)));
            }
        }
        hold->release();
        ASSERT_TRUE(runUntil([&] { return asking->isReady(); }, kBound));

        EXPECT_EQ(UnsettledOrderHold::account().isHeld(), c.then != Then::otherAccount);
        if (c.then == Then::otherAccount) {
            testsupport::run(clearLocalPanelSession());
            signIn(c.dialect);
            EXPECT_TRUE(UnsettledOrderHold::account().isHeld());
        }
        navigator.reset();
    }
}

// The plans asked for by an account that signed out meanwhile are refused late, as its token is gone: the
// plans page of the sign-in after it shows that account's plans, no failure.
TEST_P(ShopPanelTest, ALateRefusalOfTheAccountThatLeftLeavesTheNextOnesPlansAlone)
{
    signIn(GetParam());
    const std::string path = GetParam() == Dialect::legacy ? "/api/v1/user/plan/fetch" : "/v1/public/subscribe/list";
    const auto hold = std::make_shared<testpanel::ReplyHold>();
    testpanel::Reply refusal = sessiontest::FakePanel::notLoggedIn(GetParam());
    panel.failNext("GET", path, 1, std::move(refusal).heldBy(hold));
    auto *plans = showAtRoot(new PlansPage(store));
    ASSERT_TRUE(runUntil([&] { return panel.requestCount("GET", path) == 1; }, kBound));
    testsupport::run(clearLocalPanelSession());
    signIn(GetParam());
    hold->release();
    ASSERT_TRUE(runUntil([&] { return !plans->isLoading(); }, kBound));
    EXPECT_FALSE(plans->errorText().has_value()) << plans->errorText().value_or(QString()).toStdString();
    EXPECT_FALSE(plans->cards(PlansPage::Filter::all).isEmpty());
}

// An order paid from another client while its payment page was open is not checked out again on Pay: the
// page reads it first and says it is paid, as its status check does.
TEST_P(ShopPanelTest, AnOrderPaidElsewhereIsSaidPaidAndNotCheckedOutAgain)
{
    const bool legacy = GetParam() == Dialect::legacy;
    signIn(GetParam());
    for (const Order &order : testsupport::run(api().fetchOrders()).data) {
        if (order.status == OrderStatus::waitingPayment)
            testsupport::run(api().cancelOrder(order.tradeNo));
    }
    // The legacy balance pays the order whole when it is saved, so that any checkout pays it.
    panel.editAccount(Dialect::legacy, sessiontest::FakePanel::legacyDemoEmail,
                      [](testpanel::FakeAccount &account) { account.balance = 1000000; });
    QStringList messages;
    checkoutServices().showMessage = [&](const QString &text, std::chrono::milliseconds, MessageTone) {
        messages.append(text);
    };
    checkoutServices().refreshPendingOrderCount = [] {};
    const QString period = legacy ? QStringLiteral("month_price") : QStringLiteral("ppanel_q_1");
    const qint64 method = legacy ? 1 : -1;
    const QString orderNo =
        legacy ? testsupport::run(api().createOrder(1, period, std::nullopt))
               : testsupport::run(api().createPpanelPlanOrderWithPayment(std::nullopt, method, period, 1, 1))
                     .orderNo;
    auto *page = showAtRoot(
        new PaymentPage(store, PaymentPageArgs{.tradeNo = orderNo, .planId = 1, .period = period}));
    ASSERT_TRUE(runUntil([&] { return !page->isLoading() && !page->awaitsOrderDetail(); }, kBound));
    ASSERT_EQ(page->orderDetail()->status, OrderStatus::waitingPayment);
    page->selectMethod(method);
    ASSERT_TRUE(page->payButton()->isEnabled());

    ASSERT_TRUE(testsupport::run(api().submitPayment(orderNo, method)).isPaid());
    const std::string checkout = legacy ? "/api/v1/user/order/checkout" : "/v1/public/portal/order/checkout";
    panel.clearRequests();
    testsupport::run(page->submitPayment());
    EXPECT_EQ(panel.requestCount("POST", checkout), 0u);
    ASSERT_EQ(messages.size(), 1) << messages.join(u'|').toStdString();
    EXPECT_TRUE(OrderStatus::isPaid(page->orderDetail()->status));
    EXPECT_EQ(messages.front(), page->orderDetail()->status == OrderStatus::completed
                                    ? appLocalizations().orderCompleted()
                                    : appLocalizations().orderPaidSuccess());
}
