#include "widgets/private_disk_cache.h"

#include "common/app_path.h"
#include "common/common_print.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr quint32 entryMagic = 0x4d504331; // "MPC1"
constexpr qint32 entryVersion = 1;
constexpr auto entrySuffix = QLatin1String(".entry");

QUrl keyOf(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveFragment);
}

QByteArray encode(const QUrl &url, const QDateTime &expires, const QByteArray &body)
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_4);
    stream << entryMagic << entryVersion << keyOf(url) << expires << body;
    return out;
}

// Folders and entries an older version left readable by others, and temporary files a crash left.
void repair(const QString &directory)
{
    const QByteArray folder = QFile::encodeName(directory);
    ::chmod(folder.constData(), 0700);
    QDirIterator it(directory, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        try {
            // Anything but this cache's own entries (the layout of an earlier cache, half-written files)
            // goes: it can't be read here and would only hold space.
            if (info.isSymLink() || info.isDir() || !info.fileName().endsWith(entrySuffix) ||
                info.fileName().startsWith(QLatin1Char('.')))
                FileExt::safeDeleteBlocking(path, info.isDir() && !info.isSymLink());
            else
                ::chmod(QFile::encodeName(path).constData(), 0600);
        } catch (const std::exception &error) {
            commonPrint().log(QString::fromUtf8(error.what()), LogLevel::warning);
        }
    }
}

// The safe writer's error text, empty on success.
QString writeEntry(const QString &path, const QByteArray &bytes)
{
    try {
        FileExt::safeWriteAsBytesBlocking(path, bytes);
        return {};
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    }
}

} // namespace

PrivateDiskCache::PrivateDiskCache(const QString &directory, qint64 maximumBytes, QObject *parent)
    : QObject(parent), m_directory(QDir::cleanPath(directory)), m_maximumBytes(maximumBytes)
{
    try {
        FileExt::makeDirectories(m_directory);
        repair(m_directory);
    } catch (const std::exception &error) {
        commonPrint().log(QStringLiteral("picture cache: ") + QString::fromUtf8(error.what()), LogLevel::warning);
    }
}

QString PrivateDiskCache::fileFor(const QUrl &url) const
{
    const QByteArray key = QCryptographicHash::hash(keyOf(url).toEncoded(), QCryptographicHash::Sha256).toHex();
    return m_directory + QLatin1Char('/') + QString::fromLatin1(key) + entrySuffix;
}

std::optional<PrivateDiskCache::Entry> PrivateDiskCache::find(const QUrl &url)
{
    const QString path = fileFor(url);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QDataStream stream(&file);
    stream.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    qint32 version = 0;
    QUrl kept;
    Entry entry;
    stream >> magic >> version;
    if (magic != entryMagic || version != entryVersion)
        return std::nullopt;
    stream >> kept >> entry.expires >> entry.body;
    // A torn or foreign file, or one kept under another address's name.
    if (stream.status() != QDataStream::Ok || kept != keyOf(url))
        return std::nullopt;
    file.close();
    // Touched: the entries used last are removed last.
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, 0);
    return entry;
}

void PrivateDiskCache::store(const QUrl &url, const QByteArray &body, const QDateTime &expires)
{
    if (!url.isValid() || body.size() > m_maximumBytes)
        return;
    ++m_writes;
    auto *watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, url] {
        const QString error = watcher->result();
        watcher->deleteLater();
        --m_writes;
        if (error.isEmpty())
            trim();
        else
            commonPrint().log(QStringLiteral("picture cache: ") + error, LogLevel::warning);
        Q_EMIT written(url, error.isEmpty());
    });
    watcher->setFuture(QtConcurrent::run(&writeEntry, fileFor(url), encode(url, expires, body)));
}

bool PrivateDiskCache::remove(const QUrl &url)
{
    const QString path = fileFor(url);
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return false;
    try {
        FileExt::safeDeleteBlocking(path);
    } catch (const std::exception &error) {
        commonPrint().log(QString::fromUtf8(error.what()), LogLevel::warning);
        return false;
    }
    return true;
}

qint64 PrivateDiskCache::cacheSize() const
{
    qint64 total = 0;
    QDirIterator it(m_directory, {QStringLiteral("*") + entrySuffix}, QDir::Files);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

void PrivateDiskCache::trim()
{
    struct Held
    {
        QString path;
        qint64 size;
        QDateTime used;
    };
    std::vector<Held> held;
    qint64 total = 0;
    QDirIterator it(m_directory, {QStringLiteral("*") + entrySuffix}, QDir::Files);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        held.push_back({info.filePath(), info.size(), info.lastModified()});
        total += info.size();
    }
    if (total <= m_maximumBytes)
        return;
    // Down to nine tenths, so the next few pictures do not each start another pass.
    std::sort(held.begin(), held.end(), [](const Held &a, const Held &b) { return a.used < b.used; });
    const qint64 goal = m_maximumBytes / 10 * 9;
    for (const Held &entry : held) {
        if (total <= goal)
            break;
        try {
            FileExt::safeDeleteBlocking(entry.path);
            total -= entry.size;
        } catch (const std::exception &error) {
            commonPrint().log(QString::fromUtf8(error.what()), LogLevel::warning);
        }
    }
}
