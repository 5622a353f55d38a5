/*
 * Runs the built binary as a child process for tests and gathers what it prints. The constructor
 * prepares the environment, start() launches the child, and the waiting methods share one polling
 * loop that moves new output into two growing buffers and serves the test's own event loop. Output
 * is gathered only while one of them runs or when collect() is called.
 */
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <functional>

// The real program, started offscreen against a private home, with its output collected.
class AppProcess
{
  public:
    static QString binDir()
    {
        // A variable that is set but empty counts as unset, and the test's own directory is used.
        const QString fromEnv = qEnvironmentVariable("MORVANE_BIN_DIR");
        return fromEnv.isEmpty() ? QCoreApplication::applicationDirPath() : fromEnv;
    }

    explicit AppProcess(const QStringList &extraEnv = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = m_home.path();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        QDir(home).mkpath(QStringLiteral("run"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // No desktop: the system-proxy switcher has nothing to write to.
        env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("MORVANE_FIRST_FRAME_STAMP"), QStringLiteral("1"));
        // Applied last, so an entry can replace any value above. The split is at the first equals
        // sign: "A=b=c" sets A to "b=c", and a bare "A" sets it to empty text.
        for (const QString &entry : extraEnv)
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(home);
    }

    ~AppProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool start()
    {
        m_process.start(QDir(binDir()).filePath(QStringLiteral("morvane")), {});
        // True means only that the process began, not that the program is ready.
        return m_process.waitForStarted(10000);
    }

    // Runs the event loop until `done` holds or the time is up; the output is collected meanwhile.
    bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            // The condition is tested before the time, so one that already holds succeeds even
            // with a limit of zero.
            if (timer.elapsed() > limit.count())
                return false;
            m_process.waitForReadyRead(50);
            collect();
            QCoreApplication::processEvents();
        }
        return true;
    }

    bool waitForOutput(const QByteArray &needle, std::chrono::milliseconds limit)
    {
        // Searches everything gathered since the start, so earlier text matches at once and a
        // needle split over two reads is still found.
        return waitUntil([&] { return m_out.contains(needle) || m_err.contains(needle); }, limit);
    }

    bool waitForExit(std::chrono::milliseconds limit)
    {
        const bool ended = waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, limit);
        // Picks up what was printed between the last read and the exit.
        collect();
        return ended;
    }

    void collect()
    {
        m_out += m_process.readAllStandardOutput();
        m_err += m_process.readAllStandardError();
    }

    // Output read directly from this object no longer reaches out() or err().
    QProcess &process() { return m_process; }
    const QByteArray &out() const { return m_out; }
    const QByteArray &err() const { return m_err; }
    QString home() const { return m_home.path(); }

  private:
    // Declared before the process, so the directory is removed only after the process object is
    // gone.
    QTemporaryDir m_home;
    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};
