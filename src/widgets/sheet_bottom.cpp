#include "widgets/sheet_bottom.h"

#include "widgets/style_tokens.h"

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
    start();
}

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
    const QRect target(open.x(), int(std::round(height() - open.height() * shown)), open.width(),
                       open.height());
    if (sheet->geometry() != target)
        sheet->setGeometry(target);
}

void BottomSheetRoute::applyTransition(qreal)
{
    layoutContent();
}

void BottomSheetRoute::paintBarrier(QPainter &painter)
{
    const qreal value = std::clamp<qreal>(animation().value(), 0, 1);
    painter.fillRect(rect(), style::withOpacity(Qt::black, kBarrierOpacity * value));
}

QCoro::Task<QVariant> showModalBottomSheet(QWidget *context, QWidget *content, bool scrollControlled)
{
    auto *route = new BottomSheetRoute(context, content, scrollControlled);
    const Completer<QVariant> done = route->completion();
    QVariant result = co_await done;
    co_return result;
}
