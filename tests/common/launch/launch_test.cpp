/*
 * Checks that AutoLaunch writes, rewrites and removes its autostart entry, and that executable
 * paths survive the encoding of the Exec value. The fixture points HOME at a temporary directory,
 * so the entry lands there and not in the real home. Tasks from enable and disable are finished
 * once run returns, while updateStatus only starts the work, so its effect is polled for on the
 * event loop. The Exec tests decode each value with a reader written here, so an encoding mistake
 * cannot cancel itself out.
 */
#include "common/launch.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using testsupport::run;

// What a desktop reads back from an Exec value holding one quoted argument: first the escapes of a
// string value, then the quoting, then the doubled "%".
QString readExecArgument(const QString &value)
{
    // Two layers are undone in the reverse of the order they were applied. For the path /opt/a"b
    // the value holds two backslashes before the inner quote: this pass leaves one, and the pass
    // below reads that backslash and quote as a plain quote.
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash that is the last character has nothing to escape and is copied as it stands
        // by the other branch.
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value[++i];
            unescaped += next == QLatin1Char('n')   ? QChar(QLatin1Char('\n'))
                         : next == QLatin1Char('t') ? QChar(QLatin1Char('\t'))
                         : next == QLatin1Char('r') ? QChar(QLatin1Char('\r'))
                         : next == QLatin1Char('s') ? QChar(QLatin1Char(' '))
                                                    : next;
            if (next != QLatin1Char('\\') && next != QLatin1Char('n') && next != QLatin1Char('t') &&
                next != QLatin1Char('r') && next != QLatin1Char('s'))
                throw std::invalid_argument("invalid escape in a string value");
        } else {
            unescaped += value[i];
        }
    }
    // The size check rejects a lone quote, which would otherwise count as both the opening and the
    // closing one.
    if (unescaped.size() < 2 || !unescaped.startsWith(QLatin1Char('"')) ||
        !unescaped.endsWith(QLatin1Char('"')))
        throw std::invalid_argument("not one quoted argument");
    QString argument;
    // Runs from 1 to the last character but one, which leaves out the enclosing quotes.
    for (qsizetype i = 1; i + 1 < unescaped.size(); ++i) {
        QChar c = unescaped[i];
        if (c == QLatin1Char('\\')) {
            c = unescaped[++i];
            // Inside quotes only these four characters may follow a backslash. The same four may
            // not stand there without one, which the next branch enforces for the other three.
            if (QStringLiteral("\"`$\\").indexOf(c) < 0)
                throw std::invalid_argument("invalid escape inside quotes");
        } else if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')) {
            throw std::invalid_argument("reserved character left bare inside quotes");
        }
        argument += c;
    }
    // Done last, because a percent sign plays no part in the two escape layers.
    return argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

// The marker for a file that cannot be opened keeps a missing entry distinct from an empty one in
// a failed comparison.
QString readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    return QString::fromUtf8(file.readAll());
}

