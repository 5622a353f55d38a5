/*
 * Places child widgets in a row by one fractional position and turns left-button drags, wheel
 * events and animations into changes of it. Animations and drags go through setPosition(), which
 * clamps, lays the pages out and emits positionChanged(). The application-wide event filter feeds
 * both kinds of swipe into dragBy(). When a swipe ends, endSwipe() picks a whole page and either
 * animates to it or, if already there, emits settled() itself.
 */
#include "widgets/paged_view.h"

#include "common/clock.h"
#include "widgets/animation_clock.h"
#include "widgets/style_tokens.h"
#include "widgets/style_tokens_refresh.h"

#include <QApplication>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace pv = style::pagedView;

PagedView::PagedView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pagedView"));
    m_move = new Animation(pv::tabMove, this);
    // Interpolates between the two ends stored by animateToPage(): going from 0 to 2, an eased
    // value of 0.5 puts the position at 1.
    connect(m_move, &Animation::valueChanged, this, [this](qreal t) {
        const qreal eased = style::home::easeOutCubic(t);
        setPosition(m_moveFrom + (m_moveTo - m_moveFrom) * eased);
    });
    connect(m_move, &Animation::finished, this, [this] { Q_EMIT settled(currentIndex()); });
    // A press on a card's button goes to the button, so the swipe is watched application-wide and
    // taken only when it starts inside this view.
    qApp->installEventFilter(this);
}

PagedView::~PagedView()
{
    // The filter comes off before the members and child pages are destroyed, so events sent during
    // that teardown no longer reach eventFilter().
    qApp->removeEventFilter(this);
}

// Reparenting leaves the page hidden; layoutPages() then gives it its place and shows it if it is
// in view.
void PagedView::addPage(QWidget *page)
{
    page->setParent(this);
    m_pages.append(page);
    layoutPages();
}

int PagedView::currentIndex() const
{
    // Halves round up, so 0.5 already counts as page 1. The empty case is answered apart because
    // the clamp's upper bound would be -1, below its lower one.
    return m_pages.isEmpty() ? 0 : std::clamp(int(std::lround(m_position)), 0, int(m_pages.size()) - 1);
}

void PagedView::setPosition(qreal position)
{
    // With no pages this is 0 rather than -1, which keeps the clamp below valid.
    const qreal last = std::max<qreal>(0, m_pages.size() - 1);
    position = std::clamp<qreal>(position, 0, last);
    // A drag pushed against the first or last page ends here, without a new layout or a signal.
    if (position == m_position)
        return;
    // Stored and laid out before the signal, so a listener finds position() and the page geometry
    // already in step.
    m_position = position;
    layoutPages();
    Q_EMIT positionChanged(m_position);
}

void PagedView::animateToPage(int index, std::chrono::milliseconds duration)
{
    if (m_pages.isEmpty())
        return;
    index = std::clamp(index, 0, int(m_pages.size()) - 1);
    // Starting from the present position, not from a page, lets a new move take over halfway
    // through another without a jump.
    m_moveFrom = m_position;
    m_moveTo = index;
    m_move->stop();
    m_move->setDuration(duration);
    m_move->forward(0);
}

bool PagedView::isMoving() const
{
    return m_move->isAnimating() || m_dragging || m_wheeling;
}

void PagedView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPages();
}

// Puts page i at (i - position) widths from the left. At width 400 and position 0.25, page 0 sits
// at -100, page 1 at 300, and page 2, 1.75 pages away, is hidden.
void PagedView::layoutPages()
{
    const int w = width();
    for (int i = 0; i < m_pages.size(); ++i) {
        QWidget *page = m_pages.at(i);
        const qreal offset = (i - m_position) * w;
        // Pages wholly out of sight are hidden, so only the one or two in view are drawn.
        const bool inView = std::abs(i - m_position) < 1.0;
        page->setGeometry(int(std::lround(offset)), 0, w, height());
        // isVisibleTo() looks at the page's own shown state, so the comparison holds even while
        // this view itself is hidden.
        if (page->isVisibleTo(this) != inView)
            page->setVisible(inView);
    }
}

void PagedView::dragBy(qreal pixels)
{
    if (width() <= 0)
        return;
    m_move->stop();
    // Dragging right uncovers the lower page, hence the minus: 100 pixels at width 400 lower the
    // position by 0.25.
    setPosition(m_position - pixels / width());
}

void PagedView::endSwipe(qreal velocity)
{
    int target = currentIndex();
    const qreal fraction = m_position - std::floor(m_position);
    // A fast swipe goes on in its direction instead of to the nearest page: from 1.2, a positive
    // velocity leads to 2. Exactly on a page there is nowhere between two pages to go on from, so
    // the target stays.
    if (std::abs(velocity) >= pv::flingPagesPerSecond && fraction > 0)
        target = velocity > 0 ? int(std::ceil(m_position)) : int(std::floor(m_position));
    // The settling time shrinks with the distance left: half a page or more takes the full time, a
    // tenth of a page a fifth of it, and never less than 1 ms.
    const qreal distance = std::abs(target - m_position);
    const auto duration = std::chrono::milliseconds(
        std::max<qint64>(1, qint64(pv::settle.count() * std::min(1.0, distance * 2))));
    if (distance == 0) {
        Q_EMIT settled(target);
        return;
    }
    animateToPage(target, duration);
}

