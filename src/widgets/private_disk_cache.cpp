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
#include <cctype>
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

bool isHex(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The name of an entry as fileFor() gives it: the address's SHA-256 in hexadecimal, and ".entry".
bool isEntryName(std::string_view name)
{
    constexpr size_t hashLength = 64;
    return name.size() == hashLength + size_t(entrySuffix.size()) && isHex(name.substr(0, hashLength)) &&
           name.substr(hashLength) == entrySuffix.data();
}

// What the safe writer leaves of an entry when a crash stops it: "." + the entry's name + "." and six
// letters or digits.
bool isHalfWrittenEntry(std::string_view name)
{
    constexpr size_t randomLength = 6;
    if (name.size() < randomLength + 2 || name.front() != '.')
        return false;
    const std::string_view random = name.substr(name.size() - randomLength);
    return name[name.size() - randomLength - 1] == '.' &&
           std::all_of(random.begin(), random.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }) &&
           isEntryName(name.substr(1, name.size() - randomLength - 2));
}

bool isDotOrDotDot(const char *name)
{
    return std::string_view(name) == "." || std::string_view(name) == "..";
}

// The cache folder, opened from `root` (as it stands, a link or not: the user's cache folder is theirs to
// place) down through the folders of `below` one at a time, none of which is followed when it is a link;
// with `create`, those missing are made 0700 on the way. -1 when any of them is a link or no folder, or
// cannot be opened or made.
int openCacheFolder(const QString &root, const QStringList &below, bool create)
{
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const QString &name : below) {
        if (fd < 0)
            return -1;
        const QByteArray native = QFile::encodeName(name);
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
            ::close(fd);
            return -1;
        }
        if (create)
            ::mkdirat(fd, native.constData(), 0700);
        const int next = ::openat(fd, native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

struct Held
{
    std::string name;
    qint64 bytes = 0;
    timespec used{};
};

struct Scan
{
    // The folder (-1: it could not be opened, or is reached through a link).
    int fd = -1;
    std::vector<Held> entries;
    qint64 bytes = 0;
    // Names that are not the cache's own, left as they are.
    int foreign = 0;

    Scan(const QString &root, const QStringList &below) : fd(openCacheFolder(root, below, false)) {}
    ~Scan()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Scan(const Scan &) = delete;
    Scan &operator=(const Scan &) = delete;

    // Lists the entries (regular files of an entry's name); with `repair`, makes them private and removes
    // the entries a crash left half-written. Nothing else is touched: whatever else stands in the folder
    // was not written by the cache, and a folder is never removed.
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
            } else if (S_ISREG(st.st_mode) && isHalfWrittenEntry(item->d_name)) {
                if (repair)
                    ::unlinkat(fd, item->d_name, 0);
            } else {
                ++foreign;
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
    int foreign = 0;
};

Opened openFolder(const QString &root, const QStringList &below)
{
    Scan scan(root, below);
    const bool ok = scan.list(true);
    return {ok, scan.bytes, scan.foreign};
}

// Removes the entries used longest ago until they take nine tenths of `maximum`, when they take more
// than it. What the entries take afterwards (-1: the folder could not be read).
qint64 trimFolder(const QString &root, const QStringList &below, qint64 maximum)
{
    Scan scan(root, below);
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

PrivateDiskCache::PrivateDiskCache(const QString &root, const QString &folder, qint64 maximumBytes,
                                   QObject *parent)
    : QObject(parent), m_root(QDir::cleanPath(root)),
      m_below(QDir::cleanPath(folder).split(QLatin1Char('/'), Qt::SkipEmptyParts)),
      m_directory(m_root + QLatin1Char('/') + m_below.join(QLatin1Char('/'))), m_maximumBytes(maximumBytes)
{
    m_worker.setMaxThreadCount(1);
    try {
        FileExt::makeDirectories(m_root);
    } catch (const std::exception &error) {
        commonPrint().log(QStringLiteral("picture cache: ") + QString::fromUtf8(error.what()),
                          LogLevel::warning);
    }
    const int fd = openCacheFolder(m_root, m_below, true);
    if (fd < 0 || m_below.isEmpty()) {
        if (fd >= 0)
            ::close(fd);
        m_enabled = false;
        commonPrint().log(
            QStringLiteral("picture cache: %1 is not a folder of its own (reached through a link?); pictures "
                           "are not kept on disk")
                .arg(m_directory),
            LogLevel::warning);
        return;
    }
    ::close(fd);
    inOrder<Opened>(
        [root = m_root, below = m_below] { return openFolder(root, below); },
        [this](const Opened &opened) {
            if (!opened.ok) {
                commonPrint().log(QStringLiteral("picture cache: %1 could not be read").arg(m_directory),
                                  LogLevel::warning);
                return;
            }
            if (opened.foreign > 0)
                commonPrint().log(
                    QStringLiteral("picture cache: %1 holds what it did not write (%2 names); left as it is")
                        .arg(m_directory)
                        .arg(opened.foreign),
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
    inOrder<qint64>([root = m_root, below = m_below,
                     maximum = m_maximumBytes] { return trimFolder(root, below, maximum); },
                    [this](const qint64 &left) {
                        m_trimming = false;
                        if (left >= 0)
                            m_size = left;
                    });
}
