#include "widgets/keyboard_focus.h"

#include "widgets/style_tokens.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <algorithm>

namespace {

bool keyboardMovedFocus(const QWidget *widget, const QFocusEvent *event);
bool handedOn(const QWidget *widget, const QFocusEvent *event);
bool movesWithinList(const QWidget *widget, const QKeyEvent *event);

// Enter and Return press `button`, which takes the key, as Space does (a held key presses it once). True
// when `event` was one of them; it is then taken.
bool pressOnEnter(QAbstractButton *button, QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    if (!event->isAutoRepeat() && button->isEnabled())
        button->click();
    event->accept();
    return true;
}

// Watches the whole program's focus, keys and pointer: remembers the widget the focus last left (the
// toolkit tells the widget losing the focus before the one gaining it, so while the latter's focus event
// is delivered this names where the focus came from), makes a keyboard move the window's focus mover,
// and a press of the pointer take that back. Enter on a focused button presses it: one rule for every
// button, whichever class draws it.
class FocusWatch : public QObject
{
  public:
    using QObject::QObject;

    // The widget the focus left last and its window, and whether one did since the focus last arrived
    // (the widget may have been deleted since).
    QPointer<QWidget> left;
    QPointer<QWidget> leftWindow;
    bool someLeft = false;
    // The widget given the focus last, unless the toolkit handed it on from one that went (see
    // userFocusWidget()).
    QPointer<QWidget> given;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::FocusOut:
            left = widget;
            leftWindow = widget->window();
            someLeft = true;
            break;
        case QEvent::FocusIn:
            if (keyboardMovedFocus(widget, static_cast<QFocusEvent *>(event)))
                setKeyboardFocus(widget->window(), true);
            if (!handedOn(widget, static_cast<QFocusEvent *>(event)))
                given = widget;
            left = nullptr;
            leftWindow = nullptr;
            someLeft = false;
            break;
        case QEvent::KeyPress: {
            auto *key = static_cast<QKeyEvent *>(event);
            // (The button holding the focus, or holding the control that left the key to it.)
            if (auto *button = qobject_cast<QAbstractButton *>(widget))
                return pressOnEnter(button, key);
            if (movesWithinList(widget, key))
                setKeyboardFocus(widget->window(), true);
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            setKeyboardFocus(widget->window(), false);
            break;
        case QEvent::WindowActivate:
            if (widget->isWindow())
                retellFocus(widget);
            break;
        default:
            break;
        }
        return false;
    }

    // The toolkit tells assistive technology where the focus is before it tells it that the window has
    // come to the front, and a screen reader taking in the window then lets go of what it heard before:
    // it is told again once the window is in front, so that it reads the control the keyboard is on
    // (the sign-in page's first field at start).
    static void retellFocus(QWidget *window)
    {
        if (!QAccessible::isActive())
            return;
        QMetaObject::invokeMethod(
            window,
            [window = QPointer<QWidget>(window)] {
                QWidget *focus = window && window->isActiveWindow() ? window->focusWidget() : nullptr;
                QAccessibleInterface *face = focus ? QAccessible::queryAccessibleInterface(focus) : nullptr;
                if (!face)
                    return;
                if (QAccessibleInterface *child = face->focusChild())
                    face = child;
                QAccessibleEvent told(face, QAccessible::Focus);
                QAccessible::updateAccessibility(&told);
            },
            Qt::QueuedConnection);
    }

  public:
    // The window's flag is the toolkit's own (it sets it too when Tab or a shortcut moves the focus);
    // the pointer clears it. The control holding the focus is painted again for the change.
    static void setKeyboardFocus(QWidget *window, bool on)
    {
        if (window->testAttribute(Qt::WA_KeyboardFocusChange) == on)
            return;
        window->setAttribute(Qt::WA_KeyboardFocusChange, on);
        if (QWidget *focus = window->focusWidget()) {
            focus->update();
            if (auto *area = qobject_cast<QAbstractScrollArea *>(focus))
                area->viewport()->update();
        }
    }
};

FocusWatch *focusWatch = nullptr;

