// A 1 MiB article with 500 images and a 2,000-row table, offscreen. Figures:
//   - prepare: Markdown conversion, preparation and sanitising of the body (runs on a worker, off the UI
//     thread); target under 100 ms;
//   - first part prepared: the same up to the first piece of about 16 KB that the view builds and shows
//     (the rest is prepared while it is shown);
//   - first paint: from handing the article to RichHtmlView to its first painted frame (the time per
//     iteration, the worker's preparation and document building included); target under 200 ms. The
//     UI thread's share is ui_first_paint_ms: the longest event-loop pass from the built document's
//     arrival to that frame;
//   - max stall: the longest single pass of the event loop (one round of its sources: what input waits
//     for at most) while the article is shown and its images fail and are redrawn (max_stall_ms
//     counter); target no pass over 16 ms.
//   - whole in the view: from handing the article over to its last slice in the view (whole_in_view_ms).
// Before timing, a short article is shown once, as the program has drawn text before it opens an
// article (the first text drawn after start also loads its fonts).

#include "common/html_content.h"
#include "ui/main/rich_view_warm_up.h"
#include "widgets/rich_html_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

// Markdown throughout (a tag in the filler would make the whole text read as HTML, one long paragraph).
QString bigArticle()
{
    QString text = QStringLiteral("# Guide\n\n");
    for (int i = 0; i < 500; ++i)
        text += QStringLiteral("Step %1: open the page and check the **status** of the node.\n\n"
                               "![step %1](https://127.0.0.1:9/img/%1.png)\n\n")
                    .arg(i);
    text += QStringLiteral("| Node | Region | Delay |\n|---|---|---|\n");
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral("| node-%1 | region-%2 | %3 ms |\n").arg(i).arg(i % 17).arg(i % 300);
    while (text.toUtf8().size() < 1024 * 1024)
        text +=
            QStringLiteral("\nMore text with **inline** markup and a [link](https://example.com/%1).\n")
                .arg(text.size());
    return text;
}

void BM_PrepareAndSanitise(benchmark::State &state)
{
    const QString text = bigArticle();
    for (auto _ : state) {
        QString html = RichHtmlView::prepare(RichHtmlView::Flavor::document, text);
        benchmark::DoNotOptimize(html);
    }
}
BENCHMARK(BM_PrepareAndSanitise)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FirstPartPrepared(benchmark::State &state)
{
    const QString text = bigArticle();
    for (auto _ : state) {
        QString first;
        resolveRichHtmlDataInParts(text, 16384, [&first](const QString &part) {
            first = part;
            return false;
        });
        benchmark::DoNotOptimize(first);
    }
}
BENCHMARK(BM_FirstPartPrepared)->Unit(benchmark::kMillisecond)->Iterations(5);

using uibench::PaintWatch;

void warmUp()
{
    uibench::warmUpRichView(1000);
}

void BM_FirstPaint(benchmark::State &state)
{
    const QString text = bigArticle();
    warmUp();
    double maxStall = 0;
    double uiFirstPaint = 0;
    double wholeIn = 0;
    for (auto _ : state) {
        RichHtmlView view(RichHtmlView::Flavor::document);
        view.setAutoHeight(false);
        view.resize(600, 720);
        view.show();
        QApplication::processEvents();
        QElapsedTimer timer;
        // Only a paint after the content is ready counts.
        PaintWatch paints;
        view.viewport()->installEventFilter(&paints);
        bool ready = false;
        QObject::connect(&view, &RichHtmlView::contentReady, &view, [&] {
            ready = true;
            paints.painted = false;
        });
        bool complete = false;
        QObject::connect(&view, &RichHtmlView::contentComplete, &view, [&] {
            complete = true;
            wholeIn = std::max(wholeIn, timer.nsecsElapsed() / 1e6);
        });
        timer.start();
        view.setContent(text);
        // The event loop keeps running while the worker prepares and builds the document; every pass
        // counts towards the longest stall, the one that swaps the document in and the one that paints
        // it included.
        while (!(ready && paints.painted)) {
            QElapsedTimer pass;
            pass.start();
            QApplication::processEvents();
            const double passMs = pass.nsecsElapsed() / 1e6;
            if (ready)
                uiFirstPaint = std::max(uiFirstPaint, passMs);
            maxStall = std::max(maxStall, passMs);
        }
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        // The images fail (nothing listens there) and the rest of the document is laid out meanwhile,
        // for at least 1.5 s.
        QElapsedTimer total;
        total.start();
        while (!complete || total.elapsed() < 1500) {
            QElapsedTimer pass;
            pass.start();
            QApplication::processEvents();
            maxStall = std::max(maxStall, pass.nsecsElapsed() / 1e6);
        }
    }
    state.counters["ui_first_paint_ms"] = uiFirstPaint;
    state.counters["max_stall_ms"] = maxStall;
    state.counters["whole_in_view_ms"] = wholeIn;
}
BENCHMARK(BM_FirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
