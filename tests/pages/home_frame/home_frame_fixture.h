#pragma once

#include "api/api_service.h"
#include "common/completer.h"
#include "common/store/store.h"
#include "manager/navigation.h"
#include "manager/navigation_binder.h"
#include "models/remote_config.h"
#include "pages/home/home_page.h"
#include "providers/config.h"
#include "providers/home_subscription_loader.h"
#include "providers/panel_refresh_signal.h"
#include "providers/runtime_state.h"
#include "providers/subscription_profile_sync.h"
#include "support/run_task.h"
#include "support_ui/home_loader_services.h"
#include "widgets/base_navigator.h"
#include "widgets/widget_fixture.h"

#include <QCoreApplication>
#include <memory>
#include <vector>

// A home frame on the fake clock, with the panel and the core replaced by stand-ins that never answer
// unless a test says so: a run that gets past its first checks waits at the subscription fetch.
class HomeFrameTest : public WidgetTest
{
  protected:
    HomeFrameTest()
    {
        RemoteConfig remote;
        remote.subscribeUa = QStringLiteral("subscription/1");
        remoteConfigSource().setCurrent(remote);
        store.notifier(initProvider).setValue(true);
        // The settings live while something watches them, as the settings saver does in the program.
        keep.push_back(store.listen(appSettingProvider, [](const auto *, const auto &) {}));
    }

    ~HomeFrameTest() override
    {
        page.reset();
        keep.clear();
        for (Completer<SubscribeResponse> &reply : replies) {
            if (!reply.isCompleted())
                reply.complete(SubscribeResponse{.data = SubscribeInfo::empty()});
        }
        settle();
        testsupport::run(apiService().clearSavedToken());
        remoteConfigSource().setCurrent(std::nullopt);
    }

    void signIn() { testsupport::run(apiService().saveToken(QStringLiteral("session-token"))); }

    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }

    // The frame at this size, shown, with its layout class reported to the navigation.
    HomePage &open(QSize size = QSize(1000, 700))
    {
        page = std::make_unique<HomePage>(store);
        page->setCloseAction([this]() -> QCoro::Task<> {
            ++closes;
            co_return;
        });
        page->resize(size);
        page->show();
        // The frame reports its layout class one frame after it was laid out.
        advance(50ms);
        return *page;
    }

    void resize(QSize size)
    {
        page->resize(size);
        advance(50ms);
    }

    quint64 runs() const { return page->loader()->generation(); }
    void raise(void (PanelRefreshSignal::*which)()) { (store.notifier(panelRefreshSignalProvider).*which)(); }

    store::Store store;
    std::vector<store::Subscription> keep;
    std::unique_ptr<HomePage> page;
    std::vector<Completer<SubscribeResponse>> replies;
    int closes = 0;
    SubscriptionProfileSync::ServicesOverride useServices{
        homeLoaderServices([this](bool, bool) -> QCoro::Task<SubscribeResponse> {
            Completer<SubscribeResponse> reply;
            replies.push_back(reply);
            co_return co_await reply;
        })};
    HomeSubscriptionLoader::HooksOverride useHooks{HomeSubscriptionLoader::Hooks{}};
};
