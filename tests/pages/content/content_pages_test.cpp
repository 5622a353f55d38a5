#include "api/session/session_fixture.h"
#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "pages/content/knowledge_pages.h"
#include "pages/content/notice_page.h"
#include "pages/home/notice_dialog.h"
#include "pages/home/scrolling_notice_bar.h"
#include "pages/shop/shop_view_kit.h"
#include "providers/current_page_label.h"
#include "providers/desktop_window_focused.h"
#include "providers/notice.h"
#include "state.h"
#include "support_ui/focus_walk.h"
#include "support_ui/window_fit.h"
#include "widgets/base_navigator.h"
#include "widgets/disabled_mask.h"
#include "widgets/icon.h"
#include "widgets/icon_button.h"
#include "widgets/network_image.h"
#include "widgets/rich_html_view.h"
#include "widgets/widget_fixture.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QBuffer>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBlock>
#include <QTextImageFormat>
#include <QTextLayout>
#include <QTextTable>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>

namespace sessiontest {
namespace {

bool waitUntil(const std::function<bool()> &done, qint64 boundMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < boundMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A key pressed where the focus is, as the keyboard sends it.
void pressKey(Qt::Key key)
{
    QWidget *target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : target, &up);
}

// The panel client signed in to the legacy demo account of a fake panel with the rich content, a
// store of its own, English texts and toasts recorded.
class ContentPagesTest : public SessionTest
{
  protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        testpanel::installRichContent(panel);
        useDialect(Dialect::legacy);
        run(api().saveToken(qs(FakePanel::legacyDemoToken)));
        api()._clearNoticesCache();
        global.presenter().hasNavigator = [] { return true; };
        global.presenter().notify = [this](const QString &text) { toasts.append(text); };
    }

    std::size_t noticeRequests() const { return panel.requestCount("GET", legacyPath("/user/notice/fetch")); }

    store::Store store;
    GlobalState global;
    GlobalStateOverride useGlobal{global};
    FakeClock clock;
    ClockOverride useClock{clock};
    QStringList toasts;
};

TEST_F(ContentPagesTest, NoticePageForcesARefreshAtMostEveryTwoSecondsAndCollapsesAfterEachFetch)
{
    NoticePage page(store, SheetType::page);
    page.resize(400, 700);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
    ASSERT_EQ(page.notices().size(), 3u);
    EXPECT_FALSE(page.error());
    const std::size_t afterFirst = noticeRequests();

    page.toggleExpanded(0);
    page.toggleExpanded(2);
    EXPECT_TRUE(page.isExpanded(0));

    // Pressing refresh right after opening is allowed; the cards stay while it runs.
    run(page.fetchNotices(true));
    EXPECT_FALSE(page.isExpanded(0));
    EXPECT_FALSE(page.isExpanded(2));
    EXPECT_EQ(noticeRequests(), afterFirst + 1) << "the forced refresh renews the cache the list then reads";
    EXPECT_TRUE(store.read(clientNoticesProvider).hasValue());

    // Again within two seconds: only the message.
    page.toggleExpanded(1);
    clock.advance(1999ms);
    run(page.fetchNotices(true));
    EXPECT_EQ(toasts, QStringList{appLocalizations().noRefresh()});
    EXPECT_TRUE(page.isExpanded(1));
    EXPECT_EQ(noticeRequests(), afterFirst + 1);

    clock.advance(1ms);
    run(page.fetchNotices(true));
    EXPECT_FALSE(page.isExpanded(1));
    EXPECT_EQ(noticeRequests(), afterFirst + 2);
    EXPECT_EQ(toasts.size(), 1);
}

// A card's header: the megaphone, the title, a calendar before the date, and the expand mark.
TEST_F(ContentPagesTest, ANoticeCardDatesItselfBesideACalendar)
{
    NoticePage page(store, SheetType::page);
    page.resize(400, 700);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
    const QList<QWidget *> headers = page.findChildren<QWidget *>(QStringLiteral("noticeCardHeader"));
    ASSERT_EQ(headers.size(), 3);
    for (QWidget *header : headers) {
        QStringList icons;
        for (const IconView *icon : header->findChildren<IconView *>())
            icons.append(icon->icon().toString());
        EXPECT_EQ(icons, (QStringList{"campaign", "calendar_today", "expand_more"}));
        EXPECT_NE(header->findChild<QLabel *>(QStringLiteral("noticeCardDate")), nullptr);
    }
}

// The notice cards by keys alone: Tab reaches every card's header and "Click to view details" line, each
// ringed and named by its notice; Enter and Space open and close the card, and the keyboard stays on the
// card's header as the cards are made again. The bus reads a header as a button named by the title, described by the date,
// expandable and expanded or not, and pressed through its action.
TEST_F(ContentPagesTest, TheKeysAloneOpenAndCloseANotice)
{
    NoticePage page(store, SheetType::page);
    page.resize(400, 700);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
    QCoreApplication::processEvents();
    const auto rows = [&](const char *name) {
        return page.findChildren<QWidget *>(QString::fromLatin1(name));
    };
    ASSERT_EQ(rows("noticeCardHeader").size(), 3);
    QWidget *list = page.findChild<QScrollArea *>(QStringLiteral("noticeList"))->widget();
    std::vector<focuswalk::Stop> stops = focuswalk::walk(&page, rows("noticeCardHeader").first());
    std::erase_if(stops, [&](const focuswalk::Stop &stop) { return !list->isAncestorOf(stop.widget); });
    EXPECT_EQ(stops.size(), 6u) << focuswalk::path(stops);
    EXPECT_TRUE(focuswalk::hiddenStops(stops).empty()) << focuswalk::path(stops);
    EXPECT_TRUE(focuswalk::outOfReadingOrder(stops, list).empty()) << focuswalk::path(stops);

    // The keyboard's place is the header of the card it works on (the first, wherever the walk ended).
    const auto focusedHeader = [&]() -> QWidget * {
        QWidget *focus = QApplication::focusWidget();
        return focus && focus->objectName() == QLatin1String("noticeCardHeader") ? focus : nullptr;
    };
    rows("noticeCardHeader").first()->setFocus(Qt::TabFocusReason);
    pressKey(Qt::Key_Return);
    EXPECT_TRUE(page.isExpanded(0));
    ASSERT_NE(focusedHeader(), nullptr);
    EXPECT_EQ(focusedHeader()->parentWidget()->property("noticeIndex"), 0);
    QAccessibleInterface *header = QAccessible::queryAccessibleInterface(focusedHeader());
    EXPECT_EQ(header->role(), QAccessible::Button);
    EXPECT_EQ(header->text(QAccessible::Name), "Service upgrade this weekend");
    EXPECT_EQ(header->text(QAccessible::Description),
              focusedHeader()->findChild<QLabel *>(QStringLiteral("noticeCardDate"))->text());
    EXPECT_TRUE(header->state().expandable);
    EXPECT_TRUE(header->state().expanded);
    pressKey(Qt::Key_Space);
    EXPECT_FALSE(page.isExpanded(0));
    ASSERT_NE(focusedHeader(), nullptr);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(focusedHeader())->state().collapsed);

    // The details line opens its card too; the bus can press a header.
    ASSERT_TRUE(waitUntil([&] { return rows("noticeCardDetails").first()->isVisible(); }));
    pressKey(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("noticeCardDetails"));
    // Each details line is named by its notice.
    for (QWidget *details : rows("noticeCardDetails")) {
        const QString title =
            QAccessible::queryAccessibleInterface(details->parentWidget()->findChild<QWidget *>("noticeCardHeader"))
                ->text(QAccessible::Name);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(details)->text(QAccessible::Name),
                  "Click to view details: " + title);
    }
    pressKey(Qt::Key_Return);
    EXPECT_TRUE(page.isExpanded(0));
    ASSERT_NE(focusedHeader(), nullptr);
    QAccessible::queryAccessibleInterface(rows("noticeCardHeader").at(2))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(page.isExpanded(2));
}

TEST_F(ContentPagesTest, NoticePageShowsTheFailureAndKeepsItsCards)
{
    NoticePage page(store, SheetType::page);
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
    panel.failNext("GET", legacyPath("/user/notice/fetch"), 1,
                   Reply::json(500, Json{{"message", "Panel is busy"}}));
    run(page.fetchNotices(true));
    ASSERT_TRUE(page.error());
    EXPECT_TRUE(page.error()->contains(QStringLiteral("Panel is busy"))) << page.error()->toStdString();
    EXPECT_FALSE(page.error()->contains(QStringLiteral("Exception: ")));
    EXPECT_EQ(page.notices().size(), 3u);
}

