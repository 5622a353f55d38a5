/*
 * Scrolls a list to its chosen end with one reusable animation, and watches the list's input to
 * tell the user's scrolling from its own. Data flows in through rebuilt(), which starts a
 * coroutine that waits, measures the scroll bar and then drives it. Input flows through an event
 * filter and the list's scroller into userScrolled(), which may emit cancelToEnd(). The two sides
 * share m_enable and m_fastRun: the first permits movement and reports, the second mutes reports
 * during the first run after switching on.
 */
#include "widgets/scroll_to_end_box.h"

#include "common/clock.h"
#include "widgets/animation_clock.h"
#include "widgets/style_tokens.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QScroller>
#include <QVBoxLayout>

// A null `list` leaves the box empty, and tryToEnd() then stops at its own check. The scroller is
// looked for here alone, so a list that scrolls by dragging must have it before it is passed in.
ScrollToEndBox::ScrollToEndBox(QAbstractScrollArea *list, End end, QWidget *parent)
    : QWidget(parent), m_list(list), m_end(end)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (list) {
        layout->addWidget(list);
        list->viewport()->installEventFilter(this);
        list->verticalScrollBar()->installEventFilter(this);
        // A list that scrolls by dragging its content hands the drag to its scroller, which takes the
        // pointer's moves before anyone else sees them.
        if (QScroller::hasScroller(list->viewport()))
            connect(QScroller::scroller(list->viewport()), &QScroller::stateChanged, this,
                    [this](QScroller::State state) {
                        if (state == QScroller::Dragging)
                            userScrolled();
                    });
    }
    m_scroll = new Animation(style::home::scrollToEnd, this);
}

ScrollToEndBox::~ScrollToEndBox() = default;

// Switching from off to on scrolls even when the data is unchanged; staying on scrolls only for
// changed data. Dropping the returned task does not stop the run, because a QCoro task starts at
// once and carries on without its handle.
void ScrollToEndBox::rebuilt(bool dataChanged, bool enable)
{
    const bool wasEnabled = m_enable;
    m_enable = enable;
    if (!enable)
        return;
    if (!wasEnabled) {
        auto running = fastRun();
        Q_UNUSED(running);
        return;
    }
    if (dataChanged) {
        auto running = tryToEnd();
        Q_UNUSED(running);
    }
}

// The flag goes up before the first wait, so scrolling during the zero delay is muted too. The box
// may be destroyed while this waits, hence the QPointer check before the member is written.
QCoro::Task<> ScrollToEndBox::fastRun()
{
    QPointer<ScrollToEndBox> self(this);
    m_fastRun = true;
    auto running = tryToEnd();
    co_await std::move(running);
    if (self)
        m_fastRun = false;
}

QCoro::Task<> ScrollToEndBox::tryToEnd()
{
    QPointer<ScrollToEndBox> self(this);
    // Either the box or the list can go away during this wait, so both are checked again before
    // the bar is read. The positions are taken afterwards, so they describe the bar as it is then.
    co_await appClock().delay(std::chrono::milliseconds(0));
    if (!self || !m_list)
        co_return;
    QScrollBar *bar = m_list->verticalScrollBar();
    const int from = bar->value();
    const int to = m_end == End::top ? bar->minimum() : bar->maximum();
    if (from == to)
        co_return;
    QPointer<Animation> animation = m_scroll;
    QPointer<QScrollBar> target(bar);
    // Drops the value handler of an earlier run; otherwise two handlers with different start and
    // end points would both move the bar. From 100 to 500, an eased value of 0.5 sets the bar to
    // 300.
    animation->disconnect(this);
    connect(animation, &Animation::valueChanged, this, [this, target, from, to](qreal value) {
        // The user took over: the list stays where he puts it.
        if (target && m_enable)
            target->setValue(from + int(std::round((to - from) *
                                                   style::motion::transform(style::motion::Curve::easeOut, value))));
    });
    animation->forward(0);
    co_await qCoro(animation.data(), &Animation::finished);
}

// Reports only and leaves m_enable alone: the owner turns auto-scroll off by calling rebuilt() or
// update() with false.
void ScrollToEndBox::userScrolled()
{
    if (m_enable && !m_fastRun)
        Q_EMIT cancelToEnd();
}

bool ScrollToEndBox::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_list)
        return QWidget::eventFilter(watched, event);
    const bool onBar = watched == m_list->verticalScrollBar();
    bool userScroll = false;
    switch (event->type()) {
    case QEvent::Wheel:
        // A wheel turn over the list reaches the scroll bar as well; count it once, where it started.
        userScroll = !onBar;
        break;
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        // Grabbing the bar scrolls; a press on the content may still be a tap on a row.
        userScroll = onBar;
        if (!onBar)
            m_pressAt = mouse->globalPosition();
        break;
    }
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Distance is the sum of both axes: with a threshold of 10, a move of 6 across and 4 down
        // counts. Clearing m_pressAt makes one press report at most one drag.
        if (!onBar && m_pressAt && (mouse->buttons() & Qt::LeftButton) &&
            (mouse->globalPosition() - *m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
            m_pressAt.reset();
            userScroll = true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        m_pressAt.reset();
        break;
    default:
        break;
    }
    if (userScroll)
        userScrolled();
    // The watched events are observed, not consumed, so the list and its bar still handle them.
    return QWidget::eventFilter(watched, event);
}
