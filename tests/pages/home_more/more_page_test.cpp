/*
 * Checks the More page from its rules for columns, links and banners up to the whole page, its
 * link grid and its banner strip. Page tests put a link source and banner pictures into the remote
 * configuration, make a page, which starts reading as it is constructed, and handle events until
 * it has stopped loading. Then they compare its view, titles and tiles with what a fake panel
 * served. Toasts and opened addresses go into lists instead of reaching the desktop. Two kinds of
 * time are in play: panel answers arrive in real time, while refresh spacing and banner changes
 * follow a fake clock that the tests advance.
 */
#include "api/session/session_fixture.h"
#include "l10n/app_localizations.h"
#include "pages/home/carousel_banner.h"
#include "pages/home/more_links.h"
#include "pages/home/more_page.h"
#include "state.h"
#include "support_ui/focus_look.h"
#include "support_ui/window_fit.h"
#include "widgets/elided_label.h"
#include "widgets/icon_button.h"
#include "widgets/network_image.h"
#include "widgets/style_tokens.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <atomic>
#include <functional>

namespace sessiontest {
namespace {

// Uses a real timer, not the fake clock, because the panel's answers take real time. It gives up
// after 10 seconds, and asking the condition once more at the end lets a change in the last round
// still count.
bool waitUntil(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A missing mark becomes false, so link("b", std::nullopt) and link("b", false) are equal. The
// text also ends the address, which makes links with different texts differ in both.
MoreLink link(const char *text, std::optional<bool> needConnected)
{
    return MoreLink{.text = QString::fromLatin1(text),
                    .icon = QString(),
                    .link = QStringLiteral("https://example.com/") + QString::fromLatin1(text),
                    .needConnected = needConnected.value_or(false)};
}

TEST(MoreLinks, ColumnsFollowTheOfferedWidth)
{
    // Each limit is tried from both sides and belongs to the smaller count: 1200 gives 7 columns
    // and 1201 gives 8. Three is the least, even at width 0.
    const struct
    {
        double width;
        int columns;
    } cases[] = {{1201, 8}, {1200, 7}, {901, 7}, {900, 5}, {601, 5}, {600, 4}, {381, 4}, {380, 3}, {0, 3}};
    for (const auto &c : cases)
        EXPECT_EQ(moreLinkColumns(c.width), c.columns) << c.width;
    // The gaps of 8 between the tiles come off first: three columns have two gaps, so (380 - 16) /
    // 3 is about 121.3, and eight have seven, so (1201 - 56) / 8 is 143.125.
    EXPECT_NEAR(moreLinkTileWidth(380, 3), (380.0 - 16) / 3, 1e-9);
    EXPECT_DOUBLE_EQ(moreLinkTileWidth(1201, 8), (1201.0 - 56) / 8);
    EXPECT_DOUBLE_EQ(moreLinkTileWidth(100, 0), 100) << "no column count below one";
}

TEST(MoreLinks, OnlyLinksMarkedForTheConnectionAreShown)
{
    // "Mixed" keeps a and d in their order. "Unmarked" has nothing left after filtering and
    // "Empty" had nothing to begin with, so both groups are dropped whole.
    const MoreLinkConfig config{.groups = {
                                    MoreLinkGroup{.name = QStringLiteral("Mixed"),
                                                  .list = {link("a", true), link("b", std::nullopt),
                                                           link("c", false), link("d", true)}},
                                    MoreLinkGroup{.name = QStringLiteral("Unmarked"), .list = {link("e", false)}},
                                    MoreLinkGroup{.name = QStringLiteral("Empty"), .list = {}},
                                }};
    const QList<MoreLinkGroup> shown = shownMoreGroups(config);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].name, QStringLiteral("Mixed"));
    EXPECT_EQ(shown[0].list, (QList<MoreLink>{link("a", true), link("d", true)}));
}

TEST(MoreLinks, BannersNeedAnImageAndTheStripFollowsTheWindow)
{
    EXPECT_TRUE(carouselItemsOf(std::nullopt).isEmpty());
    const Carousel first{.carouselimages = QStringLiteral("https://a.example/1.png"), .carouseladdress = QString()};
    const Carousel imageless{.carouselimages = QString(), .carouseladdress = QStringLiteral("https://a.example")};
    const Carousel last{.carouselimages = QStringLiteral("https://a.example/2.png"),
                        .carouseladdress = QStringLiteral("https://a.example/2")};
    // The picture decides, not the address: the first banner has no address and stays, while the
    // middle one has an address but no picture and goes.
    EXPECT_EQ(carouselItemsOf(RemoteConfig{.carousel = {first, imageless, last}}), (QList<Carousel>{first, last}));
    // The strip is 100 high below a window width of 400 and 145 from 400 on.
    EXPECT_EQ(carouselStripHeight(399), 100);
    EXPECT_EQ(carouselStripHeight(400), 145);
}

// The legacy demo account of a fake panel that serves the More page's content, a fake clock, English texts,
// toasts and opened addresses recorded.
class MorePageTest : public SessionTest
{
  protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        // Default style values, so that sizes and colours do not depend on a theme left by another
        // test.
        style::Theme::current().setData(style::ThemeData{});
        AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        testpanel::installMoreContent(panel);
        useDialect(Dialect::legacy);
        run(api().saveToken(qs(FakePanel::legacyDemoToken)));
        global.presenter().hasNavigator = [] { return true; };
        global.presenter().notify = [this](const QString &text) { toasts.append(text); };
        // Stands in for the desktop: it records the address and answers with acceptOpen, so a test
        // can make the next opening fail by setting that to false.
        moreLinkOpener() = [this](const QUrl &url) {
            opened.append(url);
            return acceptOpen;
        };
    }

