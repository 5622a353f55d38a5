#pragma once

#include "providers/status_manager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <functional>
#include <gtest/gtest.h>

namespace webtest {

// Turns the event loop until `done` holds or `limitMs` of real time passed (the web engine and the
// fake panel answer on their own time).
inline bool waitUntil(const std::function<bool()> &done, int limitMs = 30'000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Turns the event loop for `ms` of real time.
inline void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Runs the current test again in a child under Xvfb when there is no display here; true when this
// process should run the test body itself. Without `sandboxSwitch` the child gets no sandbox switch of
// the engine's at all: the program must make do on its own.
inline bool runsHere(bool sandboxSwitch = true)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return true;
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfb.isEmpty()) {
        ADD_FAILURE() << "xvfb-run is needed for the web engine tests";
        return false;
    }
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (sandboxSwitch) {
        environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--no-sandbox"));
    } else {
        environment.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
        environment.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    }
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(xvfb, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1024x768x24"),
                       QCoreApplication::applicationFilePath(),
                       QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromLatin1(info->test_suite_name()),
                                                                   QString::fromLatin1(info->name()))});
    const bool finished = child.waitForFinished(110'000);
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0) << output.toStdString();
    return false;
}

// The window's status messages while it lives, as "text|action label" for one offering an action.
class StatusMessages
{
  public:
    StatusMessages()
    {
        QObject::connect(&m_manager, &StatusManager::shownChanged, &m_manager, [this] {
            for (const CommonMessage &message : m_manager.shown()) {
                const QString shown =
                    message.text + (message.actionState ? u'|' + message.actionState->label : QString());
                if (texts.isEmpty() || texts.last() != shown)
                    texts.append(shown);
            }
        });
    }

    QStringList texts;

  private:
    StatusManager m_manager;
};

} // namespace webtest
