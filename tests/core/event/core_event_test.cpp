/*
 * Sends core events through a CoreEventManager to its registered listeners, then checks how a
 * CoreEventConsumer turns such events into store changes and hook calls. sendEvent only queues, so
 * a test sends first and then calls deliverQueued to let the listeners run. The consumer tests
 * replace real time with a FakeClock and advance it by hand, which lets them check batching and
 * debounce limits to the millisecond. They call the consumer directly or go through the hub; on
 * the hub route the consumer has to be created first, because creating it is what registers it as
 * a listener.
 */
#include "core/core_event_listener.h"
#include "providers/app_state.h"
#include "providers/core_event_consumer.h"
#include "providers/logs.h"
#include "providers/setup_state.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Writes one line per call, so order and decoded values can be compared at once.
class Recorder : public CoreEventListener
{
  public:
    QStringList calls;
    // Runs after the line is stored, so a test can throw, change the listener list or dispose the
    // hub from inside a callback and the call is still found in calls.
    std::function<void()> onAnyCall;

    void onLog(const Log &log) override
    {
        record(QStringLiteral("log %1 %2").arg(qName(log.logLevel), log.payload));
    }
    void onDelay(const Delay &delay) override
    {
        // The first arg call fills %1 and %2 together, leaving %3 for the number. A delay without
        // a value is written as -2.
        record(QStringLiteral("delay %1 %2 %3").arg(delay.name, delay.url).arg(delay.value.value_or(-2)));
    }
    void onRequest(const TrackerInfo &record) override
    {
        // The parameter hides the method of the same name, so the call has to go through this.
        this->record(QStringLiteral("request ") + record.id);
    }
    void onLoaded(const QString &name) override { record(QStringLiteral("loaded ") + name); }
    void onCrash(const QString &message) override { record(QStringLiteral("crash ") + message); }
    void onGeoUpdate(const QString &type, bool updating, bool skipped,
                     const std::optional<QString> &error) override
    {
        record(QStringLiteral("geo %1 %2 %3 %4")
                   .arg(type)
                   .arg(updating)
                   .arg(skipped)
                   .arg(error.value_or(QStringLiteral("<none>"))));
    }

  private:
    void record(const QString &line)
    {
        calls.append(line);
        if (onAnyCall)
            onAnyCall();
    }
};

// Carries enough fields for TrackerInfo to decode. An object with nothing but an id is rejected,
// as the malformed data test shows.
Json trackerJson(const QString &id)
{
    return Json{{"id", id.toStdString()},
                {"start", "2026-01-02T03:04:05Z"},
                {"metadata", Json::object()},
                {"chains", Json::array()},
                {"rule", "Match"},
                {"rulePayload", ""}};
}

TrackerInfo tracker(int n)
{
    return fromJson<TrackerInfo>(trackerJson(QString::number(n)));
}

void deliverQueued()
{
    // Handles what is already pending for this thread and returns without waiting for more, so an
    // event must be sent before this call to be seen after it.
    QCoreApplication::processEvents();
}

class CoreEventDispatchTest : public ::testing::Test
{
  protected:
    CoreEventManager hub;
    // Refers to hub, so hub has to be declared before it and is destroyed after it.
    CoreEventListeners listeners{hub};
    Recorder first;
    Recorder second;
};

TEST_F(CoreEventDispatchTest, EachTypeIsDecodedAndReachesItsOperationInOrder)
{
    listeners.addListener(&first);
    hub.sendEvent({CoreEventType::log, Json{{"LogLevel", "warning"}, {"Payload", "p"}}});
    hub.sendEvent({CoreEventType::delay, Json{{"name", "n"}, {"url", "u"}, {"value", 120}}});
    hub.sendEvent({CoreEventType::request, trackerJson(QStringLiteral("r1"))});
    hub.sendEvent({CoreEventType::loaded, "prov"});
    hub.sendEvent({CoreEventType::crash, "core done"});
    // skipped and error are optional in the data: left out, they reach the listener as false and
    // as no value. The next event sets both.
    hub.sendEvent({CoreEventType::geoUpdate, Json{{"type", "GeoIp"}, {"updating", true}}});
    hub.sendEvent({CoreEventType::geoUpdate,
                   Json{{"type", "asn"}, {"updating", false}, {"skipped", true}, {"error", "boom"}}});
    // Never from within sendEvent.
    EXPECT_TRUE(first.calls.isEmpty());
    deliverQueued();
    EXPECT_EQ(first.calls, QStringList({"log warning p", "delay n u 120", "request r1", "loaded prov",
                                        "crash core done", "geo GeoIp 1 0 <none>", "geo asn 0 1 boom"}));
}

