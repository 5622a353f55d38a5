/*
 * Checks how content is opened as a bottom sheet, a side sheet, a full page or a dialog, and how
 * each is left again. A test starts an opener as a task, lets `advance` play the animation, looks
 * at the route on top or at the navigator, closes what is shown and reads the value the task ended
 * with. Routes lie over the window, while pushed pages lie on the navigator, so a page shows as a
 * greater depth and not as a route. The later tests cover the frame around the content: its close
 * and back buttons, its handle and its title. Tests that loop close what they opened before the
 * next round, as all rounds share one window.
 */
#include "home_cards_fixture.h"
#include "pages/auth/change_password_page.h"
#include "pages/home/feature_panel.h"
#include "pages/shop/balance_recharge_page.h"
#include "pages/shop/order_services.h"
#include "pages/shop/orders_page.h"
#include "pages/shop/shop_services.h"
#include "pages/support/customer_service_launcher.h"
#include "pages/tools/general_items.h"
#include "pages/tools/network_items.h"
#include "pages/tools/tools_view.h"
#include "providers/account_state.h"
#include "widgets/icon_button.h"
#include "widgets/list_input_page.h"
#include "widgets/modal_route.h"
#include "widgets/scaffold.h"
#include "widgets/sheet.h"
#include "widgets/sheet_bottom.h"
#include "widgets/sheet_scaffold.h"
#include "widgets/side_sheet.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Content that fills whatever room it is given, like a page.
QWidget *pageContent()
{
    auto *content = new QLabel(QStringLiteral("content"));
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return content;
}

} // namespace

// Adds openers and a look at the top route to the home card fixture. An `Outcome` that isn't done
// means the sheet is still open, and an invalid value in a finished one means it was closed
// without a result.
class SheetTest : public HomeCardsTest
{
  protected:
    // `sheet` goes through `showSheet` and `extend` through `showExtend`. They part in a narrow
    // window, where the first gives a bottom sheet and the second a page.
    enum class Entry { sheet, extend };

    // Opens the content and waits until the entry animation is over. `builtAs` receives the form
    // the builder was asked for, so the variable must live as long as the builder can be called.
    // `props` matters for `extend` alone.
    std::shared_ptr<Outcome> open(Entry entry, std::optional<SheetType> *builtAs, ExtendProps props = {})
    {
        auto builder = [builtAs](SheetType type) -> QWidget * {
            *builtAs = type;
            return pageContent();
        };
        auto task = entry == Entry::sheet ? showSheet(anchor, store, builder)
                                          : showExtend(anchor, store, builder, props);
        auto outcome = start(std::move(task));
        advance(400ms);
        return outcome;
    }

    // Null when nothing is open, and also when a page was pushed, since a page is no modal route.
    ModalRoute *route() const { return ModalRoute::topmost(anchor); }

    // An opener that completes with nothing, as one with a result does.
    static QCoro::Task<QVariant> completed(QCoro::Task<> opening)
    {
        // `start` takes a task with a value, so an opener without one is awaited here and ends
        // with an invalid `QVariant`.
        co_await std::move(opening);
        co_return QVariant();
    }
};

