#include "widget_fixture.h"
#include "common/color_scheme.h"
#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"
#include "widgets/account_change.h"
#include "widgets/dialog.h"
#include "widgets/modal_route.h"
#include "widgets/pop_scope.h"
#include "widgets/side_sheet.h"

#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using DialogTest = WidgetTest;

TEST_F(DialogTest, ContentBoxFollowsTheView)
{
    EXPECT_EQ(dialogContentBox({320, 480}), (DialogContentBox{280, 440}));
    EXPECT_EQ(dialogContentBox({1200, 900}), (DialogContentBox{300, 500}));
    EXPECT_EQ(dialogContentBox({30, 20}), (DialogContentBox{0, 0}));
}

TEST_F(DialogTest, TallContentScrollsWhileTitleAndActionsStay)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    for (int i = 0; i < 60; ++i)
        column->addWidget(new QLabel(QStringLiteral("Row %1").arg(i)));
    auto *ok = new QPushButton(QStringLiteral("OK"));
    CommonDialog dialog(QStringLiteral("Ports"), content, {ok});
    dialog.setViewSize({320, 480});
    dialog.show();
    QApplication::processEvents();

    QScrollArea *scroll = dialog.scrollArea();
    EXPECT_EQ(scroll->width(), 280);
    // The box may be 440 tall, but title and actions need room too: the whole frame keeps 24 from
    // the top and the bottom of the view, and the content gives way.
    EXPECT_LE(scroll->height(), 440);
    EXPECT_GT(scroll->height(), 200);
    EXPECT_LE(dialog.height(), 480 - 2 * 24);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(ok->isVisible());
    EXPECT_LT(ok->y() + ok->height(), dialog.height() + 1);

    // A wider view widens the box up to 300; a short content is only as tall as it needs.
    dialog.setViewSize({1200, 900});
    EXPECT_EQ(scroll->width(), 300);
    EXPECT_EQ(scroll->height(), 500);

    auto *small = new QLabel(QStringLiteral("Short"));
    CommonDialog shortDialog(QStringLiteral("Tip"), small);
    shortDialog.setViewSize({1200, 900});
    EXPECT_LT(shortDialog.scrollArea()->height(), 100);
    EXPECT_TRUE(contains(render(shortDialog), style::Theme::current().colors().surfaceContainerHigh));
}

TEST_F(DialogTest, WrappedTextTakesTheHeightOfItsLinesAtTheBoxWidth)
{
    // A label's size hint wraps at a width it picks itself; Chinese text wrapped there takes more
    // lines than it shows in the box, and the spare room would open a gap above it.
    const QString texts[] = {
        QStringLiteral("Morvane is already running but does not respond. Close it, or end it in the "
                       "system monitor, then start it again."),
        QStringLiteral("Morvane 已在运行，但没有响应。请关闭它，或在系统监视器中结束它，然后重新启动。"),
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        auto *label = new QLabel(text);
        label->setWordWrap(true);
        label->setFont(style::Theme::current().font(style::TextRole::bodyMedium));
        CommonDialog dialog(QStringLiteral("Morvane"), label);
        dialog.setViewSize({1200, 900});
        dialog.show();
        QApplication::processEvents();
        const int width = dialog.scrollArea()->width();
        EXPECT_EQ(dialog.scrollArea()->height(), label->heightForWidth(width));
        EXPECT_EQ(label->height(), label->heightForWidth(width));
    }
}

// Paints `widget`'s whole background in one colour.
void fillWith(QWidget &widget, QColor color)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, color);
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

// The route of a dialog, with what it sees behind it shown.
class BackdropProbe : public DialogRoute
{
  public:
    using DialogRoute::DialogRoute;
    using DialogRoute::grabBelow;
};

