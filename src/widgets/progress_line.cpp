/*
 * Draws an endless progress indicator: two bars sweep from left to right across a filled track. A
 * single animation value supplies the phase for both bars, and its changes request repaints.
 * Showing the widget starts a lap from zero, finishing a lap while visible starts the next, and
 * hiding stops the animation.
 */
#include "widgets/progress_line.h"

#include "widgets/style_tokens.h"

#include <QPainter>
#include <chrono>

using namespace std::chrono_literals;

namespace {
constexpr std::chrono::milliseconds kCycle{1800};
}

ProgressLine::ProgressLine(QWidget *parent) : QWidget(parent), cycle_(kCycle)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(style::size::progressLineHeight));
    connect(&cycle_, &Animation::valueChanged, this, qOverload<>(&QWidget::update));
    // Endless while visible: each lap starts again from the beginning.
    connect(&cycle_, &Animation::finished, this, [this] {
        // Without this check, a lap that finishes on a hidden widget would start another one that
        // nobody sees.
        if (isVisible())
            cycle_.forward(0);
    });
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
}

QSize ProgressLine::sizeHint() const
{
    return {100, int(style::size::progressLineHeight)};
}

void ProgressLine::showEvent(QShowEvent *event)
{
    cycle_.forward(0);
    QWidget::showEvent(event);
}

void ProgressLine::hideEvent(QHideEvent *event)
{
    cycle_.stop();
    QWidget::hideEvent(event);
}

void ProgressLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ColorScheme &colors = style::Theme::current().colors();
    painter.fillRect(rect(), colors.secondaryContainer);
    // Two bars chase each other over one lap, as the Material indeterminate indicator does.
    auto bar = [&](qreal startAt, qreal endAt, qreal headFrom, qreal headTo, qreal tailFrom, qreal tailTo) {
        const qreal t = cycle_.value();
        if (t < startAt || t > endAt)
            return;
        // Rescales the lap to this bar's own 0..1 window: with a window of 0.4 to 1.0, a lap value
        // of 0.7 gives 0.5.
        const qreal local = (t - startAt) / (endAt - startAt);
        const qreal head = headFrom + (headTo - headFrom) * style::motion::transform(
                                                                style::motion::Curve::fastOutSlowIn, local);
        const qreal tail =
            tailFrom + (tailTo - tailFrom) * style::motion::transform(style::motion::Curve::easeIn, local);
        const qreal left = std::clamp(std::min(head, tail), 0.0, 1.0) * width();
        const qreal right = std::clamp(std::max(head, tail), 0.0, 1.0) * width();
        painter.fillRect(QRectF(left, 0, right - left, height()), colors.primary);
    };
    // The windows overlap between 0.4 and 0.75 of the lap, when both bars can show. The head's
    // target of 1.2 and the tail's start at -0.2 lie outside the track, so clamping lets the bar
    // grow in at the left edge and shrink away at the right one.
    bar(0.0, 0.75, 0.0, 1.2, -0.2, 1.0);
    bar(0.4, 1.0, 0.0, 1.1, -0.1, 1.0);
}
