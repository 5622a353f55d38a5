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
// BM_HostileBodyInFiveViews: the same bodies in five views at once, each as high as its text in one
// scrolling page, as the plans page shows five plan descriptions: max_stall_ms from handing them over until
// all five are complete and 1.5 s after, complete_ms until then (timed_out as above).
// BM_ResizeHugeBody: a 1 MB article (range 0) or notice (range 1) of ordinary paragraphs, shown as the
// article page and the notice centre show it (as high as its text, in a scrolling page under a title),
// scrolled to 60 % of its height; the window is then made narrow, wide and narrow again, 1.5 s each:
//   - max_stall_ms: the longest pass from each resize until 1.5 s after it (the resize included);
//   - anchor_kept: 1 when the paragraph at the top of the page before each resize is at its top after;
//   - height_exact: 1 when the body's height after each resize is its text's laid-out height.

#include "ui/main/rich_view_warm_up.h"
#include "widgets/rich_html_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QThreadPool>
#include <QVBoxLayout>
#include <cmath>
#include <functional>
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

// Runs the event loop until `done` says so and 1.5 s after (`afterEachPass` after every pass), keeping the
// longest pass in `maxStall`; true when the limit came first.
bool runUntilDoneAndAfter(const std::function<bool()> &done, const QElapsedTimer &timer, double &maxStall,
                          const std::function<void()> &afterEachPass = {})
{
    QElapsedTimer after;
    while (!done() || !after.isValid() || after.elapsed() < 1500) {
        if (done() && !after.isValid())
            after.start();
        if (timer.elapsed() > limitMs)
            return true;
        QElapsedTimer pass;
        pass.start();
        QApplication::processEvents();
        maxStall = std::max(maxStall, pass.nsecsElapsed() / 1e6);
        if (afterEachPass)
            afterEachPass();
    }
    return false;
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
        timedOut = runUntilDoneAndAfter([&] { return done; }, timer, maxStall,
                                        [&] {
                                            if (ready && paints.painted && shown == 0)
                                                shown = timer.nsecsElapsed() / 1e6;
                                        });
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

void BM_HostileBodyInFiveViews(benchmark::State &state)
{
    constexpr int views = 5;
    const Body &body = bodies()[size_t(state.range(0))];
    state.SetLabel(body.name);
    warmUp();
    double maxStall = 0, complete = 0;
    bool timedOut = false;
    for (auto _ : state) {
        QScrollArea window;
        window.setWidgetResizable(true);
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        std::vector<RichHtmlView *> shown;
        for (int i = 0; i < views; ++i) {
            shown.push_back(new RichHtmlView(RichHtmlView::Flavor::document));
            column->addWidget(shown.back());
        }
        column->addStretch(1);
        window.setWidget(page);
        window.resize(600, 720);
        window.show();
        QApplication::processEvents();
        int done = 0;
        QElapsedTimer timer;
        for (RichHtmlView *view : shown)
            QObject::connect(view, &RichHtmlView::contentComplete, view, [&] {
                if (++done == views)
                    complete = timer.nsecsElapsed() / 1e6;
            });
        timer.start();
        for (RichHtmlView *view : shown)
            view->setContent(body.text);
        timedOut = runUntilDoneAndAfter([&] { return done == views; }, timer, maxStall);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    state.counters["max_stall_ms"] = maxStall;
    state.counters["complete_ms"] = timedOut ? double(limitMs) : complete;
    state.counters["timed_out"] = timedOut ? 1 : 0;
    QThreadPool::globalInstance()->waitForDone(limitMs);
}
BENCHMARK(BM_HostileBodyInFiveViews)
    ->DenseRange(0, 6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// About a megabyte of ordinary article: headings, paragraphs with links and emphasis, lists, quotes,
// code, small tables and a few pictures that fail (as an article copied from a long manual would be).
QString hugeArticle()
{
    QString text;
    for (int section = 0; text.size() < 1024 * 1024; ++section) {
        text += QStringLiteral("## Section %1\n\n").arg(section);
        for (int i = 0; i < 12; ++i)
            text += QStringLiteral("Paragraph %1.%2 explains how a node is chosen, with **bold** words, a "
                                   "[link](https://example.com/%1/%2) and some `inline code`; the delay is "
                                   "measured again every minute and the fastest node wins while it keeps "
                                   "answering, so a long list settles on a good one within a few rounds.\n\n")
                        .arg(section)
                        .arg(i);
        text += QStringLiteral("- first point of %1\n- second point\n  - nested detail\n\n> quoted note %1\n\n"
                               "```\nrule = DOMAIN-SUFFIX,example.com,%1\n```\n\n")
                    .arg(section);
        if (section % 10 == 3)
            text += QStringLiteral("| Node | Delay |\n|---|---|\n| a-%1 | 12 ms |\n| b-%1 | 40 ms |\n\n"
                                   "![step %1](https://127.0.0.1:9/img/%1.png)\n\n")
                        .arg(section);
    }
    return text;
}

// The same amount as a notice: HTML paragraphs.
QString hugeNotice()
{
    QString text;
    for (int i = 0; text.size() < 1024 * 1024; ++i)
        text += QStringLiteral("<p>Notice line %1: the service moves to new nodes tonight; <b>update the "
                               "subscription</b> after 22:00 and <a href=\"https://example.com/%1\">read "
                               "more</a> if a node does not answer within a minute of the change.</p>")
                    .arg(i);
    return text;
}

// The paragraph at the top of the scrolling page.
QString topParagraph(const QScrollArea &scroll, const RichHtmlView &view)
{
    const int top = -view.mapTo(scroll.viewport(), QPoint(0, 0)).y();
    return view.cursorForPosition(QPoint(4, std::max(0, top))).block().text();
}

void BM_ResizeHugeBody(benchmark::State &state)
{
    const bool notice = state.range(0) == 1;
    state.SetLabel(notice ? "notice" : "article");
    const QString text = notice ? hugeNotice() : hugeArticle();
    warmUp();
    double maxStall = 0;
    bool anchorKept = true, heightExact = true, complete = false;
    for (auto _ : state) {
        QScrollArea window;
        window.setWidgetResizable(true);
        window.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        column->setContentsMargins(20, 12, 20, 24);
        auto *title = new QLabel(QStringLiteral("A long title that wraps onto a second line when the window is narrow"));
        title->setWordWrap(true);
        column->addWidget(title);
        auto *view = new RichHtmlView(notice ? RichHtmlView::Flavor::notice : RichHtmlView::Flavor::document);
        column->addWidget(view);
        column->addStretch(1);
        window.setWidget(page);
        window.resize(1100, 720);
        window.show();
        QObject::connect(view, &RichHtmlView::contentComplete, view, [&] { complete = true; });
        view->setContent(text);
        QElapsedTimer timer;
        timer.start();
        while (!complete && timer.elapsed() < limitMs)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        for (timer.restart(); timer.elapsed() < 1500;)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        QScrollBar *bar = window.verticalScrollBar();
        bar->setValue(bar->maximum() * 6 / 10);
        QApplication::processEvents();
        QElapsedTimer total;
        total.start();
        for (int width : {400, 1100, 400}) {
            const QString before = topParagraph(window, *view);
            QElapsedTimer pass;
            pass.start();
            window.resize(width, 720);
            QApplication::processEvents();
            maxStall = std::max(maxStall, pass.nsecsElapsed() / 1e6);
            timer.restart();
            while (timer.elapsed() < 1500) {
                pass.start();
                QApplication::processEvents();
                maxStall = std::max(maxStall, pass.nsecsElapsed() / 1e6);
            }
            anchorKept = anchorKept && topParagraph(window, *view) == before;
            const int laidOut = int(std::ceil(view->document()->size().height()));
            heightExact = heightExact && view->height() == laidOut;
        }
        state.SetIterationTime(total.nsecsElapsed() / 1e9);
    }
    state.counters["max_stall_ms"] = maxStall;
    state.counters["anchor_kept"] = anchorKept ? 1 : 0;
    state.counters["height_exact"] = heightExact ? 1 : 0;
    state.counters["timed_out"] = complete ? 0 : 1;
}
BENCHMARK(BM_ResizeHugeBody)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