class NoticeBarTest : public ContentPagesTest
{
  protected:
    void setActive(bool focused, PageLabel label)
    {
        store.notifier(desktopWindowFocusedProvider).setFocused(focused);
        store.notifier(currentPageLabelProvider).setValue(label);
        QCoreApplication::processEvents();
    }
};

TEST_F(NoticeBarTest, ShowsTheNewestClientNoticeAsOneLineAndTimesItsCycle)
{
    setActive(true, PageLabel::dashboard);
    ScrollingNoticeBar bar(store);
    bar.resize(600, 44);
    bar.show();
    ASSERT_TRUE(waitUntil([&] { return !bar.isLoading(); }));
    // The newest notice is Markdown: its words, with the Markdown marks and tags gone and the white
    // space folded.
    EXPECT_TRUE(bar.noticeText().startsWith(QStringLiteral("Upgrade window On Saturday 02:00")))
        << bar.noticeText().toStdString();
    EXPECT_FALSE(bar.noticeText().contains(QLatin1Char('\n')));
    EXPECT_EQ(bar.height(), ScrollingNoticeBar::barHeight + 8);
    // Assistive technology reads the whole line and opens the notices as a tap does.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&bar);
    EXPECT_EQ(face->role(), QAccessible::StaticText);
    EXPECT_EQ(face->text(QAccessible::Name), bar.noticeText());
    int taps = 0;
    QObject::connect(&bar, &ScrollingNoticeBar::tapped, [&taps] { ++taps; });
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(taps, 1);

    QFont font = style::Theme::current().font(style::TextRole::bodySmall);
    font.setWeight(QFont::Medium);
    const double width = QFontMetricsF(font).horizontalAdvance(bar.noticeText()) + 48;
    EXPECT_DOUBLE_EQ(bar.cycleWidth(), width);
    EXPECT_EQ(bar.cycleDuration(), marqueeCycleDuration(width));
    EXPECT_TRUE(bar.isPlaying());
}

TEST_F(NoticeBarTest, PlaysOnlyWhileTheDashboardIsActiveAndResumesWhereItStopped)
{
    setActive(true, PageLabel::dashboard);
    ScrollingNoticeBar bar(store);
    bar.resize(600, 44);
    bar.show();
    ASSERT_TRUE(waitUntil([&] { return bar.isPlaying(); }));
    for (int i = 0; i < 60; ++i)
        clock.advance(AnimationClock::frameInterval * 10);
    QCoreApplication::processEvents();
    const qreal moved = bar.progress();
    EXPECT_GT(moved, 0);

    setActive(false, PageLabel::dashboard);
    EXPECT_FALSE(bar.isPlaying());
    clock.advance(5s);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.progress(), moved);

    setActive(true, PageLabel::proxies);
    EXPECT_FALSE(bar.isPlaying());
    setActive(true, PageLabel::dashboard);
    EXPECT_TRUE(bar.isPlaying());
    EXPECT_EQ(bar.progress(), moved);
}

TEST_F(NoticeBarTest, AStepMovesTheLaidOutLineAndRepaintsOnlyTheMarquee)
{
    // Records the rectangle of every paint the bar receives.
    struct PaintRecorder : QObject
    {
        QList<QRect> rects;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                rects.append(static_cast<QPaintEvent *>(event)->rect());
            return false;
        }
    } painted;
    setActive(true, PageLabel::dashboard);
    ScrollingNoticeBar bar(store);
    bar.resize(600, 44);
    bar.show();
    bar.installEventFilter(&painted);
    ASSERT_TRUE(waitUntil([&] { return bar.isPlaying(); }));
    // The whole bar is painted once when it first shows (late on a busy machine): only what follows counts.
    ASSERT_TRUE(waitUntil([&] { return !painted.rects.isEmpty(); }));
    QCoreApplication::processEvents();
    painted.rects.clear();
    const int before = bar.marqueeRepaints();
    // One second of frames: the line moves under 29 pixels a second, so most ticks show nothing new.
    for (int i = 0; i < 62; ++i) {
        clock.advance(AnimationClock::frameInterval);
        QCoreApplication::processEvents();
    }
    const int steps = bar.marqueeRepaints() - before;
    EXPECT_GT(steps, 0);
    EXPECT_LE(steps, 30);
    ASSERT_FALSE(painted.rects.isEmpty());
    // Only the rows of the marquee that the line has ink in, not the strip's empty rows around it.
    const QRect step = bar.marqueeStepRect();
    EXPECT_TRUE(bar.marqueeRect().contains(step));
    EXPECT_LT(step.height(), bar.marqueeRect().height());
    for (const QRect &rect : painted.rects)
        EXPECT_TRUE(step.contains(rect)) << rect.x() << "," << rect.y() << " " << rect.width() << "x"
                                         << rect.height();
    // Laid out once, however many frames were drawn.
    EXPECT_EQ(bar.textRenders(), 1);

    // Nothing outside those rows changes as the line moves: the bar drawn at two offsets differs only there.
    const QImage shown = bar.grab().toImage();
    for (int i = 0; i < 200; ++i)
        clock.advance(AnimationClock::frameInterval);
    QCoreApplication::processEvents();
    const QImage moved = bar.grab().toImage();
    ASSERT_EQ(shown.size(), moved.size());
    QRect changed;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != moved.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
    ASSERT_FALSE(changed.isEmpty());
    const qreal ratio = shown.devicePixelRatio();
    const QRect stepPixels = QRectF(QPointF(step.topLeft()) * ratio, QSizeF(step.size()) * ratio).toRect();
    EXPECT_TRUE(stepPixels.contains(changed)) << changed.y() << "+" << changed.height();
}

TEST_F(NoticeBarTest, HiddenWithoutAClientNotice)
{
    panel.route("GET", legacyPath("/user/notice/fetch"),
                Reply::json(Json{{"data", Json::array({Json{{"id", 1},
                                                            {"title", "t"},
                                                            {"content", " <p> </p>\n<br> "},
                                                            {"show", 1},
                                                            {"tags", Json::array({"OpenClash"})},
                                                            {"created_at", 1}}})}}));
    ScrollingNoticeBar bar(store);
    ASSERT_TRUE(waitUntil([&] { return !bar.isLoading(); }));
    EXPECT_TRUE(bar.noticeText().isEmpty());
    EXPECT_EQ(bar.height(), 0);
    EXPECT_FALSE(bar.isPlaying());
}

TEST_F(ContentPagesTest, ASecondSignInLoadsTheNewAccountsNotices)
{
    // Each account gets its own notice.
    panel.route("GET", legacyPath("/user/notice/fetch"), [](const testpanel::RecordedRequest &request) {
        const std::string who = request.header("Authorization");
        return Reply::json(Json{{"data", Json::array({Json{{"id", 1},
                                                           {"title", who},
                                                           {"content", "for " + who},
                                                           {"show", 1},
                                                           {"tags", Json::array({"OpenClash"})},
                                                           {"created_at", 1}}})}});
    });
    testpanel::FakeAccount second;
    second.email = "second@morvane.test";
    second.password = "pw";
    second.token = "second-token";
    second.userId = 7;
    panel.addAccount(second);

    const auto firstContent = [this]() -> std::string {
        const ClientNotices::State &state = store.read(clientNoticesProvider);
        if (!state.hasValue() || state.value()->empty())
            return {};
        return state.value()->front()["content"].get<std::string>();
    };
    auto listening = store.watch(clientNoticesProvider, [](const ClientNotices::State &) {});
    ASSERT_TRUE(waitUntil([&] { return !firstContent().empty(); }));
    EXPECT_EQ(firstContent(), std::string("for ") + FakePanel::legacyDemoToken);

    run(api().saveToken(QStringLiteral("second-token")));
    invalidateClientNotices();
    ASSERT_TRUE(waitUntil([&] { return firstContent() == "for second-token"; })) << firstContent();

    // Signing out still empties them.
    run(api().clearSavedToken());
    store.notifier(clientNoticesProvider).clear();
    EXPECT_TRUE(store.read(clientNoticesProvider).value()->empty());
}

