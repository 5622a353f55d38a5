#include "widgets/scroll_to_end_box.h"

#include "common/clock.h"
#include "widgets/animation_clock.h"
#include "widgets/style_tokens.h"

#include <QAbstractScrollArea>
#include <QCoro/QCoroSignal>
#include <QEvent>
#include <QScrollBar>
#include <QVBoxLayout>

ScrollToEndBox::ScrollToEndBox(QAbstractScrollArea *list, QWidget *parent) : QWidget(parent), m_list(list)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (list) {
        layout->addWidget(list);
        list->viewport()->installEventFilter(this);
        list->verticalScrollBar()->installEventFilter(this);
    }
    m_scroll = new Animation(style::home::scrollToEnd, this);
}

ScrollToEndBox::~ScrollToEndBox() = default;

void ScrollToEndBox::onRebuild(bool dataChanged, bool enable)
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
    co_await appClock().delay(std::chrono::milliseconds(0));
    if (!self || !m_list)
        co_return;
    QScrollBar *bar = m_list->verticalScrollBar();
    const int from = bar->value();
    const int to = bar->maximum();
    if (from == to)
        co_return;
    QPointer<Animation> animation = m_scroll;
    QPointer<QScrollBar> target(bar);
    animation->disconnect(this);
    connect(animation, &Animation::valueChanged, this, [target, from, to](qreal value) {
        if (target)
            target->setValue(from + int(std::round((to - from) *
                                                   style::motion::transform(style::motion::Curve::easeOut, value))));
    });
    animation->forward(0);
    co_await qCoro(animation.data(), &Animation::finished);
}

bool ScrollToEndBox::eventFilter(QObject *watched, QEvent *event)
{
    // A wheel turn over the list reaches the scroll bar as well; count it once, where it started.
    const bool forwardedWheel = event->type() == QEvent::Wheel && m_list && watched == m_list->verticalScrollBar();
    switch (forwardedWheel ? QEvent::None : event->type()) {
    case QEvent::Wheel:
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        if (m_enable && !m_fastRun)
            Q_EMIT cancelToEnd();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
