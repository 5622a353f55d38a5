// The picture cache with a full folder: 30,000 entries of 1 kB (30 MB of content), as a user who reads
// long illustrated articles collects over months, on the file system of the temporary folder.
//   - open_ms: the pass that opens the cache (the first picture shown after a start);
//   - max_stall_ms: the longest single pass of the event loop from opening it until 30 new pictures are
//     stored one after another, and 1.5 s after that (target: no pass over 100 ms);
//   - store_ms: from the first store until the 30th is written.
// Argument: the cache's bound in MiB (100, the program's; 1024, never reached).

#include "widgets/private_disk_cache.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <benchmark/benchmark.h>

namespace {

constexpr int entries = 30'000;
constexpr int entryBytes = 1000;
constexpr int stored = 30;

// Entries as the cache names them; their content is never read here.
void fill(const QString &folder)
{
    QDir().mkpath(folder);
    const QByteArray body(entryBytes, 'e');
    for (int i = 0; i < entries; ++i) {
        const QByteArray name =
            QCryptographicHash::hash(QByteArray::number(i), QCryptographicHash::Sha256).toHex();
        QFile file(folder + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".entry"));
        if (file.open(QIODevice::WriteOnly))
            file.write(body);
    }
}

void BM_FullPictureCache(benchmark::State &state)
{
    const qint64 bound = state.range(0) * 1024 * 1024;
    double openMs = 0, maxStall = 0, storeMs = 0;
    for (auto _ : state) {
        // (The iteration time is set by hand: filling the folder does not count.)
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("images"));
        fill(folder);

        QElapsedTimer pass;
        pass.start();
        PrivateDiskCache cache(dir.path(), QStringLiteral("images"), bound);
        openMs = pass.nsecsElapsed() / 1e6;
        maxStall = openMs;
        // One pass of the event loop, the longest kept.
        const auto pump = [&] {
            pass.start();
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            maxStall = std::max(maxStall, pass.nsecsElapsed() / 1e6);
        };
        int written = 0;
        QObject::connect(&cache, &PrivateDiskCache::written, &cache, [&] { ++written; });
        const QByteArray picture(20'000, 'p');
        QElapsedTimer storing;
        storing.start();
        for (int i = 0; i < stored; ++i) {
            cache.store(QUrl(QStringLiteral("https://panel.example.com/new/%1.png").arg(i)), picture, {});
            while (written <= i && storing.elapsed() < 60'000)
                pump();
        }
        storeMs = storing.nsecsElapsed() / 1e6;
        QElapsedTimer after;
        after.start();
        while (after.elapsed() < 1500)
            pump();
        state.SetIterationTime(storing.nsecsElapsed() / 1e9);
    }
    state.counters["open_ms"] = openMs;
    state.counters["max_stall_ms"] = maxStall;
    state.counters["store_ms"] = storeMs;
}
BENCHMARK(BM_FullPictureCache)
    ->Arg(100)
    ->Arg(1024)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
