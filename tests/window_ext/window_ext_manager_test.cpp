/*
 * Tests how WindowExtManager passes a method name on to its listeners. handleMethodCall returns
 * nullopt when nothing went wrong, including for names that reach no listener, and an error when
 * the list changes while it is being walked. Listeners write their names into a list shared by the
 * test, so its contents show both who was called and in what order.
 */
#include "window_ext/window_ext_manager.h"

#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Holds a reference to the caller's list, which must outlive the listener. The name is recorded
// before duringCall runs, so a call that alters the manager still leaves its trace.
struct RecordingListener : WindowExtListener
{
    RecordingListener(QString name, QStringList &calls) : name(std::move(name)), calls(calls) {}
    void onShouldTerminate() override
    {
        calls.append(name);
        if (duringCall)
            duringCall();
    }

    QString name;
    QStringList &calls;
    std::function<void()> duringCall;
};

TEST(WindowExtManagerTest, ShouldTerminateReachesEveryListenerInRegistrationOrder)
{
    WindowExtManager manager;
    QStringList calls;
    RecordingListener first(QStringLiteral("first"), calls);
    RecordingListener second(QStringLiteral("second"), calls);
    manager.addListener(&first);
    manager.addListener(&second);

    EXPECT_EQ(manager.handleMethodCall(WindowExtManager::shouldTerminate), std::nullopt);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

TEST(WindowExtManagerTest, OtherMethodsAndAnEmptyListDoNothing)
{
    WindowExtManager manager;
    EXPECT_EQ(manager.handleMethodCall(WindowExtManager::shouldTerminate), std::nullopt);

    QStringList calls;
    RecordingListener listener(QStringLiteral("only"), calls);
    manager.addListener(&listener);
    for (const QString &method :
         {WindowExtManager::taskbarCreated, QStringLiteral("somethingElse"), QString()})
        EXPECT_EQ(manager.handleMethodCall(method), std::nullopt) << method.toStdString();
    EXPECT_TRUE(calls.isEmpty());
}

TEST(WindowExtManagerTest, RemovedListenerIsNotCalledAndRemovingTakesTheFirstOccurrence)
{
    WindowExtManager manager;
    QStringList calls;
    RecordingListener listener(QStringLiteral("twice"), calls);
    manager.addListener(&listener);
    // The same pointer may be registered twice and is counted twice; one removal leaves one entry,
    // hence a single call below.
    manager.addListener(&listener);
    manager.removeListener(&listener);
    EXPECT_EQ(manager.listenerCount(), 1);
    manager.handleMethodCall(WindowExtManager::shouldTerminate);
    EXPECT_EQ(calls.size(), 1);

    manager.removeListener(&listener);
    // The list is already empty here, so this removal must change nothing and the count must stay
    // at 0.
    manager.removeListener(&listener);
    EXPECT_EQ(manager.listenerCount(), 0);
}

TEST(WindowExtManagerTest, ChangingTheListDuringTheWalkIsReportedAndStopsIt)
{
    WindowExtManager manager;
    QStringList calls;
    RecordingListener first(QStringLiteral("first"), calls);
    RecordingListener second(QStringLiteral("second"), calls);
    // Removes the listener from inside its own callback. The walk then stops with an error before
    // reaching second, which remains the one registered entry.
    first.duringCall = [&] { manager.removeListener(&first); };
    manager.addListener(&first);
    manager.addListener(&second);

    const auto error = manager.handleMethodCall(WindowExtManager::shouldTerminate);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(calls, QStringList{QStringLiteral("first")});
    // The change itself stands.
    EXPECT_EQ(manager.listenerCount(), 1);
}

} // namespace