TEST_F(ContentPagesTest, RichHtmlViewLoadsImagesWithinTheLimitsAndNothingLocal)
{
    RichHtmlView view(RichHtmlView::Flavor::document);
    view.resize(500, 200);
    view.show();
    const QString origin = panel.origin();
    view.setContent(
        QStringLiteral(
            "<p>a</p><img src=\"%1/demo-images/cover.png\" alt=\"Cover\"><img "
            "src=\"%1/demo-images/logo.svg\">"
            "<img src=\"%1/demo-images/broken.png\" alt=\"Broken\"><img src=\"%1/demo-images/huge.png\">"
            "<img src=\"file:///etc/hostname\"><img src=\"/relative.png\"><img alt=\"none\">"
            "<a href=\"file:///etc/passwd\">f</a><link rel=stylesheet href=\"file:///x.css\">")
            .arg(origin));
    ASSERT_TRUE(waitUntil([&] { return view.images().size() == 4; }));
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &image : view.images())
            if (image.state == RichHtmlView::ImageState::loading)
                return false;
        return true;
    }));
    using S = RichHtmlView::ImageState;
    EXPECT_EQ(view.images()[0].state, S::loaded);
    EXPECT_EQ(view.images()[1].state, S::loaded) << "an .svg address is drawn as SVG";
    EXPECT_EQ(view.images()[2].state, S::failed);
    EXPECT_EQ(view.images()[3].state, S::failed) << "a 20 MiB body is abandoned";
    EXPECT_LE(view.images()[0].image.width(), 500 * view.devicePixelRatioF());
    EXPECT_GE(view.height(), 140) << "the view is as high as its document";

    // The boxes take their sizes as the answers come (on a later pass) and are drawn from the images'
    // states: the broken image's box says so in the error colour.
    const auto boxOf = [&view](int index) -> QRect {
        const QString name = QStringLiteral("%1:%2").arg(QLatin1String(RichHtmlView::imageScheme)).arg(index);
        for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextImageFormat image = it.fragment().charFormat().toImageFormat();
                if (!image.isValid() || image.name() != name)
                    continue;
                QTextCursor at(view.document());
                at.setPosition(it.fragment().position());
                const QRect caret = view.cursorRect(at);
                return QRect(caret.left(), caret.bottom() - int(image.height()) + 1, int(image.width()),
                             int(image.height()));
            }
        }
        return {};
    };
    const int width = view.viewport()->width();
    // The picture's own size, made narrower to the column (the box's sides as the layout truncates them).
    const QSizeF onPage = QSizeF(view.images()[0].natural).scaled(width, 1e9, Qt::KeepAspectRatio);
    const QSize picture(int(onPage.width()), int(onPage.height()));
    EXPECT_TRUE(waitUntil([&] {
        return boxOf(2).size() == QSize(width, 92) && boxOf(3).size() == QSize(width, 72) &&
               boxOf(0).size() == picture;
    })) << boxOf(0).width()
        << "x" << boxOf(0).height() << ", " << boxOf(2).width() << "x" << boxOf(2).height();
    view.resize(500, view.height() + 100); // room for every box
    QCoreApplication::processEvents();
    const QImage shown = view.viewport()->grab().toImage();
    const QColor error = style::Theme::current().colors().error;
    int errorPixels = 0;
    const QRect broken = boxOf(2).intersected(QRect(QPoint(0, 0), shown.size() / shown.devicePixelRatio()));
    for (int y = broken.top(); y <= broken.bottom(); ++y)
        for (int x = broken.left(); x <= broken.right(); ++x) {
            const QColor pixel =
                shown.pixelColor(int(x * shown.devicePixelRatio()), int(y * shown.devicePixelRatio()));
            errorPixels += std::abs(pixel.red() - error.red()) + std::abs(pixel.green() - error.green()) +
                               std::abs(pixel.blue() - error.blue()) <
                           40;
        }
    EXPECT_GT(errorPixels, 30) << "the error box is drawn";

    // A picture that arrives fades in over 200 ms, its corners rounded.
    const QRect cover = boxOf(0);
    const auto pixelsAt = [&view](const std::vector<QPoint> &points) {
        const QImage grabbed = view.viewport()->grab().toImage();
        std::vector<QColor> colours;
        for (const QPoint &p : points)
            colours.push_back(grabbed.pixelColor(p * grabbed.devicePixelRatio()));
        return colours;
    };
    const auto distance = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    const std::vector<QPoint> probes{cover.center(), cover.topLeft(), cover.topLeft() + QPoint(0, 20)};
    const QColor background = pixelsAt({cover.topLeft() - QPoint(0, 4)})[0];
    EXPECT_LT(distance(pixelsAt(probes)[0], background), 8) << "not drawn yet";
    clock.advance(100ms);
    const QColor halfway = pixelsAt(probes)[0];
    clock.advance(150ms);
    const std::vector<QColor> faded = pixelsAt(probes);
    EXPECT_GT(distance(faded[0], background), 60) << "drawn in full";
    EXPECT_GT(distance(halfway, background), 15);
    EXPECT_GT(distance(faded[0], halfway), 15);
    EXPECT_LT(distance(faded[1], background), 8) << "the corner is cut";
    EXPECT_GT(distance(faded[2], background), 60) << "the left edge below the corner is drawn";

    // Retry asks again.
    const std::size_t brokenRequests = panel.requestCount("GET", "/demo-images/broken.png");
    view.retryImage(2);
    EXPECT_EQ(view.images()[2].retries, 1);
    ASSERT_TRUE(
        waitUntil([&] { return panel.requestCount("GET", "/demo-images/broken.png") > brokenRequests; }));

    // Only the images the view holds resolve; nothing local, asked of the view or of the document it
    // shows (which would otherwise read a local file itself).
    const auto resolvesNothing = [](const QVariant &resource) {
        return resource.value<QByteArray>().isEmpty() && resource.value<QImage>().isNull() &&
               resource.value<QString>().isEmpty();
    };
    const QUrl hostname(QStringLiteral("file:///etc/hostname"));
    EXPECT_TRUE(resolvesNothing(view.loadResource(QTextDocument::ImageResource, hostname)));
    EXPECT_TRUE(resolvesNothing(view.document()->resource(QTextDocument::ImageResource, hostname)));
    EXPECT_TRUE(resolvesNothing(
        view.loadResource(QTextDocument::StyleSheetResource, QUrl(QStringLiteral("file:///x.css")))));
    EXPECT_TRUE(resolvesNothing(
        view.loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("relative.png")))));
    EXPECT_FALSE(view.document()
                     ->resource(QTextDocument::ImageResource,
                                QUrl(QStringLiteral("%1:0").arg(QLatin1String(RichHtmlView::imageScheme))))
                     .value<QImage>()
                     .isNull());

    // Links go to the handler, never followed by the view.
    QList<QUrl> tapped;
    view.setLinkHandler([&](const QUrl &url) { tapped.append(url); });
    Q_EMIT view.anchorClicked(QUrl(QStringLiteral("https://example.com/a")));
    EXPECT_EQ(tapped, QList<QUrl>{QUrl(QStringLiteral("https://example.com/a"))});
    EXPECT_TRUE(view.source().isEmpty());
}

// A long notice without a link is read from the keyboard too: Tab reaches its body, which shows it holds
// the focus and follows its caret down with Page Down and the arrows.
TEST(NoticeDialogTest, ALongNoticeWithoutALinkScrollsFromTheKeyboard)
{
    QString text;
    for (int i = 1; i <= 120; ++i)
        text += QStringLiteral("<p>Paragraph %1 of the notice.</p>").arg(i);
    QWidget window;
    window.resize(900, 700);
    auto *dialog = new NoticeDialog(QStringLiteral("Maintenance"), text, &window);
    dialog->setGeometry(50, 50, 700, 500);
    window.show();
    RichHtmlView *body = dialog->body();
    QScrollBar *bar = body->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return body->isComplete() && bar->maximum() > 0; }));

    const std::vector<focuswalk::Stop> stops = focuswalk::walk(&window, dialog->closeButton());
    const auto at = std::find_if(stops.begin(), stops.end(),
                                 [body](const focuswalk::Stop &stop) { return stop.widget == body; });
    ASSERT_NE(at, stops.end()) << focuswalk::path(stops);
    EXPECT_TRUE(at->showsFocus);

    body->setFocus(Qt::TabFocusReason);
    const auto press = [body](int key, int times) {
        for (int i = 0; i < times; ++i) {
            QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(body, &event);
        }
    };
    const auto caretShown = [body] { return body->viewport()->rect().contains(body->cursorRect()); };
    int before = bar->value();
    press(Qt::Key_PageDown, 1);
    EXPECT_GT(bar->value(), before);
    EXPECT_TRUE(caretShown());
    // A screenful of lines down, the caret past the bottom: the text follows it.
    before = bar->value();
    press(Qt::Key_Down, body->viewport()->height() / body->fontMetrics().height() + 2);
    EXPECT_GT(bar->value(), before);
    EXPECT_TRUE(caretShown());
}