TEST_F(SheetTest, WindowWidthChoosesTheForm)
{
    struct Case
    {
        int width;
        Entry entry;
        SheetType expected;
    };
    // 600 is the last narrow width and 601 the first wide one. The entry point makes a difference
    // on the narrow side; from 601 on both give a side sheet.
    const Case cases[] = {
        {600, Entry::sheet, SheetType::bottomSheet},
        {600, Entry::extend, SheetType::page},
        {601, Entry::sheet, SheetType::sideSheet},
        {601, Entry::extend, SheetType::sideSheet},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        setWindowSize(c.width, 600);
        std::optional<SheetType> builtAs;
        auto outcome = open(c.entry, &builtAs);
        ASSERT_EQ(builtAs, c.expected);
        switch (c.expected) {
        case SheetType::bottomSheet:
            EXPECT_TRUE(qobject_cast<BottomSheetRoute *>(route()));
            break;
        case SheetType::sideSheet:
            EXPECT_TRUE(qobject_cast<ModalSideSheetRoute *>(route()));
            break;
        case SheetType::page:
            EXPECT_EQ(route(), nullptr);
            // The depth counts the pages above the root, so one pushed page is 1 and the bare
            // `anchor` is 0.
            EXPECT_EQ(navigator->depth(), 1);
            break;
        }
        // Closed with a value: the caller gets it.
        QWidget *shown = c.expected == SheetType::page ? navigator->topPage() : route()->content();
        // The call gets the content and not a route, so it has to find out for itself whether a
        // sheet or a page is to be closed.
        ASSERT_TRUE(popSheet(shown, QVariant(7)));
        advance(400ms);
        EXPECT_TRUE(outcome->done);
        EXPECT_EQ(outcome->value, QVariant(7));
        EXPECT_EQ(route(), nullptr);
        EXPECT_EQ(navigator->depth(), 0);
    }
}

// 1200 is far above the limit for side sheets, so the page form can come from `forceFull` alone.
TEST_F(SheetTest, ForceFullPushesAPageAtAnyWidth)
{
    setWindowSize(1200, 700);
    std::optional<SheetType> builtAs;
    auto outcome = open(Entry::extend, &builtAs, ExtendProps{.blur = true, .forceFull = true});
    EXPECT_EQ(builtAs, SheetType::page);
    EXPECT_EQ(navigator->depth(), 1);
    navigator->pop();
    advance(400ms);
    EXPECT_TRUE(outcome->done);
    // Popped by the navigator without a value: the opener is told that the page is gone, and its
    // result is invalid.
    EXPECT_FALSE(outcome->value.isValid());
}

TEST_F(SheetTest, FromInsideASideSheetContentKeepsTheSideSheetForm)
{
    // Pages lie on the navigator under every sheet: one opened from a sheet would never be seen.
    setWindowSize(900, 600);
    std::optional<SheetType> builtAs;
    auto outer = open(Entry::extend, &builtAs, ExtendProps{.maxWidth = 400});
    ModalRoute *sheet = route();
    ASSERT_TRUE(qobject_cast<ModalSideSheetRoute *>(sheet));
    // 400 would make `showExtend` push a page if it were called from the anchor. The outer sheet
    // was opened at 900 and stays a side sheet when the window shrinks.
    setWindowSize(400, 600);
    for (const bool forced : {false, true}) {
        SCOPED_TRACE(forced);
        builtAs.reset();
        // The widget handed over is the content of the open sheet, and this is what tells the
        // opener where it is called from. `open` can't be used, as it starts from the anchor.
        auto inner = start(showExtend(
            sheet->content(), store,
            [&builtAs](SheetType type) -> QWidget * {
                builtAs = type;
                return pageContent();
            },
            ExtendProps{.maxWidth = 400, .forceFull = forced}));
        advance(400ms);
        EXPECT_EQ(builtAs, SheetType::sideSheet);
        // Nothing was pushed under the sheet, even when a full page was asked for.
        EXPECT_EQ(navigator->depth(), 0);
        ASSERT_NE(route(), sheet);
        ASSERT_TRUE(qobject_cast<ModalSideSheetRoute *>(route()));
        ASSERT_TRUE(popSheet(route()->content(), QVariant(3)));
        advance(400ms);
        EXPECT_EQ(inner->value, QVariant(3));
        // Closing the inner sheet leaves the outer one open, ready for the second round.
        EXPECT_EQ(route(), sheet);
    }
}

