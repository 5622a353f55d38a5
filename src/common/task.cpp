/*
 * Runs slow work for the event loop: it encodes values as YAML and finds files whose numeric names
 * match no known id. The shorter scan entry point reads the folder paths on the calling thread,
 * then hands them to the longer one, which moves everything into one background job. That job
 * scans three folders in turn and joins the results.
 */
#include "common/task.h"

#include "common/app_path.h"
#include "common/yaml.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <optional>

namespace {

// The decimal number a file name stands for, or nothing: an optional sign and digits only.
std::optional<qint64> decimalId(const QString &text)
{
    qsizetype start = 0;
    if (!text.isEmpty() && (text.front() == QLatin1Char('-') || text.front() == QLatin1Char('+')))
        start = 1;
    // Empty text and a lone sign both stop here, since no digit follows position `start`.
    if (text.size() == start)
        return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    // The digits can still exceed 64 bits; `ok` is then false and the name counts as no number.
    // Leading zeros are accepted, so "007" gives 7.
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

QCoro::Task<std::string> encodeYamlTask(nlohmann::ordered_json value)
{
    auto encoded = runInBackground([value = std::move(value)] { return Yaml::encode(value); });
    co_return co_await std::move(encoded);
}

ShakingFolders shakingFoldersOf()
{
    const AppPath &paths = appPath();
    return ShakingFolders{
        .profiles = paths.profilesPath(),
        .providers = paths.getProvidersRootPath(),
        .scripts = paths.scriptsDirPath(),
    };
}

QList<QString> scanDirectoryBlocking(const QString &directory, const QList<qint64> &ids)
{
    QList<QString> found;
    const QDir dir(directory);
    if (!dir.exists())
        return found;
    const QSet<qint64> known(ids.cbegin(), ids.cend());
    // Regular files only: no folders, no symbolic links (whatever they point at), no sockets or pipes.
    const QStringList names =
        dir.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        // Removing just the last extension makes "12.yaml" id 12, while "12.tar.gz" leaves
        // "12.tar", which is no number and is collected.
        const std::optional<qint64> id = decimalId(QFileInfo(name).completeBaseName());
        if (!id || !known.contains(*id))
            found.append(dir.filePath(name));
    }
    return found;
}

QCoro::Task<QList<QString>> shakingProfileTask(QList<qint64> profileIds, QList<qint64> scriptIds)
{
    auto task = shakingProfileTask(std::move(profileIds), std::move(scriptIds), shakingFoldersOf());
    co_return co_await std::move(task);
}

QCoro::Task<QList<QString>> shakingProfileTask(QList<qint64> profileIds, QList<qint64> scriptIds,
                                               ShakingFolders folders)
{
    auto scanned = runInBackground(
        [profileIds = std::move(profileIds), scriptIds = std::move(scriptIds), folders = std::move(folders)] {
            // Provider files are named by profile id too, so `profileIds` serves both of the first
            // two scans.
            QList<QString> paths = scanDirectoryBlocking(folders.profiles, profileIds);
            paths.append(scanDirectoryBlocking(folders.providers, profileIds));
            paths.append(scanDirectoryBlocking(folders.scripts, scriptIds));
            return paths;
        });
    co_return co_await std::move(scanned);
}