// A title longer than the dialog is wide wraps, a word longer than a line included, inside the dialog.
TEST(NoticeDialogTest, ALongTitleWrapsInsideTheDialog)
{
    for (const QString &title :
         {QStringLiteral("Scheduled maintenance of every region ").repeated(7).trimmed(),
          QStringLiteral("scheduled-maintenance-of-every-region-").repeated(7)}) {
        SCOPED_TRACE(title.toStdString());
        QWidget window;
        window.resize(400, 700);
        auto *dialog = new NoticeDialog(title, QStringLiteral("<p>Back soon.</p>"), &window);
        dialog->setGeometry(40, 40, 320, 560);
        window.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(whatDoesNotFit(dialog), QStringList());
        EXPECT_LE(dialog->minimumSizeHint().width(), 320);
    }
}

// The close button keeps its disc over whatever of the body scrolls under it: a picture there does not
// cover the disc.
TEST(NoticeDialogTest, ThePictureUnderTheCloseButtonLeavesItsDiscWhole)
{
    QImage red(1400, 2800, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    const QString text = QStringLiteral("<p><img src=\"data:image/png;base64,%1\"></p>")
                             .arg(QString::fromLatin1(png.toBase64()));
    QWidget window;
    window.resize(900, 700);
    auto *dialog = new NoticeDialog(QStringLiteral("Maintenance"), text, &window);
    dialog->setGeometry(50, 50, 700, 500);
    window.show();
    // The picture is drawn beside the button, at the height of its middle.
    QImage painted;
    QRect close;
    ASSERT_TRUE(waitUntil([&] {
        close = dialog->closeButton()->geometry();
        painted = dialog->grab().toImage();
        return painted.pixelColor(close.left() - 4, close.center().y()).rgb() == QColor(Qt::red).rgb();
    }));
    // Inside the disc's edge, over the picture, the disc's colour shows.
    EXPECT_EQ(painted.pixelColor(close.left() + 6, close.center().y()).rgb(),
              style::Theme::current().colors().surfaceContainerHigh.rgb());
}

// A tapped link of a scheme the program never opens (a chat program's) does nothing in a notice or an
// article, silently; a plan description says it could not be opened.
TEST_F(ContentPagesTest, ALinkOfAnotherSchemeIsIgnoredSilentlyExceptInAPlanDescription)
{
    QList<QUrl> said;
    const std::function<void(const QUrl &)> saved = unopenedContentLinkHandler();
    unopenedContentLinkHandler() = [&said](const QUrl &url) { said.append(url); };
    const QUrl link(QStringLiteral("tg://resolve?domain=morvane"));
    const struct
    {
        const char *name;
        std::function<QWidget *()> make;
        bool says;
    } cases[] = {
        {"notice", [] { return new RichHtmlView(RichHtmlView::Flavor::notice); }, false},
        {"article", [] { return new RichHtmlView(RichHtmlView::Flavor::document); }, false},
        {"plan description",
         [] { return planDescriptionView(QStringLiteral("<p>Plan</p>"), QStringLiteral("Pro")); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        said.clear();
        std::unique_ptr<QWidget> view(c.make());
        auto *rich = qobject_cast<RichHtmlView *>(view.get());
        ASSERT_NE(rich, nullptr);
        Q_EMIT rich->anchorClicked(link);
        EXPECT_EQ(said, c.says ? QList<QUrl>{link} : QList<QUrl>{});
    }
    unopenedContentLinkHandler() = saved;
}

// A picture still arriving: its ring shows how much of it came while the answer says how long it is, and
// stays an open ring while it does not.
TEST_F(ContentPagesTest, APictureStillLoadingShowsItsProgressWhenItsSizeIsKnown)
{
    const struct
    {
        const char *name;
        QByteArray head;
        std::optional<qreal> progress;
    } cases[] = {
        {"a quarter of 4000 bytes",
         "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 4000\r\n\r\n", 0.25},
        {"no length", "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n",
         std::nullopt},
    };
    const QColor primary = style::Theme::current().colors().primary;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A server that sends the head and the first 1000 bytes of the picture, then nothing more. The
        // bytes come in two pieces a moment apart: the network layer reports progress at most every
        // 100 ms, so the second piece is what it reports.
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        bool answered = false;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            QTcpSocket *socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &c, &answered] {
                socket->readAll();
                socket->write(c.head + QByteArray(500, 'x'));
                QTimer::singleShot(200, socket, [socket, &answered] {
                    socket->write(QByteArray(500, 'x'));
                    answered = true;
                });
            });
        });
        RichHtmlView view(RichHtmlView::Flavor::document);
        view.resize(500, 300);
        view.show();
        view.setContent(
            QStringLiteral("<p><img src=\"http://127.0.0.1:%1/slow.png\"></p>").arg(server.serverPort()));
        ASSERT_TRUE(waitUntil([&] { return answered && view.images().size() == 1; }));
        if (c.progress)
            ASSERT_TRUE(waitUntil([&] { return view.images()[0].progress == c.progress; }));
        else
            waitUntil([] { return false; }, 300);
        EXPECT_EQ(view.images()[0].state, RichHtmlView::ImageState::loading);
        EXPECT_EQ(view.images()[0].progress, c.progress);

        // The ring's extent: a quarter from twelve o'clock fills the upper right corner of its square, the
        // open ring three quarters of it.
        const QImage shown = view.viewport()->grab().toImage();
        QRect ring;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QColor pixel = shown.pixelColor(x, y);
                if (std::abs(pixel.red() - primary.red()) + std::abs(pixel.green() - primary.green()) +
                        std::abs(pixel.blue() - primary.blue()) <
                    60)
                    ring |= QRect(x, y, 1, 1);
            }
        const QSize size = (QSizeF(ring.size()) / shown.devicePixelRatio()).toSize();
        if (c.progress) {
            EXPECT_LT(size.width(), 20);
            EXPECT_LT(size.height(), 20);
        } else {
            EXPECT_GT(size.width(), 24);
            EXPECT_GT(size.height(), 24);
        }
    }
}

// The block holding image `index` of the view's document, and the image's box.
std::pair<QTextBlock, QSizeF> imageBlockIn(const RichHtmlView &view, int index)
{
    const QString name = QStringLiteral("%1:%2").arg(QLatin1String(RichHtmlView::imageScheme)).arg(index);
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextImageFormat image = it.fragment().charFormat().toImageFormat();
            if (image.isValid() && image.name() == name)
                return {block, QSizeF(image.width(), image.height())};
        }
    return {};
}

