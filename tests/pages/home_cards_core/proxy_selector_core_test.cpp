#include "common/app_path.h"
#include "common/store/store.h"
#include "core/core_controller.h"
#include "core/test_await.h"
#include "database/db_fixture.h"
#include "database/profiles_store.h"
#include "l10n/app_localizations.h"
#include "models/profile.h"
#include "pages/home/proxy_selector.h"
#include "pages/home/proxy_selector_sheet.h"
#include "pages/proxies/proxies_tab_view.h"
#include "pages/proxies/proxy_group_view.h"
#include "pages/proxies/proxy_tab_bar.h"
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
#include "providers/theme_state.h"
#include "state.h"
#include "widgets/base_navigator.h"
#include "widgets/modal_route.h"
#include "widgets/sheet_bottom.h"
#include "widgets/style_tokens.h"
#include "widgets/widget_fixture.h"

#include "pages/running_core_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <csignal>
#include <gtest/gtest.h>

using namespace core_test;

namespace {

// The start page's node selector on the running core, in a window whose root is a navigator.
class ProxySelectorCore : public runningcore::RunningCoreFixture
{
  protected:
    void SetUp() override
    {
        RunningCoreFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        navigator = std::make_unique<BaseNavigator>();
        anchor = new QWidget;
        navigator->setRoot(anchor);
        navigator->resize(700, 700);
        store->notifier(viewSizeProvider).setValue(QSizeF(700, 700));
        navigator->show();
        selector = new ProxySelector(*store, anchor);
        selector->resize(400, 60);
        selector->show();
        pump();
    }

    void TearDown() override
    {
        navigator.reset();
        RunningCoreFixture::TearDown();
    }

    // The node sheet's body once the sheet is on top and its tab view is made; null before.
    ProxySelectorSheetBody *sheetBody() const
    {
        auto *route = qobject_cast<BottomSheetRoute *>(ModalRoute::topmost(anchor));
        auto *body = route ? qobject_cast<ProxySelectorSheetBody *>(route->content()) : nullptr;
        return body && body->tabView() ? body : nullptr;
    }

    std::unique_ptr<BaseNavigator> navigator;
    QPointer<QWidget> anchor;
    QPointer<ProxySelector> selector;
};

// A key pressed and released where the focus is, as the keyboard sends it.
void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : target, &up);
}

// Tab until `stop` holds the focus; false when the Tab chain comes round without reaching it.
bool tabTo(QWidget *stop)
{
    for (int presses = 0; presses < 12 && !stop->hasFocus(); ++presses)
        pressKey(Qt::Key_Tab);
    return stop->hasFocus();
}

TEST_F(ProxySelectorCore, ChoosingAProxyInTheSheetReachesTheCore)
{
    ASSERT_EQ(selector->inputs().groupName, QStringLiteral("Proxy"));
    ASSERT_TRUE(selector->inputs().enabled);

    input::click(selector->card());
    ProxySelectorSheetBody *body = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (body = sheetBody()); }));
    ProxyGroupView *page = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        page = body->tabView()->pageOf(QStringLiteral("Proxy"));
        return page && page->currentProxies().size() == 3 && page->isVisible();
    }));
    pump();
    const QPoint onUp2 = page->cellRect(2).topLeft() + QPoint(8, page->rowHeight() / 2);
    input::click(page->viewport(), onUp2);
    EXPECT_EQ(store->read(currentProfileProvider)->selectedMap.value(QStringLiteral("Proxy")), "up2");
    // The sheet stays open and the card follows at once.
    EXPECT_TRUE(ModalRoute::topmost(anchor));
    EXPECT_EQ(selector->card()->displayText(), QStringLiteral("up2"));

    std::optional<QString> choice;
    for (int attempt = 0; attempt < 15 && choice != QStringLiteral("up2"); ++attempt) {
        spinUntil([] { return false; }, 300);
        choice = coreChoice(QStringLiteral("Proxy"));
    }
    EXPECT_EQ(choice, QStringLiteral("up2")) << logs.all().toStdString();
}