    void TearDown() override
    {
        // The opener and the resolvers are reached through functions and outlive this object. The
        // opener also captures it, so both are emptied before the fixture goes.
        moreLinkOpener() = {};
        ApiService::dohResolvers() = {};
        SessionTest::TearDown();
    }

    // The remote configuration with this "More" source and these banner pictures (on the panel).
    void useRemote(const QString &more, const QStringList &bannerPaths)
    {
        // Starts from the current configuration, so values other than the links and the banners
        // stay as they are. One must be set: this cannot be called after the source was given
        // std::nullopt.
        RemoteConfig remote = *currentRemoteConfig();
        remote.more = more;
        remote.carousel.clear();
        // The pictures come from the panel, so that they load locally, while each banner's link
        // gets the same path on the example site.
        for (const QString &path : bannerPaths)
            remote.carousel.push_back(
                Carousel{.carouselimages = panel.url(path).toString(),
                         .carouseladdress = QStringLiteral("https://example.com") + path});
        remoteConfigSource().setCurrent(remote);
    }

    QString linksUrl() const { return panel.url(QString::fromLatin1(testpanel::moreLinksPath)).toString(); }
    // Counts the reads so far, which is how the tests tell a real reload from one that was
    // refused.
    std::size_t linkRequests() const { return panel.requestCount("GET", testpanel::moreLinksPath); }

    static QStringList titles(const MorePage &page)
    {
        QStringList names;
        for (QLabel *label : page.groupTitles())
            names.append(label->text());
        return names;
    }

    static QStringList tileTexts(MoreLinkGrid *grid)
    {
        QStringList texts;
        for (MoreLinkTile *tile : grid->tiles())
            texts.append(tile->link().text);
        return texts;
    }

    // Members are destroyed in reverse order, so each override ends while the state or clock it
    // refers to still exists. Keep each pair in this order.
    GlobalState global;
    GlobalStateOverride useGlobal{global};
    FakeClock clock;
    ClockOverride useClock{clock};
    QStringList toasts;
    QList<QUrl> opened;
    bool acceptOpen = true;
};

