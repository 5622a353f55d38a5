// The list and map editors with many entries: the hosts page with 10,000 entries and the bypass list
// with 2,000. Figures, offscreen:
//   - show: from making the page to its first painted frame; target under 150 ms;
//   - scroll frame: one scroll step and its repaint; target no frame over 16 ms (max_frame_ms);
//   - drag frame: one pointer move of a dragged row and its repaint; target no frame over 16 ms.

#include "common/clock.h"
#include "ui/main/first_frame.h"
#include "ui/main/frame_timing.h"
#include "ui/main/scroll_frames.h"
#include "widgets/list_input_page.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

TextEntries manyHosts(int count)
{
    TextEntries hosts;
    hosts.reserve(count);
    for (int i = 0; i < count; ++i)
        hosts.append({QStringLiteral("host-%1.lab%2.example.com").arg(i).arg(i % 50),
                      QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg((i / 256) % 256).arg(i % 256)});
    return hosts;
}

QStringList manyBypass(int count)
{
    QStringList list;
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list.append(QStringLiteral("*.site-%1.example.org").arg(i));
    return list;
}

CollectionInputPage *makePage(int kind)
{
    if (kind == 0)
        return makeMapInputPage(QStringLiteral("Hosts"), manyHosts(10000), std::nullopt,
                                std::nullopt);
    return makeListInputPage(QStringLiteral("Bypass domain"), manyBypass(2000), 512);
}

void BM_ShowInputPage(benchmark::State &state)
{
    const int kind = int(state.range(0));
    uibench::measureFirstFrame(state, [&] {
        std::unique_ptr<CollectionInputPage> page(makePage(kind));
        page->resize(400, 800);
        page->show();
        QApplication::processEvents();
        return page;
    });
    state.SetLabel(kind == 0 ? "hosts 10000" : "bypass 2000");
}
BENCHMARK(BM_ShowInputPage)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ScrollFrame(benchmark::State &state)
{
    std::unique_ptr<CollectionInputPage> page(makePage(int(state.range(0))));
    page->resize(400, 800);
    page->show();
    QApplication::processEvents();
    uibench::measureScrollFrames(state, *page->listView());
}
BENCHMARK(BM_ScrollFrame)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2000);

void BM_DragFrame(benchmark::State &state)
{
    std::unique_ptr<CollectionInputPage> page(makePage(int(state.range(0))));
    page->resize(400, 800);
    page->show();
    QApplication::processEvents();
    ReorderableListView *view = page->listView();
    QWidget *viewport = view->viewport();
    const auto send = [viewport](QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(pos), viewport->mapToGlobal(QPointF(pos)), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    };
    const QRect first = view->visualRect(view->model()->index(0, 0));
    send(QEvent::MouseButtonPress, first.center(), Qt::LeftButton);
    // Held past the long press, on the real clock.
    QElapsedTimer hold;
    hold.start();
    while (hold.elapsed() < ReorderableListView::longPress.count() + 20)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    send(QEvent::MouseMove, first.center() + QPoint(0, 12), Qt::LeftButton);
    if (view->dragRow() != 0) {
        state.SkipWithError("the drag did not start");
        return;
    }
    int y = first.center().y();
    int direction = 1;
    uibench::measureFrames(state, "max_frame_ms", [&] {
        y += direction * 9;
        if (y > viewport->height() - 30 || y < 30)
            direction = -direction;
        send(QEvent::MouseMove, QPoint(first.center().x(), y), Qt::LeftButton);
        viewport->repaint();
    });
    send(QEvent::MouseButtonRelease, QPoint(first.center().x(), y), Qt::NoButton);
}
BENCHMARK(BM_DragFrame)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1000);

} // namespace
