/*
 * Saves the settings after a delay, removes files that no stored profile or script accounts for,
 * and wipes the stored data before the program exits. Saving goes through a single ConfigSaver
 * made on first use. The other two jobs are coroutines that reach the database and the preferences
 * through replaceable services and hand the file work to the background. Files found by the scan
 * and entries of the profiles folder are deleted through one function, which refuses a path
 * outside the given root.
 */
#include "providers/store_action.h"

#include "common/app_path.h"
#include "common/common_print.h"
#include "common/debouncer.h"
#include "common/preferences.h"
#include "common/task.h"
#include "database/database.h"
#include "database/profiles_dao.h"
#include "database/scripts_dao.h"
#include "enums/enums.h"
#include "models/config_preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <exception>
#include <stdexcept>
#include <sys/stat.h>
#include <utility>

namespace {

void logFailure(const QString &step, const std::exception &error)
{
    commonPrint().log(step + QStringLiteral(": ") + QString::fromUtf8(error.what()), LogLevel::warning);
}

// Turns a failed clear into a log line and a false result, so that a reset can go on to its next
// step. The reference is held across the await, so the preferences must outlive the task.
QCoro::Task<bool> clearPreferencesLogged(Preferences &prefs)
{
    auto cleared = prefs.clearPreferences();
    const bool ok = co_await std::move(cleared);
    if (!ok)
        commonPrint().log(QStringLiteral("clear preferences failed"), LogLevel::warning);
    co_return ok;
}

} // namespace

StoreAction::Services StoreAction::Services::defaults()
{
    // The leading :: is needed because the members of the same names would hide the global
    // functions here. The spelled-out reference return types keep the lambdas from returning
    // copies.
    return Services{
        .database = []() -> Database & { return ::database(); },
        .preferences = []() -> Preferences & { return ::preferences(); },
        .save = [](Config config) { return saveConfig(config); },
        .exit = []() -> QCoro::Task<> {
            // This only asks the event loop to leave and then returns, so the coroutine still
            // finishes normally and its caller resumes.
            QCoreApplication::exit(0);
            co_return;
        },
    };
}

// The reference is kept, not copied, so the caller's Ref must outlive this object.
StoreAction::StoreAction(const store::Ref &ref) : _ref(ref), _services(Services::defaults()) {}

StoreAction::~StoreAction() = default;

void StoreAction::setServices(Services services)
{
    _services = std::move(services);
    // A saver made before writes where the old services said; the next use makes one with the new ones.
    _saver.reset();
}

ConfigSaver &StoreAction::configSaver()
{
    if (!_saver)
        _saver = std::make_unique<ConfigSaver>(_ref.store(), _services.save);
    return *_saver;
}

void StoreAction::savePreferencesDebounce()
{
    configSaver().savePreferencesDebounce();
}

QCoro::Task<bool> StoreAction::savePreferences()
{
    return configSaver().saveNow();
}

QCoro::Task<> StoreAction::shakingStore()
{
    Database &db = _services.database();
    // Read from the database itself: a list that failed to load must not pass for "no profiles".
    auto profilesRead = db.profilesDao().all();
    // A read that throws ends the coroutine here, before a file has been looked at.
    const QList<Profile> profiles = co_await profilesRead;
    auto scriptsRead = db.scriptsDao().all();
    const QList<Script> scripts = co_await scriptsRead;

    QList<qint64> profileIds;
    for (const Profile &profile : profiles)
        profileIds.append(profile.id);
    QList<qint64> scriptIds;
    for (const Script &script : scripts)
        scriptIds.append(script.id);

    auto scan = shakingProfileTask(std::move(profileIds), std::move(scriptIds));
    QList<QString> paths = co_await std::move(scan);
    if (paths.isEmpty())
        co_return;

    // The list is copied into the lambda because its size is needed again after the await. The
    // root is worked out before the work moves to the background.
    auto deletion = runInBackground([paths, root = appPath().homeDirPath()] {
        QList<QString> failures;
        for (const QString &path : paths) {
            try {
                StoreMaintenance::deleteInsideBlocking(path, root, false);
            } catch (const std::exception &error) {
                // Kept as text so that one stubborn file does not stop the rest.
                failures.append(QString::fromUtf8(error.what()));
            }
        }
        return failures;
    });
    const QList<QString> failures = co_await std::move(deletion);
    // With five paths and one failure this logs 4 of 5. A path whose folder has already gone
    // raises nothing and so counts as removed. The line is written before the throw below, so a
    // partial success is logged too.
    commonPrint().log(QStringLiteral("shaking store: %1 of %2 unused files removed")
                          .arg(paths.size() - failures.size())
                          .arg(paths.size()));
    if (!failures.isEmpty())
        throw std::runtime_error(failures.first().toStdString());
}

