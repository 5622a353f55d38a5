#include "widgets/private_disk_cache.h"

#include "common/app_path.h"
#include "common/common_print.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// What a file takes on disk: whole blocks, however little of the last one it fills.
qint64 diskBytes(const struct stat &st)
{
    return qint64(st.st_blocks) * 512;
}

bool isEntryName(std::string_view name)
{
    return !name.empty() && name.front() != '.' && name.size() > size_t(entrySuffix.size()) &&
           name.substr(name.size() - size_t(entrySuffix.size())) == entrySuffix.data();
}

bool isDotOrDotDot(const char *name)
{
    return std::string_view(name) == "." || std::string_view(name) == "..";
}

// Removes `name` from the folder `parent`, a folder with everything in it; a link is removed, never
// followed. False when something stayed.
bool removeAt(int parent, const char *name, bool isFolder)
{
    if (!isFolder)
        return ::unlinkat(parent, name, 0) == 0;
    bool removed = true;
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (DIR *folder = ::fdopendir(fd)) {
        while (const dirent *item = ::readdir(folder)) {
            if (isDotOrDotDot(item->d_name))
                continue;
            struct stat st
            {
            };
            removed = ::fstatat(fd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                      removeAt(fd, item->d_name, S_ISDIR(st.st_mode)) && removed;
        }
        ::closedir(folder);
    } else {
        ::close(fd);
    }
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 && removed;
}

struct Held
{
    std::string name;
    qint64 bytes = 0;
    timespec used{};
};

struct Scan
{
    // The folder, opened without following a link (-1: it could not be).
    int fd = -1;
    std::vector<Held> entries;
    qint64 bytes = 0;
    // Things that are not entries and could not be removed.
    int stayed = 0;

    explicit Scan(const QString &directory)
        : fd(::open(QFile::encodeName(directory).constData(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
    {
    }
    ~Scan()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Scan(const Scan &) = delete;
    Scan &operator=(const Scan &) = delete;

    // Lists the entries (regular files of an entry's name); with `repair`, makes them private and removes
    // everything else (the layout of an earlier cache, files a crash left half-written, anything at an
    // entry's name that is no file).
    bool list(bool repair)
    {
        if (fd < 0)
            return false;
        if (repair)
            ::fchmod(fd, 0700);
        const int listing = ::dup(fd);
        DIR *folder = listing >= 0 ? ::fdopendir(listing) : nullptr;
        if (!folder) {
            if (listing >= 0)
                ::close(listing);
            return false;
        }
        while (const dirent *item = ::readdir(folder)) {
            if (isDotOrDotDot(item->d_name))
                continue;
            struct stat st
            {
            };
            if (::fstatat(fd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISREG(st.st_mode) && isEntryName(item->d_name)) {
                if (repair && (st.st_mode & 07777) != 0600)
                    ::fchmodat(fd, item->d_name, 0600, 0);
                entries.push_back({item->d_name, diskBytes(st), st.st_mtim});
                bytes += diskBytes(st);
            } else if (repair && !removeAt(fd, item->d_name, S_ISDIR(st.st_mode))) {
                ++stayed;
            }
        }
        ::closedir(folder);
        return true;
    }
};

struct Opened
{
    bool ok = false;
    qint64 bytes = 0;
    int stayed = 0;
};

Opened openFolder(const QString &directory)
{
    Scan scan(directory);
    const bool ok = scan.list(true);
    return {ok, scan.bytes, scan.stayed};
}

// Removes the entries used longest ago until they take nine tenths of `maximum`, when they take more
// than it. What the entries take afterwards (-1: the folder could not be read).
qint64 trimFolder(const QString &directory, qint64 maximum)
{
    Scan scan(directory);
    if (!scan.list(false))
        return -1;
    if (scan.bytes <= maximum)
        return scan.bytes;
    std::sort(scan.entries.begin(), scan.entries.end(), [](const Held &a, const Held &b) {
        return a.used.tv_sec != b.used.tv_sec ? a.used.tv_sec < b.used.tv_sec
                                              : a.used.tv_nsec < b.used.tv_nsec;
    });
    // Down to nine tenths, so the next few pictures do not each start another pass.
    const qint64 goal = maximum / 10 * 9;
    for (const Held &entry : scan.entries) {
        if (scan.bytes <= goal)
            break;
        if (::unlinkat(scan.fd, entry.name.c_str(), 0) == 0)
            scan.bytes -= entry.bytes;
    }
    return scan.bytes;
}

struct Written
{
    // The safe writer's error text, empty on success.
    QString error;
    // How much more the folder takes on disk.
    qint64 grown = 0;
};

qint64 regularFileBytes(const QString &path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) ? diskBytes(st) : 0;
}

Written writeEntry(const QString &path, const QByteArray &bytes)
{
    const qint64 before = regularFileBytes(path);
    try {
        FileExt::safeWriteAsBytesBlocking(path, bytes);
    } catch (const std::exception &failure) {
        return {QString::fromUtf8(failure.what()), 0};
    }
    return {{}, regularFileBytes(path) - before};
}

// The entry at `path` when it is a regular file kept for `key`. Whatever else stands there (a pipe, a
// device, a link) is not opened for reading, so nothing waits on it.
std::optional<PrivateDiskCache::Entry> readEntry(const QString &path, const QUrl &key)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st
    {
    };
    QFile file;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    QDataStream stream(&file);
    stream.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    qint32 version = 0;
    QUrl kept;
    PrivateDiskCache::Entry entry;
    stream >> magic >> version;
    if (magic != entryMagic || version != entryVersion)
        return std::nullopt;
    stream >> kept >> entry.expires >> entry.body;
    // A torn or foreign file, or one kept under another address's name.
    if (stream.status() != QDataStream::Ok || kept != key)
        return std::nullopt;
    // Touched: the entries used last are removed last.
    ::futimens(fd, nullptr);
    return entry;
}

} // namespace

PrivateDiskCache::PrivateDiskCache(const QString &directory, qint64 maximumBytes, QObject *parent)
    : QObject(parent), m_directory(QDir::cleanPath(directory)), m_maximumBytes(maximumBytes)
{
    m_worker.setMaxThreadCount(1);
    try {
        FileExt::makeDirectories(m_directory);
    } catch (const std::exception &error) {
        commonPrint().log(QStringLiteral("picture cache: ") + QString::fromUtf8(error.what()),
                          LogLevel::warning);
    }
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(m_directory).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        m_enabled = false;
        commonPrint().log(
            QStringLiteral("picture cache: %1 is not a folder of its own (a link?); pictures are not "
                           "kept on disk")
                .arg(m_directory),
            LogLevel::warning);
        return;
    }
    inOrder<Opened>(
        [directory = m_directory] { return openFolder(directory); },
        [this](const Opened &opened) {
            if (!opened.ok) {
                commonPrint().log(QStringLiteral("picture cache: %1 could not be read").arg(m_directory),
                                  LogLevel::warning);
                return;
            }
            if (opened.stayed > 0)
                commonPrint().log(QStringLiteral("picture cache: %1 files that are not entries could "
                                                 "not be removed")
                                      .arg(opened.stayed),
                                  LogLevel::warning);
            m_size += opened.bytes;
            trimIfOver();
        });
}

PrivateDiskCache::~PrivateDiskCache() = default;

template <typename Result>
void PrivateDiskCache::inOrder(std::function<Result()> work, std::function<void(const Result &)> done)
{
    ++m_pending;
    auto *watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, done = std::move(done)] {
        const Result result = watcher->result();
        watcher->deleteLater();
        --m_pending;
        done(result);
    });
    watcher->setFuture(QtConcurrent::run(&m_worker, std::move(work)));
}

