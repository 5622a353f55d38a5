#include "common/app_path.h"
#include "common/config_encrypt.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/test_await.h"
#include "loopback_http.h"
#include "support/built_program.h"
#include "support/free_port.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

// A core made set-user-id root (as the TUN authorisation does) runs as another user than the program that
// starts it. Here the program side runs as an unprivileged user, in a child of this test started through
// setpriv, and the core is a copy of tarvoCore owned by root with mode 4755: it must connect and answer,
// while a process of another user that is not the started core is still refused.

using namespace core_test;

namespace {

constexpr uid_t unprivileged = 65534;
// Set in the unprivileged child: the set-user-id copy of the core it starts.
constexpr const char *coreVariable = "MORVANE_SETUID_CORE";

void writeCoreFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Every directory from the root down to `path` lets other users pass.
bool othersCanReach(const QString &path)
{
    for (QString dir = QFileInfo(path).absolutePath();; dir = QFileInfo(dir).absolutePath()) {
        struct stat info
        {
        };
        if (::stat(QFile::encodeName(dir).constData(), &info) != 0 || !(info.st_mode & S_IXOTH))
            return false;
        if (dir == QLatin1String("/"))
            return true;
    }
}

// A folder for the set-user-id copy: on a file system that honours the bit, reachable by the
// unprivileged user. Nothing when there is none.
std::optional<QString> setUidCapableBase()
{
    for (const QString &base : {QDir::tempPath(), QFileInfo(testsupport::devCoreBinary()).absolutePath()}) {
        struct statvfs fs
        {
        };
        if (::statvfs(QFile::encodeName(base).constData(), &fs) == 0 && !(fs.f_flag & ST_NOSUID) &&
            othersCanReach(base + QStringLiteral("/x")))
            return base;
    }
    return std::nullopt;
}

// The effective user id of a process, from /proc; -1 when it cannot be read.
long effectiveUid(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("Uid:")) {
            const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
            return ids.size() > 1 ? ids[1].toLong() : -1;
        }
    }
    return -1;
}

TEST(SetUidCore, ConnectsAndAnswersAsAnotherUserWhileOtherUsersAreRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a set-user-id copy of the core and to run as another user";
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        GTEST_SKIP() << "setpriv is not installed";
    if (!QFileInfo(testsupport::devCoreBinary()).isExecutable())
        GTEST_SKIP() << "tarvoCore is not built at " << testsupport::devCoreBinary().toStdString();
    const QString self = QCoreApplication::applicationFilePath();
    if (!othersCanReach(self))
        GTEST_SKIP() << "the test program at " << self.toStdString() << " cannot be reached by another user";
    const std::optional<QString> base = setUidCapableBase();
    if (!base)
        GTEST_SKIP() << "no folder on a file system mounted without nosuid that another user can reach";

    QTemporaryDir dir(QDir(*base).filePath(QStringLiteral("morvane-setuid-XXXXXX")));
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString core = dir.filePath(QStringLiteral("tarvoCore"));
    ASSERT_TRUE(QFile::copy(testsupport::devCoreBinary(), core));
    ASSERT_EQ(::chown(QFile::encodeName(core).constData(), 0, 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(core).constData(), 04755), 0);
    const QString home = dir.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/tmp")));
    for (const QString &path : {home, home + QStringLiteral("/tmp")}) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), unprivileged, unprivileged), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0700), 0);
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(coreVariable), core);
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.remove(QStringLiteral("MORVANE_CORE_SCENARIO"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(home);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(setpriv, {QStringLiteral("--reuid=%1").arg(unprivileged), QStringLiteral("--regid=%1").arg(unprivileged),
                          QStringLiteral("--clear-groups"), self,
                          QStringLiteral("--gtest_filter=SetUidCoreProgram.DISABLED_ConnectsToTheStartedCore"),
                          QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(90'000)) << "the unprivileged side did not finish";
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[       OK ] SetUidCoreProgram.DISABLED_ConnectsToTheStartedCore"), std::string::npos)
        << output;
}

// The program's side, run by the test above as the unprivileged user.
TEST(SetUidCoreProgram, DISABLED_ConnectsToTheStartedCore)
{
    const QString core = qEnvironmentVariable(coreVariable);
    if (core.isEmpty())
        GTEST_SKIP() << "runs only as the unprivileged side of SetUidCore";
    ASSERT_NE(::getuid(), 0u);
    const QString home = qEnvironmentVariable("HOME");
    const QString socketPath = home + QStringLiteral("/run/core.sock");
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/run")));
    AppPath paths{AppPath::Directories{home + QStringLiteral("/app"), home + QStringLiteral("/temp"),
                                       home + QStringLiteral("/downloads")}};
    AppPathOverride usePaths{paths};
    ASSERT_TRUE(QDir().mkpath(paths.homeDirPath()));
    for (const QString &name : CoreController::geodataFiles())
        writeCoreFile(home + QStringLiteral("/assets/") + name, "geodata");
    CoreController::setGeodataAssetDirectory(home + QStringLiteral("/assets"));

    LogCapture logs;
    CoreEventManager events;
    CoreService service{CoreServiceOptions{socketPath, core, nullptr, &events}};
    CoreServiceOverride useService{service};
    CoreController &controller = coreController();
    ASSERT_TRUE(spinUntil([&] { return service.serverReady().isCompleted(); }));

    // The same program started by hand is a process of another user (root) but not the started core.
    QProcess stranger;
    stranger.start(core, {socketPath, QStringLiteral("not-the-secret")});
    ASSERT_TRUE(spinUntil([&] { return stranger.state() == QProcess::NotRunning; }, 10'000))
        << logs.all().toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("refused a connection: a process of another user (uid 0)")))
        << logs.all().toStdString();
    EXPECT_FALSE(service.isCompleted());

    ASSERT_EQ(await(controller.preload()), QString()) << logs.all().toStdString();
    EXPECT_EQ(effectiveUid(service.corePid()), 0) << "the core does not run as root";
    EXPECT_TRUE(await(controller.init(0)));
    EXPECT_TRUE(await(controller.isInit()));

    // It keeps working: it loads the configuration and holds its port.
    const quint16 mixedPort = testsupport::freePort();
    FileExt::safeWriteAsStringBlocking(
        paths.configFilePath(),
        QString::fromStdString(encryptConfig("mixed-port: " + std::to_string(mixedPort) + "\nrules: [\"MATCH,DIRECT\"]\n")));
    EXPECT_EQ(await(controller.setupConfig(SetupParams{})), QString());
    const CoreAnswer<ListenerReport> listeners = await(controller.startListener());
    ASSERT_TRUE(listeners.value);
    EXPECT_TRUE(listeners.value->holdsMixedPort(mixedPort));

    EXPECT_TRUE(await(controller.shutdown(true)));
    CoreController::setGeodataAssetDirectory(QStringLiteral(":/assets/data"));
}

} // namespace
