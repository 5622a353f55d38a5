#include "dashboard_fixture.h"
#include "manager/locale_manager.h"

#include "pages/home/connect_button.h"
#include "pages/home/dashboard_bottom_card.h"
#include "pages/home/dashboard_metrics.h"
#include "pages/home/dashboard_top_bar.h"
#include "pages/home/dashboard_view.h"
#include "pages/home/mode_section.h"
#include "pages/home/scrolling_notice_bar.h"
#include "providers/notice.h"
#include "widgets/window_header.h"

#include <QAccessible>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

struct PageValuesCase
{
    double contentWidth;
    double windowWidth;
    double textScale;
    double width;
    bool wide;
    double spacing;
    double gap;
};

TEST(DashboardPageValues, FallsBackAndSplitsAtEightHundred)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<PageValuesCase> cases{
        {0, 0, 1.0, 800, false, 8, 8},
        {nan, 0, 1.0, 800, false, 8, 8},
        {-3, 1024, 1.0, 1024, true, 8, 8},
        {800, 2000, 1.0, 800, false, 8, 8},
        {801, 0, 1.0, 801, true, 8, 8},
        // 8 × ((1.4 − 1) × 0.5 + 1) = 9.6; 8 × 0.9 = 7.2, the card's gap never below 8.
        {500, 0, 1.4, 500, false, 9.6, 9.6},
        {500, 0, 0.8, 500, false, 7.2, 8},
    };
    for (const PageValuesCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.contentWidth << " / " << c.windowWidth);
        const DashboardPageValues values = dashboardPageValues(c.contentWidth, c.windowWidth, c.textScale);
        EXPECT_DOUBLE_EQ(values.width, c.width);
        EXPECT_EQ(values.wide, c.wide);
        EXPECT_NEAR(values.spacing, c.spacing, 1e-9);
        EXPECT_NEAR(dashboardInfoGap(values.spacing), c.gap, 1e-9);
    }
}

struct SpeedCase
{
    std::vector<Traffic> samples;
    Traffic speed;
};

TEST(DashboardConnectionSpeed, IsTheNewestPerSecondSampleAndAFigureThatIsNoSpeedShowsAsNone)
{
    const std::vector<SpeedCase> cases{
        {{}, {0, 0}},
        {{{500, 900}}, {500, 900}},
        {{{1, 1}, {100, 200}, {150, 2248}}, {150, 2248}},
        // A steady transfer: equal samples are stored once and still read as the speed.
        {{{0, 0}, {0, 3 * 1024 * 1024}, {0, 3 * 1024 * 1024}}, {0, 3 * 1024 * 1024}},
        {{{4000, 100}, {-10, 300}}, {-10, 300}},
    };
    for (const SpeedCase &c : cases) {
        FixedList<Traffic> list(30);
        for (const Traffic &sample : c.samples)
            list.add(sample);
        EXPECT_EQ(connectionSpeed(list), c.speed) << c.samples.size() << " samples";
    }
    // The pill shows a speed only for a figure that can be one: what the core sent as 1e308 or as a
    // negative count is shown as none, not as a number hundreds of digits long.
    const std::pair<double, QString> shown[] = {
        {1536, QStringLiteral("1.5KB/s")}, {0, QStringLiteral("0B/s")},
        {1e308, QStringLiteral("\u2014")}, {-99999999999999999999.0, QStringLiteral("\u2014")},
        {-10, QStringLiteral("\u2014")},
    };
    for (const auto &[bytes, text] : shown)
        EXPECT_EQ(speedText(bytes), text) << bytes;
}

class DashboardViewTest : public DashboardTest
{
  protected:
    std::unique_ptr<DashboardView> makeView(int width, int height = 760)
    {
        auto view = std::make_unique<DashboardView>(store);
        view->resize(width, height);
        layOut(*view);
        return view;
    }
};

