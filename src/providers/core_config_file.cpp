/*
 * Turns a configuration into encrypted YAML on disk in a chain of awaited steps: encode, encrypt,
 * write. Each step takes its input by value and moves it on, so nothing depends on the caller's
 * variables while a worker runs.
 */
#include "providers/core_config_file.h"

#include "common/app_path.h"
#include "common/config_encrypt.h"
#include "common/owned_path.h"
#include "common/task.h"

#include <QByteArray>
#include <utility>

QCoro::Task<QString> writeEncryptedConfig(std::string yaml, QString path)
{
    auto written = runInBackground([yaml = std::move(yaml), path = std::move(path)] {
        const std::string stored = encryptConfig(yaml);
        // fromRawData does not copy the bytes, so `stored` must outlive this call; the blocking
        // write ensures that.
        FileExt::safeWriteAsBytesBlocking(path,
                                          QByteArray::fromRawData(stored.data(), qsizetype(stored.size())));
        return path;
    });
    co_return co_await std::move(written);
}

QCoro::Task<QString> writeCoreConfigFile(Json config)
{
    const QString path = appPath().configFilePath();
    // Checked before the encoding starts.
    requireWritableOwnedFile(path);
    auto written = writeCoreConfigFile(std::move(config), path);
    co_return co_await std::move(written);
}

QCoro::Task<QString> writeCoreConfigFile(Json config, QString path)
{
    auto encoded = encodeYamlTask(std::move(config));
    std::string yaml = co_await std::move(encoded);
    auto written = writeEncryptedConfig(std::move(yaml), std::move(path));
    co_return co_await std::move(written);
}
