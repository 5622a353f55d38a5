// Every page that can be pulled to refresh, pulled once at its top against the fake panel: the pull has
// to reach the page's own refresh, which asks the panel again exactly once.
#include "pages/account/account_fixture.h"
#include "pages/account/invite_code_page.h"
#include "pages/account/profile_fragment.h"
#include "pages/content/knowledge_pages.h"
#include "pages/content/notice_page.h"
#include "pages/home/more_page.h"
#include "pages/home/traffic_detail_page.h"
#include "pages/shop/orders_page.h"
#include "pages/shop/plan_detail_page.h"
#include "pages/shop/plans_page.h"
#include "pages/support/ticket_detail_page.h"
#include "pages/support/ticket_list_page.h"
#include "widgets/paged_view.h"
#include "widgets/pull_to_refresh.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <functional>
#include <string>

namespace accounttest {
namespace {

class PullToRefreshPagesTest : public AccountPageTest
{
  protected:
    void SetUp() override
    {
        AccountPageTest::SetUp();
        signIn(Dialect::legacy, [this](Json &config) {
            config["More"] =
                panel.url(QString::fromLatin1(testpanel::moreLinksPath)).toString().toStdString();
        });
        testpanel::serveAccountInvitations(panel, 3, 4);
        testpanel::installMoreContent(panel);
        // The account centre's records come from the store; what it refreshes is counted here.
        store.notifier(userInfoProvider)
            .updateUserInfo(UserInfo{.email = QStringLiteral("pull@mail.example.com")});
        SubscribeInfo subscription;
        subscription.plan.id = 1;
        subscription.plan.name = QStringLiteral("Pro");
        store.notifier(subscribeInfoProvider).updateSubscribeInfo(subscription);
        subscriptionCardServices().refreshPanelData = [this](store::Store &, bool, bool,
                                                             bool) -> QCoro::Task<> {
            ++panelRefreshes;
            co_return;
        };
    }

