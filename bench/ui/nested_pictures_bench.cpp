// Drawings (SVG) that hold pictures a hostile panel made huge, decoded by the picture loader as the views
// decode them. Each case runs in a process of its own, forked before it starts, so that its figures are
// its own:
//   - peak_mb: the process's peak resident memory;
//   - start_mb: what it held before the case began (libraries, the drawings' bytes);
//   - cpu_s: processor time of all its threads from handing the drawings over until every one has come
//     back, drawn or refused;
//   - drawn: how many drawings came back as a picture;
//   - budget_mb: the most the program's decode budget held at once, so that what the decodes hold beyond
//     what they reserve shows as peak_mb - start_mb - budget_mb.
// Cases (each PNG zero-filled, so it packs into a few dozen kilobytes):
//   - DrawingsAtOnce/3/6/5600: a notice with three data:image/svg+xml pictures of about 0.98 MB, each
//     holding six 5600 x 5600 PNGs, loaded at once as the notice view loads them (600 wide);
//   - DrawingsAtOnce/3/6/4000: the same with six 4000 x 4000 PNGs each, within the side limit;
//   - DrawingsAtOnce/8/1/4096: a page of eight drawings, each holding one PNG of the largest size;
//   - IconWrappedPngs: a notice of three drawings, each holding six icon files whose one entry says
//     1 x 1 and holds a 5600 x 5600 PNG;
//   - TenMegabyteDrawing: one drawing of 10 MB, as from a panel's address, holding as many 5600 x 5600
//     PNGs as fit.
// A case's address space is bounded at 16 GiB, so that a runaway one cannot take a shared machine with it.

#include "support/hostile_pictures.h"
#include "widgets/network_image.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Figures
{
    double peakMb = 0;
    double startMb = 0;
    double cpuSeconds = 0;
    double drawn = 0;
    double budgetMb = 0;
};

QByteArray zeroPng(int side)
{
    QByteArray bytes;
    {
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(0);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    return bytes;
}

// A drawing of `count` pictures side by side, each the same picture.
QByteArray drawingOf(const QByteArray &picture, int count)
{
    const QByteArray href = "data:image/png;base64," + picture.toBase64();
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                     "width=\"600\" height=\"600\">";
    for (int i = 0; i < count; ++i)
        svg += "<image x=\"" + QByteArray::number(i % 6 * 100) + "\" y=\"" + QByteArray::number(i / 6 * 100) +
               "\" width=\"100\" height=\"100\" xlink:href=\"" + href + "\"/>";
    return svg + "</svg>";
}

double residentMb()
{
    long pages = 0, resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs `work` (which answers how many drawings were drawn) in a child process and gives its figures.
Figures inChild(const std::function<int()> &work)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const rlimit space{16ULL << 30, 16ULL << 30};
        ::setrlimit(RLIMIT_AS, &space);
        QTemporaryDir home;
        qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
        int argc = 1;
        char name[] = "nested_pictures_bench";
        char *argv[] = {name, nullptr};
        QApplication app(argc, argv);
        Figures figures;
        std::atomic<qint64> mostHeld = 0;
        DecodeBudget::program().setObserver([&mostHeld](DecodeBudget::State state) {
            if (state.held > mostHeld)
                mostHeld = state.held;
        });
        figures.startMb = residentMb();
        const double before = cpuSeconds();
        figures.drawn = work();
        figures.cpuSeconds = cpuSeconds() - before;
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        figures.peakMb = double(usage.ru_maxrss) / 1024.0;
        DecodeBudget::program().setObserver({});
        figures.budgetMb = double(mostHeld) / (1024.0 * 1024.0);
        const ssize_t written = ::write(channel[1], &figures, sizeof figures);
        home.remove();
        ::_exit(written == ssize_t(sizeof figures) ? 0 : 1);
    }
    ::close(channel[1]);
    Figures figures;
    if (child < 0 || ::read(channel[0], &figures, sizeof figures) != ssize_t(sizeof figures))
        figures = {};
    ::close(channel[0]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return figures;
}

void report(benchmark::State &state, const Figures &figures)
{
    state.counters["peak_mb"] = figures.peakMb;
    state.counters["start_mb"] = figures.startMb;
    state.counters["cpu_s"] = figures.cpuSeconds;
    state.counters["drawn"] = figures.drawn;
    state.counters["budget_mb"] = figures.budgetMb;
}

// Loads `drawings` copies of the drawing at once, as a view loads them (600 wide), in a child process.
Figures loadAtOnce(const QString &address, int drawings)
{
    return inChild([&] {
        int answered = 0, drawn = 0;
        QObject context;
        for (int i = 0; i < drawings; ++i)
            ImageLoader::instance().load(address, {}, 600, &context, [&](const ImageLoader::Result &result) {
                ++answered;
                drawn += result.ok ? 1 : 0;
            });
        QElapsedTimer waited;
        waited.start();
        while (answered < drawings && waited.elapsed() < 900'000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return drawn;
    });
}

QString inlineDrawing(const QByteArray &drawing)
{
    return QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(drawing.toBase64());
}

// Arguments: drawings, pictures in each, side of each picture.
void BM_DrawingsAtOnce(benchmark::State &state)
{
    const QByteArray drawing = drawingOf(zeroPng(int(state.range(2))), int(state.range(1)));
    state.counters["drawing_kb"] = double(drawing.size()) / 1024.0;
    Figures figures;
    for (auto _ : state)
        figures = loadAtOnce(inlineDrawing(drawing), int(state.range(0)));
    report(state, figures);
}
BENCHMARK(BM_DrawingsAtOnce)
    ->Args({3, 6, 5600})
    ->Args({3, 6, 4000})
    ->Args({8, 1, 4096})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_IconWrappedPngs(benchmark::State &state)
{
    const QByteArray drawing = drawingOf(testsupport::iconHolding(zeroPng(5600)), 6);
    state.counters["drawing_kb"] = double(drawing.size()) / 1024.0;
    Figures figures;
    for (auto _ : state)
        figures = loadAtOnce(inlineDrawing(drawing), 3);
    report(state, figures);
}
BENCHMARK(BM_IconWrappedPngs)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TenMegabyteDrawing(benchmark::State &state)
{
    const QByteArray png = zeroPng(5600);
    const qint64 each = (png.size() + 2) / 3 * 4 + 100;
    const QByteArray drawing = drawingOf(png, int((ImageLoader::maxBodyBytes - 400) / each));
    state.counters["drawing_kb"] = double(drawing.size()) / 1024.0;
    Figures figures;
    for (auto _ : state)
        figures = inChild([&] { return ImageLoader::decode(drawing, true, 600).isNull() ? 0 : 1; });
    report(state, figures);
}
BENCHMARK(BM_TenMegabyteDrawing)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    // The cases run in children of their own: no application object here, so nothing runs in a thread
    // when one is forked.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