TEST_F(SheetTest, SideSheetWidthAndPlacement)
{
    enum class Content { page, featurePanel, changePassword };
    struct Case
    {
        int window;
        std::optional<int> maxWidth;
        QRect expected;
        Content content = Content::page;
    };
    // The sheet stands at the right edge, so its left is the window's width less its own: 1000 -
    // 360 = 640 with the default width, and 700 - 600 = 100. A limit of 700 in a window of 620 is
    // cut to the window, which puts the left at 0.
    const Case cases[] = {
        {1000, std::nullopt, QRect(640, 0, 360, 600)},
        {700, 600, QRect(100, 0, 600, 600)},
        {620, 700, QRect(0, 0, 620, 600)},
        // The callers' own content takes the whole width their sheet may have: 360 for the Feature panel,
        // 450 for the password change.
        {1000, std::nullopt, QRect(640, 0, 360, 600), Content::featurePanel},
        {1000, std::nullopt, QRect(550, 0, 450, 600), Content::changePassword},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.content));
        setWindowSize(c.window, 600);
        std::optional<SheetType> builtAs;
        std::shared_ptr<Outcome> shown;
        if (c.content != Content::page) {
            // These two have openers of their own that end without a value, hence `completed`.
            shown =
                start(completed(c.content == Content::featurePanel ? showFeaturePanel(anchor, store)
                                                                   : showChangePasswordSheet(anchor, store)));
            advance(400ms);
        } else {
            shown = open(Entry::extend, &builtAs, ExtendProps{.maxWidth = c.maxWidth, .blur = true});
        }
        auto *side = qobject_cast<ModalSideSheetRoute *>(route());
        ASSERT_TRUE(side);
        EXPECT_EQ(side->sheet()->geometry(), c.expected);
        // `right()` is the last column inside the rectangle, so a sheet flush with the edge ends
        // at the width minus one.
        EXPECT_EQ(side->sheet()->geometry().right(), side->width() - 1);
        side->pop();
        advance(400ms);
    }
}

TEST_F(SheetTest, SideSheetSlidesAlongTheDeceleratingCurve)
{
    setWindowSize(700, 600);
    std::optional<SheetType> builtAs;
    // Started without `open`, whose wait of 400 ms would skip the animation this test looks at.
    auto outcome = start(showExtend(
        anchor, store,
        [&](SheetType type) -> QWidget * {
            builtAs = type;
            return pageContent();
        },
        ExtendProps{.maxWidth = 600}));
    auto *side = qobject_cast<ModalSideSheetRoute *>(route());
    ASSERT_TRUE(side);
    // At the start the sheet lies wholly outside, its left edge on the window's right edge.
    EXPECT_EQ(side->sheet()->x(), 700);
    advance(150ms);
    // The progress is read from the route and not assumed to be one half, because the animation's
    // clock need not match the wait exactly. The position is then compared at that same progress.
    const qreal t = side->animation().value();
    EXPECT_GT(t, 0.3);
    EXPECT_LT(t, 0.6);
    EXPECT_NEAR(side->sheet()->x(), sideSheetLeft(700, 600, t), 1.0);
    // The curve is the cubic Bézier (0, 0, 0, 1): at half time already close to nine tenths of the way.
    EXPECT_NEAR(sideSheetCurve(0.5), 0.89, 0.01);
    EXPECT_NEAR(sideSheetLeft(700, 600, 0.5), 700 - 600 * sideSheetCurve(0.5), 1e-9);
    // The ends must be exact: at 0 the sheet is fully outside, and at 1 it rests at 700 - 600 =
    // 100.
    EXPECT_DOUBLE_EQ(sideSheetLeft(700, 600, 0), 700);
    EXPECT_DOUBLE_EQ(sideSheetLeft(700, 600, 1), 100);
    advance(200ms);
    EXPECT_EQ(side->sheet()->x(), 100);
}

TEST_F(SheetTest, BarrierClickAndEscapeDismissWithNoResult)
{
    setWindowSize(900, 600);
    // The sheet is opened afresh for each way of closing, the barrier first and then the key.
    for (const bool byKey : {false, true}) {
        std::optional<SheetType> builtAs;
        auto outcome = open(Entry::sheet, &builtAs);
        ModalRoute *shown = route();
        ASSERT_TRUE(shown);
        if (byKey) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(shown, &escape);
        } else {
            // Inside the sheet nothing happens; on the barrier the click closes it.
            input::click(shown, QPoint(shown->width() - 10, 300));
            advance(50ms);
            // The click near the right edge hit the sheet itself, so the opener is still waiting.
            EXPECT_FALSE(outcome->done);
            // Ten pixels from the left there is no sheet, just the barrier beside it.
            input::click(shown, QPoint(10, 300));
        }
        advance(400ms);
        EXPECT_TRUE(outcome->done);
        EXPECT_FALSE(outcome->value.isValid());
        EXPECT_EQ(route(), nullptr);
    }
}