TEST_F(ContentPagesTest, ALineHoldingOnlyAPictureIsAsHighAsThePictureAndItsMarginTextLinesKeepTheirHeight)
{
    const QString picture = panel.origin() + QStringLiteral("/demo-images/cover.png");
    const QString html = QStringLiteral("<p>before</p>%1<p>after</p>");
    const struct
    {
        QString text;
        bool prepared; // shown with setPreparedHtml rather than built from the raw text
    } cases[] = {
        {html.arg(QStringLiteral("<p><img src=\"%1\" alt=\"Cover\"></p>").arg(picture)), false},
        {QStringLiteral("before\n\n![Cover](%1)\n\nafter").arg(picture), false},
        {html.arg(QStringLiteral("<div class=\"tutorial-image\">\n  <img src=\"%1\">\n</div>").arg(picture)),
         false},
        {html.arg(
             QStringLiteral("<p> <a href=\"https://example.com/\"><img src=\"%1\"></a> </p>").arg(picture)),
         false},
        {html.arg(QStringLiteral("<p><img src=\"%1\"></p>").arg(picture)), true},
    };
    for (const auto &c : cases) {
        RichHtmlView view(RichHtmlView::Flavor::document);
        view.resize(500, 100);
        view.show();
        if (c.prepared)
            view.setPreparedHtml(RichHtmlView::prepare(RichHtmlView::Flavor::document, c.text));
        else
            view.setContent(c.text);
        ASSERT_TRUE(waitUntil([&] {
            return view.isComplete() && view.images().size() == 1 &&
                   view.images()[0].state == RichHtmlView::ImageState::loaded &&
                   imageBlockIn(view, 0).second.height() != RichHtmlView::loadingBoxHeight;
        })) << c.text.toStdString();
        const auto [block, box] = imageBlockIn(view, 0);
        ASSERT_GT(box.height(), 100) << c.text.toStdString();
        ASSERT_EQ(block.next().text().trimmed(), QStringLiteral("after")) << c.text.toStdString();
        // The picture's line and its margin below reach the next paragraph: the paragraph's line height
        // is not applied to the picture.
        const QAbstractTextDocumentLayout *layout = view.document()->documentLayout();
        const qreal taken =
            layout->blockBoundingRect(block.next()).top() - layout->blockBoundingRect(block).top();
        EXPECT_GE(taken, box.height() + 8 - 0.5) << c.text.toStdString();
        EXPECT_LE(taken, box.height() + 16) << c.text.toStdString();
    }

    // A picture narrower than the page stands in its middle.
    {
        RichHtmlView narrow(RichHtmlView::Flavor::document);
        narrow.resize(500, 100);
        narrow.show();
        narrow.setContent(
            html.arg(QStringLiteral("<p><img src=\"%1/demo-images/logo.svg\"></p>").arg(panel.origin())));
        ASSERT_TRUE(waitUntil([&] {
            return narrow.isComplete() && narrow.images().size() == 1 &&
                   narrow.images()[0].state == RichHtmlView::ImageState::loaded &&
                   imageBlockIn(narrow, 0).second.height() != RichHtmlView::loadingBoxHeight;
        }));
        const auto [block, box] = imageBlockIn(narrow, 0);
        ASSERT_LT(box.width(), narrow.viewport()->width() - 40);
        QTextCursor at(block);
        const QRect caret = narrow.cursorRect(at);
        EXPECT_NEAR(caret.left(), (narrow.viewport()->width() - box.width()) / 2, 2);
    }

    // A picture in a tip or a quote is as wide as the box's cell, and the box stays within the page.
    for (const QString &wrapped : {QStringLiteral("<div class=\"info-box\"><p><img src=\"%1\"></p></div>"),
                                   QStringLiteral("<blockquote><p><img src=\"%1\"></p></blockquote>")}) {
        RichHtmlView boxed(RichHtmlView::Flavor::document);
        boxed.resize(500, 100);
        boxed.show();
        boxed.setContent(html.arg(wrapped.arg(picture)));
        ASSERT_TRUE(waitUntil([&] {
            return boxed.isComplete() && boxed.images().size() == 1 &&
                   boxed.images()[0].state == RichHtmlView::ImageState::loaded &&
                   imageBlockIn(boxed, 0).second.height() != RichHtmlView::loadingBoxHeight;
        })) << wrapped.toStdString();
        const auto [block, box] = imageBlockIn(boxed, 0);
        QTextTable *table = QTextCursor(block).currentTable();
        ASSERT_NE(table, nullptr) << wrapped.toStdString();
        const qreal page = boxed.viewport()->width();
        const QRectF frame = boxed.document()->documentLayout()->frameBoundingRect(table);
        EXPECT_LE(frame.right(), page + 0.5) << wrapped.toStdString();
        EXPECT_GT(box.width(), page - 50) << wrapped.toStdString();
    }

    // Text lines keep the paragraph's line height.
    RichHtmlView view(RichHtmlView::Flavor::document);
    view.resize(500, 100);
    view.show();
    view.setContent(QStringLiteral("<p>one<br>two<br>three</p><p><img src=\"%1\"></p>").arg(picture));
    ASSERT_TRUE(waitUntil([&] { return view.isComplete() && view.document()->blockCount() >= 2; }));
    const QTextLayout *text = view.document()->begin().layout();
    ASSERT_EQ(text->lineCount(), 3);
    const QTextLine first = text->lineAt(0);
    EXPECT_NEAR((text->lineAt(2).y() - first.y()) / (2 * first.height()), 1.65, 0.05);
}

// A Markdown article long enough to be shown in slices: numbered and nested lists, a table, code, a
// quote and images between many paragraphs.
QString longArticle(const QString &tag)
{
    QString text = QStringLiteral("# %1\n\n").arg(tag);
    for (int i = 0; i < 400; ++i) {
        text += QStringLiteral("%1 paragraph %2 with **bold** text and a [link](https://example.com/%2).\n\n")
                    .arg(tag)
                    .arg(i);
        if (i % 100 == 10)
            text += QStringLiteral(
                        "1. first\n2. second\n   - inner\n3. third\n\n> quoted %1\n\n```\ncode %1\n```\n\n"
                        "![picture %1](https://127.0.0.1:9/%1.png)\n\n")
                        .arg(i);
        if (i == 200) {
            text += QStringLiteral("| Node | Delay |\n|---|---|\n");
            for (int row = 0; row < 60; ++row)
                text += QStringLiteral("| %1-node-%2 | %2 ms |\n").arg(tag).arg(row);
            text += QStringLiteral("\n");
        }
    }
    return text;
}

// Long documents take their time on a busy machine.
bool waitLong(const std::function<bool()> &done)
{
    return waitUntil(done, 120000);
}

TEST(RichHtmlViewSlicesTest, ALongDocumentArrivesWholeAndAsIfSetAtOnce)
{
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
    const QString text = longArticle(QStringLiteral("alpha"));
    RichHtmlView view(RichHtmlView::Flavor::document);
    view.setAutoHeight(false);
    view.resize(420, 300);
    view.show();
    bool ready = false;
    bool completeWhenReady = true;
    QString shownWhenReady;
    int completions = 0;
    QObject::connect(&view, &RichHtmlView::contentReady, &view, [&] {
        ready = true;
        completeWhenReady = view.isComplete();
        shownWhenReady = view.toPlainText();
    });
    QObject::connect(&view, &RichHtmlView::contentComplete, &view, [&] { ++completions; });
    view.setContent(text);
    EXPECT_FALSE(view.isComplete()) << "still preparing";
    ASSERT_TRUE(waitLong([&] { return ready; }));
    EXPECT_FALSE(completeWhenReady) << "the first pass shows the first screenful, not the whole article";
    EXPECT_TRUE(shownWhenReady.startsWith(QStringLiteral("alpha\nalpha paragraph 0")));
    ASSERT_TRUE(waitLong([&] { return view.isComplete(); }));
    EXPECT_EQ(completions, 1);

    // The same as the document set in one go: text, lists, table, images and links.
    RichHtmlView whole(RichHtmlView::Flavor::document);
    whole.setAutoHeight(false);
    whole.resize(420, 300);
    whole.setPreparedHtml(RichHtmlView::prepare(RichHtmlView::Flavor::document, text));
    EXPECT_EQ(view.toPlainText(), whole.toPlainText());
    EXPECT_EQ(view.document()->blockCount(), whole.document()->blockCount());
    // (The image boxes differ only in size: one view is shown, and its images have failed already.)
    const auto boxesUnsized = [](QString html) {
        return html.replace(QRegularExpression(QStringLiteral("(<img src=\"[^\"]*\")[^>]*>")),
                            QStringLiteral("\\1>"));
    };
    const QString html = boxesUnsized(view.toHtml());
    EXPECT_EQ(html, boxesUnsized(whole.toHtml()));
    ASSERT_EQ(view.images().size(), 4u);
    EXPECT_TRUE(html.contains(QStringLiteral("<img src=\"morvane-image:3\">")));
    // Every part can be reached once the slices are in.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    EXPECT_GT(view.verticalScrollBar()->maximum(), 10000);
    EXPECT_TRUE(view.cursorForPosition(QPoint(10, view.viewport()->height() - 20))
                    .block()
                    .text()
                    .startsWith(QStringLiteral("alpha paragraph 39")));
}

// The paragraph at the top of a scrolling page that shows `view`, and where the page's top is in the view.
std::pair<QString, int> paragraphAtTop(const QScrollArea &page, const RichHtmlView &view)
{
    const int top = -view.mapTo(page.viewport(), QPoint(0, 0)).y();
    return {view.cursorForPosition(QPoint(4, top)).block().text(), top};
}