TEST_F(MorePageTest, ShowsBannersAndTheMarkedLinksOfAWebSource)
{
    useRemote(linksUrl(), {QStringLiteral("/more/banners/1.png"), QStringLiteral("/more/banners/2.png")});
    MorePage page;
    page.resize(1000, 700);
    page.show();
    // The answer cannot be taken in before events are handled, so the page is certain to be
    // loading here.
    EXPECT_EQ(page.view(), MorePage::View::loading);
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
    ASSERT_EQ(page.view(), MorePage::View::content);
    EXPECT_FALSE(page.showsNoLinksHint());
    // The group without a marked link is left out, and so is the unmarked link.
    EXPECT_EQ(titles(page), (QStringList{QStringLiteral("Getting started"), QStringLiteral("Community")}));
    const QList<MoreLinkGrid *> grids = page.grids();
    ASSERT_EQ(grids.size(), 2);
    EXPECT_EQ(tileTexts(grids[0]),
              (QStringList{QStringLiteral("Setup guide"), QStringLiteral("Desktop client"),
                           QStringLiteral("Phone client"), QStringLiteral("Service status and maintenance windows")}));
    EXPECT_EQ(grids[1]->tiles().size(), 4);
    ASSERT_NE(page.banner(), nullptr);
    EXPECT_EQ(page.banner()->items().size(), 2);

    // A tile opens its address; one that is no web address is refused with the message, not opened.
    grids[0]->tiles()[0]->click();
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.com/guide"))}));
    EXPECT_TRUE(toasts.isEmpty());
    // Begun after the first click, so the log holds what the refused address causes and nothing
    // from the link that opened.
    LogCapture log;
    grids[1]->tiles()[3]->click();
    // Still 1: the address was turned down before the opener was asked.
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(toasts, QStringList{appLocalizations().unableToOpenLink()});
    EXPECT_TRUE(log.contains(appLocalizations().unableToOpenLink()));
    EXPECT_FALSE(log.contains(QStringLiteral("javascript"))) << "the address stays out of the log";
    // The desktop refusing a web address ends the same way.
    acceptOpen = false;
    grids[0]->tiles()[1]->click();
    // Here the opener was asked and said no, so the address is recorded as well, and the second
    // toast comes from its answer.
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(toasts.size(), 2);
}

// A click gives the link tiles and Retry the focus without its look; the keyboard shows it.
TEST_F(MorePageTest, OnlyTheKeyboardShowsWhereTheFocusIs)
{
    struct Case
    {
        const char *name;
        // Sets what the panel serves and runs before the page is made, since the page reads its
        // source on construction.
        std::function<void()> serve;
        MorePage::View view;
    };
    // The first row uses the content installed by SetUp(). The second replaces that route for the
    // rest of the test, so it has to come last.
    const Case cases[] = {
        {"links", [] {}, MorePage::View::content},
        {"a source that cannot be read",
         [this] {
             panel.route("GET", testpanel::moreLinksPath, Reply::json(404, Json{{"message", "gone"}}));
         },
         MorePage::View::error},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.serve();
        useRemote(linksUrl(), {});
        MorePage page;
        page.resize(1000, 700);
        page.show();
        ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
        ASSERT_EQ(page.view(), c.view);
        // The tiles' pictures in, so that nothing but the focus changes them.
        ASSERT_TRUE(waitUntil([&] {
            // A picture holds up the wait only while it is loading. A tile without a picture, or
            // one whose picture has failed, counts as settled.
            for (MoreLinkGrid *grid : page.grids()) {
                for (MoreLinkTile *tile : grid->tiles()) {
                    if (tile->image() && tile->image()->state() == NetworkImage::State::loading)
                        return false;
                }
            }
            return true;
        }));
        EXPECT_TRUE(focuslook::onlyTheKeyboardShowsTheFocus(&page));
    }
}

TEST_F(MorePageTest, ReadsTheLinksOfADnsNameFromTxtRecords)
{
    testpanel::installMoreTxtResolvers(panel);
    // The panel answers the DNS queries itself. Both resolver entries point to it, so it does not
    // matter which of them is asked.
    const QString resolver = QStringLiteral("http://localhost:") + QString::number(panel.port());
    ApiService::dohResolvers() = {resolver, resolver};
    // A bare name instead of a web address, which makes the page look the links up in TXT records.
    useRemote(QString::fromLatin1(testpanel::moreTxtName), {});
    MorePage page;
    // The page is never shown in this test: reading starts with construction and does not wait for
    // show().
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
    ASSERT_EQ(page.view(), MorePage::View::content);
    EXPECT_EQ(titles(page), QStringList{QStringLiteral("Help")});
    EXPECT_EQ(page.banner(), nullptr);
}