TEST_F(SheetTest, EscapeLeavesEveryKindOfSheetWhereverTheKeyboardIs)
{
    // The key goes to the widget holding the keyboard, as a real press does; whatever that widget leaves
    // alone reaches the sheet around it.
    enum class Form { sideSheet, bottomSheet, page, dialog };
    struct Case
    {
        const char *name;
        int width;
        Form form;
    };
    // The width picks the form: at 900 a side sheet, at 600 a bottom sheet or a page, depending on
    // the opener. The dialog has an opener of its own.
    const Case cases[] = {
        {"side sheet", 900, Form::sideSheet},
        {"bottom sheet", 600, Form::bottomSheet},
        {"pushed page", 600, Form::page},
        {"dialog", 900, Form::dialog},
    };
    // The line edit, the text edit and the list each handle keys of their own and could keep
    // Escape to themselves. `sheet` stands for the plain content widget around them.
    enum class Target { line, text, list, sheet };
    for (const Case &c : cases) {
        for (const Target target : {Target::line, Target::text, Target::list, Target::sheet}) {
            SCOPED_TRACE(std::string(c.name) + " target " + std::to_string(int(target)));
            setWindowSize(c.width, 600);
            // Set by the builder while the sheet opens. It turns null once the widget is deleted,
            // so it doesn't dangle after the sheet has closed.
            QPointer<QWidget> focused;
            auto build = [&focused, target](SheetType) -> QWidget * {
                auto *content = new QWidget;
                content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
                auto *column = new QVBoxLayout(content);
                auto *line = new QLineEdit;
                auto *text = new QPlainTextEdit;
                auto *list = new QListWidget;
                list->addItems({QStringLiteral("one"), QStringLiteral("two")});
                column->addWidget(line);
                column->addWidget(text);
                column->addWidget(list);
                // The branches have different pointer types, so they are cast to the common base
                // for the conditional expression.
                focused = target == Target::line ? static_cast<QWidget *>(line)
                          : target == Target::text ? static_cast<QWidget *>(text)
                          : target == Target::list ? static_cast<QWidget *>(list)
                                                   : content;
                return content;
            };
            std::shared_ptr<Outcome> outcome;
            switch (c.form) {
            case Form::sideSheet:
                outcome = start(showExtend(anchor, store, build, ExtendProps{.maxWidth = 400}));
                break;
            case Form::bottomSheet:
                outcome = start(showSheet(anchor, store, build));
                break;
            case Form::page:
                // The same opener as for the side sheet; at a width of 600 it pushes a page.
                outcome = start(showExtend(anchor, store, build));
                break;
            case Form::dialog:
                // A dialog takes finished content and not a builder. The form passed here has no
                // effect, as `build` ignores it.
                outcome = start(showCommonDialog(anchor, build(SheetType::page)));
                break;
            }
            advance(400ms);
            ASSERT_TRUE(focused);
            // Makes sure that the intended form is really open: a page has no route, and each of
            // the others must have one.
            EXPECT_EQ(c.form == Form::page, route() == nullptr);
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // Qt offers a key that a widget ignores to its parent and so on upwards, which is how
            // Escape gets from the focused widget to the sheet.
            QApplication::sendEvent(focused, &escape);
            advance(400ms);
            EXPECT_TRUE(outcome->done);
            EXPECT_EQ(route(), nullptr);
            EXPECT_EQ(navigator->depth(), 0);
        }
    }
}

