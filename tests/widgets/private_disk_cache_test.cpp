#include "support/free_port.h"
#include "support/run_task.h"
#include "widgets/network_image.h"
#include "widgets/private_disk_cache.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

bool waitUntil(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 20'000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

mode_t modeOf(const QString &path)
{
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// What the files in `folder` take on disk.
qint64 diskUse(const QString &folder)
{
    qint64 total = 0;
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        struct stat st
        {
        };
        if (::lstat(QFile::encodeName(info.filePath()).constData(), &st) == 0)
            total += qint64(st.st_blocks) * 512;
    }
    return total;
}

std::optional<PrivateDiskCache::Entry> found(PrivateDiskCache &cache, const QUrl &url)
{
    return testsupport::run(cache.find(url));
}

const QUrl kPicture(QStringLiteral("https://panel.example.com/banner.png"));

class PrivateDiskCacheTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A permissive umask, as a desktop session usually has: the modes must not come from it.
        previousMask = ::umask(022);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { ::umask(previousMask); }

    // Keeps `body` for `url` and waits until it is on disk.
    static void keep(PrivateDiskCache &cache, const QUrl &url, const QByteArray &body,
                     const QDateTime &expires = QDateTime())
    {
        cache.store(url, body, expires);
        EXPECT_TRUE(waitUntil([&] { return cache.pendingWork() == 0; }));
    }

    QString write(const QString &path, const QByteArray &bytes, mode_t mode)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
        file.close();
        ::chmod(QFile::encodeName(path).constData(), mode);
        return path;
    }

    mode_t previousMask = 0;
    QTemporaryDir dir;
};

TEST_F(PrivateDiskCacheTest, PicturesArePrivateFromTheFirstWrite)
{
    // Fresh folders, and ones an older version left open with its own layout, half-written files and
    // loose entries inside, beside what the cache never wrote: all that is not the cache's own stays.
    struct Case
    {
        const char *name;
        bool leftOpen;
    } cases[] = {{"fresh", false}, {"left-open", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString parent = dir.filePath(QString::fromLatin1(c.name));
        const QString folder = parent + QStringLiteral("/images");
        QString looseEntry, halfWritten;
        QStringList notItsOwn;
        if (c.leftOpen) {
            ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/data8/f")));
            ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/album")));
            ::chmod(QFile::encodeName(folder).constData(), 0755);
            const QString entryName = QString(64, QLatin1Char('a')) + QStringLiteral(".entry");
            halfWritten =
                write(folder + QStringLiteral("/.") + entryName + QStringLiteral(".Ab12Cd"), "half", 0600);
            looseEntry = write(folder + QStringLiteral("/") + entryName, "loose", 0644);
            notItsOwn = {write(folder + QStringLiteral("/data8/f/abc.d"), "old", 0644),
                         write(folder + QStringLiteral("/album/p.jpg"), "photo", 0644),
                         write(folder + QStringLiteral("/readme.txt"), "note", 0644),
                         write(folder + QStringLiteral("/letter.entry"), "not a hash", 0644),
                         write(folder + QStringLiteral("/.x.entry.Ab12Cd"), "not a hash", 0644)};
        }
        PrivateDiskCache cache(dir.path(), QString::fromLatin1(c.name) + QStringLiteral("/images"), 1 << 20);
        const QDateTime expires = QDateTime::currentDateTimeUtc().addSecs(3600);
        keep(cache, kPicture, "picture bytes", expires);

        EXPECT_EQ(modeOf(folder), mode_t(0700));
        EXPECT_EQ(modeOf(cache.fileFor(kPicture)), mode_t(0600));
        if (!c.leftOpen) {
            EXPECT_EQ(modeOf(parent), mode_t(0700));
        } else {
            EXPECT_EQ(modeOf(looseEntry), mode_t(0600));
            EXPECT_FALSE(QFileInfo::exists(halfWritten));
            for (const QString &other : notItsOwn)
                EXPECT_EQ(modeOf(other), mode_t(0644)) << other.toStdString();
            // Not readable as an entry: never served.
            EXPECT_FALSE(
                found(cache, QUrl(QStringLiteral("https://panel.example.com/other.png"))).has_value());
        }
        const std::optional<PrivateDiskCache::Entry> entry = found(cache, kPicture);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->body, QByteArray("picture bytes"));
        EXPECT_EQ(entry->expires.toSecsSinceEpoch(), expires.toSecsSinceEpoch());
    }
}