TEST_F(CoreEventDispatchTest, MalformedDataIsSkippedAndLaterEventsStillArrive)
{
    // Covers the ways decoding can fail: a text or number where another type is due, an unknown
    // log level, a missing name, missing tracker fields, a missing or non-boolean updating flag,
    // and null. One valid event follows, so a decoder error that escaped and ended the dispatch
    // would show up as a missing "loaded ok".
    const CoreEvent malformed[] = {
        {CoreEventType::log, "text"},
        {CoreEventType::log, Json{{"LogLevel", "loud"}, {"Payload", "p"}}},
        {CoreEventType::delay, Json{{"url", "u"}}},
        {CoreEventType::request, Json{{"id", "x"}}},
        {CoreEventType::loaded, 5},
        {CoreEventType::crash, Json::object()},
        {CoreEventType::geoUpdate, Json{{"type", "asn"}}},
        {CoreEventType::geoUpdate, Json{{"type", "asn"}, {"updating", "yes"}}},
        {CoreEventType::geoUpdate, nullptr},
    };
    listeners.addListener(&first);
    listeners.addListener(&second);
    for (const CoreEvent &event : malformed)
        hub.sendEvent(event);
    hub.sendEvent({CoreEventType::loaded, "ok"});
    deliverQueued();
    EXPECT_EQ(first.calls, QStringList({"loaded ok"}));
    EXPECT_EQ(second.calls, QStringList({"loaded ok"}));
}

TEST_F(CoreEventDispatchTest, AListenerThatThrowsDoesNotStopTheNextOne)
{
    // The throwing listener is registered first, so the second one gets the event only if the
    // exception is caught per listener and not around the whole loop.
    first.onAnyCall = [] { throw std::runtime_error("listener failed"); };
    listeners.addListener(&first);
    listeners.addListener(&second);
    hub.sendEvent({CoreEventType::crash, "c"});
    deliverQueued();
    EXPECT_EQ(second.calls, QStringList({"crash c"}));
}

TEST_F(CoreEventDispatchTest, ChangesDuringADispatchApplyFromTheNextEvent)
{
    Recorder late;
    // Runs while event "a" is being handed out, with second still waiting for its turn. The
    // dispatch must keep to the list it started with: second still gets "a" although it was just
    // removed, and late does not although it was just added.
    first.onAnyCall = [&] {
        listeners.addListener(&late);
        listeners.removeListener(&second);
    };
    listeners.addListener(&first);
    listeners.addListener(&second);
    hub.sendEvent({CoreEventType::loaded, "a"});
    deliverQueued();
    EXPECT_EQ(second.calls, QStringList({"loaded a"}));
    EXPECT_TRUE(late.calls.isEmpty());

    // Without this, event "b" would register late a second time, since the list accepts
    // duplicates.
    first.onAnyCall = nullptr;
    hub.sendEvent({CoreEventType::loaded, "b"});
    deliverQueued();
    EXPECT_EQ(second.calls, QStringList({"loaded a"}));
    EXPECT_EQ(late.calls, QStringList({"loaded b"}));
}

TEST_F(CoreEventDispatchTest, RemoveTakesOnlyTheFirstOccurrence)
{
    listeners.addListener(&first);
    listeners.addListener(&first);
    // Two registrations minus one leaves one, so the event is recorded once. Removing every match
    // would leave no call, and removing none would give two.
    listeners.removeListener(&first);
    hub.sendEvent({CoreEventType::loaded, "a"});
    deliverQueued();
    EXPECT_EQ(first.calls, QStringList({"loaded a"}));
}

