/*
 * Keeps one process-wide session secret in a function-local static, where an empty string means
 * that none is set.
 */
#include "core/core_ipc_auth.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <array>

namespace {

QString &storedSecret()
{
    static QString secret;
    return secret;
}

} // namespace

QString CoreIpcAuth::rotateSessionAuth()
{
    // Eight words of 4 bytes give 32 bytes; Base64 writes them as 11 groups of 4 characters, 44 in
    // total, the last ending in one "=".
    std::array<quint32, 8> words{};
    // QRandomGenerator::system() reads the kernel's secure source.
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), sizeof(words));
    storedSecret() = QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
    return storedSecret();
}

QString CoreIpcAuth::sessionAuth()
{
    if (storedSecret().isEmpty())
        throw std::logic_error("Core IPC auth not initialized");
    return storedSecret();
}

bool CoreIpcAuth::hasSessionAuth()
{
    return !storedSecret().isEmpty();
}

void CoreIpcAuth::clearSessionAuth()
{
    storedSecret().clear();
}
