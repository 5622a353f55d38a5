/*
 * Runs the proxies tab view against a live core instead of a fake one, to show that taps and delay
 * tests reach the core and come back to the cards. The base fixture brings up the core and its
 * groups, the view is then built on that store, and the tests compare the cards with the store,
 * the upstream proxy's requests and the core's own answer.
 */
#include "common/app_path.h"
#include "common/store/store.h"
#include "core/core_controller.h"
#include "core/test_await.h"
#include "database/db_fixture.h"
#include "database/profiles_store.h"
#include "models/profile.h"
#include "pages/proxies/proxies_tab_view.h"
#include "pages/proxies/proxy_group_view.h"
#include "providers/config.h"
#include "providers/core_action.h"
#include "providers/core_container.h"
#include "providers/derived_state.h"
#include "providers/profiles_action.h"
#include "providers/proxies_action.h"
#include "providers/proxies_state.h"
#include "providers/runtime_state.h"
#include "providers/setup_action.h"
#include "providers/setup_state.h"
#include "state.h"
#include "widgets/style_tokens.h"
#include "widgets/widget_fixture.h"

#include "pages/running_core_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace core_test;

namespace {

// The proxies view on the running core.
class ProxiesViewCore : public runningcore::RunningCoreFixture
{
  protected:
    void SetUp() override
    {
        RunningCoreFixture::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before the store is dereferenced.
        if (IsSkipped() || HasFatalFailure())
            return;
        view = std::make_unique<ProxiesTabView>(*store);
        view->resize(500, 600);
        view->show();
        pump();
    }

    void TearDown() override
    {
        // The view refers to the store, which the base TearDown destroys.
        view.reset();
        RunningCoreFixture::TearDown();
    }

    std::unique_ptr<ProxiesTabView> view;
};

TEST_F(ProxiesViewCore, ADelayTestOfTheGroupFillsItsCards)
{
    ASSERT_EQ(view->currentIndex(), 0);
    ProxyGroupView *page = view->pageOf(QStringLiteral("Proxy"));
    ASSERT_NE(page, nullptr);
    // DIRECT, up and up2, in the order of the configuration; the indexes below rely on it.
    ASSERT_EQ(page->currentProxies().size(), 3);

    const int sortBefore = store->read(sortNumProvider);
    await(view->delayTestCurrentGroup());
    EXPECT_EQ(store->read(sortNumProvider), sortBefore + 1);
    // DIRECT is not tested; both real nodes show a measured delay through the upstream proxy.
    EXPECT_EQ(page->lookAt(0).chip.kind, DelayChipKind::untested);
    for (qsizetype i : {1, 2}) {
        const ProxyCardLook look = page->lookAt(i);
        // Fast also bounds the value: 599 ms would pass, 600 ms would be slow.
        EXPECT_EQ(look.chip.kind, DelayChipKind::fast) << look.name.toStdString() << logs.all().toStdString();
        EXPECT_TRUE(look.chip.text.endsWith(QStringLiteral(" ms")));
    }
    // A lower bound, since the url-test group Auto may send requests through the same upstream.
    EXPECT_GE(upstream.requestLines.size(), 2u);
}

TEST_F(ProxiesViewCore, TappingACardChangesTheCoresSelection)
{
    ProxyGroupView *page = view->pageOf(QStringLiteral("Proxy"));
    ASSERT_NE(page, nullptr);
    const QPoint onUp2 = page->cellRect(2).topLeft() + QPoint(8, page->rowHeight() / 2);
    input::click(page->viewport(), onUp2);
    EXPECT_EQ(store->read(currentProfileProvider)->selectedMap.value(QStringLiteral("Proxy")), "up2");
    EXPECT_TRUE(page->lookAt(2).selected);

    // After the debounce the core uses it.
    std::optional<QString> choice;
    // At most 15 rounds of 300 ms, ended early once the core reports up2.
    for (int attempt = 0; attempt < 15 && choice != QStringLiteral("up2"); ++attempt) {
        // The condition is never true, so this waits out the full time while events keep running.
        spinUntil([] { return false; }, 300);
        choice = coreChoice(QStringLiteral("Proxy"));
    }
    EXPECT_EQ(choice, QStringLiteral("up2")) << logs.all().toStdString();
}

} // namespace