TEST_F(DialogTest, ADialogLeavingIsNotBehindTheNextOne)
{
    QWidget window;
    window.resize(600, 400);
    fillWith(window, Qt::red);
    window.show();
    QApplication::processEvents();

    auto *answered = new QWidget;
    answered->setFixedSize(200, 200);
    fillWith(*answered, Qt::blue);
    auto *first = new DialogRoute(&window, answered, DialogOptions{.filter = false});
    advance(300ms);
    // The window alone is plain red; the first dialog darkens it with its barrier and covers it with blue.
    const auto below = [&](const BackdropProbe &probe) {
        const QColor seen = probe.grabBelow(1.0).pixelColor(window.rect().center() - QPoint(60, 0));
        return seen == QColor(Qt::red) ? std::string("window") : std::string("dialog");
    };
    {
        BackdropProbe open(&window, new QWidget, DialogOptions{.filter = false});
        EXPECT_EQ(below(open), "dialog") << "an open dialog is behind the next";
    }

    // Answered, and the next question asked at once, while the first is still on its way out.
    first->pop();
    ASSERT_TRUE(first->isVisible());
    BackdropProbe next(&window, new QWidget, DialogOptions{.filter = false});
    EXPECT_EQ(below(next), "window");
}

// The routes opened from a scope (a dialog over one of its pages, a dialog opened from that dialog) close
// with it, dismissible or not, and hand their waiters the account change; one opened from elsewhere in the
// window (a forced update, say) stays.
TEST_F(DialogTest, ClosingAScopeClosesTheRoutesOpenedFromItAlone)
{
    QWidget window;
    window.resize(600, 400);
    auto *scope = new QWidget(&window);
    auto *page = new QWidget(scope);
    auto *elsewhere = new QWidget(&window);
    ModalRoute::markScope(scope);
    window.show();

    auto *opened = new QWidget;
    auto *openedFrom = new QWidget(opened);
    QPointer<DialogRoute> fromPage = new DialogRoute(page, opened, DialogOptions{.dismissible = false});
    QPointer<DialogRoute> fromDialog = new DialogRoute(openedFrom, new QWidget);
    QPointer<DialogRoute> fromElsewhere =
        new DialogRoute(elsewhere, new QWidget, DialogOptions{.dismissible = false});
    advance(300ms);
    Recorder<QVariant> pagePopped(fromPage.data(), &ModalRoute::popped);
    Recorder<QVariant> dialogPopped(fromDialog.data(), &ModalRoute::popped);

    ModalRoute::closeScope(scope, closedForAccountChange());
    ASSERT_EQ(pagePopped.count(), 1);
    ASSERT_EQ(dialogPopped.count(), 1);
    EXPECT_TRUE(isClosedForAccountChange(std::get<0>(pagePopped.last())));
    EXPECT_TRUE(isClosedForAccountChange(std::get<0>(dialogPopped.last())));
    EXPECT_FALSE(isClosedForAccountChange(QVariant()));
    ASSERT_FALSE(fromElsewhere.isNull());
    EXPECT_FALSE(fromElsewhere->isPopping());
    EXPECT_EQ(ModalRoute::topmost(&window), fromElsewhere.data());
    advance(300ms);
    EXPECT_TRUE(fromPage.isNull() || !fromPage->isVisible());
}