struct LayoutCase
{
    double contentWidth;
    int windowWidth;
    bool wide;
    qreal diameter;
    int cardWidth;
    int cardX;
};

TEST_F(DashboardViewTest, LayoutFollowsTheContentWidth)
{
    makeReady();
    const std::vector<LayoutCase> cases{
        // No content width yet: the window's width decides.
        {0, 700, false, 144, 700 - 32, 16},
        {800, 1000, false, 144, 1000 - 32, 16},
        {801, 1000, true, 156, 480, (1000 - 480) / 2},
    };
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "content width " << c.contentWidth);
        setContentWidth(c.contentWidth);
        const auto view = makeView(c.windowWidth);
        EXPECT_EQ(view->pageValues().wide, c.wide);
        EXPECT_EQ(view->connectButton()->sizes().diameter, c.diameter);
        EXPECT_EQ(view->modeSection()->isWide(), c.wide);
        const QRect card = view->bottomCard()->geometry();
        EXPECT_EQ(card.width(), c.cardWidth);
        EXPECT_EQ(card.x(), c.cardX);
        // 16 below the card; the connect button keeps 12 above and below it.
        EXPECT_EQ(view->bottomArea()->height(), card.height() + 16);
        EXPECT_EQ(view->bottomArea()->geometry().top() - view->connectButton()->geometry().bottom() - 1, 12);
    }
}

TEST_F(DashboardViewTest, AChangeOfLanguageRetextsTheOpenDashboardAtOnce)
{
    makeReady();
    setContentWidth(1000);
    LocaleManager language(store, [] { return QList<AppLocale>{AppLocale{"en", {}, "US"}}; });
    const auto view = makeView(1000);
    auto *rule = view->findChild<QAbstractButton *>(QStringLiteral("modeRuleSegment"));
    auto *global = view->findChild<QAbstractButton *>(QStringLiteral("modeGlobalSegment"));
    auto *notice = view->findChild<QWidget *>(QStringLiteral("noticeCenterButton"));
    auto *status = view->findChild<QWidget *>(QStringLiteral("coreStatusButton"));
    ASSERT_TRUE(rule && global && notice && status);
    ASSERT_EQ(rule->text(), QStringLiteral("Smart"));
    ASSERT_EQ(view->connectButton()->label(), QStringLiteral("Quick connect"));

    store.notifier(appSettingProvider).update([](AppSettingProps props) {
        props.locale = QStringLiteral("zh_CN");
        return props;
    });
    // No turn of the event loop in between.
    EXPECT_EQ(rule->text(), QStringLiteral("智能分流"));
    EXPECT_EQ(global->text(), QStringLiteral("全局代理"));
    EXPECT_EQ(notice->toolTip(), QStringLiteral("公告中心"));
    EXPECT_EQ(status->toolTip(), QStringLiteral("核心状态"));
    EXPECT_EQ(view->connectButton()->label(), QStringLiteral("快速连接"));
    EXPECT_EQ(view->connectButton()->accessibleName(), QStringLiteral("快速连接"));

    store.notifier(appSettingProvider).update([](AppSettingProps props) {
        props.locale = std::nullopt;
        return props;
    });
    EXPECT_EQ(rule->text(), QStringLiteral("Smart"));
    EXPECT_EQ(notice->toolTip(), QStringLiteral("Notice center"));
    EXPECT_EQ(view->connectButton()->accessibleName(), QStringLiteral("Quick connect"));
}

TEST_F(DashboardViewTest, ConnectButtonScalesDownToFitButNeverUp)
{
    makeReady();
    setContentWidth(1000);
    const auto roomy = makeView(1000, 1200);
    EXPECT_EQ(roomy->connectButton()->contentScale(), 1.0);
    EXPECT_EQ(roomy->connectButton()->diskRect().height(), 156);
    // The same page with 150 pixels left for the button.
    const auto cramped = makeView(1000, 1200 - roomy->connectButton()->height() + 150);
    const CircularConnectButton *button = cramped->connectButton();
    ASSERT_EQ(button->height(), 150);
    EXPECT_LT(button->contentScale(), 1.0);
    EXPECT_NEAR(button->diskRect().height(), 156 * button->contentScale(), 1e-6);
    EXPECT_LE(button->contentScale() * button->naturalSize().height(), button->height() + 1e-6);
}

