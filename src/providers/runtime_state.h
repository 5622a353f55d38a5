#pragma once

#include "common/fixed_list.h"
#include "common/store/store.h"
#include "models/common.h"
#include "models/core.h"

#include <QList>
#include <optional>

// Runtime slices of the running proxy and of the start-up: whether the core is connected and set up,
// the platform version, the traffic samples and totals and the run time. Their first values come from
// the start-up seed; none is saved.

// True once the core has been connected, initialised and the first profile applied.
class Init : public store::AutoDisposeNotifierMixin<bool>
{
  public:
    bool build() { return false; }
};
inline const store::NotifierProvider<Init> initProvider{"initProvider", store::Lifetime::KeepAlive};

// The platform version reported at start (0 on Linux).
class Version : public store::AutoDisposeNotifierMixin<int>
{
  public:
    int build() { return 0; }
};
inline const store::NotifierProvider<Version> versionProvider{"versionProvider", store::Lifetime::KeepAlive};

// Installed applications: a per-application routing list has nothing to list on the desktop, so it
// stays empty; kept so the seed has a place for it.
class Packages : public store::AutoDisposeNotifierMixin<QList<Package>>
{
  public:
    QList<Package> build() { return {}; }
};
inline const store::NotifierProvider<Packages> packagesProvider{"packagesProvider",
                                                                store::Lifetime::KeepAlive};

// The last traffic samples, newest last. A sample equal to the last one is not stored, so an idle
// connection does not wake the traffic views.
class Traffics : public store::AutoDisposeNotifierMixin<FixedList<Traffic>>
{
  public:
    static constexpr int capacity = 30;
    FixedList<Traffic> build() { return FixedList<Traffic>(capacity); }

    void addTraffic(const Traffic &sample);
    void clear();
};
inline const store::NotifierProvider<Traffics> trafficsProvider{"trafficsProvider",
                                                                store::Lifetime::KeepAlive};

class TotalTraffic : public store::AutoDisposeNotifierMixin<Traffic>
{
  public:
    Traffic build() { return Traffic{}; }
};
inline const store::NotifierProvider<TotalTraffic> totalTrafficProvider{"totalTrafficProvider",
                                                                        store::Lifetime::KeepAlive};

// Milliseconds since the proxy started; empty while it is stopped.
class RunTime : public store::AutoDisposeNotifierMixin<std::optional<qint64>>
{
  public:
    std::optional<qint64> build() { return std::nullopt; }
};
inline const store::NotifierProvider<RunTime> runTimeProvider{"runTimeProvider", store::Lifetime::KeepAlive};

// True while the run time is set.
inline const store::Provider<bool> isStartProvider{
    "isStartProvider", store::Lifetime::AutoDispose,
    [](store::WatchRef &ref) { return ref.watch(runTimeProvider).has_value(); }};