// The started write or delete runs on a worker; wait for its effect on the event loop.
bool waitUntil(const std::function<bool()> &condition)
{
    // The condition is tested before the deadline, so an effect already there costs no wait, and
    // one that never comes fails after 5 seconds.
    QDeadlineTimer deadline(5000);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class AutoLaunchTest : public ::testing::Test
{
  protected:
    // m_previousHome is initialised before this body runs, so it holds the old value. The launcher
    // is also built before HOME changes, so the tests rely on the entry path being worked out at
    // the time of a call.
    AutoLaunchTest() : m_previousHome(qgetenv("HOME")) { qputenv("HOME", m_home.path().toUtf8()); }
    ~AutoLaunchTest() override { qputenv("HOME", m_previousHome); }

    QString entryPath() const { return m_home.path() + QStringLiteral("/.config/autostart/Morvane.desktop"); }

    QTemporaryDir m_home;
    QByteArray m_previousHome;
    AutoLaunch launcher{QStringLiteral("/opt/Morvane/morvane")};
};

TEST_F(AutoLaunchTest, EnableWritesTheExactEntryUnderHome)
{
    EXPECT_EQ(AutoLaunch::desktopEntryPath(), entryPath());
    EXPECT_FALSE(run(launcher.isEnable()));

    EXPECT_TRUE(run(launcher.enable()));

    EXPECT_TRUE(run(launcher.isEnable()));
    // The whole text is compared, so the order of the keys and the final newline count too. The
    // path is quoted even though nothing in it needs quoting.
    EXPECT_EQ(readFile(entryPath()), QStringLiteral("[Desktop Entry]\n"
                                                    "Type=Application\n"
                                                    "Name=Morvane\n"
                                                    "Comment=Morvane startup script\n"
                                                    "Exec=\"/opt/Morvane/morvane\"\n"
                                                    "StartupNotify=false\n"
                                                    "Terminal=false\n"));
}

TEST_F(AutoLaunchTest, EnablingRewritesAnExistingEntryAndDisablingRemovesIt)
{
    // QFile does not create missing folders, so the stale entry needs its parent made first.
    QDir().mkpath(QFileInfo(entryPath()).path());
    QFile stale(entryPath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("[Desktop Entry]\nExec=/old/path --flag\n");
    stale.close();

    EXPECT_TRUE(run(launcher.enable()));
    // An exact match shows that nothing of the old entry, such as its flag, was kept or merged.
    EXPECT_EQ(readFile(entryPath()), launcher.desktopEntry());

    EXPECT_TRUE(run(launcher.disable()));
    EXPECT_FALSE(QFileInfo::exists(entryPath()));
    // Nothing to delete is no failure.
    EXPECT_TRUE(run(launcher.disable()));
}

TEST_F(AutoLaunchTest, TogglingTwiceRestoresThePreviousState)
{
    // Covers both directions: off, on, off and then on, off, on. The starting state is awaited so
    // that the toggles begin from a settled file.
    for (const bool startEnabled : {false, true}) {
        SCOPED_TRACE(startEnabled);
        if (startEnabled)
            run(launcher.enable());
        else
            run(launcher.disable());

        run(launcher.updateStatus(!startEnabled));
        // The second toggle waits until the first has reached the disk. Otherwise a write and a
        // delete could be under way at once and the last state would be a matter of timing.
        EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(entryPath()) == !startEnabled; }));
        run(launcher.updateStatus(startEnabled));
        EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(entryPath()) == startEnabled; }));
        if (startEnabled) {
            EXPECT_EQ(readFile(entryPath()), launcher.desktopEntry());
        }
    }
}

TEST_F(AutoLaunchTest, AnEntryThatCannotBeWrittenFailsTheTask)
{
    // A file where the autostart folder should be.
    QDir().mkpath(m_home.path() + QStringLiteral("/.config"));
    QFile blocker(m_home.path() + QStringLiteral("/.config/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    EXPECT_THROW(run(launcher.enable()), std::runtime_error);
    // Started without waiting: the failure stays inside the started task.
    EXPECT_NO_THROW(run(launcher.updateStatus(true)));
}

TEST(AutoLaunchExec, PathsReadBackUnchangedThroughTheDesktopEntryRules)
{
    struct Case
    {
        QString path;
        QString value;
    };
    // A character reserved inside quotes gets a backslash, and the string layer then doubles it: $
    // becomes two backslashes and $, and one backslash becomes four. A newline is touched only by
    // the string layer and a percent sign is doubled. Spaces, semicolons and single quotes need
    // nothing more than the quotes.
    const Case cases[] = {
        {QStringLiteral("/usr/bin/morvane"), QStringLiteral("\"/usr/bin/morvane\"")},
        {QStringLiteral("/opt/My Apps/morvane"), QStringLiteral("\"/opt/My Apps/morvane\"")},
        {QStringLiteral("/opt/a\"b/morvane"), QStringLiteral("\"/opt/a\\\\\"b/morvane\"")},
        {QStringLiteral("/opt/$HOME/`id`"), QStringLiteral("\"/opt/\\\\$HOME/\\\\`id\\\\`\"")},
        {QStringLiteral("/opt/back\\slash"), QStringLiteral("\"/opt/back\\\\\\\\slash\"")},
        {QStringLiteral("/opt/100%/morvane"), QStringLiteral("\"/opt/100%%/morvane\"")},
        {QStringLiteral("/opt/new\nline"), QStringLiteral("\"/opt/new\\nline\"")},
        {QStringLiteral("/opt/it's; rm -rf ~ &/m"), QStringLiteral("\"/opt/it's; rm -rf ~ &/m\"")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QString value = AutoLaunch::execValue(c.path);
        EXPECT_EQ(value, c.value);
        // A raw newline would end the Exec line, and the rest of the path would be read as another
        // line of the entry.
        EXPECT_FALSE(value.contains(QLatin1Char('\n')));
        EXPECT_EQ(readExecArgument(value), c.path);
    }
}

TEST(AutoLaunchExec, TheRunningExecutableIsTheDefault)
{
    EXPECT_EQ(AutoLaunch().executablePath(), QCoreApplication::applicationFilePath());
    // Guards the comparison above against passing with two empty strings.
    EXPECT_FALSE(AutoLaunch().executablePath().isEmpty());
}

} // namespace
