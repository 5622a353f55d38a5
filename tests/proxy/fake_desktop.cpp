/*
 * Builds a throwaway desktop out of shell scripts and reads back what was run against it. SetUp
 * creates the directories, redirects the environment and the application paths into them, and
 * TearDown undoes this in an order that respects who depends on whom. The test and the scripts
 * talk only through files in the bin directory: calls.log and count_ files are written by the
 * scripts, fail_ and hang_ files by the test. The free functions at the end build the expected
 * argument lists in the same shape that calls() returns.
 */
#include "fake_desktop.h"

#include "proxy/network_cleanup.h"
#include "proxy/system_proxy.h"

#include <QFileInfo>
#include <QTextStream>

namespace {
// Shared by every fake: record the call, count it, then fail or hang when told to.
const char *kRecordAndObey = R"SH(
dir=${0%/*}
tool=${0##*/}
sep=$(printf '\037')
line=$tool
for a in "$@"; do line="$line$sep$a"; done
printf '%s\n' "$line" >> "$dir/calls.log"
n=0
[ -f "$dir/count_$tool" ] && read n < "$dir/count_$tool"
n=$((n + 1))
echo "$n" > "$dir/count_$tool"
if [ -f "$dir/hang_$tool" ]; then exec sleep 30; fi
if [ -f "$dir/fail_$tool" ]; then
  read f < "$dir/fail_$tool"
  if [ "$n" = "$f" ]; then echo "fake failure of $tool" >&2; exit 1; fi
fi
)SH";
} // namespace

// Must run before any other helper, since home(), binDir() and markerPath() all dereference m_dir.
void FakeDesktop::SetUp()
{
    m_dir = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(m_dir->isValid());
    QDir(m_dir->path()).mkpath("bin");
    QDir(m_dir->path()).mkpath("home");
    QDir(m_dir->path()).mkpath("app");
    QDir(m_dir->path()).mkpath("tmp");
    m_paths = std::make_unique<AppPath>(AppPath::Directories{
        .home = m_dir->path() + "/app", .temp = m_dir->path() + "/tmp", .downloads = m_dir->path() + "/tmp"});
    m_override = std::make_unique<AppPathOverride>(*m_paths);

    // The fake answers purely by whether an executable of that name lies beside it, so installing
    // or deleting a script is all it takes to change the result.
    writeScript("which", QString(kRecordAndObey) + "[ -n \"$1\" ] && [ -x \"$dir/$1\" ] && exit 0\nexit 1\n");
    saveAndSet("PATH", (binDir() + ":" + qEnvironmentVariable("PATH")).toUtf8());
    saveAndSet("HOME", home().toUtf8());
    // Unset rather than emptied, so a test that never calls setDesktop() runs with no desktop
    // name, whatever the machine has.
    saveAndSet("XDG_CURRENT_DESKTOP", std::nullopt);
    commonPrint().setOutput([this](const QString &line) { m_logLines.append(line); });
    networkCleanup().setPlatform(&systemProxy());
}

void FakeDesktop::TearDown()
{
    // The output callback captures this fixture, so it has to go before the fixture does.
    commonPrint().setOutput({});
    systemProxy().setCommandTimeout(ProxyProcess::defaultTimeout);
    // Newest first, so that a variable saved twice would end with its oldest value.
    for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
        if (it->wasSet)
            qputenv(it->name.constData(), it->value);
        else
            qunsetenv(it->name.constData());
    }
    m_saved.clear();
    // The override was built from *m_paths, and the paths point into m_dir, so they are released
    // in that order; dropping m_dir deletes the directory.
    m_override.reset();
    m_paths.reset();
    m_dir.reset();
}

void FakeDesktop::saveAndSet(const QByteArray &name, const std::optional<QByteArray> &value)
{
    // Whether the variable was set is kept apart from its value, because qgetenv() gives an empty
    // array for unset and empty alike.
    m_saved.append({name, qEnvironmentVariableIsSet(name.constData()), qgetenv(name.constData())});
    if (value)
        qputenv(name.constData(), *value);
    else
        qunsetenv(name.constData());
}