// The whole road by keys alone: Enter on the start page's node selector opens the sheet, Tab reaches
// the group tabs, whose arrows switch the group, and the group's cards, whose arrows and Enter pick a
// node that the core then uses.
TEST_F(ProxySelectorCore, TheKeysAloneSwitchTheGroupAndPickANode)
{
    navigator->activateWindow();
    QApplication::setActiveWindow(navigator.get());
    selector->card()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spinUntil([&] { return selector->card()->hasFocus(); }));
    pressKey(Qt::Key_Return);
    ProxySelectorSheetBody *body = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (body = sheetBody()) && body->tabView()->hasTabs(); }));
    ProxiesTabView *tabs = body->tabView();
    ASSERT_EQ(tabs->tabBar()->tabs(), (QList<QString>{"Proxy", "Auto"}));

    ASSERT_TRUE(tabTo(tabs->tabBar())) << QApplication::focusWidget()->metaObject()->className();
    pressKey(Qt::Key_Right);
    EXPECT_TRUE(spinUntil([&] { return store->read(currentProfileProvider)->currentGroupName == "Auto"; }));
    pressKey(Qt::Key_Left);
    EXPECT_TRUE(spinUntil([&] { return store->read(currentProfileProvider)->currentGroupName == "Proxy"; }));

    ProxyGroupView *page = tabs->pageOf(QStringLiteral("Proxy"));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(spinUntil([&] { return page->isVisible() && page->currentProxies().size() == 3; }));
    ASSERT_TRUE(tabTo(page));
    pressKey(Qt::Key_End);
    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(page);
    ASSERT_NE(grid->focusChild(), nullptr);
    EXPECT_TRUE(grid->focusChild()->text(QAccessible::Name).startsWith("up2"));
    pressKey(Qt::Key_Return);
    EXPECT_EQ(store->read(currentProfileProvider)->selectedMap.value(QStringLiteral("Proxy")), "up2");
    EXPECT_TRUE(ModalRoute::topmost(anchor));
    EXPECT_TRUE(page->hasFocus());

    std::optional<QString> choice;
    for (int attempt = 0; attempt < 15 && choice != QStringLiteral("up2"); ++attempt) {
        spinUntil([] { return false; }, 300);
        choice = coreChoice(QStringLiteral("Proxy"));
    }
    EXPECT_EQ(choice, QStringLiteral("up2")) << logs.all().toStdString();
}

TEST_F(ProxySelectorCore, LatencyTestFromTheSheetMeasuresTheGroup)
{
    input::click(selector->card());
    ProxySelectorSheetBody *body = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (body = sheetBody()); }));
    body->latencyAction()->click();
    // While it runs it is busy: a second press is ignored.
    EXPECT_TRUE(body->latencyAction()->isWorking());
    ASSERT_TRUE(spinUntil([&] { return body->messageBar()->type() == 1; }, 15000))
        << logs.all().toStdString();
    EXPECT_EQ(body->messageBar()->text(), appLocalizations().nodeTestCompleted());
    EXPECT_FALSE(body->latencyAction()->isWorking());
}

// With the core gone the sheet says the test could not run, and no node reads as timed out: each keeps
// what it last read.
TEST_F(ProxySelectorCore, ALatencyTestWithTheCoreGoneSaysItCouldNotRun)
{
    ASSERT_EQ(::kill(pid_t(service->corePid()), SIGKILL), 0);
    ASSERT_TRUE(spinUntil([&] { return !service->isCompleted(); }));
    // What the core measured before it went is filed first, so the readings below are the last ones.
    store->read(proxiesActionProvider).storePendingDelays();
    store->notifier(delayDataSourceProvider).setValue(DelayMap{{testUrl, {{QStringLiteral("up"), 77}}}});

    input::click(selector->card());
    ProxySelectorSheetBody *body = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (body = sheetBody()); }));
    body->latencyAction()->click();
    ASSERT_TRUE(spinUntil([&] { return body->messageBar()->type() == 2; }, 15000))
        << logs.all().toStdString();
    EXPECT_EQ(body->messageBar()->text(), appLocalizations().nodeTestNotRun());
    const auto readings = store->read(delayDataSourceProvider).value(testUrl);
    EXPECT_EQ(readings.value(QStringLiteral("up")), 77);
    EXPECT_FALSE(readings.contains(QStringLiteral("up2")));
    EXPECT_FALSE(body->latencyAction()->isWorking());
}

} // namespace