// The smallest window (380 x 400) leaves the page 290 high under the title bar and above the floating tab
// bar's room. The connect button shows whole at the top, scaled down; the page scrolls to the mode strip;
// no part of the page lies over another.
TEST_F(DashboardViewTest, TheSmallestWindowKeepsTheConnectButtonAndTheModeStripInReach)
{
    makeReady();
    setContentWidth(380);
    const int pageHeight = 400 - WindowHeader::headerHeight - style::home::tabBarClearance;
    const auto view = makeView(380, pageHeight);
    QScrollArea *scroll = view->scrollArea();
    ASSERT_NE(scroll, nullptr);
    QWidget *viewport = scroll->viewport();
    const auto shown = [viewport](const QWidget *widget, const QRectF &rect) {
        return QRectF(widget->mapTo(viewport, rect.topLeft().toPoint()), rect.size());
    };
    const QRectF visible(viewport->rect());
    EXPECT_GE(visible.height(), pageHeight - 1);

    const CircularConnectButton *button = view->connectButton();
    const QRectF disk = shown(button, button->diskRect());
    EXPECT_TRUE(visible.contains(disk)) << disk.top() << " " << disk.bottom();
    EXPECT_LT(button->contentScale(), 1.0);
    EXPECT_GE(disk.height(), 64);

    ModeSection *strip = view->modeSection();
    EXPECT_FALSE(visible.contains(shown(strip, QRectF(strip->rect()))));
    scroll->ensureWidgetVisible(strip, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
    const QRectF stripShown = shown(strip, QRectF(strip->rect()));
    EXPECT_TRUE(visible.contains(stripShown)) << stripShown.top() << " " << stripShown.bottom();

    const QList<QWidget *> parts{view->topRow(), view->connectButton(), view->bottomArea()};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        EXPECT_FALSE(parts[i]->geometry().isEmpty()) << i;
        for (qsizetype j = i + 1; j < parts.size(); ++j)
            EXPECT_FALSE(parts[i]->geometry().intersects(parts[j]->geometry())) << i << " over " << j;
    }
    // The card lies whole inside its area.
    EXPECT_TRUE(view->bottomArea()->rect().contains(view->bottomCard()->geometry()));

    // A window tall enough for the whole page does not scroll.
    const auto roomy = makeView(380, 760);
    EXPECT_EQ(roomy->scrollArea()->verticalScrollBar()->maximum(), 0);
}

TEST_F(DashboardViewTest, ConnectionPillShowsTimeAndSpeedsOnlyWhileRunning)
{
    makeReady();
    setContentWidth(900);
    const auto view = makeView(900);
    DashboardTopRow *row = view->topRow();
    const int noticeX = row->noticeButton()->x();
    const int statusX = row->statusButton()->x();
    EXPECT_FALSE(row->connectionPill()->isShown());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(row->connectionPill())->state().invisible);

    store.notifier(runTimeProvider).setValue(qint64(65'000));
    store.notifier(trafficsProvider).addTraffic(Traffic{.up = 1000, .down = 1000});
    QCoreApplication::processEvents();
    DashboardTopConnectionPill *pill = row->connectionPill();
    EXPECT_TRUE(pill->isShown());
    EXPECT_EQ(pill->timeText(), QStringLiteral("00:01:05"));
    // The core's sample is the speed of the last second.
    EXPECT_EQ(pill->downText(), QStringLiteral("1000B/s"));
    store.notifier(trafficsProvider).addTraffic(Traffic{.up = 0, .down = 1536});
    EXPECT_EQ(pill->downText(), QStringLiteral("1.5KB/s"));
    EXPECT_EQ(pill->upText(), QStringLiteral("0B/s"));
    // Read out as one text, the speeds with their direction.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(pill);
    EXPECT_EQ(face->role(), QAccessible::StaticText);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("00:01:05, Download 1.5KB/s, Upload 0B/s"));
    EXPECT_FALSE(face->state().invisible);
    EXPECT_EQ(row->noticeButton()->x(), noticeX);
    EXPECT_EQ(row->statusButton()->x(), statusX);

    // Too narrow for the pill's content: it is drawn smaller, never cut.
    const auto narrow = makeView(340);
    EXPECT_LT(narrow->topRow()->connectionPill()->contentScale(), 1.0);
    EXPECT_GT(narrow->topRow()->connectionPill()->contentScale(), 0.0);
}

