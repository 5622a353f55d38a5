/*
 * Slides a panel in from the right edge of its route over a darkened, optionally blurred
 * background. showModalSideSheet() creates the route, whose constructor wraps the content in a
 * SideSheet and starts it. From then on the animation's linear value drives both halves:
 * layoutContent() turns it into the sheet's left edge, and paintBarrier() into the strength of the
 * backdrop and the shade.
 */
#include "widgets/side_sheet.h"

#include "widgets/sheet.h"
#include "widgets/style_tokens.h"

#include <QEasingCurve>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// The barrier's darkest black: alpha 138 of 255.
constexpr qreal kSideSheetBarrierOpacity = 138.0 / 255.0;

const QEasingCurve &slideCurve()
{
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        // With these control points the slide is steepest at the start: at t = 0.125 the curve has
        // already reached 0.5.
        c.addCubicBezierSegment(QPointF(0, 0), QPointF(0, 1), QPointF(1, 1));
        return c;
    }();
    return curve;
}

} // namespace

qreal sideSheetCurve(qreal t)
{
    return slideCurve().valueForProgress(std::clamp<qreal>(t, 0, 1));
}

qreal sideSheetLeft(qreal ownWidth, qreal childWidth, qreal t)
{
    // For a 400-wide sheet in a 1000-wide area the edge goes from 1000 (closed) through 800 at t =
    // 0.125 to 600 (open).
    return ownWidth - childWidth * sideSheetCurve(t);
}

// ---------------------------------------------------------------------------------------------
// SideSheet

SideSheet::SideSheet(QWidget *content, QWidget *parent) : QWidget(parent), m_content(content)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content)
        layout->addWidget(content);
    // openSheetRect() reads the expand flag from the sheet, not from the content, so the policy is
    // copied here, once; a later change to the content's policy is not followed.
    setSizePolicy(content ? content->sizePolicy()
                          : QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding));
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { update(); });
}

QSize SideSheet::sizeHint() const
{
    return m_content ? m_content->sizeHint() : QSize();
}

QSize SideSheet::minimumSizeHint() const
{
    return m_content ? m_content->minimumSizeHint() : QSize();
}

void SideSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), style::Theme::current().colors().surface);
}

// ---------------------------------------------------------------------------------------------
// ModalSideSheetRoute

ModalSideSheetRoute::ModalSideSheetRoute(QWidget *context, QWidget *content, int maxWidth, bool blur)
    : ModalRoute(context, new SideSheet(content), true, {SideSheet::enterDuration, SideSheet::exitDuration}),
      m_maxWidth(std::max(0, maxWidth)), m_blur(blur)
{
    // The parameter hides the base's content(), hence the qualified call: it yields the SideSheet
    // handed to the base above, not the caller's widget. This must precede start(), since
    // layoutContent() does nothing while m_sheet is null.
    m_sheet = static_cast<SideSheet *>(ModalRoute::content());
    offerWayBack(content, SheetType::sideSheet);
    if (m_blur)
        useBackdrop();
    start();
}

QRect ModalSideSheetRoute::openSheetRect() const
{
    int sheetWidth = std::min(m_maxWidth, width());
    // Content that does not ask for room keeps to its own width; a page-filling one gets all it may.
    if (m_sheet && !(m_sheet->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag)) {
        // With a limit of 350 and a hint of 280 the sheet is 280 wide. Without a valid hint
        // `wanted` is not positive and the limit stands.
        const int wanted = std::max(m_sheet->sizeHint().width(), m_sheet->minimumSizeHint().width());
        if (wanted > 0)
            sheetWidth = std::min(sheetWidth, wanted);
    }
    return QRect(width() - sheetWidth, 0, sheetWidth, height());
}

void ModalSideSheetRoute::layoutContent()
{
    if (!m_sheet)
        return;
    const QRect open = openSheetRect();
    const qreal left = sideSheetLeft(width(), open.width(), animation().value());
    // Only the left edge moves; the width stays that of the open sheet, so the content is not
    // squeezed while sliding.
    const QRect target(int(std::round(left)), 0, open.width(), open.height());
    if (m_sheet->geometry() != target)
        m_sheet->setGeometry(target);
}

void ModalSideSheetRoute::applyTransition(qreal)
{
    // The argument is ignored because layoutContent() reads the animation itself, so a relayout in
    // mid-slide gives the same position.
    layoutContent();
}

void ModalSideSheetRoute::paintBarrier(QPainter &painter)
{
    const qreal value = std::clamp<qreal>(animation().value(), 0, 1);
    // The picture goes first so that the shade below darkens it too; it fades in linearly while
    // the shade follows the ease curve.
    if (!backdrop().isNull() && value > 0) {
        painter.save();
        painter.setOpacity(value);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(rect()), backdrop());
        painter.restore();
    }
    const qreal shade = kSideSheetBarrierOpacity * style::motion::transform(style::motion::Curve::ease, value);
    painter.fillRect(rect(), style::withOpacity(Qt::black, shade));
}

QCoro::Task<QVariant> showModalSideSheet(QWidget *context, QWidget *content, int maxWidth, bool blur)
{
    auto *route = new ModalSideSheetRoute(context, content, maxWidth, blur);
    // Taken before waiting, so the route pointer is not used after the coroutine resumes.
    const Completer<QVariant> done = route->completion();
    QVariant result = co_await done;
    co_return result;
}
