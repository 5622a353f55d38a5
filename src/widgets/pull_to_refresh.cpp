/*
 * Turns left-button drags and wheel turns over a scroll area into a pull that lowers a round badge
 * and, past an arming point, runs a refresh callback. One application-wide event filter finds the
 * pull concerned; mouse and wheel input both end in dragTo and release. The mode decides what
 * follows: an armed release passes through snap, refresh and done back to idle, while an unarmed
 * one slides back through canceled. Position, scale and spin animations report to syncIndicator,
 * which places the overlay, and the overlay paints itself from the pull's mode and those values.
 */
#include "widgets/pull_to_refresh.h"

#include "common/clock.h"
#include "widgets/animation_clock.h"
#include "widgets/style_tokens.h"
#include "widgets/style_tokens_refresh.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

namespace pr = style::pullRefresh;

namespace {

// The badge hangs from a band (displacement + badge and its margins) that is revealed from its bottom
// as the pull grows: `factor` runs from 0 to dragSizeFactorLimit.
qreal badgeBandHeight()
{
    return pr::displacement + pr::indicatorSize + 2 * pr::indicatorMargin;
}

qreal badgeTop(qreal factor)
{
    // At factor 0 the badge's lower edge sits one margin above the band's top, fully out of view.
    // At factor 1, the arming point, its top is at displacement plus one margin; beyond that it
    // keeps moving in proportion.
    return factor * badgeBandHeight() - (pr::indicatorSize + pr::indicatorMargin);
}

// The indicator is tall enough for the badge at the end of the longest pull, its lower margin (which
// holds the shadow) included.
int indicatorHeight()
{
    return int(std::ceil(badgeTop(pr::dragSizeFactorLimit) + pr::indicatorSize + pr::indicatorMargin));
}

} // namespace

// One application-wide filter finds the pull under a pointer event. It has to sit on the application:
// a press on a card's button goes to the button, never to the list's viewport, and a drag that starts
// there must still pull the list.
class PullGestureRouter : public QObject
{
  public:
    // Needs a QApplication at the first call, because the filter is installed on qApp then. The
    // router is allocated once and not deleted here, so pulls can still unregister from their
    // destructors.
    static PullGestureRouter &instance()
    {
        static auto *router = [] {
            auto *made = new PullGestureRouter;
            qApp->installEventFilter(made);
            return made;
        }();
        return *router;
    }