struct RestartCase
{
    CoreStatus status;
    std::optional<QString> question;
};

TEST_F(DashboardViewTest, StatusPillAsksBeforeRestartingAndIgnoresTapsWhileConnecting)
{
    makeReady();
    const auto view = makeView(900);
    const std::vector<RestartCase> cases{
        {CoreStatus::connecting, std::nullopt},
        {CoreStatus::connected, QStringLiteral("Are you sure you want to force restart the core?")},
        {CoreStatus::disconnected, QStringLiteral("Are you sure you want to restart the core?")},
    };
    for (const RestartCase &c : cases) {
        SCOPED_TRACE(testing::Message() << qName(c.status).toStdString());
        store.notifier(coreStatusProvider).setValue(c.status);
        asked.clear();
        for (const std::optional<bool> reply : {std::optional<bool>(false), std::optional<bool>()}) {
            answer = reply;
            input::click(view->topRow()->statusButton());
            QCoreApplication::processEvents();
        }
        if (c.question)
            EXPECT_EQ(asked, QStringList({*c.question, *c.question}));
        else
            EXPECT_TRUE(asked.isEmpty());
        // Declined or dismissed: the core is left alone.
        EXPECT_EQ(store.read(coreStatusProvider), c.status);
    }
    EXPECT_EQ(view->topRow()->statusButton()->content()->statusText(), QStringLiteral("Disconnected"));
}

// The status pill: the mark of the status (a plain check when connected, a refresh when disconnected, a
// turning ring while connecting), then the status text unless connected, then the version, 1 px apart.
TEST_F(DashboardViewTest, TheStatusPillShowsItsMarkStatusAndVersionOnePixelApart)
{
    makeReady();
    const auto view = makeView(900);
    struct Case
    {
        CoreStatus status;
        // The icon's name; none for the ring.
        QString mark;
        QString text;
    };
    const Case cases[] = {
        {CoreStatus::connected, QStringLiteral("check"), QString()},
        {CoreStatus::disconnected, QStringLiteral("refresh"), QStringLiteral("Disconnected")},
        {CoreStatus::connecting, QString(), QStringLiteral("Connecting...")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << qName(c.status).toStdString());
        store.notifier(coreStatusProvider).setValue(c.status);
        QCoreApplication::processEvents();
        const CoreStatusContent *content = view->topRow()->statusButton()->content();
        EXPECT_EQ(content->markIcon().value_or(IconName()).toString(), c.mark);
        EXPECT_EQ(content->statusText(), c.text);
        const QRectF mark = content->markRect();
        const QRectF text = content->statusTextRect();
        const QRectF version = content->versionRect();
        EXPECT_EQ(mark.width(), 14.0);
        if (c.text.isEmpty()) {
            EXPECT_TRUE(text.isEmpty());
            EXPECT_DOUBLE_EQ(version.left() - mark.right(), 1.0);
        } else {
            EXPECT_DOUBLE_EQ(text.left() - mark.right(), 1.0);
            EXPECT_DOUBLE_EQ(version.left() - text.right(), 1.0);
        }
        EXPECT_LE(version.right(), content->width() + 0.5);
    }
}

