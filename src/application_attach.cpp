#include "application.h"
#include "common/app_path.h"
#include "common/common_print.h"
#include "common/launch.h"
#include "common/preferences.h"
#include "common/startup_trace.h"
#include "l10n/app_localizations.h"
#include "manager/window.h"
#include "providers/config.h"
#include "providers/core_action.h"
#include "providers/logs.h"
#include "providers/profiles_action.h"
#include "providers/runtime_state.h"
#include "providers/setup_action.h"
#include "providers/system_action.h"
#include "state.h"

#include <QDateTime>
#include <QFile>
#include <QMetaObject>
#include <stdexcept>

namespace {

QCoro::Task<> logIfFailed(QCoro::Task<> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        commonPrint().log(what + QStringLiteral(" failed: ") + QString::fromUtf8(error.what()),
                          LogLevel::warning);
    }
}

void startLogged(QCoro::Task<> task, const QString &what)
{
    auto running = logIfFailed(std::move(task), what);
    Q_UNUSED(running);
}

void installFrameworkErrorHandler(store::Store &store)
{
    store.setErrorHandler([](const std::string &slice, std::exception_ptr error) {
        QString text = QStringLiteral("unknown error");
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const std::exception &thrown) {
            text = QString::fromUtf8(thrown.what());
        } catch (...) {
        }
        commonPrint().log(QStringLiteral("exception: ") + text + QStringLiteral(" stack: ") +
                              QString::fromStdString(slice),
                          LogLevel::warning);
    });
}

// The core steps of start-up, strictly in order: link, initialisation, the current profile.
QCoro::Task<> connectAndSetUp(store::Store &store)
{
    auto connecting = store.read(coreActionProvider).connectCore();
    co_await std::move(connecting);
    auto initialising = store.read(coreActionProvider).initCore();
    co_await std::move(initialising);
    auto applying = store.read(setupActionProvider).initStatus();
    co_await std::move(applying);
}

} // namespace

QCoro::Task<> Application::attach()
{
    GlobalState &state = globalState();
    if (state.isAttached) {
        auto ensuring = ensureCoreInitialized();
        co_await std::move(ensuring);
        co_return;
    }
    auto alive = m_alive;
    auto initialising = initApp();
    co_await std::move(initialising);
    // The frame may have gone meanwhile (an exit before its first frame).
    if (!*alive)
        co_return;
    state.isAttached = true;
    store::Store *store = &m_store;
    commonPrint().attach([store](const Log &log) { store->read(logsActionProvider).addLog(log); });
}

QCoro::Task<> Application::ensureCoreInitialized()
{
    if (m_store.read(initProvider))
        co_return;
    try {
        auto settingUp = connectAndSetUp(m_store);
        co_await std::move(settingUp);
        m_store.notifier(initProvider).setValue(true);
    } catch (const std::exception &error) {
        commonPrint().log(QStringLiteral("ensureCoreInitialized failed: ") + QString::fromUtf8(error.what()) +
                              QStringLiteral("\n"),
                          LogLevel::warning);
    }
}

QCoro::Task<> Application::initApp()
{
    auto alive = m_alive;
    store::Store &store = m_store;
    installFrameworkErrorHandler(store);
    startupTrace("attach: begin");

    if (m_panelSteps.restorePanelCache) {
        auto restoring = m_panelSteps.restorePanelCache();
        co_await std::move(restoring);
        if (!*alive)
            co_return;
    }
    startupTrace("attach: panel cache restored");
    if (m_panelSteps.refreshPanelDataInBackground)
        m_panelSteps.refreshPanelDataInBackground();
    startupTrace("attach: panel refresh started");

    store.read(profilesActionProvider).cleanupDuplicateSubscriptionProfiles();

    startupTrace("attach: duplicates cleaned");
    // Whether the desktop has a tray is asked over the session bus, which waits for the bus to be
    // connected (or a launch of one to fail): the tray comes up once the first frame stands.
    afterFirstFrame([this] {
        startLogged(m_store.read(systemActionProvider).updateTray(), QStringLiteral("updateTray"));
    });

    const AppSettingProps settings = store.read(appSettingProvider);
    store::Store *storePtr = &store;
    if (settings.silentLaunch) {
        appClock().singleShot(silentLaunchUpdateDelay, this, [storePtr] {
            startLogged(storePtr->read(profilesActionProvider).autoUpdateProfiles(),
                        QStringLiteral("autoUpdateProfiles"));
        });
    } else {
        startLogged(store.read(profilesActionProvider).autoUpdateProfiles(),
                    QStringLiteral("autoUpdateProfiles"));
    }

    startupTrace("attach: profile updates started");
    startLogged(autoLaunch().updateStatus(settings.autoLaunch), QStringLiteral("updateAutoLaunchStatus"));
    startupTrace("attach: auto launch started");

    if (settings.silentLaunch) {
        appWindow().hide();
        // No frame will be painted until the window is asked for: what waits for it runs now.
        firstFrameStands();
    } else {
        appWindow().show();
    }
    startupTrace("attach: window shown");

    // The rest (the question about unreadable settings, the core's start and set-up) follows once the
    // first frame stands: none of it shows in that frame.
    auto framed = firstFrame();
    co_await std::move(framed);
    if (!*alive)
        co_return;

    auto checkingPreferences = handleFailedPreference();
    co_await std::move(checkingPreferences);
    if (!*alive)
        co_return;

    if (m_panelSteps.scheduleAutoCheckUpdateAfterUiReady) {
        auto schedule = m_panelSteps.scheduleAutoCheckUpdateAfterUiReady;
        QMetaObject::invokeMethod(
            this, [schedule] { schedule(); }, Qt::QueuedConnection);
    }

    startupTrace("attach: preferences checked");
    auto settingUp = connectAndSetUp(store);
    co_await std::move(settingUp);
    if (!*alive)
        co_return;
    store.notifier(initProvider).setValue(true);
    startupTrace("attach: core ready");
}

QCoro::Task<> Application::handleFailedPreference()
{
    // The store start-up read the settings from: the one whose state the question is about.
    auto checking = globalState().startupPreferences().isInit();
    const bool opened = co_await std::move(checking);
    if (opened)
        co_return;
    const AppLocalizations &text = appLocalizations();
    auto asking = globalState().showMessage(text.cacheCorrupt(), text.tip());
    const std::optional<bool> confirmed = co_await std::move(asking);
    if (confirmed.value_or(false)) {
        // The unreadable file is kept aside rather than deleted: it may still hold what the user wants
        // back, and a fresh file takes its place at the next start.
        const QString path = appPath().sharedPreferencesPath();
        if (QFile::exists(path)) {
            const QString aside =
                path + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentMSecsSinceEpoch());
            if (!QFile::rename(path, aside))
                throw std::runtime_error("the corrupt preferences file could not be moved aside");
        }
    }
    auto exiting = m_store.read(systemActionProvider).handleExit();
    co_await std::move(exiting);
}