TEST(RichHtmlViewSlicesTest, AfterANewWidthTheTopParagraphStaysAtTheTopAndTheViewIsAsHighAsItsText)
{
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
    // An article laid out again within the resize, and one long enough to be laid out over several passes.
    for (const int paragraphs : {150, 3000}) {
        SCOPED_TRACE(paragraphs);
        QString text;
        for (int i = 0; i < paragraphs; ++i)
            text += QStringLiteral("Paragraph %1: the delay is measured again every minute and the fastest node "
                                   "wins while it keeps answering, so a long list settles on a good one.\n\n")
                        .arg(i);
        // As the article page shows it: under a title that wraps, in a scrolling page.
        QScrollArea page;
        page.setWidgetResizable(true);
        page.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        auto *title = new QLabel(QStringLiteral("A title long enough to take more lines in a narrow window"));
        title->setWordWrap(true);
        column->addWidget(title);
        auto *view = new RichHtmlView(RichHtmlView::Flavor::document);
        column->addWidget(view);
        column->addStretch(1);
        page.setWidget(content);
        page.resize(900, 500);
        page.show();
        view->setContent(text);
        ASSERT_TRUE(waitLong([&] { return view->isComplete() && view->isLaidOut(); }));
        QScrollBar *bar = page.verticalScrollBar();
        bar->setValue(bar->maximum() * 6 / 10);
        // The page's top in the middle of a line, so that the line it is in is plain.
        {
            const int top = paragraphAtTop(page, *view).second;
            const QRect line = view->cursorRect(view->cursorForPosition(QPoint(4, top)));
            bar->setValue(bar->value() + line.center().y() - top);
        }
        for (const int width : {380, 900, 380}) {
            SCOPED_TRACE(width);
            const QString before = paragraphAtTop(page, *view).first;
            ASSERT_TRUE(before.startsWith(QStringLiteral("Paragraph ")));
            page.resize(width, 500);
            ASSERT_TRUE(waitLong([&] { return view->isLaidOut(); }));
            // (The page takes the view's last height on the next pass.)
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 100)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            EXPECT_EQ(paragraphAtTop(page, *view).first, before);
            EXPECT_EQ(view->height(), int(std::ceil(view->document()->size().height())));
            EXPECT_EQ(bar->maximum(), content->height() - page.viewport()->height());
        }
    }
}

TEST(RichHtmlViewSlicesTest, ANewDocumentReplacesOneStillArriving)
{
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
    RichHtmlView view(RichHtmlView::Flavor::document);
    view.setAutoHeight(false);
    view.resize(420, 300);
    view.show();
    // Replaced while its slices are still coming, then while it is still being prepared.
    int readiness = 0;
    bool replacedWhileArriving = false;
    QObject::connect(&view, &RichHtmlView::contentReady, &view, [&] {
        if (++readiness != 1)
            return;
        replacedWhileArriving = !view.isComplete();
        view.setContent(longArticle(QStringLiteral("beta")));
        view.setContent(QStringLiteral("Short **gamma** note."));
    });
    view.setContent(longArticle(QStringLiteral("alpha")));
    ASSERT_TRUE(waitLong([&] { return readiness == 2 && view.isComplete(); }));
    EXPECT_TRUE(replacedWhileArriving);
    // Nothing of the earlier ones turns up later.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(view.toPlainText().trimmed(), QStringLiteral("Short gamma note."));

    // Prepared HTML set while slices are pending wins as well.
    QObject::disconnect(&view, &RichHtmlView::contentReady, nullptr, nullptr);
    bool ready = false;
    QObject::connect(&view, &RichHtmlView::contentReady, &view, [&] {
        if (ready)
            return;
        ready = true;
        replacedWhileArriving = !view.isComplete();
        view.setPreparedHtml(QStringLiteral("<p>epsilon</p>"));
    });
    view.setContent(longArticle(QStringLiteral("delta")));
    ASSERT_TRUE(waitLong([&] { return ready; }));
    EXPECT_TRUE(replacedWhileArriving);
    EXPECT_TRUE(view.isComplete());
    settle.restart();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(view.toPlainText().trimmed(), QStringLiteral("epsilon"));
}

// The top-level tables of a view's document, in order.
std::vector<QTextTable *> tablesOf(const RichHtmlView &view)
{
    std::vector<QTextTable *> tables;
    for (QTextFrame *frame : view.document()->rootFrame()->childFrames())
        if (auto *table = qobject_cast<QTextTable *>(frame))
            tables.push_back(table);
    return tables;
}

TEST(RichHtmlViewSlicesTest, ALongTableIsDrawnAsPiecesThatLookLikeOneTable)
{
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
    struct Case
    {
        int rows;
        std::vector<int> pieces; // rows per piece, the header row included
    };
    // Up to a hundred rows a table is left alone; beyond, it is cut every twenty-five.
    for (const Case &c : {Case{100, {101}}, Case{101, {26, 25, 25, 25, 1}},
                          Case{230, {26, 25, 25, 25, 25, 25, 25, 25, 25, 5}}}) {
        SCOPED_TRACE(c.rows);
        QString text = QStringLiteral("Before\n\n| Node | Region and a longer heading |\n|---|---|\n");
        for (int row = 0; row < c.rows; ++row)
            text += QStringLiteral("| node-%1 | %2 |\n")
                        .arg(row)
                        .arg(row == c.rows - 1 ? QStringLiteral("a last and "
                                                                "much wider cell")
                                               : QStringLiteral("r"));
        text += QStringLiteral("\nAfter\n");
        // Shown in slices and set in one go alike.
        RichHtmlView sliced(RichHtmlView::Flavor::document);
        sliced.setAutoHeight(false);
        sliced.resize(420, 300);
        sliced.show();
        sliced.setContent(text);
        ASSERT_TRUE(waitLong([&] { return sliced.isComplete(); }));
        RichHtmlView whole(RichHtmlView::Flavor::document);
        whole.setAutoHeight(false);
        whole.resize(420, 300);
        whole.setPreparedHtml(RichHtmlView::prepare(RichHtmlView::Flavor::document, text));
        for (const RichHtmlView *view : {&sliced, &whole}) {
            const std::vector<QTextTable *> tables = tablesOf(*view);
            ASSERT_EQ(tables.size(), c.pieces.size());
            QStringList rows;
            for (std::size_t i = 0; i < tables.size(); ++i) {
                EXPECT_EQ(tables[i]->rows(), c.pieces[i]);
                for (int row = 0; row < tables[i]->rows(); ++row)
                    rows.append(tables[i]->cellAt(row, 0).firstCursorPosition().block().text());
            }
            // Every row once and in order, the header only at the top.
            ASSERT_EQ(rows.size(), c.rows + 1);
            EXPECT_EQ(rows.front(), QStringLiteral("Node"));
            for (int row = 0; row < c.rows; ++row)
                EXPECT_EQ(rows[row + 1], QStringLiteral("node-%1").arg(row));
            if (tables.size() == 1) {
                for (const QTextLength &width : tables[0]->format().columnWidthConstraints())
                    EXPECT_EQ(width.type(), QTextLength::VariableLength) << "left as it was";
                continue;
            }
            // One set of fixed column widths, wide enough for the header and the widest cell, and each
            // piece drawn right against the one above: no gap, no doubled border.
            QAbstractTextDocumentLayout *layout = view->document()->documentLayout();
            const QList<QTextLength> widths = tables[0]->format().columnWidthConstraints();
            ASSERT_EQ(widths.size(), 2);
            EXPECT_EQ(widths[0].type(), QTextLength::FixedLength);
            EXPECT_GT(widths[1].rawValue(), widths[0].rawValue());
            for (std::size_t i = 1; i < tables.size(); ++i) {
                EXPECT_EQ(tables[i]->format().columnWidthConstraints(), widths);
                EXPECT_EQ(layout->frameBoundingRect(tables[i]).width(),
                          layout->frameBoundingRect(tables[i - 1]).width());
                // The rows go on at the same pitch across the cut.
                const auto rowTop = [&](QTextTable *table, int row) {
                    return layout->blockBoundingRect(table->cellAt(row, 0).firstCursorPosition().block())
                        .top();
                };
                const int last = tables[i - 1]->rows() - 1;
                EXPECT_NEAR(rowTop(tables[i], 0) - rowTop(tables[i - 1], last),
                            rowTop(tables[i - 1], last) - rowTop(tables[i - 1], last - 1), 1.0);
            }
        }
        EXPECT_EQ(sliced.toPlainText(), whole.toPlainText());
    }
}