    void add(PullToRefresh *pull) { m_pulls.append(pull); }
    void remove(PullToRefresh *pull)
    {
        // The list holds plain pointers, so a pull has to leave it before it dies. Clearing the
        // press as well stops later moves from being sent to it.
        m_pulls.removeAll(pull);
        if (m_press.pull == pull)
            m_press = {};
    }
    const QList<PullToRefresh *> &pulls() const { return m_pulls; }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Wheel:
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            break;
        default:
            return false;
        }
        // The application filter also sees objects that are not widgets, such as windows, so the
        // type check must come before the cast below. While m_sending is set, the router's own
        // release event passes through untouched.
        if (m_pulls.isEmpty() || m_sending || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::Wheel: {
            // The wheel reaches the viewport only after the widgets inside it have passed it on.
            PullToRefresh *pull = pullOfViewport(widget);
            // Returning true swallows the wheel event, so the list does not scroll while the pull
            // uses it; false lets it scroll as usual.
            return pull && pull->handleWheel(static_cast<QWheelEvent *>(event));
        }
        case QEvent::MouseButtonPress:
            return press(widget, static_cast<QMouseEvent *>(event));
        case QEvent::MouseMove:
            return move(widget, static_cast<QMouseEvent *>(event));
        case QEvent::MouseButtonRelease:
            return release(static_cast<QMouseEvent *>(event));
        default:
            return false;
        }
    }

  private:
    struct Press
    {
        QPointer<PullToRefresh> pull;
        QPointF start;
        bool dragging = false;
    };

    PullToRefresh *pullOfViewport(QWidget *widget) const
    {
        for (PullToRefresh *pull : m_pulls) {
            if (pull->m_area && pull->m_area->viewport() == widget)
                return pull;
        }
        return nullptr;
    }

    // The innermost pull whose list holds `widget`.
    PullToRefresh *pullHolding(QWidget *widget) const
    {
        PullToRefresh *best = nullptr;
        for (PullToRefresh *pull : m_pulls) {
            QWidget *viewport = pull->m_area ? pull->m_area->viewport() : nullptr;
            if (!viewport || !viewport->isVisible() ||
                (viewport != widget && !viewport->isAncestorOf(widget)))
                continue;
            // With nested lists, a candidate replaces the current best only if its viewport lies
            // inside the best one's, so the result does not depend on the order in which the pulls
            // were added.
            if (!best || best->m_area->viewport()->isAncestorOf(viewport))
                best = pull;
        }
        return best;
    }

    bool press(QWidget *widget, QMouseEvent *event)
    {
        if (event->button() != Qt::LeftButton)
            return false;
        // A press nobody took travels on to the parents; the list under its first receiver decides.
        const bool passedOn = m_pressWidget && m_pressWidget != widget &&
                              widget->isAncestorOf(m_pressWidget) && m_pressAt == event->globalPosition();
        // Qt offers an ignored press to the parent widgets in turn, at the same global position.
        // Handling those repeats could replace the inner list's answer with that of an outer list,
        // for instance when the inner one is not at its top.
        if (passedOn)
            return false;
        m_pressWidget = widget;
        m_pressAt = event->globalPosition();
        PullToRefresh *pull = pullHolding(widget);
        m_press = {};
        if (!pull)
            return false;
        // The press is only remembered, not consumed, so buttons and items still react to it. If
        // the list is scrolled down at this moment, the whole gesture is left alone, even if the
        // top is reached later.
        if (pull->canStart() && pull->atTop())
            m_press = Press{pull, event->globalPosition(), false};
        return false;
    }

    bool move(QWidget *widget, QMouseEvent *event)
    {
        if (!m_press.pull || !(event->buttons() & Qt::LeftButton))
            return false;
        PullToRefresh *pull = m_press.pull;
        const QPointF delta = event->globalPosition() - m_press.start;
        if (!m_press.dragging) {
            const int slop = QApplication::startDragDistance();
            if (std::abs(delta.x()) > slop && std::abs(delta.x()) > std::abs(delta.y())) {
                // A mostly sideways move, or an upward one below, gives the gesture up for good:
                // the press is forgotten, so turning downwards later cannot start a pull.
                m_press = {};
                return false;
            }
            if (delta.y() < -slop) {
                m_press = {};
                return false;
            }
            // The list is checked again because it may have scrolled, or a refresh may have
            // started, since the press. The press is kept here, so a later move can still start
            // the pull.
            if (delta.y() <= slop || !pull->canStart() || !pull->atTop())
                return false;
            m_press.dragging = true;
            // Moving the start by the slop makes the pull begin near zero instead of jumping. With
            // a slop of 10, a move of 12 pixels gives a first offset of 2.
            m_press.start.ry() += slop;
            // The widget under the press lets go without acting on it, as if the pointer had left.
            cancelPress(widget, event);
        }
        pull->dragTo(event->globalPosition().y() - m_press.start.y());
        return true;
    }

    bool release(QMouseEvent *event)
    {
        if (!m_press.pull || event->button() != Qt::LeftButton) {
            if (event->button() == Qt::LeftButton)
                m_press = {};
            return false;
        }
        const bool dragging = m_press.dragging;
        PullToRefresh *pull = m_press.pull;
        // Forgotten before the pull acts on the release, so whatever that sets off finds no press
        // in progress.
        m_press = {};
        if (!dragging)
            return false;
        pull->release();
        // The widget under the pointer already got its release from cancelPress when the drag
        // began, so the real one is kept from it.
        return true;
    }

    void cancelPress(QWidget *widget, QMouseEvent *event)
    {
        // A button clicks only when released inside its own area, so a release far outside lifts
        // it without a click.
        const QPointF far(-1e6, -1e6);
        QMouseEvent cancel(QEvent::MouseButtonRelease, far, widget->mapToGlobal(far), Qt::LeftButton,
                           Qt::NoButton, event->modifiers());
        // Without this flag the filter would take the event for the real release, end the pull and
        // swallow the event before the widget saw it.
        m_sending = true;
        QApplication::sendEvent(widget, &cancel);
        m_sending = false;
    }

    QList<PullToRefresh *> m_pulls;
    Press m_press;
    QPointer<QWidget> m_pressWidget;
    QPointF m_pressAt;
    bool m_sending = false;
};