TEST_F(MorePageTest, WhatShowsWithoutLinksOrBanners)
{
    // Banners alone: the banners and the hint that no links are configured.
    useRemote(QString(), {QStringLiteral("/more/banners/1.png")});
    {
        // The inner scope ends this page before the route and the configuration change, so it
        // cannot add reads or react to them.
        MorePage page;
        ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
        EXPECT_EQ(page.view(), MorePage::View::content);
        EXPECT_TRUE(page.showsNoLinksHint());
        EXPECT_EQ(linkRequests(), 0u) << "an empty source is not read";
    }
    // Groups whose links are all unmarked: the content view stays, empty, without the hint.
    panel.route("GET", testpanel::moreLinksPath,
                Reply::json(Json{{"groups", Json::array({Json{{"name", "Offline"},
                                                               {"list", Json::array({Json{{"text", "x"},
                                                                                          {"icon", ""},
                                                                                          {"link", "https://x.example"}}})}}})}}));
    useRemote(linksUrl(), {});
    {
        MorePage page;
        ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
        EXPECT_EQ(page.view(), MorePage::View::content);
        EXPECT_TRUE(page.grids().isEmpty());
        // The hint means that no links are configured. Here a group is configured and merely has
        // nothing to show, so the page stays blank without it.
        EXPECT_FALSE(page.showsNoLinksHint());
    }
    // Neither: the empty state.
    remoteConfigSource().setCurrent(std::nullopt);
    // With no configuration at all there is neither a source nor a banner, and the page must still
    // finish loading before it shows its empty state.
    MorePage page;
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
    EXPECT_EQ(page.view(), MorePage::View::empty);
}

// A group name longer than its row is cut with "…" and keeps its count in sight: the banner, the heading
// and the tiles stay inside a 400 px window, and inside a wide one.
TEST_F(MorePageTest, ALongGroupNameKeepsThePageInsideTheWindow)
{
    // Seven times 33 characters make 231, too long for the heading's row even at a width of 1000,
    // so the name is cut at both sizes.
    const std::string name = [] {
        std::string repeated;
        for (int i = 0; i < 7; ++i)
            repeated += "Getting started on every desktop ";
        return repeated;
    }();
    Json list = Json::array();
    // The links carry the mark, without which the group would be left out. Three of them give the
    // "3" expected beside the title.
    for (const char *text : {"Setup guide", "Desktop client", "Phone client"})
        list.push_back(Json{{"text", text}, {"icon", ""}, {"link", "https://example.com/guide"}, {"needConnected", true}});
    panel.route("GET", testpanel::moreLinksPath, Reply::json(Json{{"groups", Json::array({Json{{"name", name}, {"list", list}}})}}));
    useRemote(linksUrl(), {QStringLiteral("/more/banners/1.png")});
    for (const int width : {400, 1000}) {
        SCOPED_TRACE(width);
        MorePage page;
        page.resize(width, 700);
        page.show();
        ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
        ASSERT_EQ(page.groupTitles().size(), 1);
        // One more round of events lets the new content be laid out before its geometry is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(whatDoesNotFit(&page), QStringList());
        auto *title = qobject_cast<ElidedLabel *>(page.groupTitles().at(0));
        ASSERT_NE(title, nullptr);
        EXPECT_TRUE(title->isElided());
        auto *count = page.findChild<QLabel *>(QStringLiteral("moreGroupCount"));
        ASSERT_NE(count, nullptr);
        EXPECT_TRUE(count->isVisible());
        EXPECT_EQ(count->text(), QStringLiteral("3"));
        // The title's last pixel column is x + width - 1, so the count has to start to the right
        // of it and the two cannot overlap.
        EXPECT_GT(count->x(), title->x() + title->width() - 1);
    }
}