    // Notches of a mouse wheel turned up over the view until the pull is armed; the pull ends by itself
    // when the notches stop.
    static void pullDown(QAbstractScrollArea *area)
    {
        PullToRefresh *pull = PullToRefresh::of(area);
        const QPointF at(area->viewport()->width() / 2.0, 40);
        for (int notch = 0; notch < 30 && pull->mode() != PullToRefresh::Mode::armed; ++notch) {
            QWheelEvent event(at, area->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(area->viewport(), &event);
        }
    }

    // Lets the event loop run for a while.
    static void pause(std::chrono::milliseconds time)
    {
        waitUntil([] { return false; }, time);
    }

    std::size_t requests(const std::string &path) const
    {
        return panel.requestCount("GET", "/api/v1" + path);
    }

    int panelRefreshes = 0;
};

// One page: how it is made, the view a pull takes (null until the page shows it) and what counts its
// refreshes.
struct PulledPage
{
    const char *name;
    std::function<QWidget *(store::Store &)> make;
    std::function<QAbstractScrollArea *(QWidget *)> pulled;
    std::function<std::size_t()> refreshes;
};

// The pulled views of a page: the scroll views that carry a pull, shown now, outermost first.
QList<QAbstractScrollArea *> pulledViews(QWidget *page)
{
    QList<QAbstractScrollArea *> views;
    for (PullToRefresh *pull : page->findChildren<PullToRefresh *>())
        if (pull->area() && pull->area()->isVisible())
            views.append(pull->area());
    std::sort(views.begin(), views.end(),
              [](QAbstractScrollArea *a, QAbstractScrollArea *b) { return a->isAncestorOf(b); });
    return views;
}

// The only shown pulled view of a page, or the one that holds (or is) a widget of that name.
std::function<QAbstractScrollArea *(QWidget *)> pulledView(const char *holding = nullptr)
{
    return [holding](QWidget *page) -> QAbstractScrollArea * {
        const QList<QAbstractScrollArea *> views = pulledViews(page);
        if (!holding)
            return views.size() == 1 ? views.first() : nullptr;
        QAbstractScrollArea *found = nullptr;
        for (QAbstractScrollArea *view : views) {
            const bool named = view->objectName() == QLatin1String(holding) ||
                               view->findChild<QWidget *>(QString::fromLatin1(holding));
            if (named && (!found || found->isAncestorOf(view)))
                found = view;
        }
        return found;
    };
}

TEST_F(PullToRefreshPagesTest, EachPagePulledAtItsTopRefreshesOnce)
{
    const auto panelPath = [this](std::string path) { return [this, path] { return requests(path); }; };
    const PlanDetail plan =
        fromJson<PlanDetail>(Json::parse(R"({"id": 1, "name": "Demo", "month_price": 1000})"));
    const QList<PulledPage> pages{
        {"account centre", [](store::Store &s) { return new ProfileFragment(s); },
         pulledView("profileContent"), [this] { return std::size_t(panelRefreshes); }},
        {"invitations", [](store::Store &s) { return new InviteCodePage(s); }, pulledView("statisticsCard"),
         panelPath("/user/invite/fetch")},
        {"invitation codes", [](store::Store &s) { return new InviteCodePage(s); },
         [](QWidget *page) {
             return static_cast<QAbstractScrollArea *>(static_cast<InviteCodePage *>(page)->codesList());
         },
         panelPath("/user/invite/fetch")},
        {"commission records",
         [](store::Store &s) {
             auto *page = new InviteCodePage(s);
             page->setCurrentTab(1);
             return page;
         },
         [](QWidget *page) -> QAbstractScrollArea * {
             auto *invite = static_cast<InviteCodePage *>(page);
             return invite->commissionView() == InviteCodePage::CommissionView::records &&
                            invite->commissionList()->isVisible()
                        ? invite->commissionList()
                        : nullptr;
         },
         panelPath("/user/invite/details")},
        {"knowledge base", [](store::Store &s) { return new KnowledgeCenterPage(s); }, pulledView(),
         panelPath("/user/knowledge/fetch")},
        {"article", [](store::Store &s) { return new KnowledgeDetailPage(s, 1); }, pulledView("articleBody"),
         panelPath("/user/knowledge/fetch")},
        {"notices", [](store::Store &s) { return new NoticePage(s, SheetType::page); }, pulledView(),
         panelPath("/user/notice/fetch")},
        {"more", [](store::Store &) { return new MorePage; }, pulledView(),
         [this] { return panel.requestCount("GET", testpanel::moreLinksPath); }},
        {"traffic details", [](store::Store &) { return new TrafficDetailPage; }, pulledView(),
         panelPath("/user/stat/getTrafficLog")},
        {"orders", [](store::Store &s) { return new OrdersPage(s); }, pulledView(),
         panelPath("/user/order/fetch")},
        {"plans", [](store::Store &s) { return new PlansPage(s); },
         [](QWidget *page) -> QAbstractScrollArea * {
             auto *plans = static_cast<PlansPage *>(page);
             return plans->isLoading() ? nullptr
                                       : qobject_cast<QAbstractScrollArea *>(plans->pages()->page(0));
         },
         panelPath("/user/plan/fetch")},
        {"plan detail", [plan](store::Store &s) { return new PlanDetailPage(s, plan, {}); }, pulledView(),
         panelPath("/user/getSubscribe")},
        {"tickets", [](store::Store &s) { return new TicketListPage(s); }, pulledView("ticketList"),
         panelPath("/user/ticket/fetch")},
        {"ticket", [](store::Store &) { return new TicketDetailPage(11, SheetType::page); }, pulledView(),
         panelPath("/user/ticket/fetch")},
    };
    for (const PulledPage &row : pages) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<QWidget> page(row.make(store));
        page->setParent(window.get());
        page->resize(450, 700);
        page->show();
        // The page shows the view that pulls, and what it loads first is in.
        ASSERT_TRUE(waitUntil([&] { return row.pulled(page.get()) != nullptr; }));
        std::size_t before = row.refreshes();
        for (int round = 0; round < 20; ++round) {
            pause(300ms);
            if (row.refreshes() == before)
                break;
            before = row.refreshes();
        }
        QAbstractScrollArea *area = row.pulled(page.get());
        ASSERT_NE(area, nullptr);
        // A page that builds its list again after a load (the invitation codes) takes the pull with it.
        QPointer<PullToRefresh> pull = PullToRefresh::of(area);
        ASSERT_NE(pull, nullptr);
        ASSERT_TRUE(
            waitUntil([&] { return pull->isPullEnabled() && pull->mode() == PullToRefresh::Mode::idle; }));
        area->verticalScrollBar()->setValue(0);

        bool refreshed = false;
        QObject::connect(
            pull, &PullToRefresh::modeChanged, page.get(),
            [&refreshed](PullToRefresh::Mode mode) { refreshed |= mode == PullToRefresh::Mode::refresh; });
        pullDown(area);
        EXPECT_EQ(pull->mode(), PullToRefresh::Mode::armed);
        ASSERT_TRUE(
            waitUntil([&] { return refreshed && (!pull || pull->mode() == PullToRefresh::Mode::idle); }));
        pause(300ms);
        EXPECT_EQ(row.refreshes(), before + 1);
    }
}

} // namespace
} // namespace accounttest