TEST_F(SheetTest, ASheetOpenedFromASheetShadesThePageOnlyOnce)
{
    // The page beside a stack of blurred side sheets is dimmed as it is beside one of them, never a
    // shade darker for every sheet in the stack.
    setWindowSize(1000, 600);
    std::optional<SheetType> builtAs;
    // The sheet takes the columns from 700 on in a window of 1000, so the pixel at (50, 300)
    // sampled below shows the shaded page beside it.
    auto first = open(Entry::extend, &builtAs, ExtendProps{.maxWidth = 300, .blur = true});
    ModalRoute *lower = route();
    ASSERT_TRUE(lower);
    // The shade beside a single sheet is the measure for both deeper stacks.
    const QColor once = render(*lower).pixelColor(50, 300);
    QWidget *from = lower->content();
    for (int depth = 2; depth <= 3; ++depth) {
        SCOPED_TRACE(depth);
        // Each sheet is opened from the content of the one before, so the stack really grows and
        // doesn't start again from the page.
        auto next = start(showExtend(
            from, store, [](SheetType) { return pageContent(); }, ExtendProps{.maxWidth = 300, .blur = true}));
        advance(400ms);
        ModalRoute *upper = route();
        ASSERT_TRUE(upper);
        // Content other than that of the sheet below proves that a new one lies on top; otherwise
        // the old sheet would be measured again.
        ASSERT_NE(upper->content(), from);
        // Small differences from blurring are let through, but a second layer of shade would
        // change the lightness by more than 3 of 255.
        EXPECT_NEAR(render(*upper).pixelColor(50, 300).lightness(), once.lightness(), 3);
        from = upper->content();
    }
}

TEST_F(SheetTest, DraggingABottomSheetDownClosesItOrLetsItSettleBack)
{
    // A drag of the sheet (where none of its controls takes the press) in `steps` moves of `stepMs`. The
    // press goes to the sheet and reaches the route, which then has the pointer: the moves go there.
    auto drag = [](ModalRoute *route, QWidget *sheet, int distance, int steps, quint64 stepMs, quint64 restMs) {
        // The time is made up and passed in the events. They are sent one right after another, so
        // the real clock would make each drag look like a fling.
        quint64 time = 1000;
        // In the route's coordinates: the middle of the sheet's width, 20 pixels below its upper
        // edge.
        const QPoint start = sheet->geometry().topLeft() + QPoint(sheet->width() / 2, 20);
        auto send = [&](QEvent::Type type, int dy) {
            QWidget *target = type == QEvent::MouseButtonPress ? sheet : route;
            // The route moves the sheet during the drag, so the point is kept relative to the
            // route and mapped to the receiver for each event.
            const QPointF pos = target->mapFrom(route, QPointF(start + QPoint(0, dy)));
            // As Qt reports them, a move names no button as its cause but has the left one held,
            // and a release names the left button with none held any more.
            QMouseEvent event(type, pos, target->mapToGlobal(pos),
                              type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            event.setTimestamp(time);
            QApplication::sendEvent(target, &event);
        };
        send(QEvent::MouseButtonPress, 0);
        for (int i = 1; i <= steps; ++i) {
            time += stepMs;
            // Multiplying before dividing keeps the integer steps even and makes the last move end
            // exactly at `distance`.
            send(QEvent::MouseMove, distance * i / steps);
        }
        // Time that passes without a move: a rest before letting go takes away the speed of the
        // moves before it.
        time += restMs;
        send(QEvent::MouseButtonRelease, distance);
    };
    struct Case
    {
        const char *name;
        double share; // of the sheet's height
        quint64 stepMs;
        quint64 restMs; // between the last move and letting go
        bool closes;
    };
    // Each drag has ten moves. Steps of 100 ms take a second, too slow for a fling, so the
    // distance decides: 0.4 of the height goes back and 0.6 closes. Steps of 5 ms cover 0.2 in 50
    // ms, a fling that closes despite the short way; the same drag held still for 300 ms goes
    // back.
    const Case cases[] = {
        {"short and slow: settles back", 0.4, 100, 0, false},
        {"past half: closes", 0.6, 100, 0, true},
        {"short but flung: closes", 0.2, 5, 0, true},
        {"fast, then held still: settles back", 0.2, 5, 300, false},
    };
    setWindowSize(600, 600);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<SheetType> builtAs;
        auto outcome = open(Entry::sheet, &builtAs);
        auto *bottom = qobject_cast<BottomSheetRoute *>(route());
        ASSERT_TRUE(bottom);
        QWidget *sheet = bottom->content();
        // The place where the sheet rests when fully open. From here on the name hides the
        // fixture's `open`, which is why the sheet is opened above.
        const QRect open = bottom->openContentRect();
        ASSERT_EQ(sheet->geometry(), open);
        const int distance = int(open.height() * c.share);
        drag(bottom, sheet, distance, 10, c.stepMs, c.restMs);
        if (!c.closes) {
            // Read before any time passes: the sheet has followed the pointer pixel by pixel and
            // has yet to start its way back.
            EXPECT_EQ(sheet->y(), open.y() + distance);
        }
        advance(400ms);
        EXPECT_EQ(outcome->done, c.closes);
        if (c.closes) {
            EXPECT_FALSE(outcome->value.isValid());
            EXPECT_EQ(route(), nullptr);
        } else {
            EXPECT_EQ(sheet->geometry(), open);
            // A sheet that settled back is still open and must go before the next case opens its
            // own.
            bottom->pop();
            advance(400ms);
        }
    }
}