TEST_F(CoreEventDispatchTest, DisposeStopsDeliveryAndRefusesListeners)
{
    listeners.addListener(&first);
    hub.sendEvent({CoreEventType::loaded, "queued before dispose"});
    // The event is already queued here, so dispose has to cancel deliveries that are pending as
    // well as later ones.
    hub.dispose();
    deliverQueued();
    EXPECT_TRUE(first.calls.isEmpty());

    listeners.addListener(&second);
    // Zero shows both that second was refused and that first was let go by dispose.
    EXPECT_EQ(listeners.listenerCount(), 0);
}

TEST_F(CoreEventDispatchTest, DisposeDuringADispatchStopsBeforeTheNextListener)
{
    // The hub is disposed from inside its own dispatch, so the loop has to check for that between
    // listeners and not just before the first.
    first.onAnyCall = [&] { hub.dispose(); };
    listeners.addListener(&first);
    listeners.addListener(&second);
    hub.sendEvent({CoreEventType::loaded, "a"});
    deliverQueued();
    EXPECT_EQ(first.calls.size(), 1);
    EXPECT_TRUE(second.calls.isEmpty());
}

class CoreEventConsumerTest : public ::testing::Test
{
  protected:
    // The hooks write into plain lists and a counter, so a test compares what the consumer asked
    // for without a user interface or a running core.
    CoreEventConsumerTest()
    {
        hooks.showNotifier = [this](const QString &text, MessageTone) { toasts.append(text); };
        hooks.updateGroupsDebounce = [this] { ++groupRefreshes; };
        hooks.setDelay = [this](const Delay &delay) { delays.append(delay.name); };
        hooks.handleCrash = [this](const QString &message) { crashes.append(message); };
    }

    // Creates the consumer on first use and returns the same one afterwards. A test that needs
    // another hook has to set it before the first call, because the hooks are handed over at
    // construction.
    CoreEventConsumer &consumer()
    {
        if (!consumer_)
            consumer_ = std::make_unique<CoreEventConsumer>(store, hooks, &listeners);
        return *consumer_;
    }

    size_t storedRequests() { return store.read(requestsProvider).size(); }

    FakeClock clock;
    // Installed ahead of the consumer, so the timers the consumer starts run on clock.
    ClockOverride useClock{clock};
    store::Store store;
    CoreEventManager hub;
    CoreEventListeners listeners{hub};
    CoreEventConsumer::Hooks hooks;
    QStringList toasts;
    QStringList delays;
    QStringList crashes;
    int groupRefreshes = 0;
    // Declared last so that it is destroyed first, while the store, the hooks and the listener
    // list it was given still exist.
    std::unique_ptr<CoreEventConsumer> consumer_;
};

TEST_F(CoreEventConsumerTest, RecordsWaitForTheTimerArmedByTheFirstOfTheBurst)
{
    // The records arrive at 0, 3, 6 and so on up to 294 ms, and the final step ends at 297 ms. The
    // timer belongs to the first record and is due at 300 ms. If each record restarted it, it
    // would be due at 594 ms and a steady stream could hold records back for longer and longer.
    for (int n = 1; n <= 99; ++n) {
        consumer().onRequest(tracker(n));
        clock.advance(3ms);
    }
    // 297 ms after the first record: nothing applied yet, and only one timer waits.
    EXPECT_EQ(storedRequests(), 0u);
    EXPECT_EQ(clock.pendingCount(), 1);
    clock.advance(3ms);
    ASSERT_EQ(storedRequests(), 99u);
    // Index 98 holds id 99, so the batch was applied in order of arrival.
    EXPECT_EQ(store.read(requestsProvider)[98].id, QStringLiteral("99"));
    EXPECT_EQ(consumer().pendingRequestCount(), 0);
}

TEST_F(CoreEventConsumerTest, TheHundredthRecordFlushesAtOnceAndCancelsTheTimer)
{
    int notifications = 0;
    auto subscription = store.listen(requestsProvider, [&](const auto *, const auto &) { ++notifications; });
    // The clock stands still in this loop, so the flush can only come from the count reaching 100.
    // Stopping at 99 would leave everything waiting, as in the previous test.
    for (int n = 1; n <= 100; ++n)
        consumer().onRequest(tracker(n));
    EXPECT_EQ(storedRequests(), 100u);
    // A flush still adds the records one by one, so listeners of the provider are told once per
    // record and not once per batch.
    EXPECT_EQ(notifications, 100);
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_EQ(store.read(requestsProvider)[0].id, QStringLiteral("1"));

    // The full batch cancelled its timer, so the next record has to arm a new one or it would wait
    // until 99 others joined it.
    consumer().onRequest(tracker(101));
    clock.advance(300ms);
    EXPECT_EQ(storedRequests(), 101u);
}