void watchFocus()
{
    focusWatch = new FocusWatch(QCoreApplication::instance());
    QObject::connect(focusWatch, &QObject::destroyed, [] { focusWatch = nullptr; });
    QCoreApplication::instance()->installEventFilter(focusWatch);
}
Q_COREAPP_STARTUP_FUNCTION(watchFocus)

bool isKeyboardFocusReason(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
           reason == Qt::ShortcutFocusReason;
}

// Whether the focus arriving at `widget` with `event` was moved by the keyboard. Hiding, disabling or
// deleting the widget that holds the focus hands it on to the next one as Tab would (the side bar giving
// way to the narrow layout, a button busy with its request, a list rebuilt under the pointer); that is
// no keyboard move.
bool keyboardMovedFocus(const QWidget *widget, const QFocusEvent *event)
{
    return isKeyboardFocusReason(event->reason()) && !handedOn(widget, event);
}

// Whether the focus arriving at `widget` was handed on by the toolkit from a widget of its window that
// was hidden, disabled or deleted while it held it.
bool handedOn(const QWidget *widget, const QFocusEvent *event)
{
    if (!isKeyboardFocusReason(event->reason()))
        return false;
    // Focus from nothing, or from another window (one that has gone included), came with the key.
    if (!focusWatch || !focusWatch->someLeft || focusWatch->leftWindow != widget->window())
        return false;
    const QWidget *left = focusWatch->left.data();
    return !left || !left->isVisible() || !left->isEnabled();
}

// Whether `event` moves the current row of the list `widget` holding the focus: the keyboard's use of
// the list, as a Tab is.
bool movesWithinList(const QWidget *widget, const QKeyEvent *event)
{
    if (!widget->hasFocus() || !qobject_cast<const QAbstractItemView *>(widget))
        return false;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

} // namespace

bool lineEditFocusOnlyMovesTheCaret(const QLineEdit *edit, const QFocusEvent *event)
{
    return edit && isKeyboardFocusReason(event->reason()) && edit->text().isEmpty() && edit->inputMask().isEmpty();
}

QWidget *userFocusWidget()
{
    return focusWatch ? focusWatch->given.data() : nullptr;
}

