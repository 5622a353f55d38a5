// Bodies a hostile or broken panel may send, each shown in RichHtmlView as an article would be, offscreen.
// For each body:
//   - max_stall_ms: the longest single pass of the event loop (what input waits for at most) from
//     handing the body over until its last slice is in and its pictures have failed (at least 1.5 s);
//     target no pass over 100 ms;
//   - shown_ms: from handing it over to the first painted frame of its content;
//   - complete_ms: to its last slice in the view;
//   - timed_out: 1 when the body was not complete within the limit (30 s), the figures then being
//     those of the wait;
//   - left_running_ms: after a view showing a body still being prepared is destroyed, how long the
//     worker pool stays busy (a parse nobody waits for should stop).

#include "ui/main/rich_view_warm_up.h"
#include "widgets/rich_html_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <benchmark/benchmark.h>

namespace {

constexpr qint64 limitMs = 30'000;

QString repeated(const QString &piece, int times)
{
    QString out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

struct Body
{
    const char *name;
    QString text;
};

const std::vector<Body> &bodies()
{
    static const std::vector<Body> all = [] {
        std::vector<Body> list;
        list.push_back({"word_1mb", QString(1024 * 1024, QLatin1Char('x'))});
        list.push_back({"word_1mb_in_html", QStringLiteral("<p>") + QString(1024 * 1024, QLatin1Char('y')) +
                                                QStringLiteral("</p>")});
        list.push_back({"blockquotes_5000", repeated(QStringLiteral("<blockquote>"), 5000) +
                                                QStringLiteral("deep") +
                                                repeated(QStringLiteral("</blockquote>"), 5000)});
        list.push_back({"tables_2000", repeated(QStringLiteral("<table><tr><td>"), 2000) + QStringLiteral("deep") +
                                           repeated(QStringLiteral("</td></tr></table>"), 2000)});
        list.push_back({"divs_10000", repeated(QStringLiteral("<div>"), 10000) + QStringLiteral("deep") +
                                          repeated(QStringLiteral("</div>"), 10000)});
        list.push_back({"row_20000_cells", QStringLiteral("<table><tr>") +
                                               repeated(QStringLiteral("<td>c</td>"), 20000) +
                                               QStringLiteral("</tr></table>")});
        QString pictures = QStringLiteral("<p>");
        for (int i = 0; i < 5000; ++i)
            pictures += QStringLiteral("<img src=\"https://127.0.0.1:9/p/%1.png\">").arg(i);
        list.push_back({"pictures_5000", pictures + QStringLiteral("</p>")});
        return list;
    }();
    return all;
}

using uibench::PaintWatch;

void warmUp()
{
    uibench::warmUpRichView(500);
}

void BM_HostileBody(benchmark::State &state)
{
    const Body &body = bodies()[size_t(state.range(0))];
    state.SetLabel(body.name);
    warmUp();
    double maxStall = 0, shown = 0, complete = 0;
    bool timedOut = false;
    for (auto _ : state) {
        RichHtmlView view(RichHtmlView::Flavor::document);
        view.setAutoHeight(false);
        view.resize(600, 720);
        view.show();
        QApplication::processEvents();
        PaintWatch paints;
        view.viewport()->installEventFilter(&paints);
        bool ready = false, done = false;
        QElapsedTimer timer;
        QObject::connect(&view, &RichHtmlView::contentReady, &view, [&] {
            ready = true;
            paints.painted = false;
        });
        QObject::connect(&view, &RichHtmlView::contentComplete, &view, [&] {
            done = true;
            complete = timer.nsecsElapsed() / 1e6;
        });
        timer.start();
        view.setContent(body.text);
        QElapsedTimer after;
        while (!done || !after.isValid() || after.elapsed() < 1500) {
            if (done && !after.isValid())
                after.start();
            if (timer.elapsed() > limitMs) {
                timedOut = true;
                break;
            }
            QElapsedTimer pass;
            pass.start();
            QApplication::processEvents();
            maxStall = std::max(maxStall, pass.nsecsElapsed() / 1e6);
            if (ready && paints.painted && shown == 0)
                shown = timer.nsecsElapsed() / 1e6;
        }
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    state.counters["max_stall_ms"] = maxStall;
    state.counters["shown_ms"] = shown;
    state.counters["complete_ms"] = timedOut ? double(limitMs) : complete;
    state.counters["timed_out"] = timedOut ? 1 : 0;
    // Leaves the page while the body is still being prepared: the pool should be idle again soon.
    QThreadPool::globalInstance()->waitForDone(limitMs);
    {
        RichHtmlView view(RichHtmlView::Flavor::document);
        view.resize(600, 720);
        view.setContent(body.text);
        QApplication::processEvents();
    }
    QElapsedTimer left;
    left.start();
    QThreadPool::globalInstance()->waitForDone(int(limitMs));
    state.counters["left_running_ms"] = double(left.elapsed());
}
BENCHMARK(BM_HostileBody)
    ->DenseRange(0, 6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
