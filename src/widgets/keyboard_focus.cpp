#include "widgets/keyboard_focus.h"

#include "widgets/style_tokens.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QPointer>
#include <QWidget>
#include <algorithm>

namespace {

// Remembers the widget the focus last left: the toolkit tells the widget losing the focus before the one
// gaining it, so while the latter handles its focus event this names where the focus came from.
class FocusLeaveWatch : public QObject
{
  public:
    using QObject::QObject;
    QPointer<QWidget> left;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusOut && watched->isWidgetType())
            left = static_cast<QWidget *>(watched);
        return false;
    }
};

FocusLeaveWatch *focusLeaveWatch = nullptr;

void watchFocusLeaving()
{
    focusLeaveWatch = new FocusLeaveWatch(QCoreApplication::instance());
    QObject::connect(focusLeaveWatch, &QObject::destroyed, [] { focusLeaveWatch = nullptr; });
    QCoreApplication::instance()->installEventFilter(focusLeaveWatch);
}
Q_COREAPP_STARTUP_FUNCTION(watchFocusLeaving)

} // namespace

bool keyboardMovedFocus(const QFocusEvent *event)
{
    if (!isKeyboardFocusReason(event->reason()))
        return false;
    const QWidget *left = focusLeaveWatch ? focusLeaveWatch->left.data() : nullptr;
    return !left || (left->isVisible() && left->isEnabled());
}

bool isTabStop(const QWidget *widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() && widget->isEnabled() &&
           !widget->focusProxy() && !qobject_cast<const QScrollArea *>(widget);
}

bool focusNextTabStop(QWidget *scope, bool next)
{
    QWidget *from = QApplication::focusWidget();
    if (!from || !scope->isAncestorOf(from))
        from = scope;
    QWidget *candidate = from;
    for (int guard = 0; guard < 10000; ++guard) {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (!candidate || candidate == from)
            break;
        if (candidate == scope || !scope->isAncestorOf(candidate) || !isTabStop(candidate))
            continue;
        candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        for (QWidget *up = candidate->parentWidget(); up && up != scope; up = up->parentWidget()) {
            if (auto *scroll = qobject_cast<QScrollArea *>(up)) {
                scroll->ensureWidgetVisible(candidate);
                break;
            }
        }
        return true;
    }
    return false;
}

void chainTabStops(std::initializer_list<QWidget *> stops)
{
    QWidget *previous = nullptr;
    for (QWidget *stop : stops) {
        if (!stop)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, stop);
        previous = stop;
    }
}

bool pressOnEnter(QAbstractButton *button, QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    if (!event->isAutoRepeat() && button->isEnabled())
        button->click();
    event->accept();
    return true;
}

void paintFocusRing(QPainter &painter, const QRectF &bounds, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(style::Theme::current().colors().secondary, 2));
    painter.setBrush(Qt::NoBrush);
    const qreal inner = std::max<qreal>(0, radius - 1);
    painter.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), inner, inner);
    painter.restore();
}

void paintFocusLook(QPainter &painter, const QRectF &bounds, qreal radius, const QColor &content)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style::withOpacity(content, style::stateLayer::focus));
    painter.drawRoundedRect(bounds, radius, radius);
    painter.restore();
    paintFocusRing(painter, bounds, radius);
}