TEST_F(DashboardViewTest, StatusSpinnerAndAuraRunOnlyWhileTheDashboardIsActive)
{
    makeReady();
    store.notifier(coreStatusProvider).setValue(CoreStatus::connecting);
    const auto view = makeView(900);
    EXPECT_TRUE(view->topRow()->statusButton()->isSpinning());
    store.notifier(currentPageLabelProvider).setValue(PageLabel::proxies);
    EXPECT_FALSE(view->topRow()->statusButton()->isSpinning());
    EXPECT_FALSE(view->connectButton()->isAnimationRunning());
}

// The resting page breathes at the aura's rate and no faster; once the window loses the focus nothing on
// it keeps the animation clock awake.
TEST_F(DashboardViewTest, TheRestingPageTicksOnlyAtTheAurasRateAndNotAtAllUnfocused)
{
    makeReady();
    const auto view = makeView(900);
    AnimationClock &animationClock = AnimationClock::instance();
    // Whatever moves once as the page first shows has settled by then.
    advance(1s);
    EXPECT_TRUE(animationClock.isTicking());
    EXPECT_EQ(animationClock.ticksPerSecond(), CircularConnectButton::auraFramesPerSecond);
    int ticks = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&animationClock, &AnimationClock::ticked, [&] { ++ticks; });
    advance(1s);
    EXPECT_LE(ticks, CircularConnectButton::auraFramesPerSecond);

    store.notifier(desktopWindowFocusedProvider).setFocused(false);
    EXPECT_FALSE(animationClock.isTicking());
    ticks = 0;
    advance(1s);
    EXPECT_EQ(ticks, 0);
    QObject::disconnect(counting);
}