// A web view is drawn above every widget of its window, routes included: it is told to step aside while
// a route lies over it, and to come back once that route has left. A view inside a dialog stays for that
// dialog and steps aside for a route opened above it.
TEST_F(DialogTest, WhatARouteLiesOverIsToldUntilTheRouteHasLeft)
{
    QWidget window;
    window.resize(600, 400);
    auto *page = new QWidget(&window);
    page->setGeometry(window.rect());
    window.show();
    QApplication::processEvents();
    QList<bool> pageView;
    watchRouteCover(page, [&](bool covered) { pageView.append(covered); });
    EXPECT_TRUE(pageView.isEmpty());

    auto *content = new QWidget;
    content->setFixedSize(200, 200);
    auto *inDialog = new QWidget(content);
    QList<bool> dialogView;
    watchRouteCover(inDialog, [&](bool covered) { dialogView.append(covered); });
    auto *dialog = new DialogRoute(&window, content, DialogOptions{.filter = false});
    EXPECT_EQ(pageView, QList<bool>{true});
    EXPECT_TRUE(dialogView.isEmpty());

    auto *above = new DialogRoute(&window, new QWidget, DialogOptions{.filter = false});
    EXPECT_EQ(dialogView, QList<bool>{true});
    above->pop();
    advance(300ms);
    EXPECT_EQ(dialogView, (QList<bool>{true, false}));

    // The page comes back once the dialog is gone, not while it fades over it.
    dialog->pop();
    EXPECT_EQ(pageView, QList<bool>{true});
    advance(300ms);
    EXPECT_EQ(pageView, (QList<bool>{true, false}));

    // A view made while a route lies over it is told at once.
    new DialogRoute(&window, new QWidget, DialogOptions{.filter = false});
    bool late = false;
    watchRouteCover(new QWidget(page), [&](bool covered) { late = covered; });
    EXPECT_TRUE(late);
}

// An open dialog below the next one is copied without its shade and without a fill of its own: the page
// under it shows through around its content.
TEST_F(DialogTest, ThePageShowsThroughAroundADialogBelowTheNextOne)
{
    QWidget window;
    window.resize(600, 400);
    fillWith(window, Qt::red);
    auto *page = new QWidget(&window);
    page->setGeometry(window.rect());
    fillWith(*page, Qt::green);
    window.show();
    QApplication::processEvents();

    auto *content = new QWidget;
    content->setFixedSize(200, 200);
    new DialogRoute(&window, content, DialogOptions{.filter = false});
    advance(300ms);
    BackdropProbe next(&window, new QWidget, DialogOptions{.filter = false});
    EXPECT_EQ(next.grabBelow(1.0).pixelColor(10, 10), QColor(Qt::green));
}

// A widget painting the colour `colour` gives at each paint.
class Swatch : public QWidget
{
  public:
    Swatch(QWidget *parent, std::function<QColor()> colour) : QWidget(parent), colour_(std::move(colour))
    {
        setGeometry(parent->rect());
    }

  protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), colour_()); }

  private:
    std::function<QColor()> colour_;
};

// The blurred picture behind a sheet or a dialog shows the page as it is now, not as it was when the
// route opened: it is taken again when a page is shown or taken away below, and when the theme or the
// language switches.
TEST_F(DialogTest, TheBackdropFollowsWhatChangesBelow)
{
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
    QWidget window;
    window.resize(600, 400);
    // The window's page: the theme's surface, green while the language is Chinese.
    new Swatch(&window, [] {
        return AppLocalizations::localeName().startsWith(QStringLiteral("zh")) ? QColor(Qt::green)
                                                                                : style::Theme::current().colors().surface;
    });
    window.show();
    QApplication::processEvents();
    style::ThemeData dark;
    dark.colors = colorSchemeFromSeed(0xFF1976D2, SchemeVariant::content, Brightness::dark);
    ASSERT_NE(dark.colors.surface, style::Theme::current().colors().surface);

    QPointer<Swatch> page;
    struct Step
    {
        const char *what;
        std::function<void()> change;
        std::function<QColor()> expected;
    };
    const Step steps[] = {
        {"a page shown below", [&] { (page = new Swatch(&window, [] { return QColor(Qt::red); }))->show(); },
         [] { return QColor(Qt::red); }},
        {"the page taken away", [&] { delete page; }, [] { return style::Theme::current().colors().surface; }},
        {"the theme switched", [&] { style::Theme::current().setData(dark); }, [&] { return dark.colors.surface; }},
        {"the language switched", [] { AppLocalizations::load(AppLocale{QStringLiteral("zh"), {}, QStringLiteral("CN")}); },
         [] { return QColor(Qt::green); }},
    };
    for (const bool sheet : {true, false}) {
        SCOPED_TRACE(sheet ? "side sheet" : "dialog");
        style::Theme::current().setData(style::ThemeData{});
        AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        QApplication::processEvents();
        auto *content = new QWidget;
        content->setFixedSize(100, 100);
        QPointer<ModalRoute> route;
        if (sheet)
            route = new ModalSideSheetRoute(&window, content, 100, true);
        else
            route = new DialogRoute(&window, content);
        advance(400ms);
        for (const Step &step : steps) {
            SCOPED_TRACE(step.what);
            step.change();
            advance(20ms);
            // Far from the content and the picture's edges, where the blur keeps the page's colour.
            const QColor seen = route->backdrop().pixelColor(60, 60);
            const QColor want = step.expected();
            EXPECT_LE(std::abs(seen.red() - want.red()) + std::abs(seen.green() - want.green()) +
                          std::abs(seen.blue() - want.blue()),
                      6)
                << "seen " << seen.name().toStdString() << ", the page is " << want.name().toStdString();
        }
        route->pop();
        advance(400ms);
    }
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
}