TEST_F(MorePageTest, AnUnreadableSourceShowsTheErrorAndRefreshesAreSpacedBySecond)
{
    // Replaces the content installed by SetUp(), so the page's own first read fails.
    panel.route("GET", testpanel::moreLinksPath, Reply::json(404, Json{{"message", "gone"}}));
    useRemote(linksUrl(), {});
    MorePage page;
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
    ASSERT_EQ(page.view(), MorePage::View::error);
    EXPECT_EQ(page.errorText(), appLocalizations().cannotGetConfigError());
    ASSERT_NE(page.retryButton(), nullptr);
    EXPECT_EQ(linkRequests(), 1u);

    // The first press reloads; a second within the second is refused with the message.
    testpanel::installMoreContent(panel);
    // The page's own first load does not count as a press, so this one is accepted although the
    // clock has not moved since.
    run(page.refreshWithDebounce());
    EXPECT_EQ(page.view(), MorePage::View::content);
    EXPECT_EQ(linkRequests(), 2u);
    // One millisecond short of a second after the accepted press: no request goes out and the
    // message appears.
    clock.advance(999ms);
    run(page.refreshWithDebounce());
    EXPECT_EQ(linkRequests(), 2u);
    EXPECT_EQ(toasts, QStringList{appLocalizations().refreshTooFrequent()});
    // Now 1000 ms after the accepted press, which is enough. The refused press at 999 ms did not
    // start the second over.
    clock.advance(1ms);
    run(page.refreshWithDebounce());
    EXPECT_EQ(linkRequests(), 3u);
    EXPECT_EQ(toasts.size(), 1);
}

TEST_F(MorePageTest, TheLatestStartedLoadWins)
{
    // After the page's own first read, the next read is answered late with one group, the one after it at
    // once with another.
    std::atomic<int> served{0};
    panel.route("GET", testpanel::moreLinksPath, [&served](const testpanel::RecordedRequest &) {
        const auto group = [](const char *name) {
            return Json{{"groups", Json::array({Json{{"name", name},
                                                     {"list", Json::array({Json{{"text", "t"},
                                                                                {"icon", ""},
                                                                                {"link", "https://t.example"},
                                                                                {"needConnected", true}}})}}})}};
        };
        // fetch_add() returns the count before the call: 0 is the page's own read and gives
        // "First", 1 gives the delayed "Stale", and later calls give "Fresh".
        const int call = served.fetch_add(1);
        if (call == 1)
            return Reply::json(group("Stale")).withDelay(1500ms);
        return Reply::json(group(call == 0 ? "First" : "Fresh"));
    });
    useRemote(linksUrl(), {});
    MorePage page;
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
    EXPECT_EQ(titles(page), QStringList{QStringLiteral("First")});
    // Started and kept without waiting for it, so that a second load can overtake it.
    auto slow = page.loadMoreConfig();
    // The panel must have taken this request before the next load begins. Otherwise the two could
    // arrive in the other order and the delay would fall on the wrong one.
    ASSERT_TRUE(waitUntil([&] { return served.load() == 2; }));
    // Runs to its end while the older answer is still held back for 1.5 seconds.
    run(page.loadMoreConfig());
    EXPECT_EQ(titles(page), QStringList{QStringLiteral("Fresh")});
    // Now the older load is carried through to its end. Its late answer must change neither the
    // titles nor the view.
    run(std::move(slow));
    EXPECT_EQ(titles(page), QStringList{QStringLiteral("Fresh")}) << "the older answer is dropped";
    EXPECT_EQ(page.view(), MorePage::View::content);
}

TEST(MoreLinkGridTest, ColumnsAndTileWidthsFollowTheGridsWidth)
{
    QWidget window;
    auto *grid = new MoreLinkGrid({link("a", true), link("b", true), link("c", true), link("d", true)}, &window);
    window.resize(1300, 400);
    window.show();
    // One width for each column count: 8, 7, 5, 4 and 3.
    for (const int width : {1201, 901, 601, 381, 380}) {
        grid->resize(width, grid->heightForWidth(width));
        EXPECT_EQ(grid->columns(), moreLinkColumns(width)) << width;
        const QRect first = grid->tiles()[0]->geometry();
        // Widgets have whole pixels while the computed width can be a fraction, such as 143.125 at
        // 1201, so a difference of up to one pixel is allowed.
        EXPECT_NEAR(first.width(), moreLinkTileWidth(width, grid->columns()), 1.0) << width;
        // Four tiles: one row from four columns on, else a second one 4 below.
        const int rows = grid->columns() >= 4 ? 1 : 2;
        // At 380 there are three columns, so the fourth tile takes a second row and the height is
        // two tiles plus the gap of 4. From 381 on, one tile height is enough.
        EXPECT_EQ(grid->heightForWidth(width), rows * MoreLinkTile::tileHeight() + (rows - 1) * 4) << width;
        EXPECT_EQ(grid->tiles()[3]->geometry().top(), rows == 1 ? 0 : MoreLinkTile::tileHeight() + 4) << width;
    }
}

