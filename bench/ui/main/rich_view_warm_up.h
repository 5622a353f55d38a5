#pragma once

// What the rich-content benchmarks share: a watch for the view's paints, and a warm-up that has the
// program draw text, a table and an image box once, so the fonts are loaded before anything is timed.
#include "widgets/rich_html_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>

namespace uibench {

// Sees the view paint.
class PaintWatch : public QObject
{
  public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// Shows a small article and lets the loop run until it is complete and at least `settleMs` have passed.
inline void warmUpRichView(int settleMs)
{
    RichHtmlView view(RichHtmlView::Flavor::document);
    view.setAutoHeight(false);
    view.resize(600, 720);
    view.show();
    bool complete = false;
    QObject::connect(&view, &RichHtmlView::contentComplete, &view, [&] { complete = true; });
    view.setContent(QStringLiteral("# Guide\n\nSome **bold** text and a [link](https://example.com).\n\n"
                                   "| Node | Delay |\n|---|---|\n| a | 1 ms |\n\n"
                                   "![step](https://127.0.0.1:9/img/warm.png)\n"));
    QElapsedTimer timer;
    timer.start();
    while (!complete || timer.elapsed() < settleMs)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace uibench