// ---- PullToRefresh ----

PullToRefresh::PullToRefresh(QAbstractScrollArea *area, Refresh onRefresh)
    : QObject(area), m_area(area), m_onRefresh(std::move(onRefresh))
{
    setObjectName(QStringLiteral("pullToRefresh"));
    m_position = new Animation(pr::snap, this);
    m_scale = new Animation(pr::scaleOut, this);
    m_spin = new Animation(pr::spinCycle, this);
    m_tween = new Animation(pr::snap, this);
    connect(m_position, &Animation::valueChanged, this, [this] { syncIndicator(); });
    connect(m_scale, &Animation::valueChanged, this, [this] { syncIndicator(); });
    connect(m_spin, &Animation::valueChanged, this, [this] { syncIndicator(); });
    connect(m_tween, &Animation::valueChanged, this, [this](qreal t) {
        m_position->setValue(m_tweenFrom + (m_tweenTo - m_tweenFrom) * t);
        // The callback is taken out before it is called, so it runs once, and a tween it starts
        // can store a callback of its own.
        if (t >= 1 && m_tweenDone)
            std::exchange(m_tweenDone, {})();
    });
    connect(m_spin, &Animation::finished, this, [this] {
        // The ring keeps turning while the refresh runs.
        if (m_mode == Mode::refresh) {
            // Counting finished laps keeps the ring's angle continuous when the spin value falls
            // back from 1 to 0; see the start angle in the indicator's paintEvent.
            m_spinTurns += 1;
            m_spin->forward(0);
        }
    });
    m_indicator = new RefreshIndicatorView(this, area);
    PullGestureRouter::instance().add(this);
    syncIndicator();
}

PullToRefresh::~PullToRefresh()
{
    PullGestureRouter::instance().remove(this);
}