void FakeDesktop::writeScript(const QString &name, const QString &body)
{
    QFile file(binDir() + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("#!/bin/sh\n");
    file.write(body.toUtf8());
    file.close();
    // The owner's execute bit is needed both to start the script and for the -x test in the fake
    // which.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void FakeDesktop::install(const QStringList &tools)
{
    // The shared part falls through when nothing tells it to fail, so the success exit is appended
    // here.
    for (const QString &tool : tools)
        writeScript(tool, QString(kRecordAndObey) + "exit 0\n");
}

void FakeDesktop::removeWhich()
{
    QFile::remove(binDir() + "/which");
    // Nothing else on PATH either, so no system `which` stands in.
    qputenv("PATH", binDir().toUtf8());
}

void FakeDesktop::setDesktop(const std::optional<QString> &currentDesktop)
{
    // Nothing is saved here, as SetUp has already stored the original value for TearDown;
    // removeWhich() relies on the same for PATH.
    if (currentDesktop)
        qputenv("XDG_CURRENT_DESKTOP", currentDesktop->toUtf8());
    else
        qunsetenv("XDG_CURRENT_DESKTOP");
}

void FakeDesktop::failAt(const QString &tool, int call)
{
    // The script compares this number with its own run count for equality, so just that one run
    // fails and later ones succeed. The count starts at SetUp and clearCalls() does not reset it;
    // asking which about a tool does not count as a run of it.
    QFile file(binDir() + "/fail_" + tool);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::number(call) + "\n");
}

void FakeDesktop::hang(const QString &tool)
{
    // An empty file is enough, since the script checks only that it exists. The call is logged
    // before the script hangs, so it still shows up in calls().
    QFile file(binDir() + "/hang_" + tool);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
}

QString FakeDesktop::markerPath() const
{
    return m_dir->path() + "/app/system_proxy_active.marker";
}

void FakeDesktop::writeMarker()
{
    QFile file(markerPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("1");
}

bool FakeDesktop::markerExists() const
{
    return QFileInfo::exists(markerPath());
}

QList<QStringList> FakeDesktop::calls() const
{
    QList<QStringList> result;
    QFile file(binDir() + "/calls.log");
    // No log means no fake has run since the start or the last clearCalls(), which is an empty
    // result and not an error.
    if (!file.open(QIODevice::ReadOnly))
        return result;
    const QString text = QString::fromUtf8(file.readAll());
    for (const QString &line : text.split('\n', Qt::SkipEmptyParts))
        result.append(line.split(QChar(0x1f)));
    return result;
}

void FakeDesktop::clearCalls()
{
    QFile::remove(binDir() + "/calls.log");
}

bool FakeDesktop::logged(const QString &fragment) const
{
    for (const QString &line : m_logLines) {
        if (line.contains(fragment))
            return true;
    }
    return false;
}

QStringList gsettingsCall(const QString &schema, const QString &key, const QString &value)
{
    return {"gsettings", "set", schema, key, value};
}

QStringList kwriteCall(const QString &tool, const QString &file, const QString &key, const QString &value)
{
    return {tool, "--file", file, "--group", "Proxy Settings", "--key", key, value};
}

QStringList whichCall(const QString &tool)
{
    return {"which", tool};
}

QList<QStringList> gsettingsStart(const QString &schema, const QString &ignoreHosts, const QString &port)
{
    // Eight calls in all: the ignore list, a host and a port for each of three types, then the
    // mode.
    QList<QStringList> calls{gsettingsCall(schema, "ignore-hosts", ignoreHosts)};
    for (const char *type : {"http", "https", "socks"}) {
        calls.append(gsettingsCall(schema + "." + type, "host", "127.0.0.1"));
        calls.append(gsettingsCall(schema + "." + type, "port", port));
    }
    calls.append(gsettingsCall(schema, "mode", "manual"));
    return calls;
}

QList<QStringList> kdeStart(const QString &tool, const QString &file, const QString &noProxyFor,
                            const QString &port)
{
    return {
        kwriteCall(tool, file, "NoProxyFor", noProxyFor),
        kwriteCall(tool, file, "httpProxy", "http://127.0.0.1:" + port),
        // The mixed port speaks plain HTTP, also for https URLs.
        kwriteCall(tool, file, "httpsProxy", "http://127.0.0.1:" + port),
        kwriteCall(tool, file, "socksProxy", "socks://127.0.0.1:" + port),
        kwriteCall(tool, file, "ProxyType", "1"),
    };
}