TEST_F(CoreEventConsumerTest, DisposeDropsWaitingRecordsAndUnregisters)
{
    consumer().onRequest(tracker(1));
    EXPECT_EQ(listeners.listenerCount(), 1);
    consumer().dispose();
    EXPECT_EQ(listeners.listenerCount(), 0);
    // Far beyond the 300 ms limit: a timer that survived dispose would have fired by now and
    // written the record to the store.
    clock.advance(1s);
    EXPECT_EQ(storedRequests(), 0u);
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(CoreEventConsumerTest, RequestEventsFromTheHubAreBatched)
{
    // Called for its side effect alone: it registers the consumer before the events are delivered.
    consumer();
    for (int n = 1; n <= 3; ++n)
        hub.sendEvent({CoreEventType::request, trackerJson(QString::number(n))});
    deliverQueued();
    // Delivery from the hub puts the records in the waiting batch, and the store changes when the
    // timer fires. These are two separate delays, so both have to be driven.
    EXPECT_EQ(storedRequests(), 0u);
    clock.advance(300ms);
    EXPECT_EQ(storedRequests(), 3u);
}

TEST_F(CoreEventConsumerTest, LogLinesAreMaskedAndOnlyErrorsOutsideTheConfigComplaintsAreShown)
{
    struct Case
    {
        LogLevel level;
        QString payload;
        bool shown;
    };
    // A line is shown when its level is error and it is not one of the known complaints about the
    // configuration. Those are matched without regard to case, and each needs both halves: a
    // missing file counts only for the configuration's own paths, so /tmp/other.yaml is shown, and
    // "configuration file" counts only together with "is empty", so a broken one is shown.
    const Case cases[] = {
        {LogLevel::error, QStringLiteral("dial failed"), true},
        {LogLevel::warning, QStringLiteral("dial failed"), false},
        {LogLevel::info, QStringLiteral("started"), false},
        {LogLevel::error, QStringLiteral("stat /home/u/x/config.yaml: no such file or directory"), false},
        {LogLevel::error, QStringLiteral("STAT /home/u/.config/mihomo: No Such File or directory"), false},
        {LogLevel::error, QStringLiteral("stat /tmp/other.yaml: no such file or directory"), true},
        {LogLevel::error, QStringLiteral("The Configuration File /a/b IS EMPTY"), false},
        {LogLevel::error, QStringLiteral("configuration file is broken"), true},
    };
    for (const Case &c : cases) {
        toasts.clear();
        consumer().onLog(Log{.logLevel = c.level, .payload = c.payload, .dateTime = QStringLiteral("t")});
        EXPECT_EQ(toasts.size(), c.shown ? 1 : 0) << c.payload.toStdString();
    }
    // Every line is stored, whether or not it was shown.
    EXPECT_EQ(store.read(logsProvider).size(), std::size(cases));

    toasts.clear();
    consumer().onLog(
        Log{.logLevel = LogLevel::error, .payload = QStringLiteral("dial sub.example.org:443 failed")});
    ASSERT_EQ(toasts.size(), 1);
    // The host name must be masked in both places, since the toast and the stored log line are
    // separate outputs of the same payload.
    EXPECT_FALSE(toasts[0].contains(QStringLiteral("example.org")));
    const auto &logs = store.read(logsProvider);
    EXPECT_FALSE(logs[logs.size() - 1].payload.contains(QStringLiteral("example.org")));
}

TEST_F(CoreEventConsumerTest, DelaysAndLoadedProvidersRefreshTheGroupsOnceAfterQuiet)
{
    consumer().onDelay(Delay{.name = QStringLiteral("a"), .url = {}, .value = 10});
    // The second delay comes at 4 s and restarts the 5 s wait, so the refresh is due at 9 s and
    // not at 5 s. The steps below stop at 8.999 s and then at 9 s. The delays themselves are
    // passed on at once.
    clock.advance(4s);
    consumer().onDelay(Delay{.name = QStringLiteral("b"), .url = {}, .value = 20});
    EXPECT_EQ(delays, QStringList({"a", "b"}));
    clock.advance(4999ms);
    EXPECT_EQ(groupRefreshes, 0);
    clock.advance(1ms);
    EXPECT_EQ(groupRefreshes, 1);

    // Two loaded providers within one quiet period add a single refresh, taking the total from 1
    // to 2.
    consumer().onLoaded(QStringLiteral("p1"));
    consumer().onLoaded(QStringLiteral("p2"));
    clock.advance(5s);
    EXPECT_EQ(groupRefreshes, 2);
}

TEST_F(CoreEventConsumerTest, AProviderTheCoreCannotDescribeRefreshesNothing)
{
    QStringList asked;
    // Set before the first consumer() call, so the consumer is built with it. A result of false
    // means the provider could not be described, and then no group refresh is scheduled.
    hooks.refreshProvider = [&asked](QString name) -> QCoro::Task<bool> {
        asked.append(name);
        co_return name == QStringLiteral("good");
    };
    consumer().onLoaded(QStringLiteral("bad"));
    clock.advance(5s);
    EXPECT_EQ(groupRefreshes, 0);
    consumer().onLoaded(QStringLiteral("good"));
    clock.advance(5s);
    EXPECT_EQ(groupRefreshes, 1);
    EXPECT_EQ(asked, QStringList({"bad", "good"}));
}

TEST_F(CoreEventConsumerTest, ACrashCountsOnlyWhileConnected)
{
    // In either state the crash must leave the status as it was and stay away from the handleCrash
    // hook.
    for (CoreStatus status : {CoreStatus::connecting, CoreStatus::disconnected}) {
        store.notifier(coreStatusProvider).setValue(status);
        consumer().onCrash(QStringLiteral("core done"));
        EXPECT_EQ(store.read(coreStatusProvider), status);
    }
    EXPECT_TRUE(crashes.isEmpty());

    store.notifier(coreStatusProvider).setValue(CoreStatus::connected);
    consumer().onCrash(QStringLiteral("core done"));
    // A crash while connected changes the status itself and also calls the hook.
    EXPECT_EQ(store.read(coreStatusProvider), CoreStatus::disconnected);
    EXPECT_EQ(crashes, QStringList({"core done"}));
}

TEST_F(CoreEventConsumerTest, GeodataProgressShowsToastsAndSetsTheUpdatingFlag)
{
    consumer();
    // The flag is kept per resource under this key, so each resource has its own progress state.
    const QString key = GeoResourceExt::updatingKey(GeoResource::GEOIP);
    // The type is matched without regard to case or the hyphen: "GEO-IP" here and "geoip" below
    // both mean GEOIP and so share one flag.
    hub.sendEvent({CoreEventType::geoUpdate, Json{{"type", "GEO-IP"}, {"updating", true}}});
    deliverQueued();
    EXPECT_EQ(toasts, QStringList({"Updating GEOIP..."}));
    EXPECT_TRUE(store.read(isUpdatingProvider(key)));

    toasts.clear();
    hub.sendEvent(
        {CoreEventType::geoUpdate, Json{{"type", "geoip"}, {"updating", false}, {"error", "offline"}}});
    hub.sendEvent({CoreEventType::geoUpdate,
                   Json{{"type", "mmdb"}, {"updating", false}, {"skipped", true}, {"error", ""}}});
    deliverQueued();
    // A failed fetch names its failure and never reads as updated.
    EXPECT_EQ(toasts, QStringList({"GEOIP: offline", "MMDB skipped"}));
    EXPECT_FALSE(store.read(isUpdatingProvider(key)));

    toasts.clear();
    // An unknown resource type decodes correctly, so it does reach the consumer, which has to
    // ignore it without a toast.
    hub.sendEvent({CoreEventType::geoUpdate, Json{{"type", "weather"}, {"updating", true}}});
    deliverQueued();
    EXPECT_TRUE(toasts.isEmpty());
}

} // namespace
