/*
 * Checks where the program puts its Unix socket and how its layout measures follow the text scale.
 * For the socket, the fixture supplies two real directories, one as runtime and one as temporary
 * directory, and a helper inspects on disk what the path maker created. The process-wide accessors
 * are then tested outside the fixture, against the real environment, and that test removes the
 * directory it caused.
 */
#include "common/constant.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class SocketPathTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid() && temporary.isValid());
        // The mode is set explicitly because a directory open to others is refused, as the shared
        // case below shows.
        ASSERT_TRUE(
            QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // The socket's directory is a fresh one only we can enter, inside `parent`.
    static void expectPrivateSocketIn(const QString &socketPath, const QString &parent)
    {
        const QFileInfo socket(socketPath);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^tarvoSocket_\\d{1,4}\\.sock$"))
                        .match(socket.fileName())
                        .hasMatch())
            << socket.fileName().toStdString();
        EXPECT_EQ(QFileInfo(socket.path()).path(), QDir::cleanPath(parent));
        struct stat info
        {
        };
        // lstat does not follow links, so a symbolic link to a directory would fail the S_ISDIR
        // check.
        ASSERT_EQ(::lstat(QFile::encodeName(socket.path()).constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, ::geteuid());
        EXPECT_FALSE(socket.exists()) << "the socket itself is the server's to create";
    }

    QTemporaryDir runtime;
    QTemporaryDir temporary;
};

TEST_F(SocketPathTest, LivesInAFreshPrivateDirectoryOfTheRuntimeDirectory)
{
    const QString first = constant_detail::makeUnixSocketPath(runtime.path(), temporary.path());
    const QString second = constant_detail::makeUnixSocketPath(runtime.path(), temporary.path());
    expectPrivateSocketIn(first, runtime.path());
    expectPrivateSocketIn(second, runtime.path());
    EXPECT_NE(QFileInfo(first).path(), QFileInfo(second).path());
}

TEST_F(SocketPathTest, FallsBackToTheTemporaryDirectoryWhenTheRuntimeOneIsUnusable)
{
    const QString shared = runtime.path() + QStringLiteral("/shared");
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_TRUE(QFile::setPermissions(shared, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                                  QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
    const QString link = runtime.path() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(runtime.path(), link));
    // A socket address holds at most 107 bytes.
    const QString deep = runtime.path() + QLatin1Char('/') + QString(90, QLatin1Char('d'));
    // The 90-character name, a slash and the shortest file name, 18 characters, already make 109
    // bytes, before the runtime path is counted.
    ASSERT_TRUE(QDir().mkpath(deep));
    ASSERT_TRUE(QFile::setPermissions(deep, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // Each entry breaks one condition: empty, not absolute, absent, open to others, a link, too
    // long for a socket address.
    for (const QString &unusable : {QString(), QStringLiteral("relative/dir"),
                                    runtime.path() + QStringLiteral("/missing"), shared, link, deep}) {
        SCOPED_TRACE(unusable.toStdString());
        expectPrivateSocketIn(constant_detail::makeUnixSocketPath(unusable, temporary.path()),
                              temporary.path());
    }
    // With neither directory usable there is no further fallback.
    EXPECT_THROW(
        constant_detail::makeUnixSocketPath(QString(), temporary.path() + QStringLiteral("/missing")),
        std::runtime_error);
}

TEST(Constant, SocketPathIsFixedForTheRun)
{
    const QString &path = unixSocketPath();
    EXPECT_EQ(unixSocketPath(), path);
    EXPECT_EQ(unixSocketDirectory(), QFileInfo(path).path());
    EXPECT_TRUE(QFileInfo(unixSocketDirectory()).isDir());
    // The directory is real and outlives the call, so the test removes it, after the checks that
    // need it.
    QDir(unixSocketDirectory()).removeRecursively();
}

TEST(Constant, DimensionsFollowTheTextScale)
{
    // Two rows take twice one row plus a gap: 2 * 80 + 14 = 174 at scale 1.0, 2 * 96 + 14 = 206 at
    // 1.4 and 2 * 72 + 12.6 = 156.6 at 0.8. The gap shrinks with small text but does not grow with
    // large text. Zero or negative rows give 0.
    struct HeightCase
    {
        double rows;
        double textScale;
        double expected;
    };
    const HeightCase cases[] = {
        {0, 1.0, 0},   {1, 1.0, 80}, {2, 1.0, 174},   {1, 1.4, 96},
        {2, 1.4, 206}, {1, 0.8, 72}, {2, 0.8, 156.6}, {-1, 1.0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows at " << c.textScale);
        EXPECT_DOUBLE_EQ(getWidgetHeight(c.rows, c.textScale), c.expected);
    }
    EXPECT_EQ(baseInfoEdgeInsets(1.4), QMarginsF(16, 16, 16, 16));
    EXPECT_EQ(listHeaderPadding(1.0), QMarginsF(16, 24, 8, 8));
    // At 0.8 the paddings are nine tenths of the full ones: 16 becomes 14.4, 24 becomes 21.6 and 8
    // becomes 7.2.
    const QMarginsF small = listHeaderPadding(0.8);
    EXPECT_DOUBLE_EQ(small.left(), 14.4);
    EXPECT_DOUBLE_EQ(small.top(), 21.6);
    EXPECT_DOUBLE_EQ(small.bottom(), 7.2);
    EXPECT_EQ(commonFilter, (BlurFilter{5, 5, true}));
}

} // namespace