// Takes over the More page's fixture for its panel pictures, fake clock and recorded openings. The
// banner itself is tested in a plain window without a page.
class CarouselBannerTest : public MorePageTest
{
};

TEST_F(CarouselBannerTest, SeveralBannersAdvanceEveryFourSecondsAndWrapAround)
{
    const QList<Carousel> items{
        Carousel{.carouselimages = panel.url(QStringLiteral("/more/banners/1.png")).toString(),
                 .carouseladdress = QStringLiteral("https://example.com/promo")},
        Carousel{.carouselimages = panel.url(QStringLiteral("/more/banners/2.png")).toString(),
                 .carouseladdress = QString()},
        Carousel{.carouselimages = panel.url(QStringLiteral("/more/banners/1.png")).toString(),
                 .carouseladdress = QString()},
    };
    QWidget window;
    window.resize(600, 300);
    auto *banner = new CarouselBanner(items, &window);
    banner->setGeometry(0, 0, 600, banner->sizeHint().height());
    window.show();
    EXPECT_EQ(banner->stripHeight(), 145);
    EXPECT_TRUE(banner->showsDots());
    EXPECT_TRUE(banner->isAutoAdvancing());
    QList<int> shown;
    // Connected after the window is shown, so the list holds changes of banner and not the one
    // shown at the start.
    QObject::connect(banner, &CarouselBanner::currentIndexChanged, [&shown](int index) { shown.append(index); });
    // One millisecond before the first change is due. The next step completes the 4 seconds, and
    // two more full periods lead through index 2 back to 0.
    clock.advance(3999ms);
    EXPECT_TRUE(shown.isEmpty());
    clock.advance(1ms);
    clock.advance(4s);
    clock.advance(4s);
    EXPECT_EQ(shown, (QList<int>{1, 2, 0}));

    // A tap opens the shown banner's link; a banner without one does nothing.
    banner->activateCurrent();
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.com/promo"))}));
    banner->next();
    banner->activateCurrent();
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(toasts.isEmpty());

    // Hidden, it stops.
    window.hide();
    EXPECT_FALSE(banner->isAutoAdvancing());
}

TEST_F(CarouselBannerTest, OneBannerNeitherMovesNorShowsDotsAndNarrowWindowsGetTheShortStrip)
{
    QWidget window;
    window.resize(399, 300);
    auto *banner = new CarouselBanner(
        {Carousel{.carouselimages = panel.url(QStringLiteral("/more/banners/1.png")).toString(),
                  .carouseladdress = QString()}},
        &window);
    window.show();
    EXPECT_EQ(banner->stripHeight(), 100);
    EXPECT_FALSE(banner->showsDots());
    EXPECT_FALSE(banner->isAutoAdvancing());
    // With a single banner both ways of moving on have no effect: the direct call, and 10 seconds
    // on the clock, which is more than two periods.
    banner->next();
    clock.advance(10s);
    EXPECT_EQ(banner->currentIndex(), 0);
    window.resize(400, 300);
    // Waits for the window to have its new width, because the strip's height is taken from the
    // window and not from the banner.
    ASSERT_TRUE(waitUntil([&] { return window.width() == 400; }));
    // The strip follows the window when its own width changes with it.
    banner->resize(banner->width() - 10, banner->height());
    // The banner has just become 10 narrower and its strip still grows from 100 to 145, since the
    // window is now 400 wide.
    EXPECT_EQ(banner->stripHeight(), 145);
}

} // namespace
} // namespace sessiontest