// Tips, questions and one-click blocks of panel articles are boxes: padded, tinted, with a bar on the
// left or a frame; code blocks are padded. The text document pads and borders only table cells, so they are
// drawn as tables.
TEST(RichHtmlViewSlicesTest, ArticleBoxesArePaddedWithTheirBarOrFrame)
{
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
    RichHtmlView view(RichHtmlView::Flavor::document);
    view.resize(500, 300);
    view.setPreparedHtml(RichHtmlView::prepare(
        RichHtmlView::Flavor::document,
        QStringLiteral("<div class=\"container custom-html-style\"><p>before</p>"
                       "<div class=\"note info-box\"><p>Tip <b>one</b></p><div>inner</div></div><p>after</p>"
                       "<div class=\"faq-item\"><div class=\"faq-question\">Why?</div>"
                       "<div class=\"faq-answer\">Because.</div></div>"
                       "<div class=\"oneclick-block\"><p>Go</p></div><pre><code>x = 1</code></pre></div>")));
    const ColorScheme &colors = style::Theme::current().colors();
    const auto blockWith = [&view](const QString &text) {
        for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
            if (block.text().trimmed() == text)
                return block;
        return QTextBlock();
    };
    for (const QString &text : {QStringLiteral("Tip one"), QStringLiteral("Why?")}) {
        SCOPED_TRACE(text.toStdString());
        const QTextBlock block = blockWith(text);
        ASSERT_TRUE(block.isValid());
        QTextTable *box = QTextCursor(block).currentTable();
        ASSERT_NE(box, nullptr);
        ASSERT_EQ(box->columns(), 2);
        EXPECT_EQ(box->cellAt(0, 0).format().background().color().rgb(), colors.primary.rgb()) << "the bar";
        EXPECT_EQ(box->cellAt(block.position()).column(), 1);
        const QTextTableCellFormat body = box->cellAt(0, 1).format().toTableCellFormat();
        EXPECT_EQ(body.leftPadding(), 14);
        EXPECT_EQ(body.topPadding(), 14);
        EXPECT_NE(body.background().style(), Qt::NoBrush) << "the tint";
    }
    // What the box holds stays in it, and what follows it is outside.
    EXPECT_EQ(QTextCursor(blockWith(QStringLiteral("inner"))).currentTable(),
              QTextCursor(blockWith(QStringLiteral("Tip one"))).currentTable());
    EXPECT_EQ(QTextCursor(blockWith(QStringLiteral("Because."))).currentTable(),
              QTextCursor(blockWith(QStringLiteral("Why?"))).currentTable());
    EXPECT_EQ(QTextCursor(blockWith(QStringLiteral("after"))).currentTable(), nullptr);
    EXPECT_EQ(QTextCursor(blockWith(QStringLiteral("before"))).currentTable(), nullptr);

    QTextTable *oneClick = QTextCursor(blockWith(QStringLiteral("Go"))).currentTable();
    ASSERT_NE(oneClick, nullptr);
    EXPECT_EQ(oneClick->columns(), 1);
    EXPECT_EQ(oneClick->cellAt(0, 0).format().toTableCellFormat().leftPadding(), 16);
    EXPECT_GT(oneClick->format().border(), 1) << "the frame";
    EXPECT_EQ(blockWith(QStringLiteral("Go")).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);

    // A code block is padded too.
    QTextTable *code = QTextCursor(blockWith(QStringLiteral("x = 1"))).currentTable();
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->cellAt(0, 0).format().toTableCellFormat().leftPadding(), 10);

    // Boxes inside boxes: only the outer few are drawn as such.
    view.setPreparedHtml(RichHtmlView::prepare(
        RichHtmlView::Flavor::document,
        QStringLiteral("<div class=\"info-box\">").repeated(40) + QStringLiteral("<p>deep</p>") +
            QStringLiteral("</div>").repeated(40) + QStringLiteral("<p>after</p>")));
    int boxes = 0;
    for (QTextFrame *frame = QTextCursor(blockWith(QStringLiteral("deep"))).currentFrame(); frame;
         frame = frame->parentFrame())
        boxes += qobject_cast<QTextTable *>(frame) != nullptr;
    EXPECT_EQ(boxes, 4);
    EXPECT_EQ(QTextCursor(blockWith(QStringLiteral("after"))).currentTable(), nullptr);
}

// An article and a notice each give a quote, a block of code and a picture their own room and tint: an
// article a quote 10 above and below, a picture 10, code on the tint; a notice a quote 4 in from the left
// and 8 above and below, a picture 8, code on the surface-container-highest colour at 0.3.
TEST(RichHtmlViewSlicesTest, QuotesCodeAndPicturesTakeTheRoomOfTheirKindOfText)
{
    const ColorScheme &colors = style::Theme::current().colors();
    const struct
    {
        RichHtmlView::Flavor flavor;
        qreal quoteLeft;
        qreal quoteAboveAndBelow;
        qreal pictureAboveAndBelow;
        qreal codeTint;
    } cases[] = {
        {RichHtmlView::Flavor::document, 0, 10, 10, 0.55},
        {RichHtmlView::Flavor::notice, 4, 8, 8, 0.3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flavor == RichHtmlView::Flavor::document ? "article" : "notice");
        RichHtmlView view(c.flavor);
        view.resize(500, 300);
        view.setPreparedHtml(RichHtmlView::prepare(
            c.flavor,
            QStringLiteral("<p>before</p><blockquote><p>quoted</p></blockquote><pre><code>x = 1</code></pre>"
                           "<p><img src=\"https://127.0.0.1:9/a.png\"></p><p>after</p>")));
        const auto blockWith = [&view](const QString &text) {
            for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
                if (block.text().trimmed() == text)
                    return block;
            return QTextBlock();
        };
        QTextTable *quote = QTextCursor(blockWith(QStringLiteral("quoted"))).currentTable();
        ASSERT_NE(quote, nullptr);
        EXPECT_EQ(quote->format().leftMargin(), c.quoteLeft);
        EXPECT_EQ(quote->format().topMargin(), c.quoteAboveAndBelow);
        EXPECT_EQ(quote->format().bottomMargin(), c.quoteAboveAndBelow);
        QTextTable *code = QTextCursor(blockWith(QStringLiteral("x = 1"))).currentTable();
        ASSERT_NE(code, nullptr);
        const QColor tint = style::blend(colors.surface, colors.surfaceContainerHighest, c.codeTint);
        EXPECT_EQ(code->cellAt(0, 0).format().background().color().rgb(), tint.rgb());
        const QTextBlock picture = blockWith(QString(QChar::ObjectReplacementCharacter));
        ASSERT_TRUE(picture.isValid());
        EXPECT_EQ(picture.blockFormat().topMargin(), c.pictureAboveAndBelow);
        EXPECT_EQ(picture.blockFormat().bottomMargin(), c.pictureAboveAndBelow);
    }
}

TEST_F(ContentPagesTest, NetworkImageShowsTheFallbackUntilAnImageArrives)
{
    const struct
    {
        const char *path;
        NetworkImage::State expected;
    } cases[] = {{"/demo-images/cover.png", NetworkImage::State::loaded},
                 {"/demo-images/logo.svg", NetworkImage::State::loaded},
                 {"/demo-images/broken.png", NetworkImage::State::failed},
                 {"/demo-images/missing.png", NetworkImage::State::failed}};
    for (const auto &c : cases) {
        NetworkImage image;
        image.resize(200, 100);
        auto *fallback = new QLabel(QStringLiteral("fallback"));
        image.setFallback(fallback);
        image.show();
        image.setSource(panel.origin() + QString::fromLatin1(c.path));
        ASSERT_TRUE(waitUntil([&] { return image.state() != NetworkImage::State::loading; })) << c.path;
        EXPECT_EQ(image.state(), c.expected) << c.path;
        EXPECT_EQ(fallback->isVisible(), c.expected != NetworkImage::State::loaded) << c.path;
    }
    // A bare path never leaves the fallback and asks nobody.
    const std::size_t before = panel.requestCount();
    NetworkImage relative;
    relative.setSource(QStringLiteral("/demo-images/cover.png"));
    EXPECT_EQ(relative.state(), NetworkImage::State::failed);
    EXPECT_EQ(panel.requestCount(), before);
}

