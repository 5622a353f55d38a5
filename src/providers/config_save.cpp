#include "providers/config_save.h"

#include "common/common_print.h"
#include "common/debouncer.h"
#include "enums/enums.h"
#include "models/config_preferences.h"
#include "providers/config.h"

#include <exception>
#include <utility>

struct ConfigSaver::Shared
{
    store::Store &store;
    Save save;
};

namespace {

// Runs on its own once started: nobody waits for a debounced save, so its failure is only logged.
QCoro::Task<> saveDetached(ConfigSaver::Save save, Config config)
{
    try {
        if (!co_await save(std::move(config)))
            commonPrint().log(QStringLiteral("save preferences failed"), LogLevel::warning);
    } catch (const std::exception &error) {
        commonPrint().log(QStringLiteral("save preferences failed: ") + QString::fromUtf8(error.what()),
                          LogLevel::warning);
    }
}

} // namespace

ConfigSaver::ConfigSaver(store::Store &store, Preferences &prefs)
    : ConfigSaver(store, [&prefs](Config config) { return saveConfig(prefs, config); })
{
}

ConfigSaver::ConfigSaver(store::Store &store, Save save)
    : m_shared(std::make_shared<Shared>(Shared{store, std::move(save)}))
{
    m_subscription = store.listen(configProvider, [this](const Config *previous, const Config &next) {
        if (previous == nullptr || *previous != next)
            savePreferencesDebounce();
    });
}

ConfigSaver::~ConfigSaver() = default;

void ConfigSaver::savePreferencesDebounce()
{
    // The run holds only a weak link: once this saver (and the store it reads) is gone, it does nothing.
    debouncer().call(FunctionTag::savePreferences, [weak = std::weak_ptr<Shared>(m_shared)] {
        const auto shared = weak.lock();
        if (!shared)
            return;
        saveDetached(shared->save, shared->store.read(configProvider));
    });
}

QCoro::Task<bool> ConfigSaver::saveNow()
{
    return m_shared->save(m_shared->store.read(configProvider));
}
