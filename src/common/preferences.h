#pragma once

// The program's plain key-value store: the file "shared_preferences.json" in the application-support
// directory, one JSON object of key -> text, boolean or integer. Sensitive values are encrypted by the
// secure preferences before they reach this store; keys this class does not know are kept as they are.
//
// Every operation is a coroutine that first waits until the file has been opened (once, on a worker);
// operations issued meanwhile run afterwards in the order they were issued. Reads come from the
// in-memory copy. Each write updates that copy at once and then rewrites the whole file on one worker
// thread, writes in the order issued, so the last write of a key also wins on disk; the returned flag
// tells whether that rewrite succeeded.
//
// Nothing here throws. A file that cannot be parsed is renamed aside ("<file>.corrupt-<timestamp>") and
// the store opens empty. When even that fails, or the directory cannot be created or written, the store
// is unavailable for the rest of the run: reads give nothing (0, false), writes give false.

#include "common/key_value_file.h"

#include <QCoroTask>
#include <QtCore/QFutureWatcher>
#include <QtCore/QRunnable>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QThreadPool>
#include <coroutine>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

// Keys of this store that are shared between features. Feature-local keys (check-in date, currency
// symbol, campus hosts, ...) are defined beside the feature that owns them.
namespace PreferenceKeys {
inline constexpr char config[] = "config";
inline constexpr char version[] = "version";
inline constexpr char clashConfig[] = "clash_config";
inline constexpr char apiUsesPpanelRoutes[] = "api_uses_ppanel_routes";
inline constexpr char lastTokenRefreshAt[] = "last_token_refresh_at";
inline constexpr char dbLegacyRuleSanitizedV3[] = "db_legacy_rule_sanitized_v3";
} // namespace PreferenceKeys

class Preferences
{
  public:
    static constexpr char fileName[] = "shared_preferences.json";
    // The data version written once the old data layout has been migrated; there is no other value.
    static constexpr int currentVersion = 1;

    // Opens "<directory>/shared_preferences.json".
    explicit Preferences(const QString &directory);
    // Opens through the given storage (tests substitute one that fails).
    explicit Preferences(std::shared_ptr<const KeyValueFile> file);
    // Waits for writes already issued, so they reach the disk.
    ~Preferences();
    Preferences(const Preferences &) = delete;
    Preferences &operator=(const Preferences &) = delete;

    QString filePath() const { return m_file->path(); }

    // True once the store is open (possibly after setting a damaged file aside), false when unavailable.
    QCoro::Task<bool> isInit();
    // Waits here for the opening (the read of one small file on the store's worker) rather than for a
    // turn of the event loop: start-up goes on at once with what it needs of the store.
    void waitUntilOpened();

    QCoro::Task<std::optional<QString>> getString(QString key);
    QCoro::Task<bool> setString(QString key, QString value);
    QCoro::Task<bool> remove(QString key);
    // The keys currently stored, in file order, whatever their values; empty when unavailable.
    QCoro::Task<QStringList> keys();
    QCoro::Task<std::optional<bool>> getBool(QString key);
    QCoro::Task<bool> setBool(QString key, bool value);
    QCoro::Task<std::optional<qint64>> getInt(QString key);
    // Writes `value` (milliseconds since the epoch) under "last_token_refresh_at".
    QCoro::Task<bool> setInt(qint64 value);

    // The object stored as JSON text under "config"; nothing when missing, unavailable, not JSON or not
    // a JSON object.
    QCoro::Task<std::optional<nlohmann::ordered_json>> getConfigMap();
    // Stores the encoded settings record as JSON text under "config"; false for anything but an object.
    // The overload taking the settings record itself arrives with that record and encodes through it.
    QCoro::Task<bool> saveConfig(nlohmann::ordered_json config);

    // The integer under "version"; 0 when missing or unavailable.
    QCoro::Task<qint64> getVersion();
    // Writes currentVersion under "version".
    QCoro::Task<bool> setVersion();
    // The legacy core patch stored as JSON text under "clash_config"; nothing on any failure.
    QCoro::Task<std::optional<nlohmann::ordered_json>> getClashConfigMap();
    // Removes "clash_config"; a failure is of no consequence to the caller.
    QCoro::Task<> clearClashConfig();
    // Removes every key, the encrypted ones and keys unknown to this program included.
    QCoro::Task<bool> clearPreferences();

  private:
    enum class State { Opening, Ready, Unavailable };

    // Suspends the caller while the store opens; callers resume in the order they arrived.
    struct ReadyAwaiter
    {
        Preferences &prefs;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> caller);
        void await_resume() const noexcept {}
    };

    ReadyAwaiter opened() { return ReadyAwaiter{*this}; }
    void finishOpening(KeyValueFile::LoadResult result);
    const nlohmann::ordered_json *find(const QString &key) const;
    std::optional<nlohmann::ordered_json> decodeObject(const QString &key) const;
    QCoro::Task<bool> put(QString key, nlohmann::ordered_json value);
    QCoro::Task<bool> persist();

    std::shared_ptr<const KeyValueFile> m_file;
    State m_state = State::Opening;
    nlohmann::ordered_json m_values = nlohmann::ordered_json::object();
    std::deque<std::coroutine_handle<>> m_waiting;
    // The opening, kept so that waitUntilOpened can run it itself while it still waits for a worker.
    std::unique_ptr<QRunnable> m_openingJob;
    // One thread: opening and every write run one after another in the order issued.
    QThreadPool m_io;
    QFutureWatcher<KeyValueFile::LoadResult> m_opening;
};

// Where the preferences file lives: the per-user application-support directory.
QString preferencesDirectory();

// The process-wide store, opened on first use.
Preferences &preferences();