QCoro::Task<> StoreAction::handleClear()
{
    // A save still pending would write the old settings back into the cleared preferences.
    _saver.reset();
    debouncer().cancel(FunctionTag::savePreferences);

    Preferences &prefs = _services.preferences();
    auto firstClear = clearPreferencesLogged(prefs);
    co_await std::move(firstClear);
    commonPrint().log(QStringLiteral("clear preferences"));

    try {
        Database &db = _services.database();
        // The database is closed before its files are removed, so that no open connection goes on
        // working with a deleted file.
        auto closing = db.close();
        co_await closing;
        auto removal =
            runInBackground([path = appPath().databasePath()] { return removeDatabaseFiles(path); });
        // A false result is only logged, as a thrown error is below, because the profiles still
        // have to be cleared.
        if (!co_await std::move(removal))
            commonPrint().log(QStringLiteral("clear data: the database file could not be deleted"),
                              LogLevel::warning);
    } catch (const std::exception &error) {
        logFailure(QStringLiteral("clear data: database"), error);
    }

    try {
        auto clearing =
            runInBackground([profiles = appPath().profilesPath(), root = appPath().homeDirPath()] {
                return StoreMaintenance::clearFolderBlocking(profiles, root);
            });
        const QList<QString> failures = co_await std::move(clearing);
        for (const QString &failure : failures)
            commonPrint().log(QStringLiteral("clear data: ") + failure, LogLevel::warning);
    } catch (const std::exception &error) {
        logFailure(QStringLiteral("clear data: profiles"), error);
    }

    // The steps above suspend, and other code may have written preferences in the meantime; this
    // second pass removes what was written since the first.
    auto secondClear = clearPreferencesLogged(prefs);
    co_await std::move(secondClear);

    auto exiting = _services.exit();
    co_await std::move(exiting);
}

namespace StoreMaintenance {

void deleteInsideBlocking(const QString &path, const QString &root, bool recursive)
{
    const QFileInfo entry(path);
    const QString name = entry.fileName();
    // A path ending in a slash has an empty name. A name of two dots, appended to the resolved
    // parent, would pass the prefix test below and still point above that folder.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        throw std::runtime_error("cannot delete " + path.toStdString() + ": not an entry of a folder");
    // Only the parent is resolved. The name is appended as it stands, so a link is deleted itself
    // and not its target. canonicalFilePath gives an empty string for a path that does not exist.
    const QString realParent = QFileInfo(entry.absolutePath()).canonicalFilePath();
    if (realParent.isEmpty())
        return; // the folder is gone, and the entry with it
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    const QString real = realParent + QLatin1Char('/') + name;
    // The slash after the root matters: with root /u/app, the path /u/app2/x is refused, and so is
    // /u/app itself. An unresolvable root is refused first, since an empty one would leave just a
    // slash as prefix, which every absolute path has.
    if (realRoot.isEmpty() || !real.startsWith(realRoot + QLatin1Char('/')))
        throw std::runtime_error("cannot delete " + path.toStdString() +
                                 ": it lies outside the application-support directory");
    FileExt::safeDeleteBlocking(real, recursive);
}

QList<QString> clearFolderBlocking(const QString &folder, const QString &root)
{
    QList<QString> failures;
    struct stat st
    {
    };
    // lstat describes the entry itself, where stat would follow a link and let a linked folder
    // pass the directory test below.
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return failures;
    if (!S_ISDIR(st.st_mode)) {
        // A link in place of the folder: what it points at is not ours to clear.
        failures.append(QStringLiteral("cannot clear ") + folder + QStringLiteral(": not a folder"));
        return failures;
    }
    const QDir dir(folder);
    // Hidden and System bring in dot files, sockets and broken links, which a plain listing leaves
    // out. The dot entries are left out because deleteInsideBlocking would report each as a
    // failure.
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        try {
            deleteInsideBlocking(dir.filePath(name), root, true);
        } catch (const std::exception &error) {
            failures.append(QString::fromUtf8(error.what()));
        }
    }
    return failures;
}

} // namespace StoreMaintenance