bool PagedView::handleWheel(QWheelEvent *event)
{
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    const QPoint delta = pixels.isNull() ? angle : pixels;
    const Qt::ScrollPhase phase = event->phase();
    // Only a scroll that had moved the pages is settled here; the end of a vertical one is passed
    // on.
    if (phase == Qt::ScrollEnd) {
        if (m_wheeling) {
            m_wheeling = false;
            endSwipe(0);
            return true;
        }
        return false;
    }
    // Momentum after the fingers lift is swallowed without moving the pages, so it cannot disturb
    // the settling.
    if (phase == Qt::ScrollMomentum)
        return m_wheeling || std::abs(delta.x()) > std::abs(delta.y());
    // Mostly vertical scrolling is left to the widgets inside the page.
    if (std::abs(delta.x()) <= std::abs(delta.y()))
        return false;
    m_wheeling = true;
    // A notch of a horizontal wheel moves a fifth of a page; touchpad pixels move the page with the fingers.
    const qreal step = pixels.isNull() ? angle.x() / 120.0 * width() / 5.0 : qreal(pixels.x());
    dragBy(step);
    if (phase == Qt::NoScrollPhase) {
        // Without phases no end is announced, so a pause counts as one. Each step raises the
        // token, which makes the timers of earlier steps return without effect; only the last
        // step's timer settles the pages.
        const int token = ++m_wheelToken;
        appClock().singleShot(style::pullRefresh::wheelGestureGap, this, [this, token] {
            if (token != m_wheelToken || !m_wheeling)
                return;
            m_wheeling = false;
            endSwipe(0);
        });
    }
    return true;
}

void PagedView::cancelPress(QWidget *widget, QMouseEvent *event)
{
    // A release far outside the widget lets a pressed button come up without counting as a click.
    const QPointF far(-1e6, -1e6);
    QMouseEvent cancel(QEvent::MouseButtonRelease, far, widget->mapToGlobal(far), Qt::LeftButton,
                       Qt::NoButton, event->modifiers());
    // Keeps eventFilter() from taking this made-up release for the end of the swipe that is just
    // starting.
    m_sending = true;
    QApplication::sendEvent(widget, &cancel);
    m_sending = false;
}

bool PagedView::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Wheel && type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease)
        return false;
    if (m_sending || !watched->isWidgetType() || m_pages.size() < 2 || !isVisible())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (type == QEvent::Wheel) {
        if (widget != this && !isAncestorOf(widget))
            return false;
        return handleWheel(static_cast<QWheelEvent *>(event));
    }
    auto *mouse = static_cast<QMouseEvent *>(event);
    switch (type) {
    case QEvent::MouseButtonPress:
        // A press nobody took travels on to the parents, out of this view: only the first, inside, counts.
        if (mouse->button() == Qt::LeftButton && (widget == this || isAncestorOf(widget)) &&
            !(m_pressed && m_pressAt == mouse->globalPosition())) {
            m_pressed = true;
            m_dragging = false;
            m_pressAt = mouse->globalPosition();
        }
        return false;
    case QEvent::MouseMove: {
        if (!m_pressed || !(mouse->buttons() & Qt::LeftButton))
            return false;
        const QPointF delta = mouse->globalPosition() - m_pressAt;
        if (!m_dragging) {
            const int slop = QApplication::startDragDistance();
            // A mainly vertical movement gives up the swipe until the next press. With a slop of
            // 10, moving 4 across and 12 down ends it here.
            if (std::abs(delta.y()) > slop && std::abs(delta.y()) >= std::abs(delta.x())) {
                m_pressed = false;
                return false;
            }
            if (std::abs(delta.x()) <= slop)
                return false;
            m_dragging = true;
            // The drag is measured from here rather than from the press, so the pages do not jump
            // by the slop distance.
            m_lastX = mouse->globalPosition().x();
            m_lastMoveAt = appClock().now();
            m_velocity = 0;
            cancelPress(widget, mouse);
            return true;
        }
        const qreal x = mouse->globalPosition().x();
        const std::chrono::milliseconds now = appClock().now();
        // At least 1 ms, since two moves may carry the same time and the velocity divides by it.
        const qint64 ms = std::max<qint64>(1, (now - m_lastMoveAt).count());
        m_lastMoveAt = now;
        const qreal moved = x - m_lastX;
        m_lastX = x;
        // Pages per second, towards higher pages positive.
        if (width() > 0)
            m_velocity = -moved / width() * 1000.0 / ms;
        dragBy(moved);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const bool dragging = m_dragging;
        m_pressed = false;
        m_dragging = false;
        if (!dragging || mouse->button() != Qt::LeftButton)
            return false;
        // A swipe that stopped before the release does not fling.
        endSwipe(appClock().now() - m_lastMoveAt < std::chrono::milliseconds(100) ? m_velocity : 0);
        return true;
    }
    default:
        return false;
    }
}
