/*
 * Connects events from the core to the rest of the program. makeHooks builds the callbacks that
 * pass events on to the actions, the controller and the notifier, and the container hands them to
 * its consumer, which it starts on construction and disposes of at the end. The hooks keep a plain
 * pointer to the store, so the store must outlive the container.
 */
#include "providers/core_container.h"

#include "core/core_controller.h"
#include "providers/core_action.h"
#include "providers/proxies_action.h"
#include "providers/proxies_state.h"
#include "providers/setup_action.h"
#include "providers/setup_state.h"
#include "state.h"

#include <QGuiApplication>
#include <exception>

namespace {

// The name is taken by value because the coroutine still needs it after its caller has moved on.
QCoro::Task<bool> refreshProvider(store::Store *store, QString name)
{
    std::optional<ExternalProvider> provider;
    try {
        auto reading = coreController().getExternalProvider(name);
        provider = co_await reading;
    } catch (const std::exception &) {
        // A provider the core cannot describe leaves the list and the groups as they are.
        co_return false;
    }
    // Reached whenever the core answered without an exception; an empty answer is passed on too
    // and still yields true.
    store->notifier(providersProvider).setProvider(provider);
    co_return true;
}

} // namespace

bool CoreContainer::applicationInForeground()
{
    const auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    // Without an application object, or with one that has no GUI, the cast gives null and the
    // answer is false.
    return app != nullptr && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

CoreEventConsumer::Hooks CoreContainer::makeHooks(store::Store &store, IsForeground isForeground)
{
    if (!isForeground)
        isForeground = &CoreContainer::applicationInForeground;
    store::Store *const s = &store;
    CoreEventConsumer::Hooks hooks;
    hooks.showNotifier = [](const QString &text, MessageTone tone) {
        globalState().showNotifier(text, tone);
    };
    hooks.setDelay = [s](const Delay &delay) { s->notifier(proxiesActionProvider).setDelay(delay); };
    hooks.updateGroupsDebounce = [s] { s->notifier(proxiesActionProvider).updateGroupsDebounce(); };
    hooks.refreshProvider = [s](QString name) { return refreshProvider(s, std::move(name)); };
    // Only the message depends on the foreground check; the shutdown and the clean-up run either
    // way. handleCoreLost runs at once up to its first wait, so a running proxy is already marked
    // for resumption when this hook returns.
    hooks.handleCrash = [s, isForeground](const QString &message) {
        if (isForeground())
            globalState().showNotifier(message);
        // Not waited for: the link is already marked down and nothing here depends on the outcome.
        auto stopping = coreController().shutdown(false);
        // No core serves the proxy now: it shows as stopped, and the desktop's proxy is switched off.
        auto ending = s->notifier(coreActionProvider).handleCoreLost();
    };
    hooks.fullSetup = [s] { s->notifier(setupActionProvider).fullSetup(); };
    hooks.updateConfigDebounce = [s] { s->notifier(setupActionProvider).updateConfigDebounce(); };
    hooks.startLog = [] { coreController().startLog(); };
    hooks.stopLog = [] { coreController().stopLog(); };
    return hooks;
}

std::unique_ptr<CoreContainer> CoreContainer::start(store::Store &store, IsForeground isForeground)
{
    return std::make_unique<CoreContainer>(store, makeHooks(store, std::move(isForeground)));
}

// The empty listener is there for its subscription, which keeps the realTunEnableProvider value
// alive while no one else watches it.
CoreContainer::CoreContainer(store::Store &store, CoreEventConsumer::Hooks hooks)
    : m_consumer(store, std::move(hooks)),
      m_keepRealTun(store.listen(realTunEnableProvider, [](const bool *, bool) {}))
{
    m_consumer.initState();
}

CoreContainer::~CoreContainer()
{
    dispose();
}

// Can run twice, once by an explicit call and again from the destructor, so each step must
// tolerate repetition.
void CoreContainer::dispose()
{
    m_consumer.dispose();
    m_keepRealTun.reset();
}