// Content whose layout asks for one size but which set another for itself: placed at the size it takes,
// so that it stays centred.
TEST_F(DialogTest, ContentIsPlacedCentredAtTheSizeItSetForItself)
{
    struct Hinted : QWidget
    {
        QSize sizeHint() const override { return {200, 300}; }
    };
    const struct
    {
        const char *name;
        void (*limit)(QWidget *);
        QSize placed;
    } cases[] = {
        {"its own width", [](QWidget *content) { content->setFixedWidth(360); }, {360, 300}},
        {"its own greatest height", [](QWidget *content) { content->setMaximumHeight(120); }, {200, 120}},
        {"no size of its own", [](QWidget *) {}, {200, 300}},
    };
    QWidget window;
    window.resize(1000, 700);
    window.show();
    QApplication::processEvents();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto *content = new Hinted;
        c.limit(content);
        auto *route = new DialogRoute(&window, content, DialogOptions{.filter = false});
        advance(300ms);
        EXPECT_EQ(content->size(), c.placed);
        EXPECT_EQ(content->geometry().center(), route->rect().center());
        route->pop();
        advance(300ms);
    }
}

TEST_F(DialogTest, DialogInsideAWindowFollowsItsResize)
{
    QWidget window;
    window.resize(320, 480);
    auto *dialog = new CommonDialog(QStringLiteral("Title"), new QLabel(QStringLiteral("Body")), {},
                                    std::nullopt, &window);
    window.show();
    dialog->show();
    QApplication::processEvents();
    EXPECT_EQ(dialog->scrollArea()->width(), 280);
    window.resize(1000, 800);
    QApplication::processEvents();
    EXPECT_EQ(dialog->scrollArea()->width(), 300);
}

TEST_F(DialogTest, FrameFitsAShortWindowShowsItsSurfaceAndFollowsItsContent)
{
    QWidget window;
    window.resize(400, 300);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    for (int i = 0; i < 40; ++i)
        column->addWidget(new QLabel(QStringLiteral("Row %1").arg(i)));
    auto *ok = new QPushButton(QStringLiteral("OK"));
    auto *dialog = new CommonDialog(QStringLiteral("Ports"), content, {ok}, std::nullopt, &window);
    window.show();
    dialog->show();
    QApplication::processEvents();

    // The scroll area must not paint the window colour over the dialog's surface.
    EXPECT_FALSE(dialog->scrollArea()->widget()->autoFillBackground());
    EXPECT_LE(dialog->height(), 300 - 2 * 24);
    EXPECT_GT(dialog->scrollArea()->height(), 0);
    EXPECT_LE(ok->geometry().bottom(), dialog->height());

    // A taller window gives the content its whole box back.
    window.resize(1000, 900);
    QApplication::processEvents();
    EXPECT_EQ(dialog->scrollArea()->height(), 500);

    // A short content that grows (a validation message appearing) is laid out again by itself.
    auto *body = new QWidget;
    auto *lines = new QVBoxLayout(body);
    lines->addWidget(new QLabel(QStringLiteral("Name")));
    auto *shortDialog = new CommonDialog(QStringLiteral("Tip"), body, {}, std::nullopt, &window);
    shortDialog->show();
    QApplication::processEvents();
    const int before = shortDialog->scrollArea()->height();
    auto *message = new QLabel(QStringLiteral("Name cannot be empty\nand a second line"));
    lines->addWidget(message);
    message->show();
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    EXPECT_GT(shortDialog->scrollArea()->height(), before);
}

