#pragma once

#include "common/store/store.h"
#include "providers/config_save.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class Database;
class Preferences;

// Store maintenance: the debounced saving of the settings, the removal of profile and script files that
// no record refers to any more, and the "clear all data" reset.
//
// Files are deleted by the program itself, as the user: a listing never follows a symbolic link (a link
// is removed itself, never what it points at), and only entries whose real location lies inside the
// application-support directory are ever deleted.
class StoreAction
{
  public:
    // Where the action finds the program's services; the defaults are the process-wide ones. Tests and the
    // application frame replace them with setServices before the first use.
    struct Services
    {
        std::function<Database &()> database;
        std::function<Preferences &()> preferences;
        // Where a debounced save writes the settings record; by default under "config" in preferences().
        ConfigSaver::Save save;
        // The program's clean exit, the last step of clearing all data.
        std::function<QCoro::Task<>()> exit;

        static Services defaults();
    };

    explicit StoreAction(const store::Ref &ref);
    ~StoreAction();

    void setServices(Services services);

    // The saver behind the debounced save, made on first use: from then on it also saves after every
    // change of the settings record, so whoever makes it first (the application-state manager) gives the
    // program its one watcher of the whole record.
    ConfigSaver &configSaver();

    // Arms (or re-arms) the shared debouncer under FunctionTag::savePreferences (600 ms); when it fires,
    // the settings record as it is then is saved. Returns at once.
    void savePreferencesDebounce();
    // Saves the settings record at once.
    QCoro::Task<bool> savePreferences();

    // Deletes the files of the profiles and scripts folders (and of the providers folder) whose name is
    // not the id of a stored profile or script. The ids come from the database; when they cannot be read
    // nothing is deleted. Every found file is tried; the first failure is then thrown.
    QCoro::Task<> shakingStore();

    // Clears the preferences (encrypted values included), closes the database and deletes its file,
    // deletes everything under the profiles folder, clears the preferences again and exits the program.
    // A failing step is logged and the next one still runs; the exit always comes. The scripts folder,
    // the configuration file and the geodata files are left alone.
    QCoro::Task<> handleClear();

  private:
    const store::Ref &_ref;
    Services _services;
    std::unique_ptr<ConfigSaver> _saver;
};

inline const store::ActionProvider<StoreAction> storeActionProvider{"storeActionProvider"};

namespace StoreMaintenance {
// Deletes `path` when its real location (symbolic links in its parent folders resolved, the entry itself
// not) lies inside `root`: a file or a link is unlinked, a folder removed with everything in it (links
// inside removed as links). A missing entry is no failure. Throws std::runtime_error naming the path when
// the entry lies outside `root` or cannot be deleted. Blocking.
void deleteInsideBlocking(const QString &path, const QString &root, bool recursive);

// Deletes every entry directly inside `folder` (recursively, as deleteInsideBlocking does); a missing
// folder has nothing to delete. Every entry is tried; the failures come back as texts. Blocking.
QList<QString> clearFolderBlocking(const QString &folder, const QString &root);
} // namespace StoreMaintenance