// The page's lasting motions, the running aura and the notice's line, step in the same ticks, and a tick
// draws those two alone: they paint the page's background under themselves, so nothing behind them is
// drawn again. So painted, the page looks as it does drawn from the back.
TEST_F(DashboardViewTest, AStepDrawsTheAuraAndTheNoticeAloneInTheSameTicks)
{
    makeReady();
    setRunning(true);
    store.notifier(clientNoticesProvider)
        .setValue(ClientNotices::State::withValue(
            NoticeRows{Json{{"content", "On Saturday 02:00-04:00 the Tokyo and Singapore nodes move to new "
                                        "hardware; connections drop for about five minutes."}}}));
    const auto view = makeView(900);
    advance(1s);
    CircularConnectButton *button = view->connectButton();
    ScrollingNoticeBar *bar = view->noticeBar();
    ASSERT_TRUE(bar->isPlaying());
    ASSERT_TRUE(button->isAnimationRunning());

    // The widgets each tick painted (a tick draws after it has stepped its animations).
    struct TickPaints : QObject
    {
        std::vector<std::vector<QObject *>> ticks;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && !ticks.empty())
                ticks.back().push_back(watched);
            return false;
        }
    } painted;
    view->installEventFilter(&painted);
    for (QWidget *child : view->findChildren<QWidget *>())
        child->installEventFilter(&painted);
    const QMetaObject::Connection counting = QObject::connect(
        &AnimationClock::instance(), &AnimationClock::ticked, [&painted] { painted.ticks.emplace_back(); });
    advance(1s);
    QObject::disconnect(counting);
    // What was left to draw as the page settled is drawn with the first.
    ASSERT_FALSE(painted.ticks.empty());
    painted.ticks.erase(painted.ticks.begin());

    int drawn = 0;
    int moved = 0;
    for (const std::vector<QObject *> &tick : painted.ticks) {
        if (tick.empty())
            continue;
        ++drawn;
        for (QObject *widget : tick)
            EXPECT_TRUE(widget == button || widget == bar) << widget->metaObject()->className();
        // Each once; the running aura changes on every step, so a tick that moved the line drew both.
        EXPECT_EQ(std::count(tick.begin(), tick.end(), button), 1);
        EXPECT_LE(std::count(tick.begin(), tick.end(), bar), 1);
        moved += int(std::count(tick.begin(), tick.end(), bar));
    }
    EXPECT_GT(moved, 0);
    EXPECT_GT(drawn, AnimationClock::ambientFramesPerSecond / 2);
    EXPECT_LE(drawn, AnimationClock::ambientFramesPerSecond + 1);

    // The largest difference of a channel between the page as drawn and as drawn from the back.
    const auto fromTheBack = [&] {
        const QImage opaque = view->grab().toImage();
        button->setBackdrop(nullptr);
        bar->setBackdrop(nullptr);
        const QImage back = view->grab().toImage();
        button->setBackdrop(view.get());
        bar->setBackdrop(view.get());
        EXPECT_EQ(back.size(), opaque.size());
        int difference = 0;
        for (int y = 0; y < std::min(opaque.height(), back.height()); ++y) {
            for (int x = 0; x < std::min(opaque.width(), back.width()); ++x) {
                const QRgb a = opaque.pixel(x, y);
                const QRgb b = back.pixel(x, y);
                difference = std::max({difference, std::abs(qRed(a) - qRed(b)),
                                       std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        }
        return difference;
    };
    // The background's gradient may round a row the other way, by a 255th.
    EXPECT_LE(fromTheBack(), 1);
    // What they keep of the background follows the page's height and the theme.
    view->resize(900, 640);
    layOut(*view);
    style::ThemeData dark;
    dark.colors = colorSchemeFromSeed(0xFF1976D2, SchemeVariant::tonalSpot, Brightness::dark);
    style::Theme::current().setData(dark);
    EXPECT_LE(fromTheBack(), 1);
}

TEST_F(DashboardViewTest, BottomCardAccentFollowsTheRunningProxy)
{
    makeReady();
    const auto view = makeView(900);
    const ColorScheme &scheme = style::Theme::current().colors();
    EXPECT_EQ(view->bottomCard()->accentColor(), scheme.primary);
    setRunning(true);
    EXPECT_EQ(view->bottomCard()->accentColor(), scheme.tertiary);
    EXPECT_EQ(view->bottomCard()->subscriptionCard()->accentColor(), scheme.tertiary);
    store.notifier(subscriptionStatusProvider).setValue(SubscriptionStatus{.isValid = false});
    EXPECT_EQ(view->bottomCard()->accentColor(), scheme.primary);
}

// ---- the connect action ----

class QuickConnectTest : public DashboardViewTest
{
  protected:
    QuickConnectTest()
    {
        // The settings slice lives while something watches it, as the settings saver does in the program.
        keepSettings = store.listen(networkSettingProvider, [](const auto *, const auto &) {});
        makeReady();
        view = makeView(900);
        view->setQuickConnectOperations(DashboardQuickConnect::Operations{
            .updateStatus = [this](bool isStart) { statusCalls.push_back({clock.now(), isStart}); },
            .updateSystemProxy =
                [this] {
                    ++proxyFlips;
                    store.notifier(networkSettingProvider).update([](NetworkProps props) {
                        props.systemProxy = !props.systemProxy;
                        return props;
                    });
                },
            .showNotifier = [this](const QString &text) { toasts.append(text); },
        });
    }

    void setSystemProxy(bool on)
    {
        store.notifier(networkSettingProvider).update([on](NetworkProps props) {
            props.systemProxy = on;
            return props;
        });
    }

    void tapButton() { input::click(view->connectButton(), view->connectButton()->diskRect().center().toPoint()); }

    struct StatusCall
    {
        std::chrono::milliseconds at;
        bool isStart;
        bool operator==(const StatusCall &) const = default;
    };

    store::Subscription keepSettings;
    std::unique_ptr<DashboardView> view;
    std::vector<StatusCall> statusCalls;
    int proxyFlips = 0;
};

TEST_F(QuickConnectTest, TapsInABurstStartTheProxyOnce300MsAfterTheLast)
{
    setSystemProxy(false);
    const auto start = clock.now();
    tapButton();
    clock.advance(200ms);
    tapButton();
    EXPECT_EQ(proxyFlips, 1);
    EXPECT_TRUE(store.read(networkSettingProvider).systemProxy);
    clock.advance(299ms);
    EXPECT_TRUE(statusCalls.empty());
    clock.advance(1ms);
    EXPECT_EQ(statusCalls, (std::vector<StatusCall>{{start + 500ms, true}}));
    clock.advance(1s);
    EXPECT_EQ(statusCalls.size(), 1u);
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(QuickConnectTest, WithTheSystemProxyOnATapOnlyStarts)
{
    setSystemProxy(true);
    tapButton();
    clock.advance(300ms);
    EXPECT_EQ(proxyFlips, 0);
    ASSERT_EQ(statusCalls.size(), 1u);
    EXPECT_TRUE(statusCalls[0].isStart);
}

TEST_F(QuickConnectTest, ATapOnTheRunningProxyStopsAtOnceAndCancelsAPendingStart)
{
    setSystemProxy(false);
    tapButton();
    // Started elsewhere (the tray) while the button's start is pending.
    setRunning(true);
    clock.advance(100ms);
    tapButton();
    EXPECT_EQ(statusCalls, (std::vector<StatusCall>{{clock.now(), false}}));
    clock.advance(1s);
    EXPECT_EQ(statusCalls.size(), 1u);
    // Stopping leaves the system-proxy setting as it is.
    EXPECT_TRUE(store.read(networkSettingProvider).systemProxy);
    EXPECT_EQ(proxyFlips, 1);
}

TEST_F(QuickConnectTest, WithoutAValidPlanATapOnlyExplains)
{
    setSystemProxy(false);
    const std::vector<std::pair<std::optional<QString>, QString>> cases{
        {std::nullopt, QStringLiteral("You currently do not have a valid subscription package, please purchase after "
                                      "use")},
        {QStringLiteral("Your plan has expired"), QStringLiteral("Your plan has expired")},
    };
    for (const auto &[message, shown] : cases) {
        toasts.clear();
        store.notifier(subscriptionStatusProvider).setValue(SubscriptionStatus{.isValid = false, .message = message});
        // The button itself is disabled now; the action still checks afresh when called.
        EXPECT_FALSE(view->connectButton()->isEnabled());
        EXPECT_EQ(view->connectButton()->hint(), shown);
        view->onQuickConnectTap(false);
        clock.advance(1s);
        EXPECT_EQ(toasts, QStringList{shown});
    }
    EXPECT_TRUE(statusCalls.empty());
    EXPECT_EQ(proxyFlips, 0);
}

// While a core starts the dimmed disk ignores taps; once the core is lost and nothing starts another, the
// disk is not dimmed and a tap asks for the start (which brings a new core first).
TEST_F(QuickConnectTest, ATapStartsTheProxyUnlessACoreIsStarting)
{
    struct Case
    {
        CoreStatus core;
        qreal opacity;
        bool starts;
    };
    const Case cases[] = {{CoreStatus::connecting, 0.78, false}, {CoreStatus::disconnected, 1.0, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << qName(c.core).toStdString());
        statusCalls.clear();
        store.notifier(coreStatusProvider).setValue(c.core);
        EXPECT_DOUBLE_EQ(connectDiskOpacity(view->connectButton()->inputs()), c.opacity);
        const auto tapped = clock.now();
        tapButton();
        clock.advance(1s);
        EXPECT_EQ(statusCalls,
                  (c.starts ? std::vector<StatusCall>{{tapped + 300ms, true}} : std::vector<StatusCall>{}));
    }
}

} // namespace