TEST_F(ContentPagesTest, KnowledgeCentreListsCategoriesAndOpensArticles)
{
    KnowledgeCenterPage page(store);
    page.setNow([] { return QDateTime::fromSecsSinceEpoch(1733011200); });
    page.resize(450, 700);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
    ASSERT_TRUE(page.list());
    ASSERT_EQ(page.list()->categories.size(), 2u);
    EXPECT_EQ(page.list()->categories[0].name, QStringLiteral("Getting started"));
    QStringList counts;
    for (QLabel *label : page.findChildren<QLabel *>(QStringLiteral("knowledgeCategoryCount")))
        counts.append(label->text());
    EXPECT_EQ(counts, (QStringList{QStringLiteral("2"), QStringLiteral("1")}));
    // Each count is a small pill centred on its category's name, not a bar as high as the header.
    QCoreApplication::processEvents();
    for (QLabel *badge : page.findChildren<QLabel *>(QStringLiteral("knowledgeCategoryCount"))) {
        const QLabel *name =
            badge->parentWidget()->findChild<QLabel *>(QStringLiteral("knowledgeCategoryName"));
        ASSERT_TRUE(name);
        ASSERT_TRUE(waitUntil([&] { return badge->isVisible() && badge->parentWidget()->height() > 0; }));
        const int line = badge->fontMetrics().height();
        EXPECT_GE(badge->height(), line);
        EXPECT_LE(badge->height(), line + 2 * 2)
            << "its text line and a padding of at most 2 above and below";
        EXPECT_LT(badge->height(), badge->parentWidget()->height());
        EXPECT_GE(badge->width(), badge->height());
        EXPECT_NEAR(badge->geometry().center().y(), name->geometry().center().y(), 1);
    }
    QStringList ages;
    for (QLabel *label : page.findChildren<QLabel *>(QStringLiteral("knowledgeArticleAge")))
        ages.append(label->text());
    ASSERT_EQ(ages.size(), 3);
    EXPECT_EQ(ages[0], QStringLiteral("2 hours ago"));
    EXPECT_EQ(ages[1], QStringLiteral("3 days ago"));
    EXPECT_EQ(ages[2], QDateTime::fromSecsSinceEpoch(1733011200 - 20 * 86400)
                           .toLocalTime()
                           .toString(QStringLiteral("yyyy-MM-dd")));
    // No language chosen: the request asks for zh-CN.
    EXPECT_EQ(panel.requestsTo("GET", legacyPath("/user/knowledge/fetch")).back().queryParam("language"),
              "zh-CN");

    KnowledgeDetailPage article(store, 102);
    ASSERT_TRUE(waitUntil([&] { return !article.isLoading(); }));
    ASSERT_TRUE(article.detail());
    EXPECT_EQ(article.detail()->title, QStringLiteral("Supported clients"));
    ASSERT_TRUE(waitUntil([&] { return article.body()->toHtml().contains(QStringLiteral("Hysteria2")); }));

    KnowledgeDetailPage missing(store, 999);
    ASSERT_TRUE(waitUntil([&] { return !missing.isLoading(); }));
    EXPECT_TRUE(missing.error());
}

// An article opened by keys alone: Tab goes from article row to article row, Enter opens the one it is
// on. The bus reads a row as a button named by the article's title and described by its age.
TEST_F(ContentPagesTest, TheKeysAloneOpenAnArticle)
{
    BaseNavigator window;
    auto *page = new KnowledgeCenterPage(store);
    page->setNow([] { return QDateTime::fromSecsSinceEpoch(1733011200); });
    window.setRoot(page);
    window.resize(450, 700);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    QCoreApplication::processEvents();
    const QList<QWidget *> articles = page->findChildren<QWidget *>(QStringLiteral("knowledgeArticleRow"));
    ASSERT_EQ(articles.size(), 3);
    std::vector<focuswalk::Stop> stops = focuswalk::walk(&window, articles.first());
    std::erase_if(stops, [&](const focuswalk::Stop &stop) { return !articles.contains(stop.widget.data()); });
    EXPECT_EQ(stops.size(), 3u) << focuswalk::path(stops);
    EXPECT_TRUE(focuswalk::hiddenStops(stops).empty()) << focuswalk::path(stops);

    QAccessibleInterface *row = QAccessible::queryAccessibleInterface(articles.at(1));
    EXPECT_EQ(row->role(), QAccessible::Button);
    EXPECT_EQ(row->text(QAccessible::Name), "Supported clients");
    EXPECT_EQ(row->text(QAccessible::Description), "3 days ago");

    articles.first()->setFocus(Qt::TabFocusReason);
    pressKey(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), articles.at(1));
    pressKey(Qt::Key_Return);
    KnowledgeDetailPage *article = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        article = window.findChild<KnowledgeDetailPage *>();
        return article && !article->isLoading();
    }));
    ASSERT_TRUE(article->detail());
    EXPECT_EQ(article->detail()->title, "Supported clients");
}

// The folder mark on a category's tinted band and the articles' update times beside their clock are
// drawn in colours that read on what lies under them, light and dark, in the program's own colours and
// in two of the offered ones.
TEST_F(ContentPagesTest, KnowledgeCategoryMarksAndArticleTimesReadOnTheirGround)
{
    const style::ThemeData saved = style::Theme::current().data();
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        for (const QRgb seed : {fallbackSeedColor, QRgb(0xFF795548), QRgb(0xFF665390)}) {
            SCOPED_TRACE((brightness == Brightness::dark ? "dark, seed " : "light, seed ") +
                         QString::number(seed, 16).toStdString());
            style::ThemeData theme = saved;
            theme.colors = colorSchemeFromSeed(seed, SchemeVariant::content, brightness);
            style::Theme::current().setData(theme);
            KnowledgeCenterPage page(store);
            page.resize(450, 700);
            page.show();
            ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); }));
            QCoreApplication::processEvents();
            QWidget *card = page.findChild<QWidget *>(QStringLiteral("knowledgeCategory"));
            ASSERT_TRUE(card);
            const QImage drawn = card->grab().toImage();
            const auto contrast = [](const QColor &top, const QColor &ground) {
                return contrastRatio(style::textContrast::composite(top, ground).rgba(), ground.rgba());
            };
            // The band above the name, and the card beside an article row.
            const QColor band = drawn.pixelColor(card->width() / 2, 3);
            for (IconView *icon : card->findChildren<IconView *>()) {
                if (icon->icon() == Icons::folder)
                    EXPECT_GE(contrast(icon->currentColor(), band), 3.0) << "folder";
            }
            const auto *row = card->findChild<QWidget *>(QStringLiteral("knowledgeArticleRow"));
            ASSERT_TRUE(row);
            const QColor ground = drawn.pixelColor(row->mapTo(card, QPoint(2, row->height() / 2)));
            const auto *age = row->findChild<QLabel *>(QStringLiteral("knowledgeArticleAge"));
            ASSERT_TRUE(age);
            EXPECT_GE(contrast(age->palette().color(QPalette::WindowText), ground), style::textContrast::body)
                << "update time";
            for (IconView *icon : row->findChildren<IconView *>()) {
                if (icon->icon() == Icons::schedule)
                    EXPECT_GE(contrast(icon->currentColor(), ground), 3.0) << "clock";
            }
        }
    }
    style::Theme::current().setData(saved);
}

// The article sheet's Refresh cannot be pressed again while the article is fetched: a small ring turns in
// place of its icon until the answer is in.
TEST_F(ContentPagesTest, TheArticleRefreshIsDisabledAndShowsARingWhileItRuns)
{
    KnowledgeItem item;
    item.id = 102;
    item.title = QStringLiteral("Supported clients");
    std::unique_ptr<QWidget> sheet(buildKnowledgeArticle(store, item, SheetType::sideSheet));
    sheet->resize(600, 700);
    sheet->show();
    auto *article = sheet->findChild<KnowledgeDetailPage *>();
    ASSERT_NE(article, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !article->isLoading(); }));
    auto *refresh = sheet->findChild<QAbstractButton *>(QStringLiteral("articleRefreshButton"));
    auto *ring = sheet->findChild<QWidget *>(QStringLiteral("articleRefreshRing"));
    ASSERT_TRUE(refresh && ring);
    EXPECT_TRUE(refresh->isVisible());
    EXPECT_FALSE(ring->isVisible());

    panel.route(
        "GET", legacyPath("/user/knowledge/fetch"),
        Reply::json(Json{{"data", Json{{"id", 102}, {"title", "Supported clients"}, {"body", "Hysteria2"}}}})
            .withDelay(400ms));
    refresh->click();
    EXPECT_FALSE(refresh->isEnabled());
    EXPECT_TRUE(ring->isVisible());
    EXPECT_FALSE(refresh->isVisible());
    ASSERT_TRUE(waitUntil([&] { return refresh->isEnabled(); }));
    EXPECT_TRUE(refresh->isVisible());
    EXPECT_FALSE(ring->isVisible());
}

} // namespace
} // namespace sessiontest

namespace {

TEST(DisabledMaskTest, GreysThePixelsAndKeepsTheChild)
{
    EXPECT_EQ(DisabledMask::maskedPixel(qRgba(0, 0, 0, 255)), qRgba(30, 30, 30, 255));
    EXPECT_EQ(DisabledMask::maskedPixel(qRgba(255, 255, 255, 128)), qRgba(255, 255, 255, 128));
    EXPECT_EQ(DisabledMask::maskedPixel(qRgba(255, 0, 0, 255)), qRgba(84, 84, 84, 255));

    auto *child = new QLabel(QStringLiteral("x"));
    DisabledMask mask(child);
    mask.setDisabledLook(true);
    EXPECT_EQ(mask.child(), child);
    EXPECT_NE(child->graphicsEffect(), nullptr);
    mask.setDisabledLook(false);
    EXPECT_EQ(child->graphicsEffect(), nullptr);
    EXPECT_EQ(tvActivateButton(child, [] { FAIL(); }), child);
}

} // namespace