TEST_F(PrivateDiskCacheTest, ALinkAtTheEntryIsReplacedNotWrittenThrough)
{
    const QString folder = dir.filePath(QStringLiteral("images"));
    PrivateDiskCache cache(dir.path(), QStringLiteral("images"), 1 << 20);
    const QString outside = write(dir.filePath(QStringLiteral("outside.txt")), "keep", 0644);
    ASSERT_TRUE(QFile::link(outside, cache.fileFor(kPicture)));

    keep(cache, kPicture, "picture bytes");
    EXPECT_FALSE(QFileInfo(cache.fileFor(kPicture)).isSymLink());
    EXPECT_EQ(modeOf(cache.fileFor(kPicture)), mode_t(0600));
    QFile kept(outside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep"));
    // Nothing half-written is left beside the entry.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);
}

TEST_F(PrivateDiskCacheTest, KeepsWithinItsSizeDroppingTheLeastRecentlyUsed)
{
    const QByteArray body(1000, 'p');
    PrivateDiskCache probe(dir.path(), QStringLiteral("probe"), 1 << 20);
    keep(probe, kPicture, body);
    const qint64 one = probe.cacheSize();
    ASSERT_GT(one, 0);

    // Room for two and a half.
    PrivateDiskCache cache(dir.path(), QStringLiteral("images"), one * 5 / 2);
    const QUrl first(QStringLiteral("https://panel.example.com/1.png"));
    const QUrl second(QStringLiteral("https://panel.example.com/2.png"));
    const QUrl third(QStringLiteral("https://panel.example.com/3.png"));
    keep(cache, first, body);
    keep(cache, second, body);
    {
        // Both an hour old, so the order does not hang on the file system's clock resolution; then the
        // first is used again.
        for (const QUrl &url : {first, second}) {
            QFile file(cache.fileFor(url));
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                         QFileDevice::FileModificationTime));
        }
        EXPECT_TRUE(found(cache, first).has_value());
    }
    keep(cache, third, body);
    EXPECT_LE(cache.cacheSize(), cache.maximumBytes());
    EXPECT_TRUE(found(cache, first).has_value());
    EXPECT_FALSE(found(cache, second).has_value());
    EXPECT_TRUE(found(cache, third).has_value());
    // More than the whole cache is never kept.
    keep(cache, QUrl(QStringLiteral("https://panel.example.com/huge.png")), QByteArray(one * 3, 'h'));
    EXPECT_FALSE(QFileInfo::exists(cache.fileFor(QUrl(QStringLiteral("https://panel.example.com/huge.png")))));
}

TEST_F(PrivateDiskCacheTest, TheBoundCountsWhatTheDiskHolds)
{
    // Forty pictures of a few bytes: next to nothing by content, a block each on disk.
    const QString folder = dir.filePath(QStringLiteral("images"));
    PrivateDiskCache cache(dir.path(), QStringLiteral("images"), 40 * 1024);
    for (int i = 0; i < 40; ++i)
        keep(cache, QUrl(QStringLiteral("https://panel.example.com/%1.png").arg(i)), "tiny");
    EXPECT_LE(diskUse(folder), cache.maximumBytes());
    EXPECT_EQ(cache.cacheSize(), diskUse(folder));

    // Counted again when the cache opens.
    PrivateDiskCache reopened(dir.path(), QStringLiteral("images"), 40 * 1024);
    EXPECT_TRUE(waitUntil([&] { return reopened.pendingWork() == 0; }));
    EXPECT_EQ(reopened.cacheSize(), diskUse(folder));
}

// What a folder holds, everything in it with its mode, a line each.
std::string treeOf(const QString &folder)
{
    QStringList tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        tree << QDir(folder).relativeFilePath(path) + QStringLiteral(" %1").arg(modeOf(path), 0, 8);
    }
    tree.sort();
    return tree.join(QLatin1Char('\n')).toStdString();
}