TEST_F(SheetTest, ScaffoldHeaderFollowsTheForm)
{
    struct Case
    {
        SheetType type;
        bool withActions;
        bool closeButton;
        bool backButton;
        bool centred;
    };
    // A side sheet has the close button until it gets actions, and then a back button. A page has
    // the back button even without actions. A bottom sheet keeps the close button in both cases,
    // and its title is centred as long as there are no actions beside it.
    const Case cases[] = {
        {SheetType::sideSheet, false, true, false, false},
        {SheetType::sideSheet, true, false, true, false},
        {SheetType::page, false, false, true, false},
        {SheetType::bottomSheet, false, true, false, true},
        {SheetType::bottomSheet, true, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.type) * 10 + int(c.withActions));
        QList<QWidget *> actions;
        if (c.withActions)
            actions.append(new IconButton(Icons::settings, &AppLocalizations::settings));
        // The frame is made on its own, without a route: the form it is told decides its header.
        AdaptiveSheetScaffold frame(c.type, new QLabel(QStringLiteral("body")), QStringLiteral("Title"),
                                    actions);
        frame.resize(400, 500);
        EXPECT_EQ(frame.closeButton() != nullptr, c.closeButton);
        EXPECT_EQ(frame.backButton() != nullptr, c.backButton);
        EXPECT_EQ(frame.isTitleCentered(), c.centred);
        if (c.closeButton) {
            // The close button ends the bar, after the frame's own actions.
            EXPECT_EQ(frame.barActions().last(), frame.closeButton());
        }
        EXPECT_EQ(frame.handleRect().isEmpty(), c.type != SheetType::bottomSheet);
        if (c.type == SheetType::bottomSheet) {
            // The handle is 32 wide and centred in the frame of 400: (400 - 32) / 2 = 184.
            EXPECT_EQ(frame.handleRect(), QRect(184, 16, 32, 4));
        }
    }
}