QString PrivateDiskCache::fileFor(const QUrl &url) const
{
    const QByteArray key =
        QCryptographicHash::hash(keyOf(url).toEncoded(), QCryptographicHash::Sha256).toHex();
    return m_directory + QLatin1Char('/') + QString::fromLatin1(key) + entrySuffix;
}

QCoro::Task<std::optional<PrivateDiskCache::Entry>> PrivateDiskCache::find(const QUrl &url)
{
    if (!m_enabled)
        co_return std::nullopt;
    co_return co_await QtConcurrent::run(&readEntry, fileFor(url), keyOf(url));
}

void PrivateDiskCache::store(const QUrl &url, const QByteArray &body, const QDateTime &expires)
{
    if (!m_enabled || !url.isValid() || body.size() > m_maximumBytes)
        return;
    inOrder<Written>(
        [path = fileFor(url), bytes = encode(url, expires, body)] { return writeEntry(path, bytes); },
        [this, url](const Written &result) {
            if (result.error.isEmpty()) {
                m_size += result.grown;
                trimIfOver();
            } else {
                commonPrint().log(QStringLiteral("picture cache: ") + result.error, LogLevel::warning);
            }
            Q_EMIT written(url, result.error.isEmpty());
        });
}

void PrivateDiskCache::trimIfOver()
{
    if (m_trimming || m_size <= m_maximumBytes)
        return;
    m_trimming = true;
    // The worker takes its tasks in order: the count it ends with holds every write finished before it,
    // and the writes after it add to that count as they finish.
    inOrder<qint64>(
        [directory = m_directory, maximum = m_maximumBytes] { return trimFolder(directory, maximum); },
        [this](const qint64 &left) {
            m_trimming = false;
            if (left >= 0)
                m_size = left;
        });
}
