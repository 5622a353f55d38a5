/*
 * Shows content as a sheet rising from the bottom edge over a dimmed barrier, and lets the pointer
 * drag it down to dismiss it. The sheet's place combines the route's enter and exit animation with
 * a drag offset. That offset follows the pointer during a drag and shrinks under m_settle after a
 * release that does not dismiss. layoutContent() merges both into a geometry, while paintBarrier()
 * uses them for the dimming. openContentRect() gives the fully open place and depends on neither,
 * so it serves as the fixed measure for drag limits and thresholds.
 */
#include "widgets/sheet_bottom.h"

#include "widgets/style_tokens.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
constexpr qreal kBarrierOpacity = 138.0 / 255.0;
// Without scroll control a sheet leaves the top of the window visible.
constexpr qreal kMaxHeightShare = 9.0 / 16.0;
} // namespace

BottomSheetRoute::BottomSheetRoute(QWidget *context, QWidget *content, bool scrollControlled)
    : ModalRoute(context, content, true, {enterDuration, exitDuration}), m_scrollControlled(scrollControlled)
{
    connect(&m_settle, &Animation::valueChanged, this, [this] {
        layoutContent();
        update();
    });
    // dragOffset() returns the bare m_offset once the animation stops, so without this reset the
    // sheet would jump back down to where it was released.
    connect(&m_settle, &Animation::finished, this, [this] {
        m_offset = 0;
        layoutContent();
        update();
    });
    start();
}

// While settling, m_offset keeps the distance at release and is scaled here: 80 pixels at an eased
// value of 0.25 gives 60.
qreal BottomSheetRoute::dragOffset() const
{
    if (m_dragging || !m_settle.isAnimating())
        return m_offset;
    return m_offset * (1 - style::motion::transform(style::motion::Curve::decelerate, m_settle.value()));
}

void BottomSheetRoute::mousePressEvent(QMouseEvent *event)
{
    QWidget *sheet = content();
    const QPointF at = event->position();
    if (event->button() == Qt::LeftButton && !isPopping() && sheet && sheet->geometry().contains(at.toPoint())) {
        // A press the sheet's own controls left alone: the start of a drag.
        m_offset = dragOffset();
        m_settle.stop();
        m_dragging = true;
        m_pressY = at.y() - m_offset;
        m_lastY = at.y();
        m_lastTime = event->timestamp();
        m_velocity = 0;
    }
    ModalRoute::mousePressEvent(event);
}

void BottomSheetRoute::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_dragging || isPopping())
        return;
    const qreal y = event->position().y();
    const qreal height = openContentRect().height();
    // The sheet cannot be dragged above its open place or further down than its own height.
    m_offset = std::clamp(y - m_pressY, 0.0, std::max<qreal>(0, height));
    if (event->timestamp() > m_lastTime)
        m_velocity = (y - m_lastY) * 1000.0 / qreal(event->timestamp() - m_lastTime);
    m_lastY = y;
    m_lastTime = event->timestamp();
    layoutContent();
    update();
}

void BottomSheetRoute::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        const qreal height = openContentRect().height();
        // A pointer that rested before letting go throws nothing.
        const bool rested = event->timestamp() > m_lastTime + 100;
        const bool flung = !rested && m_velocity > minFlingVelocity;
        // A sheet 400 high goes when dragged more than 200, or less if flung downwards fast
        // enough. Otherwise it settles back, as does one that may not be dismissed.
        if (m_offset > 0 && isDismissible() && !isPopping() && (flung || m_offset > height / 2)) {
            // The exit transition runs on from where the pointer left the sheet.
            pop();
        } else if (m_offset > 0) {
            m_settle.forward(0);
        }
    }
    ModalRoute::mouseReleaseEvent(event);
}

// In a window of 800 by 960 without scroll control, with maxWidth at 600, a sheet wanting 300 gets
// x = 100, y = 660; one wanting 700 is cut to 540.
QRect BottomSheetRoute::openContentRect() const
{
    QWidget *sheet = content();
    if (!sheet)
        return {};
    const int sheetWidth = std::min(maxWidth, width());
    const int maxHeight = m_scrollControlled ? height() : int(std::floor(height() * kMaxHeightShare));
    int wanted = sheet->sizeHint().expandedTo(sheet->minimumSizeHint()).height();
    if (sheet->hasHeightForWidth())
        wanted = std::max(wanted, sheet->heightForWidth(sheetWidth));
    // Content that asks to expand vertically gets the full allowance, whatever its size hint says.
    if (sheet->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag)
        wanted = maxHeight;
    const int sheetHeight = std::clamp(wanted, 0, std::max(0, maxHeight));
    return QRect((width() - sheetWidth) / 2, height() - sheetHeight, sheetWidth, sheetHeight);
}

void BottomSheetRoute::layoutContent()
{
    QWidget *sheet = content();
    if (!sheet)
        return;
    const QRect open = openContentRect();
    const qreal shown = style::motion::transform(style::motion::Curve::decelerate, animation().value());
    // Half shown and not dragged, a sheet 300 high in a window 960 high has its top at 960 - 150 =
    // 810. The size stays that of the open sheet, so the content slides without being resized.
    const QRect target(open.x(), int(std::round(height() - open.height() * shown + dragOffset())), open.width(),
                       open.height());
    if (sheet->geometry() != target)
        sheet->setGeometry(target);
}

// The argument is unused because layoutContent() reads the animation itself, as it also runs from
// drags and from m_settle.
void BottomSheetRoute::applyTransition(qreal)
{
    layoutContent();
}

void BottomSheetRoute::paintBarrier(QPainter &painter)
{
    qreal value = std::clamp<qreal>(animation().value(), 0, 1);
    // A dragged sheet lightens the barrier as it goes down.
    if (const qreal height = openContentRect().height(); height > 0)
        value *= std::clamp<qreal>(1 - dragOffset() / height, 0, 1);
    painter.fillRect(rect(), style::withOpacity(Qt::black, kBarrierOpacity * value));
}

QCoro::Task<QVariant> showModalBottomSheet(QWidget *context, QWidget *content, bool scrollControlled)
{
    auto *route = new BottomSheetRoute(context, content, scrollControlled);
    // The completer is held in a local, so the wait does not go through `route`.
    const Completer<QVariant> done = route->completion();
    QVariant result = co_await done;
    co_return result;
}