bool keyboardFocusActive(const QWidget *widget)
{
    return widget && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

bool showsKeyboardFocus(const QWidget *widget)
{
    return widget->hasFocus() && keyboardFocusActive(widget);
}

void noteKeyboardFocus(QWidget *widget)
{
    FocusWatch::setKeyboardFocus(widget->window(), true);
    widget->update();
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

QWidget *firstTabStop(QWidget *scope)
{
    QWidget *candidate = scope;
    for (int guard = 0; guard < 10000; ++guard) {
        candidate = candidate->nextInFocusChain();
        if (!candidate || candidate == scope)
            break;
        if (scope->isAncestorOf(candidate) && isTabStop(candidate))
            return candidate;
    }
    return nullptr;
}

namespace {

// The start a page names, held by the page: it goes with it.
class StartControl : public QObject
{
  public:
    using QObject::QObject;
    std::function<QWidget *()> start;

    static StartControl *of(const QObject *page)
    {
        for (QObject *child : page->children()) {
            if (auto *named = dynamic_cast<StartControl *>(child))
                return named;
        }
        return nullptr;
    }
};

// The control the keyboard starts on in `scope`, or null when it holds none.
QWidget *startControlIn(QWidget *scope, int depth = 0)
{
    const StartControl *named = StartControl::of(scope);
    if (QWidget *start = named && named->start && depth < 8 ? named->start() : nullptr; start && start != scope) {
        if (QWidget *inside = isTabStop(start) ? start : startControlIn(start, depth + 1))
            return inside;
    }
    QWidget *target = scope;
    while (target->focusProxy())
        target = target->focusProxy();
    if (target != scope && isTabStop(target))
        return target;
    return firstTabStop(target);
}

} // namespace

void focusFirstControl(QWidget *page)
{
    if (!page)
        return;
    QWidget *first = startControlIn(page);
    (first ? first : page)->setFocus(Qt::OtherFocusReason);
}

void setStartControl(QWidget *page, std::function<QWidget *()> start)
{
    StartControl *named = StartControl::of(page);
    if (!named)
        named = new StartControl(page);
    named->start = std::move(start);
}

void focusEnteredPage(QWidget *page, bool keepFocus)
{
    if (!page)
        return;
    const QWidget *focused = QApplication::focusWidget();
    if (keepFocus && focused && page->isAncestorOf(focused))
        return;
    focusFirstControl(page);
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

void chainTabStopsAt(QWidget *holder, const QList<QWidget *> &stops)
{
    // The toolkit orders only controls that take the focus: for the moment of the ordering the holder
    // (which takes none) stands as the stop the others follow.
    const Qt::FocusPolicy policy = holder->focusPolicy();
    holder->setFocusPolicy(Qt::TabFocus);
    QWidget *previous = holder;
    for (QWidget *stop : stops) {
        QWidget::setTabOrder(previous, stop);
        previous = stop;
    }
    holder->setFocusPolicy(policy);
}

namespace {

// The widgets of `name` inside `scope` that show with it, in the order they were made (the old ones of a
// view made again are hidden while they wait to be deleted).
QList<QWidget *> shownNamed(const QWidget *scope, const QString &name)
{
    QList<QWidget *> named = scope->findChildren<QWidget *>(name);
    named.removeIf([scope](const QWidget *widget) { return !widget->isVisibleTo(scope); });
    return named;
}

} // namespace

FocusPlace focusPlaceIn(const QWidget *scope)
{
    const QWidget *focus = QApplication::focusWidget();
    if (!scope || !focus || !scope->isAncestorOf(focus) || focus->objectName().isEmpty())
        return {};
    return {focus->objectName(), int(shownNamed(scope, focus->objectName()).indexOf(const_cast<QWidget *>(focus)))};
}

QWidget *widgetAtFocusPlace(const QWidget *scope, const FocusPlace &place)
{
    if (!scope || !place.isValid())
        return nullptr;
    const QList<QWidget *> named = shownNamed(scope, place.name);
    return place.nth < named.size() ? named.at(place.nth) : nullptr;
}

bool restoreFocusPlace(const QWidget *scope, const FocusPlace &place)
{
    QWidget *widget = widgetAtFocusPlace(scope, place);
    if (!widget || !widget->isEnabled())
        return false;
    widget->setFocus(Qt::OtherFocusReason);
    return true;
}

bool isActivationKey(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

namespace {

// The 2 px ring in `color`, its middle `inset` inside `bounds`.
void paintRing(QPainter &painter, const QRectF &bounds, qreal radius, qreal inset, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2));
    painter.setBrush(Qt::NoBrush);
    const qreal inner = std::max<qreal>(0, radius - inset);
    painter.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), inner, inner);
    painter.restore();
}

} // namespace

QColor focusRingColor(const QColor &fill)
{
    const ColorScheme &colors = style::Theme::current().colors();
    QColor ring = colors.secondary;
    // A translucent fill is seen over the surface.
    const QColor shown = !fill.isValid() ? colors.surface
                         : fill.alpha() < 255 ? style::blend(colors.surface, QColor(fill.rgb()), fill.alphaF())
                                              : fill;
    if (contrastRatio(ring.rgb(), shown.rgb()) < 3.0) {
        for (const QColor &other : {colors.onSurface, colors.onInverseSurface}) {
            if (contrastRatio(other.rgb(), shown.rgb()) > contrastRatio(ring.rgb(), shown.rgb()))
                ring = other;
        }
    }
    return ring;
}

void paintFocusRing(QPainter &painter, const QRectF &bounds, qreal radius, const QColor &fill)
{
    paintRing(painter, bounds, radius, 1, focusRingColor(fill));
}

void paintChosenFocusRing(QPainter &painter, const QRectF &bounds, qreal radius, qreal outline,
                          const QColor &fill)
{
    paintRing(painter, bounds, radius, outline + 2 + 1, focusRingColor(fill));
}

void paintFocusLook(QPainter &painter, const QRectF &bounds, qreal radius, const QColor &content,
                    const QColor &fill)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style::withOpacity(content, style::stateLayer::focus));
    painter.drawRoundedRect(bounds, radius, radius);
    painter.restore();
    paintFocusRing(painter, bounds, radius, fill);
}