PullToRefresh *PullToRefresh::of(const QAbstractScrollArea *area)
{
    // Only direct children are searched, so the pull of another scroll area nested inside this one
    // is not returned by mistake.
    return area ? area->findChild<PullToRefresh *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

qreal PullToRefresh::position() const
{
    return m_position->value();
}

qreal PullToRefresh::armDistance() const
{
    const qreal extent = m_area ? m_area->viewport()->height() : 0;
    // The same threshold as in dragTo, solved for the offset. For example, a viewport 600 high
    // with an extent of 0.25 and a limit of 1.5 arms at 100 pixels.
    return extent * pr::dragContainerExtent / pr::dragSizeFactorLimit;
}

bool PullToRefresh::isRefreshing() const
{
    return m_mode == Mode::snap || m_mode == Mode::refresh || m_mode == Mode::done;
}

void PullToRefresh::setPullEnabled(bool enabled)
{
    m_enabled = enabled;
    // Only a pull still under way is cancelled. A refresh that is settling, running or shrinking
    // away finishes normally.
    if (!enabled && (m_mode == Mode::drag || m_mode == Mode::armed))
        dismiss(Mode::canceled);
}

void PullToRefresh::setColor(const QColor &color)
{
    // Kept as a dynamic property that paintEvent reads; an invalid colour falls back to the
    // theme's primary. Setting such a property does not repaint, hence the update.
    m_indicator->setProperty("ringColor", color);
    m_indicator->update();
}

bool PullToRefresh::canStart() const
{
    // Leaving out snap, refresh and done is what blocks a second refresh. Canceled is allowed, so
    // a new pull can catch the indicator while it slides back.
    return m_enabled && m_area && m_area->isVisible() &&
           (m_mode == Mode::idle || m_mode == Mode::canceled || m_mode == Mode::drag ||
            m_mode == Mode::armed);
}

bool PullToRefresh::atTop() const
{
    const QScrollBar *bar = m_area ? m_area->verticalScrollBar() : nullptr;
    return bar && bar->value() <= bar->minimum();
}

void PullToRefresh::setMode(Mode mode)
{
    if (m_mode == mode)
        return;
    // Stored before the signal goes out, so a slot that asks for mode() gets the new one.
    m_mode = mode;
    Q_EMIT modeChanged(mode);
}

void PullToRefresh::dragTo(qreal offset)
{
    if (!canStart())
        return;
    if (offset <= 0) {
        // Pushed back up past where it started: the pull is over and nothing runs.
        m_dragOffset = 0;
        if (m_mode == Mode::drag || m_mode == Mode::armed) {
            m_position->setValue(0);
            setMode(Mode::idle);
            syncIndicator();
        }
        return;
    }
    if (m_mode == Mode::idle || m_mode == Mode::canceled) {
        // A pull may begin while the last one is still sliding back. That tween would go on moving
        // the position against the drag, so it is stopped and its callback dropped before the mode
        // changes.
        m_tween->stop();
        m_tweenDone = {};
        m_scale->setValue(0);
        m_spinTurns = 0;
        m_spin->setValue(0);
        setMode(Mode::drag);
    }
    // Stored unclamped, although the position stops at 1. The wheel adds its steps to this value,
    // so a pull past the end must be wound back by the same distance before the badge moves.
    m_dragOffset = offset;
    const qreal extent = std::max(1, m_area->viewport()->height()) * pr::dragContainerExtent;
    qreal value = offset / extent;
    // Once armed the indicator stays at least where arming put it, however far the pull goes back.
    if (m_mode == Mode::armed)
        value = std::max(value, 1.0 / pr::dragSizeFactorLimit);
    m_position->setValue(std::clamp(value, 0.0, 1.0));
    // The position is 1 at the end of the pull, so the arming point is the inverse of the limit:
    // with a limit of 1.5 it is about 0.67. Arming is one-way until the offset drops to zero or
    // the pull is released.
    if (m_mode == Mode::drag && m_position->value() >= 1.0 / pr::dragSizeFactorLimit)
        setMode(Mode::armed);
    // Needed besides the animation's signal, since the mode may have changed after the position
    // was set.
    syncIndicator();
}

void PullToRefresh::release()
{
    m_dragOffset = 0;
    if (m_mode == Mode::armed) {
        // Settle at the rest position first; the refresh starts once the indicator is there.
        setMode(Mode::snap);
        tweenPosition(1.0 / pr::dragSizeFactorLimit, pr::snap, [this] {
            if (m_mode != Mode::snap)
                return;
            // A QCoro task starts at once and runs on after its Task object is gone, so nothing
            // has to await it here.
            auto running = runRefresh();
            Q_UNUSED(running);
        });
    } else if (m_mode == Mode::drag) {
        dismiss(Mode::canceled);
    }
}

void PullToRefresh::tweenPosition(qreal to, std::chrono::milliseconds duration, std::function<void()> then)
{
    // Starts from the current position, so the badge does not jump. The end points and callback
    // are set before the animation starts because its valueChanged handler reads them; a callback
    // left from an earlier tween is replaced without being called.
    m_tweenFrom = m_position->value();
    m_tweenTo = to;
    m_tweenDone = std::move(then);
    m_tween->setDuration(duration);
    m_tween->forward(0);
}

void PullToRefresh::dismiss(Mode how)
{
    setMode(how);
    const auto settle = [this, how] {
        // A new pull may have taken over during the slide back; resetting then would wipe out its
        // position and mode.
        if (m_mode != how)
            return;
        m_position->setValue(0);
        m_scale->setValue(0);
        m_spin->stop();
        setMode(Mode::idle);
        syncIndicator();
    };
    if (how == Mode::canceled) {
        tweenPosition(0, pr::cancel, settle);
    } else {
        // The animation runs from 0 to 1 and scale() subtracts it from 1, so the badge shrinks
        // where it stands. The connection is single-shot because otherwise each refresh would
        // leave another settle handler behind.
        m_scale->forward(0);
        connect(m_scale, &Animation::finished, this, settle, Qt::SingleShotConnection);
    }
    syncIndicator();
}

QCoro::Task<> PullToRefresh::show()
{
    // Only a refresh in progress blocks this call. Unlike a pull, it works even when pulling is
    // disabled.
    if (isRefreshing())
        co_return;
    m_tween->stop();
    m_scale->setValue(0);
    // Puts the badge straight at the rest position, without the snap stage of a released pull.
    m_position->setValue(1.0 / pr::dragSizeFactorLimit);
    auto running = runRefresh();
    // The caller resumes once the refresh has ended and the badge has begun to shrink, not when it
    // is gone.
    co_await std::move(running);
}

QCoro::Task<> PullToRefresh::runRefresh()
{
    // The page may delete the list, and this object with it, while the refresh is awaited. The
    // guard is a local of the coroutine, so it can be tested afterwards without touching a member.
    QPointer<PullToRefresh> self(this);
    setMode(Mode::refresh);
    m_spinTurns = 0;
    m_spin->forward(0);
    syncIndicator();
    if (m_onRefresh) {
        try {
            auto refreshing = m_onRefresh();
            co_await std::move(refreshing);
        } catch (...) {
            // The page reports its own failures; the indicator only has to go away.
        }
    }
    if (!self)
        co_return;
    m_spin->stop();
    dismiss(Mode::done);
}

void PullToRefresh::syncIndicator()
{
    if (!m_area)
        return;
    QWidget *viewport = m_area->viewport();
    // The indicator is a child of the scroll area and a sibling of the viewport, so the band uses
    // the viewport's place within the area, below any header, for example.
    const QRect band(viewport->geometry().topLeft(), QSize(viewport->width(), indicatorHeight()));
    if (m_indicator->geometry() != band)
        m_indicator->setGeometry(band);
    const bool shown = m_mode != Mode::idle && m_position->value() > 0;
    if (shown != m_indicator->isVisible())
        m_indicator->setVisible(shown);
    if (shown) {
        // Keeps the badge above the viewport and its other siblings.
        m_indicator->raise();
        m_indicator->update();
    }
    Q_EMIT changed();
}

bool PullToRefresh::handleWheel(QWheelEvent *event)
{
    // Horizontal turns belong to whatever pages sideways.
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    const bool horizontal = pixels.isNull() ? std::abs(angle.x()) > std::abs(angle.y())
                                            : std::abs(pixels.x()) > std::abs(pixels.y());
    // Equal deltas count as vertical, so a closing ScrollEnd event with zero deltas still gets
    // through to end the pull.
    if (horizontal)
        return false;
    const Qt::ScrollPhase phase = event->phase();
    if (phase == Qt::ScrollMomentum) {
        // A touchpad's coasting after the fingers left never pulls; it only ends a pull already made.
        if (m_mode == Mode::drag || m_mode == Mode::armed) {
            release();
            return true;
        }
        return false;
    }
    const bool pulling = m_mode == Mode::drag || m_mode == Mode::armed;
    // Whether the list was at its top is recorded once per gesture. For a plain wheel the first
    // notch after a pause counts as the beginning; later notches keep that answer until wheelIdle
    // clears the flag.
    if (phase == Qt::ScrollBegin || (phase == Qt::NoScrollPhase && !m_wheelGesture)) {
        m_wheelGesture = true;
        m_wheelGestureAtTop = atTop();
    }
    if (phase == Qt::ScrollEnd) {
        m_wheelGesture = false;
        if (pulling) {
            release();
            return true;
        }
        return false;
    }
    if (phase == Qt::NoScrollPhase) {
        // A plain wheel has no end of its own: the turn ends when the notches stop coming.
        const int token = ++m_wheelToken;
        appClock().singleShot(pr::wheelGestureGap, this, [this, token] {
            if (token == m_wheelToken)
                wheelIdle();
        });
    }
    // Up (towards the top) is positive.
    const qreal step = !pixels.isNull() ? qreal(pixels.y()) : angle.y() / 120.0 * pr::wheelPixelsPerNotch;
    if (pulling) {
        // Turning back down gives a negative step and lowers the offset; at zero dragTo ends the
        // pull, and the next event scrolls the list again.
        dragTo(m_dragOffset + step);
        return true;
    }
    // The gesture must have begun at the top and the list must still be there, so neither a scroll
    // that runs into the top nor a list that has since moved starts a pull.
    if (step > 0 && m_wheelGestureAtTop && atTop() && canStart()) {
        dragTo(step);
        return true;
    }
    return false;
}

void PullToRefresh::wheelIdle()
{
    m_wheelGesture = false;
    if (m_mode == Mode::drag || m_mode == Mode::armed)
        release();
}

// ---- RefreshIndicatorView ----

RefreshIndicatorView::RefreshIndicatorView(PullToRefresh *pull, QWidget *parent)
    : QWidget(parent), m_pull(pull)
{
    setObjectName(QStringLiteral("refreshIndicator"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    // Hidden explicitly, since Qt would otherwise show this child together with its parent;
    // syncIndicator decides when it appears.
    hide();
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
}

qreal RefreshIndicatorView::scale() const
{
    return 1.0 - m_pull->m_scale->value();
}

QRectF RefreshIndicatorView::badgeRect() const
{
    // Converts the 0..1 position to the badge's factor, where 1 is the arming point.
    const qreal factor = m_pull->position() * pr::dragSizeFactorLimit;
    if (factor <= 0 || m_pull->mode() == PullToRefresh::Mode::idle)
        return {};
    const qreal top = badgeTop(factor);
    // Only the size is scaled; the centre comes from the full size, so the badge shrinks around a
    // fixed point. At scale 0 the rectangle is empty and paintEvent draws nothing.
    const qreal size = pr::indicatorSize * scale();
    const QPointF centre(width() / 2.0, top + pr::indicatorSize / 2.0);
    return QRectF(centre.x() - size / 2.0, centre.y() - size / 2.0, size, size);
}

qreal RefreshIndicatorView::ringOpacity() const
{
    if (m_pull->mode() != PullToRefresh::Mode::drag && m_pull->mode() != PullToRefresh::Mode::canceled)
        return 1.0;
    // Fades in over the first two thirds of the pull, reaching full at the arming point.
    return std::clamp(m_pull->position() * pr::dragSizeFactorLimit, 0.0, 1.0);
}

qreal RefreshIndicatorView::ringSweep() const
{
    switch (m_pull->mode()) {
    case PullToRefresh::Mode::drag:
    case PullToRefresh::Mode::armed:
    case PullToRefresh::Mode::canceled:
        return m_pull->position() * pr::maxDragSweep;
    default:
        break;
    }
    // Running: the arc grows and shrinks once a turn.
    const qreal t = m_pull->m_spin->value();
    // The squared sine gives 0.05 of a turn at both ends of a lap and 0.75 in the middle, so the
    // arc's length does not jump when the next lap starts.
    return 0.05 + 0.7 * std::sin(t * M_PI) * std::sin(t * M_PI);
}

void RefreshIndicatorView::paintEvent(QPaintEvent *)
{
    const QRectF badge = badgeRect();
    if (badge.isEmpty())
        return;
    const ColorScheme &colors = style::Theme::current().colors();
    const QVariant custom = property("ringColor");
    const QColor ring =
        custom.isValid() && custom.value<QColor>().isValid() ? custom.value<QColor>() : colors.primary;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(rect());

    // A low shadow under the badge, as a raised disc has.
    painter.setPen(Qt::NoPen);
    // The wider, fainter ellipse goes first: for i = 2 it is one pixel larger on each side, two
    // pixels lower and at half the opacity. The tighter, darker one for i = 1 is drawn over it.
    for (int i = 2; i >= 1; --i) {
        painter.setBrush(style::withOpacity(colors.shadow, pr::shadowOpacity / i));
        painter.drawEllipse(badge.adjusted(-i * 0.5, -i * 0.5 + i, i * 0.5, i * 0.5 + i));
    }
    painter.setBrush(style::Theme::current().isDark() ? colors.surfaceContainerHigh
                                                      : colors.surfaceContainerLowest);
    painter.drawEllipse(badge);

    const qreal s = scale();
    // Padding and stroke shrink with the badge, so the ring keeps its proportions while
    // disappearing.
    const qreal pad = pr::indicatorPadding * s;
    const QRectF arcBox = badge.adjusted(pad, pad, -pad, -pad);
    const qreal sweep = ringSweep();
    const bool running = m_pull->mode() == PullToRefresh::Mode::refresh ||
                         m_pull->mode() == PullToRefresh::Mode::snap ||
                         m_pull->mode() == PullToRefresh::Mode::done;
    // While pulling the arc starts at twelve o'clock and turns a little with the pull; while running it
    // turns round with its head.
    qreal startTurn = 0;
    if (running) {
        const qreal t = m_pull->m_spin->value() + m_pull->m_spinTurns;
        // A lap advances the start by 1.5 turns, and the sine term is zero at both ends. A lap
        // ending at 1.5 is thus followed by one starting at 1.5; without m_spinTurns the ring
        // would jump back half a turn.
        startTurn = t * 1.5 - 0.35 * std::sin(m_pull->m_spin->value() * M_PI) *
                                  std::sin(m_pull->m_spin->value() * M_PI);
    } else {
        startTurn = m_pull->position() * 0.5;
    }
    QColor color = ring;
    // Multiplied rather than replaced, so a translucent custom colour keeps its own alpha.
    color.setAlphaF(color.alphaF() * ringOpacity());
    QPen pen(color, pr::strokeWidth * s, Qt::SolidLine, running ? Qt::RoundCap : Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Qt measures arcs in sixteenths of a degree, counterclockwise from three o'clock. Hence 90
    // puts the start at twelve, and the minus signs turn it clockwise: a start of 0.25 turns gives
    // angle 0, and a sweep of 0.5 gives a span of -2880.
    const int start = int(std::lround((90 - startTurn * 360) * 16));
    const int span = -int(std::lround(std::max(0.01, sweep) * 360 * 16));
    painter.drawArc(arcBox, start, span);

    if (!running && sweep > 0) {
        // The arrowhead at the arc's end, growing with the pull.
        const qreal endAngle = (90 - startTurn * 360 - sweep * 360) * M_PI / 180.0;
        const qreal radius = arcBox.width() / 2.0;
        // The vertical part is subtracted because y grows downwards on screen. With a start of 0
        // and a sweep of 0.25 the end angle is 0, so the tip lies right of the centre.
        const QPointF tip(arcBox.center().x() + radius * std::cos(endAngle),
                          arcBox.center().y() - radius * std::sin(endAngle));
        const qreal arrow = pr::strokeWidth * 2 * std::min(1.0, sweep / pr::maxDragSweep) * s;
        // Perpendicular to the arc (the radius) and along it (the tangent, in the arc's direction).
        const QPointF out(std::cos(endAngle), -std::sin(endAngle));
        // At an end angle of 0 this is (0, 1), straight down, which is the way a clockwise arc
        // moves at three o'clock.
        const QPointF along(std::sin(endAngle), std::cos(endAngle));
        QPainterPath head;
        head.moveTo(tip + out * arrow);
        head.lineTo(tip - out * arrow);
        head.lineTo(tip + along * arrow);
        head.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(head);
    }
}
