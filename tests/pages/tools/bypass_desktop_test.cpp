// The bypass list edited in the network page reaches the desktop's proxy settings as an argument list;
// a line break pasted into an entry never does: the entry's field keeps one line.
#include "common/clock.h"
#include "l10n/app_localizations.h"
#include "pages/tools/network_items.h"
#include "pages/tools/tools_view.h"
#include "providers/config.h"
#include "providers/runtime_state.h"
#include "providers/shell_state.h"
#include "proxy/fake_desktop.cpp"
#include "proxy/proxy_manager_state.h"
#include "state.h"
#include "widgets/add_dialog.h"
#include "widgets/base_navigator.h"
#include "widgets/list_input_page.h"
#include "widgets/list_item.h"
#include "widgets/modal_route.h"
#include "widgets/outlined_text_field.h"

#include <QApplication>
#include <QCoro/QCoroTask>

using namespace std::chrono_literals;

namespace {

// Ties the page's widgets to recorded desktop commands: an edit goes into the store, the
// subscription passes the new proxy state to the manager, and the fake desktop's call list shows
// what was run.
class BypassToDesktop : public FakeDesktop
{
  protected:
    void SetUp() override
    {
        FakeDesktop::SetUp();
        install({"gsettings"});
        setDesktop("GNOME");
        AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        saved = listItemPresenter();
        listItemPresenter().isMobileView = [] { return false; };
        installSettingsOpeners(store);
        global.presenter().hasNavigator = [] { return true; };
        global.setContainer(&store);
        store.notifier(networkSettingProvider).update([](NetworkProps props) {
            props.bypassDomain = {"localhost"};
            return props;
        });
        store.notifier(runTimeProvider).setValue(qint64(1));
        manager = std::make_unique<ProxyManagerState>();
        manager->initState([] { return std::nullopt; });
        // With fireImmediately the manager gets the current state during SetUp, so the starting
        // list is applied before the test body, which asserts exactly that first.
        subscription = store.listen(
            proxyStateProvider,
            [this](const ProxyState *, const ProxyState &state) { manager->onProxyState(state); },
            store::ListenOptions{.fireImmediately = true});
        settle();
        navigator = std::make_unique<BaseNavigator>();
        anchor = new QWidget;
        navigator->setRoot(anchor);
        navigator->resize(900, 700);
        navigator->show();
    }

    void TearDown() override
    {
        // The order matters: the subscription's callback dereferences the manager, so it is
        // dropped before the manager is disposed of. The manager is destroyed only once its
        // outstanding work has settled.
        navigator.reset();
        subscription.reset();
        manager->dispose();
        settle();
        manager.reset();
        listItemPresenter() = saved;
        FakeDesktop::TearDown();
    }

    // The ASSERT returns from this helper alone; a caller carries on after a failed wait, with the
    // failure recorded.
    void settle() { ASSERT_TRUE(QCoro::waitFor(manager->whenIdle(10s))); }

    void pumpFor(std::chrono::milliseconds span)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < span.count())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    store::Store store;
    GlobalState global;
    GlobalStateOverride useGlobal{global};
    ListItemPresenter saved;
    std::unique_ptr<ProxyManagerState> manager;
    std::optional<store::Subscription> subscription;
    std::unique_ptr<BaseNavigator> navigator;
    QPointer<QWidget> anchor;
};

TEST_F(BypassToDesktop, APastedLineBreakNeverReachesGsettings)
{
    // Picks the recorded calls of five words whose fourth is the key, and returns their fifth
    // word, the value, in call order.
    const auto ignoreHosts = [this] {
        QStringList values;
        for (const QStringList &call : calls()) {
            if (call.size() == 5 && call[3] == "ignore-hosts")
                values.append(call[4]);
        }
        return values;
    };
    ASSERT_FALSE(ignoreHosts().isEmpty());
    // Drops the calls made during SetUp, so whatever is found later was caused by the edit.
    clearCalls();

    ListItem *row = bypassDomainItem(store);
    row->setParent(anchor);
    row->show();
    row->tap();
    pumpFor(400ms);
    auto *page = navigator->window()->findChild<CollectionInputPage *>();
    ASSERT_NE(page, nullptr);
    // One pasted entry with a line break in it, one good entry.
    for (const QString &value : {QString("bad.example\nmode manual"), QString("good.example")}) {
        // The task is still pending while the dialog is open, so it is kept in a variable until
        // the dialog has been submitted.
        auto adding = page->add();
        pumpFor(300ms);
        auto *dialog = ModalRoute::topmost(anchor)->findChild<AddDialog *>();
        ASSERT_NE(dialog, nullptr);
        dialog->valueField()->setText(value);
        dialog->submit();
        pumpFor(300ms);
    }
    page->requestBack();
    pumpFor(400ms);
    // The break became a space and did not split the entry: "bad.example\nmode manual" is stored
    // as the single value "bad.example mode manual".
    EXPECT_EQ(store.read(networkSettingProvider).bypassDomain,
              (QList<QString>{"localhost", "bad.example mode manual", "good.example"}));
    // The manager works asynchronously, so the calls are read only after it is idle again.
    settle();

    const QStringList written = ignoreHosts();
    ASSERT_FALSE(written.isEmpty()) << "the changed list was not applied again";
    EXPECT_EQ(written.last(), QStringLiteral("['localhost', 'bad.example mode manual', 'good.example']"));
    // Looks through every recorded call, not just those for the ignored hosts, as a break could
    // show up in another argument.
    for (const QStringList &call : calls()) {
        for (const QString &argument : call)
            EXPECT_FALSE(argument.contains(u'\n')) << argument.toStdString();
    }
}

} // namespace