// The way back follows where the content is shown: in a side sheet a sheet frame shows the back button
// while it has actions and otherwise ends its bar with the close button, whether the sheet lies over the
// page or over another sheet; a plain page frame and any pushed page show the back button. The pages
// framed as pages show it too, however few their actions.
TEST_F(SheetTest, TheWayBackFollowsThePlaceAndTheActions)
{
    enum class Content {
        frameWithActions,
        frameWithoutActions,
        pageFrame,
        tools,
        basicConfig,
        advancedConfig,
        network,
        balanceTopUp,
        orders,
        chat,
        readOnlyHosts
    };
    // `overThePage` opens from the anchor in a wide window, `fromASheet` from the content of a
    // sheet opened first, and `asAPage` from the anchor in a window narrow enough for a page.
    enum class Opened { overThePage, fromASheet, asAPage };
    struct Case
    {
        Content content;
        Opened opened;
        const char *expected;
    };
    const Case cases[] = {
        {Content::frameWithActions, Opened::overThePage, "back"},
        {Content::frameWithActions, Opened::fromASheet, "back"},
        {Content::frameWithoutActions, Opened::overThePage, "close"},
        {Content::frameWithoutActions, Opened::fromASheet, "close"},
        {Content::pageFrame, Opened::overThePage, "back"},
        {Content::pageFrame, Opened::fromASheet, "back"},
        // Built for a side sheet, grown into a page.
        {Content::frameWithoutActions, Opened::asAPage, "back"},
        {Content::tools, Opened::overThePage, "back"},
        {Content::basicConfig, Opened::fromASheet, "back"},
        {Content::advancedConfig, Opened::fromASheet, "back"},
        {Content::network, Opened::fromASheet, "back"},
        {Content::balanceTopUp, Opened::overThePage, "back"},
        {Content::orders, Opened::overThePage, "back"},
        {Content::chat, Opened::overThePage, "back"},
        // A read-only map page has no actions, and is a page frame all the same.
        {Content::readOnlyHosts, Opened::fromASheet, "back"},
    };
    // The pages ask for nothing that does not come at once (the services come back however the test ends).
    struct KeptServices
    {
        // Copied when `kept` is made, before the two replacements below, and put back by the
        // destructor, which also runs when a failed assertion leaves the test early.
        ShopServices shop = shopServices();
        OrderServices orders = orderServices();
        ~KeptServices()
        {
            shopServices() = shop;
            orderServices() = orders;
        }
    } kept;
    // Both answers are ready at once and empty, so the pages settle within the wait that follows
    // their opening.
    shopServices().fetchPaymentMethods = []() -> QCoro::Task<QList<PaymentMethod>> { co_return {}; };
    orderServices().fetchOrders = []() -> QCoro::Task<OrderResponse> { co_return OrderResponse{}; };
    store.notifier(userInfoProvider)
        .updateUserInfo(UserInfo{.email = QStringLiteral("sheet@mail.example.com")});
    // Makes the content for `showExtend`. The orders and the chat don't pass through here, and the
    // two sheet frames share the default branch.
    const auto build = [this](Content content) -> QWidget * {
        switch (content) {
        case Content::pageFrame:
            return new BaseScaffold(QStringLiteral("Page"), {}, pageContent());
        case Content::tools:
            return new ToolsView(store);
        case Content::basicConfig:
            return makeConfigView(store);
        case Content::advancedConfig:
            return makeAdvancedConfigView(store);
        case Content::network:
            return makeNetworkView(store);
        case Content::balanceTopUp:
            return buildBalanceRecharge(store);
        case Content::readOnlyHosts:
            return makeMapInputPage(QStringLiteral("Hosts"),
                                    {{QStringLiteral("a.example"), QStringLiteral("1.1.1.1")}}, std::nullopt,
                                    std::nullopt, true);
        default:
            break;
        }
        QList<QWidget *> actions;
        if (content == Content::frameWithActions)
            actions.append(new IconButton(Icons::settings, &AppLocalizations::settings));
        // The form is fixed to a side sheet whatever the opener asks for. Opened as a page, the
        // frame has to notice its place by itself to show the back button.
        return new AdaptiveSheetScaffold(SheetType::sideSheet, pageContent(), QStringLiteral("Sheet"),
                                         actions);
    };
    // The orders and the chat come through their own openers.
    const auto open = [&](Content content, QWidget *from) -> QCoro::Task<QVariant> {
        // Its opener gives no value, so `completed` makes it fit the return type the three
        // branches share.
        if (content == Content::orders)
            return completed(showOrders(from, store));
        if (content == Content::chat)
            return completed(showCustomerServicePage(from, store, pageContent()));
        // `content` is captured by value because the builder may be called after this function has
        // returned; `build` outlives it as a local of the test.
        return showExtend(from, store, [&build, content](SheetType) { return build(content); });
    };
    // The way back the bar of the content (or of the first page frame in it) shows; a close button must
    // be its frame's last action.
    const auto wayShown = [](QWidget *content) -> std::string {
        // The content may be the scaffold itself or hold it further down, as the sheet frames and
        // the larger pages may do.
        auto *scaffold = qobject_cast<CommonScaffold *>(content);
        if (!scaffold)
            scaffold = content->findChild<CommonScaffold *>();
        if (!scaffold)
            return "no frame";
        // Asks whether the button would show if the scaffold did, so the answer doesn't depend on
        // the window or the route around it.
        const bool back = scaffold->backButton()->isVisibleTo(scaffold);
        const bool close = scaffold->dismissButton()->isVisibleTo(scaffold);
        if (auto *frame = qobject_cast<AdaptiveSheetScaffold *>(scaffold->parentWidget()); frame && close) {
            if (frame->barActions().isEmpty() || frame->barActions().last() != scaffold->dismissButton())
                return "close, not last";
        }
        // Exactly one way back gives "back" or "close". Having both, or none, gets a name of its
        // own, so a failure tells which it was.
        return back && !close ? "back" : close && !back ? "close" : back ? "both" : "none";
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.content) << " " << int(c.opened));
        // 900 gives side sheets and 400 a pushed page, since all of these open through the wide
        // form or fall back to a page below the limit.
        setWindowSize(c.opened == Opened::asAPage ? 400 : 900, 600);
        QWidget *from = anchor;
        std::shared_ptr<Outcome> outer;
        if (c.opened == Opened::fromASheet) {
            outer =
                start(showExtend(anchor, store, [&](SheetType) { return build(Content::frameWithActions); }));
            advance(400ms);
            ASSERT_TRUE(route());
            // Opening from inside the outer sheet is what sets these cases apart from those over
            // the page.
            from = route()->content();
        }
        auto inner = start(open(c.content, from));
        advance(400ms);
        QWidget *shown = c.opened == Opened::asAPage ? navigator->topPage() : route()->content();
        ASSERT_TRUE(shown);
        EXPECT_EQ(wayShown(shown), c.expected);
        // Takes away all that is open, sheets before pages, with a full wait after each so that a
        // closing route isn't found and popped again.
        while (route() || navigator->depth() > 0) {
            if (ModalRoute *top = route())
                top->pop();
            else
                navigator->pop();
            advance(400ms);
        }
    }

    // A frame whose actions come later (the page fills its bar once it knows what it shows).
    setWindowSize(900, 600);
    QPointer<AdaptiveSheetScaffold> frame;
    auto outcome = start(showExtend(anchor, store, [&](SheetType type) {
        frame = new AdaptiveSheetScaffold(type, pageContent(), QStringLiteral("Scripts"));
        return frame.data();
    }));
    advance(400ms);
    ASSERT_TRUE(frame);
    EXPECT_EQ(wayShown(frame), "close");
    // The first action turns the close button into a back button while the sheet is open, and
    // taking the action away turns it back.
    frame->setActions({new IconButton(Icons::add, &AppLocalizations::add)});
    EXPECT_EQ(wayShown(frame), "back");
    frame->setActions({});
    EXPECT_EQ(wayShown(frame), "close");
    route()->pop();
    advance(400ms);
}

// The frame is given no callback for closing. Its button has to find the sheet around it, and the
// opener must then be told.
TEST_F(SheetTest, CloseButtonOfTheFrameClosesItsSheet)
{
    setWindowSize(900, 600);
    auto outcome = start(showSheet(anchor, store, [](SheetType type) -> QWidget * {
        return new AdaptiveSheetScaffold(type, pageContent(), QStringLiteral("Panel"));
    }));
    advance(400ms);
    auto *frame = route()->findChild<AdaptiveSheetScaffold *>();
    ASSERT_TRUE(frame);
    ASSERT_TRUE(frame->closeButton());
    // A real click on the button, so that its connection to the sheet is tested along with the
    // closing.
    frame->closeButton()->click();
    advance(400ms);
    EXPECT_TRUE(outcome->done);
    EXPECT_EQ(route(), nullptr);
}
