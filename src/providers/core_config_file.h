#pragma once

#include "common/json_read.h"

#include <QCoroTask>
#include <QString>
#include <string>

// The file the proxy core reads its configuration from: the final configuration as YAML, encrypted
// (encryptConfig), written whole. The encoding, the encryption and the write all run on workers.

// Encrypts the YAML text and replaces the file at `path` with it (a fresh file renamed over the old one,
// mode 0600), on a worker; yields the path. Nothing is written when the encryption fails (CryptoError)
// and the old file stays whole when the write fails (std::runtime_error naming the path).
QCoro::Task<QString> writeEncryptedConfig(std::string yaml, QString path);

// Encodes the configuration as YAML (encodeYamlTask), then writeEncryptedConfig; `path` defaults to
// appPath().configFilePath(), read on the calling thread.
QCoro::Task<QString> writeCoreConfigFile(Json config);
QCoro::Task<QString> writeCoreConfigFile(Json config, QString path);
