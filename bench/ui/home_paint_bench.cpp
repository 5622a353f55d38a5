// Two paints of the home frame that the window repeats while a subscription comes in, offscreen:
//   - rail repaint: the navigation rail of the wide layout (five destinations, one selected) painted
//     again, as on every hover and every frame of its indicator;
//   - barrier below changes: a notice dialog at rest over a window-sized page, the page below changing
//     (its backdrop taken again) and the route repainting its barrier.
// Counters: "max_frame_ms", the slowest repaint of the run.

#include "ui/main/frame_timing.h"
#include "widgets/icon.h"
#include "widgets/modal_route.h"
#include "widgets/side_bar.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <benchmark/benchmark.h>

namespace {

QList<SideBarItem> railItems()
{
    return {SideBarItem{QStringLiteral("首页"), materialIcon(Icons::article), true},
            SideBarItem{QStringLiteral("代理"), materialIcon(Icons::build), false},
            SideBarItem{QStringLiteral("配置"), materialIcon(Icons::settings), false},
            SideBarItem{QStringLiteral("Tools"), materialIcon(Icons::article), false},
            SideBarItem{QStringLiteral("Settings"), materialIcon(Icons::settings), false}};
}

void BM_RailRepaint(benchmark::State &state)
{
    SideBar bar;
    bar.setItems(railItems());
    bar.resize(88, 720);
    bar.show();
    QApplication::processEvents();
    NavigationRail *rail = bar.rail();
    uibench::measureFrames(state, "max_frame_ms", [&] {
        rail->repaint();
        QApplication::processEvents();
    });
}
BENCHMARK(BM_RailRepaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(500);

// The page under the dialog: a card on it comes and goes on every step, as cards below a notice show
// once the groups are in.
class ChangingPage : public QWidget
{
  public:
    ChangingPage()
    {
        m_card.setParent(this);
        m_card.setGeometry(40, 40, 300, 120);
        m_card.setAutoFillBackground(true);
    }
    void change() { m_card.setVisible(!m_card.isVisible()); }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(230, 236, 245));
    }

  private:
    QWidget m_card;
};

void BM_BarrierBelowChanges(benchmark::State &state)
{
    QWidget window;
    window.resize(1280, 800);
    auto *page = new ChangingPage;
    page->setParent(&window);
    page->resize(window.size());
    window.show();
    QApplication::processEvents();
    auto *notice = new QWidget;
    notice->setFixedSize(400, 300);
    QPointer<DialogRoute> route = new DialogRoute(&window, notice);
    // At rest: the transition in is over.
    if (!uibench::waitUntil([&] { return route && route->animation().value() >= 1; })) {
        state.SkipWithError("the dialog did not come to rest");
        return;
    }
    QApplication::processEvents();
    uibench::measureFrames(state, "max_frame_ms", [&] {
        page->change();
        // The route follows the page below: it takes its backdrop again on a later turn and repaints.
        QApplication::processEvents();
        route->repaint();
    });
    delete route;
}
BENCHMARK(BM_BarrierBelowChanges)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