// A cache folder reached through a link below the user's cache folder (the cache folder itself, or one on
// the way) points at somebody's folder: it is neither repaired nor used. The user's cache folder may be a
// link of the user's own: the cache lies where it points.
TEST_F(PrivateDiskCacheTest, ACacheReachedThroughALinkIsNeitherRepairedNorUsed)
{
    enum class Link { cacheFolder, folderAbove, userCacheFolder };
    const struct
    {
        const char *name;
        Link link;
        bool used;
    } cases[] = {
        {"the cache folder a link", Link::cacheFolder, false},
        {"the folder above it a link", Link::folderAbove, false},
        {"the user's cache folder a link", Link::userCacheFolder, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        // A folder of the user's own, which must stay as it is.
        const QString target = home.filePath(QStringLiteral("documents"));
        ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/images/album")));
        write(target + QStringLiteral("/images/album/p.jpg"), "photo", 0644);
        write(target + QStringLiteral("/images/readme.txt"), "note", 0644);
        write(target + QStringLiteral("/letter.txt"), "keep", 0644);
        const std::string before = treeOf(target);
        const QString root = home.filePath(QStringLiteral("cache"));
        switch (c.link) {
        case Link::cacheFolder:
            ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/morvane")));
            ASSERT_TRUE(
                QFile::link(target + QStringLiteral("/images"), root + QStringLiteral("/morvane/images")));
            break;
        case Link::folderAbove:
            ASSERT_TRUE(QDir().mkpath(root));
            ASSERT_TRUE(QFile::link(target, root + QStringLiteral("/morvane")));
            break;
        case Link::userCacheFolder:
            ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("elsewhere"))));
            ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("elsewhere")), root));
            break;
        }

        PrivateDiskCache cache(root, QStringLiteral("morvane/images"), 1 << 20);
        EXPECT_TRUE(waitUntil([&] { return cache.pendingWork() == 0; }));
        keep(cache, kPicture, "picture bytes");
        EXPECT_EQ(treeOf(target), before);
        EXPECT_EQ(cache.isEnabled(), c.used);
        EXPECT_EQ(found(cache, kPicture).has_value(), c.used);
        if (c.used) {
            EXPECT_EQ(modeOf(home.filePath(QStringLiteral("elsewhere/morvane/images"))), mode_t(0700));
        }
    }
}

// A pipe at an entry's name is never opened for reading: a reader would wait for a writer forever (and
// on the event loop, the program with it). Should one wait all the same, the pipe is opened for writing
// once the test has waited as long as it waits for anything, and the test fails.
TEST_F(PrivateDiskCacheTest, APipeAtAnEntrysNameIsNotWaitedOn)
{
    // The loader's cache lies where the cache folder is when it is first used.
    const QByteArray cacheHome = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
    const QString url = QStringLiteral("http://127.0.0.1:%1/pipe.png").arg(testsupport::freePort());
    const QString entry = ImageLoader::instance().cache()->fileFor(QUrl(url));
    ASSERT_TRUE(ImageLoader::instance().cache()->isEnabled());
    QDir().mkpath(QFileInfo(entry).absolutePath());
    ::unlink(QFile::encodeName(entry).constData());
    ASSERT_EQ(::mkfifo(QFile::encodeName(entry).constData(), 0600), 0);

    std::mutex mutex;
    std::condition_variable stop;
    bool stopped = false;
    bool readerWaited = false;
    std::thread release([&] {
        std::unique_lock lock(mutex);
        if (stop.wait_for(lock, std::chrono::seconds(20), [&] { return stopped; }))
            return;
        while (!stopped) {
            const int fd = ::open(QFile::encodeName(entry).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                readerWaited = true;
                ::close(fd);
                return;
            }
            stop.wait_for(lock, std::chrono::milliseconds(100));
        }
    });

    QObject context;
    bool answered = false;
    ImageLoader &loader = ImageLoader::instance();
    qputenv("XDG_CACHE_HOME", cacheHome);
    loader.load(url, {}, 0, &context, [&](const ImageLoader::Result &result) {
        answered = true;
        EXPECT_FALSE(result.ok);
    });
    EXPECT_TRUE(waitUntil([&] { return answered; }));
    {
        std::lock_guard lock(mutex);
        stopped = true;
    }
    stop.notify_all();
    release.join();
    EXPECT_FALSE(readerWaited);
    ::unlink(QFile::encodeName(entry).constData());
}

} // namespace
