#pragma once

#include "common/store/store.h"
#include "enums/enums.h"
#include "models/clash_config.h"
#include "core/core_params.h"
#include "providers/setup_state.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <nlohmann/json.hpp>
#include <functional>
#include <memory>
#include <optional>

// Brings the proxy core in line with the current profile and the settings: decides whether a set-up is
// due, has the final configuration built and written encrypted to the file the core reads, sends
// setupConfig, starts and stops the proxy, pushes live setting changes and changes the outbound mode.
class SetupAction
{
  public:
    explicit SetupAction(const store::Ref &ref);

    // Applies the profile 600 ms after the last call (silently: failures show as a toast only).
    void applyProfileDebounce(bool force = false);
    // Unless forced, only when the set-up inputs changed since the last successful set-up. Failures are
    // logged and shown, never thrown.
    QCoro::Task<> applyProfile(bool force, bool silence = false, std::function<void()> preloadInvoke = {});
    // An apply for a caller that tells the user itself what happened (forced unless `force` is false, then
    // as applyProfile decides): the failure is logged and thrown, never shown.
    QCoro::Task<> applyProfileReporting(bool force = true);
    // The set-up itself, as applyProfile runs it: nothing without a current profile, else the core is set
    // up and the groups and providers are fetched. Throws the failure's text (a CoreError for a core
    // reply, a ScriptError for the override script, ...).
    QCoro::Task<> setupCurrentProfile(std::function<void()> preloadInvoke = {});
    QCoro::Task<bool> needSetup();
    // With no profile left (the last one deleted, an account signed out) the core drops the
    // configuration it holds: an empty one takes its place and the groups are read again, so no node of
    // the old configuration can carry traffic any more. Nothing is asked of a core that is not set up.
    QCoro::Task<> clearCoreConfig();
    QCoro::Task<> updateStatus(bool isStart, bool isInit = false);
    QCoro::Task<> handleStop();
    // The proxy stops running because the core is gone: the update tasks end and the traffic figures
    // and the run time are cleared, so nothing shows a run (or points the desktop at a port) that no
    // core serves.
    QCoro::Task<> endRunWithoutCore();
    void changeMode(Mode mode);
    void updateConfigDebounce();
    void fullSetup();
    QCoro::Task<> syncCoreTestUrl();
    QCoro::Task<> initStatus();
    // The final configuration for the current profile under `patch`.
    QCoro::Task<nlohmann::ordered_json> getProfile(ClashConfig patch, SetupState state);

  private:
    // Runs `apply` as the apply started last, marked running until it ends; its failure is passed on.
    QCoro::Task<> trackApply(std::function<QCoro::Task<>()> apply);
    QCoro::Task<> setupConfig(std::function<void()> preloadInvoke);
    QCoro::Task<> ensureCoreInitialized();
    // Starts the core's listeners, then the run (start time and update tasks) once the core holds the
    // mixed port; else stops them again and throws the text to show. `awaitFirstUpdate`: also wait for
    // the update tasks' first run.
    QCoro::Task<> handleStart(bool awaitFirstUpdate = true);
    QCoro::Task<> updateConfigNow();
    SetupParams setupParams() const;
    // No traffic figures and no run time: the proxy shows as stopped.
    void clearRunState();

    // After a set-up of the current profile that ended while another was asked for: a new one unless the
    // set-up inputs are those the last set-up worked from.
    QCoro::Task<> followUp();

    // The apply started last: for which profile, whether it is still running, and whether a set-up was
    // asked for meanwhile.
    struct ApplyRun
    {
        std::optional<qint64> profileId;
        bool running = true;
        bool followUp = false;
    };

    const store::Ref &m_ref;
    std::shared_ptr<ApplyRun> m_lastApply;
    // The set-up inputs the last set-up to read them worked from, whether or not it ended well.
    std::optional<SetupState> m_attempted;
    // Cleared when the store drops this action: a debounced call that fires later does nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

inline const store::ActionProvider<SetupAction> setupActionProvider{"setupActionProvider"};

// Whether a setupConfig reply is one of the configuration-file errors (an empty or unreadable file, a
// YAML syntax error, a missing config.yaml) that are only logged, never shown.
bool isConfigFileError(const QString &reply);

// What the set-up needs from services that are wired up at start; tests replace them.
struct SetupServices
{
    // The landing-proxy store's text ("landing_proxy" of the secure preferences); nothing when unset.
    std::function<QCoro::Task<std::optional<QString>>()> landingProxy;
    // The User-Agent the final configuration carries when the patch sets none.
    std::function<QString()> defaultUserAgent;
};

SetupServices &setupServices();

// Makes setupServices() give `replacement` while this object lives; overrides nest.
class SetupServicesOverride
{
  public:
    explicit SetupServicesOverride(SetupServices replacement);
    ~SetupServicesOverride();
    SetupServicesOverride(const SetupServicesOverride &) = delete;
    SetupServicesOverride &operator=(const SetupServicesOverride &) = delete;

  private:
    SetupServices m_replacement;
    SetupServices *m_previous;
};

// Points the profile actions (re-apply after an update, stop after the last profile is deleted) and the
// proxies action (re-send the test URL) at this store's SetupAction. The frame calls it once the store
// stands, after the profile list has been handed to ProfilesAction::setHooks.
void wireProfileActions(store::Store &store);