// A page guarded by a pop scope answering `answer` after the test lets it.
struct GuardedPage
{
    explicit GuardedPage(bool answer) : answer(answer)
    {
        page = std::make_unique<QWidget>();
        auto *inner = new QWidget(page.get());
        new CommonPopScope(inner, [this]() -> QCoro::Task<bool> {
            ++asked;
            co_await appClock().delay(100ms);
            co_return this->answer;
        });
    }
    bool answer;
    int asked = 0;
    std::unique_ptr<QWidget> page;
};

TEST_F(DialogTest, PopScopeAsksThePageBeforeLeaving)
{
    int pops = 0;
    auto pop = [&pops] { ++pops; };

    QWidget unguarded;
    EXPECT_FALSE(CommonPopScope::interceptBack(&unguarded, pop));

    GuardedPage stays(false);
    EXPECT_TRUE(CommonPopScope::interceptBack(stays.page.get(), pop));
    advance(200ms);
    EXPECT_EQ(stays.asked, 1);
    EXPECT_EQ(pops, 0);

    GuardedPage leaves(true);
    EXPECT_TRUE(CommonPopScope::interceptBack(leaves.page.get(), pop));
    EXPECT_EQ(pops, 0);
    advance(200ms);
    EXPECT_EQ(pops, 1);

    // The page closed by other means while the answer was pending: nothing pops.
    GuardedPage closed(true);
    EXPECT_TRUE(CommonPopScope::interceptBack(closed.page.get(), pop));
    closed.page.reset();
    advance(200ms);
    EXPECT_EQ(pops, 1);
}

TEST_F(DialogTest, InnerScopeAnswersFirstAndARefusalKeepsThePage)
{
    QWidget page;
    auto *inner = new QWidget(&page);
    QStringList order;
    new CommonPopScope(&page, [&order]() -> QCoro::Task<bool> {
        order.append(QStringLiteral("page"));
        co_return true;
    });
    new CommonPopScope(inner, [&order]() -> QCoro::Task<bool> {
        order.append(QStringLiteral("inner"));
        co_return false;
    });
    int pops = 0;
    EXPECT_TRUE(CommonPopScope::interceptBack(&page, [&pops] { ++pops; }));
    advance(0ms);
    EXPECT_EQ(order, QStringList{QStringLiteral("inner")});
    EXPECT_EQ(pops, 0);
}

TEST_F(DialogTest, BackBlockFlagFollowsTheBlocksOneTurnLater)
{
    QList<bool> reported;
    SystemBackBlock::setFlagHandler([&reported](bool blocked) { reported.append(blocked); });
    QWidget host;
    auto *first = new SystemBackBlock(&host);
    EXPECT_FALSE(SystemBackBlock::isBackBlocked());
    advance(0ms);
    EXPECT_TRUE(SystemBackBlock::isBackBlocked());

    // One bool, not a count: removing either of two blocks clears it.
    auto *second = new SystemBackBlock(&host);
    advance(0ms);
    delete first;
    EXPECT_TRUE(SystemBackBlock::isBackBlocked());
    advance(0ms);
    EXPECT_FALSE(SystemBackBlock::isBackBlocked());
    EXPECT_EQ(reported, (QList<bool>{true, true, false}));
    delete second;
    advance(0ms);
    EXPECT_FALSE(SystemBackBlock::isBackBlocked());
    SystemBackBlock::setFlagHandler({});
}

} // namespace
