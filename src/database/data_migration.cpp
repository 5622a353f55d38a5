#include "database/data_migration.h"

#include "common/app_path.h"
#include "common/common_print.h"
#include "common/json_parse.h"
#include "common/preferences.h"
#include "common/snowflake.h"
#include "models/config_preferences.h"
#include "models/record_support.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

QString textForm(const MigrationData &data)
{
    using record_text::textOf;
    return QStringLiteral("MigrationData(configMap: ") + textOf(data.configMap) +
           QStringLiteral(", rules: ") + textOf(data.rules) + QStringLiteral(", scripts: ") +
           textOf(data.scripts) + QStringLiteral(", profiles: ") + textOf(data.profiles) +
           QStringLiteral(", links: ") + textOf(data.links) + QStringLiteral(", proxyGroups: ") +
           textOf(data.proxyGroups) + QStringLiteral(")");
}

namespace {

// Kept out of the coroutines below: g++ 12 cannot put a character-array argument into a coroutine frame.
QString configKey()
{
    return QString::fromLatin1(PreferenceKeys::config);
}

QString clashConfigKey()
{
    return QString::fromLatin1(PreferenceKeys::clashConfig);
}

QString unreadableConfigKey()
{
    return QStringLiteral("config_unreadable_") + QString::number(QDateTime::currentMSecsSinceEpoch());
}

// The value under `key` when the key is there and not null.
Json *present(Json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

Json valueOr(Json &object, const char *key, Json fallback)
{
    const Json *value = present(object, key);
    return value != nullptr ? *value : std::move(fallback);
}

void requireObject(const Json &value, const std::string &path)
{
    if (!value.is_object())
        throw JsonReadError(path, "expected an object");
}

// An old id, which the old layout kept as text.
QString requireTextId(const Json &entry, const std::string &path)
{
    requireObject(entry, path);
    const auto it = entry.find("id");
    if (it == entry.end() || !it->is_string())
        throw JsonReadError(path + ".id", "expected text");
    return QString::fromStdString(it->get<std::string>());
}

// An old id becomes a file name below the home directory only when it cannot reach outside it.
bool isSafeFileStem(const QString &id)
{
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return safe.match(id).hasMatch();
}

class Converter
{
  public:
    Converter(const QString &oldHome, const QString &newHome, LegacyIds ids)
        : m_oldPaths(AppPath::Directories{.home = oldHome, .temp = {}, .downloads = {}}),
          m_newPaths(AppPath::Directories{.home = newHome, .temp = {}, .downloads = {}}),
          m_ids(std::move(ids))
    {
    }

    const LegacyIds &ids() const { return m_ids; }

    MigrationData run(Json map)
    {
        requireObject(map, "config");
        convertAccessControl(map);
        // Values are copied out before a key is added: adding one may move the map's other values.
        Json appSetting = valueOr(map, "appSetting", Json::object());
        map["appSettingProps"] = std::move(appSetting);
        Json proxiesStyle = valueOr(map, "proxiesStyle", Json());
        map["proxiesStyleProps"] = std::move(proxiesStyle);
        convertScripts(map);
        convertRules(map);
        convertProfiles(map);
        Json currentProfileId = knownId(present(map, "currentProfileId"));
        map["currentProfileId"] = std::move(currentProfileId);
        m_data.configMap = std::move(map);
        return std::move(m_data);
    }

  private:
    qint64 newId(const QString &oldId)
    {
        const auto it = m_ids.constFind(oldId);
        if (it != m_ids.constEnd())
            return *it;
        const qint64 id = snowflake().id();
        m_ids.insert(oldId, id);
        return id;
    }

    // The new id of an old text id seen before; null for anything else.
    Json knownId(const Json *oldId) const
    {
        if (oldId == nullptr || !oldId->is_string())
            return Json();
        const auto it = m_ids.constFind(QString::fromStdString(oldId->get<std::string>()));
        return it == m_ids.constEnd() ? Json() : Json(*it);
    }

    static void convertAccessControl(Json &map)
    {
        const bool hasVpnProps = present(map, "vpnProps") != nullptr && map["vpnProps"].is_object();
        if (Json *accessControl = present(map, "accessControl");
            accessControl != nullptr && accessControl->is_object()) {
            Json enabled = valueOr(map, "isAccessControl", Json());
            (*accessControl)["enable"] = std::move(enabled);
            if (hasVpnProps) {
                Json copy = *accessControl;
                map["vpnProps"]["accessControl"] = std::move(copy);
            }
        }
        if (hasVpnProps) {
            Json &vpnProps = map["vpnProps"];
            Json accessControl = valueOr(vpnProps, "accessControl", Json());
            vpnProps["accessControlProps"] = std::move(accessControl);
        }
    }

    void convertScripts(Json &map)
    {
        const Json *scripts = present(map, "scripts");
        if (scripts == nullptr || (scripts->is_array() && scripts->empty())) {
            Json *scriptProps = present(map, "scriptProps");
            scripts = scriptProps != nullptr ? present(*scriptProps, "scripts") : nullptr;
        }
        if (scripts == nullptr)
            return;
        if (!scripts->is_array())
            throw JsonReadError("scripts", "expected a list");
        for (std::size_t i = 0; i < scripts->size(); ++i) {
            const std::string path = "scripts[" + std::to_string(i) + "]";
            const Json &entry = (*scripts)[i];
            requireObject(entry, path);
            const auto id = optionalText(entry, "id", path);
            const auto content = optionalText(entry, "content", path);
            const auto label = optionalText(entry, "label", path);
            if (!id || !content || !label)
                continue;
            const qint64 scriptId = newId(*id);
            writeScript(scriptId, *content);
            m_data.scripts.append(
                Script{.id = scriptId, .label = *label, .lastUpdateTime = QDateTime::currentDateTime()});
        }
    }

    // Text, or nothing when missing or null; any other kind of value fails the conversion.
    static std::optional<QString> optionalText(const Json &entry, const char *key, const std::string &path)
    {
        const auto it = entry.find(key);
        if (it == entry.end() || it->is_null())
            return std::nullopt;
        if (!it->is_string())
            throw JsonReadError(path + "." + key, "expected text");
        return QString::fromStdString(it->get<std::string>());
    }

    void writeScript(qint64 id, const QString &content)
    {
        FileExt::safeWriteAsStringBlocking(m_newPaths.getScriptPath(QString::number(id)), content);
    }

    Rule readRule(Json entry, const std::string &path)
    {
        const qint64 id = newId(requireTextId(entry, path));
        entry["id"] = id;
        try {
            return fromJson<Rule>(entry);
        } catch (const JsonReadError &error) {
            throw error.under(path);
        }
    }

    void convertRules(const Json &map)
    {
        const auto it = map.find("rules");
        if (it == map.end() || it->is_null())
            return;
        if (!it->is_array())
            throw JsonReadError("rules", "expected a list");
        for (std::size_t i = 0; i < it->size(); ++i) {
            const Rule rule = readRule((*it)[i], "rules[" + std::to_string(i) + "]");
            m_data.rules.append(rule);
            m_data.links.append(ProfileRuleLink{.profileId = std::nullopt, .ruleId = rule.id});
        }
    }

    void convertProfiles(Json &map)
    {
        Json *profiles = present(map, "profiles");
        if (profiles == nullptr)
            return;
        if (!profiles->is_array())
            throw JsonReadError("profiles", "expected a list");
        for (std::size_t i = 0; i < profiles->size(); ++i) {
            const std::string path = "profiles[" + std::to_string(i) + "]";
            Json &entry = (*profiles)[i];
            requireObject(entry, path);
            const auto idIt = entry.find("id");
            if (idIt == entry.end() || !idIt->is_string()) {
                // No text id: nothing can refer to this entry, and it has no file of its own.
                commonPrint().log(QStringLiteral("migration skipped a profile without an id"),
                                  LogLevel::warning);
                continue;
            }
            convertProfile(entry, path);
        }
    }

    void convertProfile(Json &entry, const std::string &path)
    {
        const QString oldId = QString::fromStdString(entry["id"].get<std::string>());
        const qint64 profileId = newId(oldId);
        entry["id"] = profileId;
        if (Json *found = present(entry, "overwrite"); found != nullptr && found->is_object()) {
            // A copy: keys are added to the entry below, which may move its values.
            Json overwrite = *found;
            if (Json *standard = present(overwrite, "standardOverwrite"))
                convertStandardOverwrite(*standard, profileId, path + ".overwrite.standardOverwrite");
            if (Json *script = present(overwrite, "scriptOverwrite"))
                entry["scriptId"] = knownId(present(*script, "scriptId"));
            entry["overwriteType"] = valueOr(overwrite, "type", Json());
        }
        copyProfileFile(oldId, profileId);
        try {
            m_data.profiles.append(fromJson<Profile>(entry));
        } catch (const JsonReadError &error) {
            throw error.under(path);
        }
    }

    void convertStandardOverwrite(Json &standard, qint64 profileId, const std::string &path)
    {
        if (const Json *added = present(standard, "addedRules")) {
            if (!added->is_array())
                throw JsonReadError(path + ".addedRules", "expected a list");
            for (std::size_t i = 0; i < added->size(); ++i) {
                const Rule rule = readRule((*added)[i], path + ".addedRules[" + std::to_string(i) + "]");
                m_data.rules.append(rule);
                m_data.links.append(
                    ProfileRuleLink{.profileId = profileId, .ruleId = rule.id, .scene = RuleScene::added});
            }
        }
        if (const Json *disabled = present(standard, "disabledRuleIds");
            disabled != nullptr && disabled->is_array()) {
            for (const Json &oldId : *disabled) {
                const Json id = knownId(&oldId);
                if (id.is_null())
                    continue;
                m_data.links.append(ProfileRuleLink{
                    .profileId = profileId, .ruleId = id.get<qint64>(), .scene = RuleScene::disabled});
            }
        }
    }

    void copyProfileFile(const QString &oldId, qint64 newId)
    {
        if (!isSafeFileStem(oldId)) {
            commonPrint().log(QStringLiteral("migration did not copy the file of profile %1: its old id is "
                                             "not a plain file name")
                                  .arg(newId),
                              LogLevel::warning);
            return;
        }
        const QString source = m_oldPaths.getProfilePath(oldId);
        if (!QFile::exists(source)) {
            commonPrint().log(QStringLiteral("migration found no file for profile %1").arg(newId),
                              LogLevel::warning);
            return;
        }
        // Copied as content, not as a file: the copy takes the private mode of the program's own files,
        // never the old file's.
        FileExt::safeCopyBlocking(source, m_newPaths.getProfilePath(QString::number(newId)));
    }

    AppPath m_oldPaths;
    AppPath m_newPaths;
    LegacyIds m_ids;
    MigrationData m_data;
};

// The worker's outcome, carried back as it is: an exception thrown on the worker would otherwise reach
// the event loop wrapped and without its text.
struct ConversionOutcome
{
    std::optional<MigrationData> data;
    LegacyIds ids;
    std::exception_ptr error;
};

QCoro::Task<ConversionOutcome> convertOnWorker(Json configMap, QString homeDir, LegacyIds ids)
{
    auto future = QtConcurrent::run([map = std::move(configMap), homeDir, ids = std::move(ids)]() mutable {
        ConversionOutcome outcome;
        try {
            outcome.data = oldToNow(std::move(map), homeDir, homeDir, &ids);
            outcome.ids = std::move(ids);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    ConversionOutcome outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return outcome;
}

// A conversion under way: the settings map it started from and the new ids it gave. The handler
// stores the data in the database before the settings are saved; a run that ends in between (a crash,
// a kill) leaves the database holding the converted objects while the settings still look unconverted.
// The next start converts the same map again with the same ids, so the database write repeats itself
// instead of adding every profile a second time, and a settings record already saved in the new layout
// is never mistaken for old data.
struct Journal
{
    Json source;
    LegacyIds ids;
};

QString journalKey()
{
    return QStringLiteral("legacy_migration_journal");
}

QString journalText(const Journal &journal)
{
    Json ids = Json::object();
    for (auto it = journal.ids.constBegin(); it != journal.ids.constEnd(); ++it)
        ids[it.key().toStdString()] = it.value();
    return QString::fromStdString(Json{{"source", journal.source}, {"ids", std::move(ids)}}.dump());
}

std::optional<Journal> readJournal(const QString &text)
{
    const Json parsed = jsontext::parse(text);
    if (!parsed.is_object() || !parsed.contains("source") || !parsed["source"].is_object() ||
        !parsed.contains("ids") || !parsed["ids"].is_object())
        return std::nullopt;
    Journal journal{.source = parsed["source"], .ids = {}};
    for (const auto &[oldId, newId] : parsed["ids"].items()) {
        if (!newId.is_number_integer())
            return std::nullopt;
        journal.ids.insert(QString::fromStdString(oldId), newId.get<qint64>());
    }
    return journal;
}

QCoro::Task<Config> restoreAndSave(LegacyDataRestorer &restorer, Preferences &prefs, MigrationData data)
{
    // A first start has nothing to restore, and its record is the defaults, which a start that finds no
    // record reads too: the settings file is written once, for the version, on the way to the first frame.
    if (data == MigrationData{})
        co_return Config{};
    const Config config = Config::realFromJson(data.configMap.value_or(Json()));
    co_await restorer.restore(data);
    if (!co_await saveConfig(prefs, config))
        commonPrint().log(QString::fromUtf8("migration could not save the settings"), LogLevel::warning);
    co_return config;
}

} // namespace

MigrationData oldToNow(Json configMap, const QString &oldHome, const QString &newHome, LegacyIds *ids)
{
    Converter converter(oldHome, newHome, ids != nullptr ? *ids : LegacyIds());
    MigrationData data = converter.run(std::move(configMap));
    if (ids != nullptr)
        *ids = converter.ids();
    return data;
}

QCoro::Task<MigrationData> oldToNowTask(Json configMap, QString homeDir)
{
    ConversionOutcome outcome = co_await convertOnWorker(std::move(configMap), std::move(homeDir), {});
    co_return std::move(*outcome.data);
}

QCoro::Task<MigrationData> oldToNowTask(Json configMap)
{
    return oldToNowTask(std::move(configMap), appPath().homeDirPath());
}

Migration::Migration(Preferences &prefs, QString homeDir) : m_prefs(prefs), m_homeDir(std::move(homeDir)) {}

QCoro::Task<Config> Migration::migrationIfNeeded(std::optional<Json> configMap, Handler handler)
{
    qint64 version = co_await m_prefs.getVersion();
    if (version == currentVersion) {
        if (!configMap) {
            // A stored text that is not a JSON object reaches us as no map at all; keep it aside too
            // rather than let the next save overwrite it.
            if (co_await m_prefs.getString(configKey()))
                co_return co_await resetUnreadable(QString::fromUtf8("it is not a JSON object"));
            co_return Config{};
        }
        QString failure;
        std::optional<Config> current;
        try {
            current = Config::realFromJson(*configMap);
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        if (current) {
            // A run killed after its settings were saved leaves its record behind; the data is home.
            co_await dropFinishedJournal();
            co_return *current;
        }
        const auto marker = configMap->find("proxiesStyle");
        if (marker == configMap->end() || marker->is_null())
            co_return co_await resetUnreadable(failure);
        // The old layout under a new version number: migrate it as version 0.
        version = 0;
    }

    MigrationData data{.configMap = configMap};
    bool converted = false;
    if (version == 0) {
        auto converting = convertOldLayout(configMap);
        std::optional<MigrationData> convertedData = co_await std::move(converting);
        if (convertedData) {
            data = std::move(*convertedData);
            converted = true;
        }
    }

    Config config = co_await handler(std::move(data));
    if (!co_await m_prefs.setVersion()) {
        commonPrint().log(QString::fromUtf8("migration could not write the data version"), LogLevel::warning);
        co_return config;
    }
    if (converted)
        co_await dropFinishedJournal();
    co_return config;
}

QCoro::Task<std::optional<MigrationData>> Migration::convertOldLayout(std::optional<Json> configMap)
{
    const std::optional<QString> recorded = co_await m_prefs.getString(journalKey());
    std::optional<Journal> journal;
    if (recorded) {
        journal = readJournal(*recorded);
        if (!journal)
            commonPrint().log(QStringLiteral("migration ignored an unreadable record of an earlier run"),
                              LogLevel::warning);
    }
    if (!journal) {
        if (!configMap)
            co_return std::nullopt;
        Json source = *configMap;
        const std::optional<Json> clashConfig = co_await m_prefs.getClashConfigMap();
        if (clashConfig)
            source["patchClashConfig"] = *clashConfig;
        journal = Journal{.source = std::move(source), .ids = {}};
    }
    auto converting = convertOnWorker(journal->source, m_homeDir, journal->ids);
    ConversionOutcome outcome = co_await std::move(converting);
    journal->ids = outcome.ids;
    auto recording = m_prefs.setString(journalKey(), journalText(*journal));
    if (!co_await std::move(recording))
        throw std::runtime_error("the settings store cannot record the data migration");
    co_return std::move(outcome.data);
}

QCoro::Task<> Migration::dropFinishedJournal()
{
    // Only once the version is written: until then the next start needs both to convert again.
    const std::optional<QString> clashConfig = co_await m_prefs.getString(clashConfigKey());
    if (clashConfig)
        co_await m_prefs.clearClashConfig();
    const std::optional<QString> journal = co_await m_prefs.getString(journalKey());
    if (journal)
        co_await m_prefs.remove(journalKey());
}

QCoro::Task<Config> Migration::resetUnreadable(QString reason)
{
    const QString key = unreadableConfigKey();
    const auto text = co_await m_prefs.getString(configKey());
    if (text && !co_await m_prefs.setString(key, *text)) {
        // Without a copy aside the stored text is left alone; the defaults apply for this run only.
        commonPrint().log(QString::fromUtf8("settings could not be read (") + reason +
                              QString::fromUtf8("); they could not be kept aside and stay as stored"),
                          LogLevel::error);
        co_return Config{};
    }
    commonPrint().log(QString::fromUtf8("settings could not be read (") + reason +
                          QString::fromUtf8("); kept aside as ") + key +
                          QString::fromUtf8(", starting from the default settings"),
                      LogLevel::warning);
    const Config defaults;
    co_await saveConfig(m_prefs, defaults);
    co_return defaults;
}

Migration &migration()
{
    static Migration instance(preferences(), appPath().homeDirPath());
    return instance;
}

Migration::Handler makeStartupMigrationHandler(LegacyDataRestorer &restorer, Preferences &prefs)
{
    return
        [&restorer, &prefs](MigrationData data) { return restoreAndSave(restorer, prefs, std::move(data)); };
}
