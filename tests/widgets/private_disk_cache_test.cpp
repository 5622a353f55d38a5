#include "widgets/private_disk_cache.h"

#include "support/free_port.h"
#include "support/run_task.h"
#include "widgets/network_image.h"

#include <QApplication>
#include <QDir>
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
    // loose entries inside.
    struct Case
    {
        const char *name;
        bool leftOpen;
    } cases[] = {{"fresh", false}, {"left-open", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString parent = dir.filePath(QString::fromLatin1(c.name));
        const QString folder = parent + QStringLiteral("/images");
        QString looseEntry, oldLayout, halfWritten;
        if (c.leftOpen) {
            ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/data8/f")));
            ::chmod(QFile::encodeName(folder).constData(), 0755);
            oldLayout = write(folder + QStringLiteral("/data8/f/abc.d"), "old", 0644);
            halfWritten = write(folder + QStringLiteral("/.x.entry.Ab12Cd"), "half", 0600);
            looseEntry =
                write(folder + QStringLiteral("/") + QString(64, QLatin1Char('a')) + QStringLiteral(".entry"),
                      "loose", 0644);
        }
        PrivateDiskCache cache(folder, 1 << 20);
        const QDateTime expires = QDateTime::currentDateTimeUtc().addSecs(3600);
        keep(cache, kPicture, "picture bytes", expires);

        EXPECT_EQ(modeOf(folder), mode_t(0700));
        EXPECT_EQ(modeOf(cache.fileFor(kPicture)), mode_t(0600));
        if (!c.leftOpen) {
            EXPECT_EQ(modeOf(parent), mode_t(0700));
        } else {
            EXPECT_EQ(modeOf(looseEntry), mode_t(0600));
            EXPECT_FALSE(QFileInfo::exists(oldLayout));
            EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/data8")));
            EXPECT_FALSE(QFileInfo::exists(halfWritten));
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
    PrivateDiskCache cache(folder, 1 << 20);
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
    PrivateDiskCache probe(dir.filePath(QStringLiteral("probe")), 1 << 20);
    keep(probe, kPicture, body);
    const qint64 one = probe.cacheSize();
    ASSERT_GT(one, 0);

    // Room for two and a half.
    PrivateDiskCache cache(dir.filePath(QStringLiteral("images")), one * 5 / 2);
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
    PrivateDiskCache cache(folder, 40 * 1024);
    for (int i = 0; i < 40; ++i)
        keep(cache, QUrl(QStringLiteral("https://panel.example.com/%1.png").arg(i)), "tiny");
    EXPECT_LE(diskUse(folder), cache.maximumBytes());
    EXPECT_EQ(cache.cacheSize(), diskUse(folder));

    // Counted again when the cache opens.
    PrivateDiskCache reopened(folder, 40 * 1024);
    EXPECT_TRUE(waitUntil([&] { return reopened.pendingWork() == 0; }));
    EXPECT_EQ(reopened.cacheSize(), diskUse(folder));
}

TEST_F(PrivateDiskCacheTest, AFolderThatIsALinkIsNeitherRepairedNorUsed)
{
    // The link points at a folder of the user's own, which must stay as it is.
    const QString target = dir.filePath(QStringLiteral("documents"));
    ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/notes")));
    const QString letter = write(target + QStringLiteral("/letter.txt"), "keep", 0644);
    const QString note = write(target + QStringLiteral("/notes/a.txt"), "keep", 0644);
    const QString folder = dir.filePath(QStringLiteral("images"));
    ASSERT_TRUE(QFile::link(target, folder));

    PrivateDiskCache cache(folder, 1 << 20);
    EXPECT_TRUE(waitUntil([&] { return cache.pendingWork() == 0; }));
    keep(cache, kPicture, "picture bytes");
    EXPECT_TRUE(QFileInfo::exists(letter));
    EXPECT_TRUE(QFileInfo::exists(note));
    EXPECT_EQ(modeOf(target), mode_t(0755));
    EXPECT_EQ(modeOf(letter), mode_t(0644));
    EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("letter.txt")});
    EXPECT_FALSE(cache.isEnabled());
    EXPECT_FALSE(found(cache, kPicture).has_value());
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
