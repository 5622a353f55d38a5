#pragma once

#include <QFocusEvent>
#include <QtGlobal>
#include <initializer_list>

class QAbstractButton;
class QColor;
class QKeyEvent;
class QPainter;
class QRectF;
class QWidget;

// Focus is drawn only when the keyboard moved it (Tab, Backtab, a shortcut), as desktop toolkits do:
// a window's first focus or a click shows nothing.
inline bool isKeyboardFocusReason(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
           reason == Qt::ShortcutFocusReason;
}

// Whether the focus arriving with `event` was moved by the keyboard. Hiding or disabling the widget that
// holds the focus hands it on to the next one as Tab would (the side bar giving way to the narrow layout,
// a button busy with its request); that shows nothing either.
bool keyboardMovedFocus(const QFocusEvent *event);

// A control that remembers whether the keyboard put the focus on it, and paints again as the focus
// comes and goes: its focus look shows while focusShown() holds.
template <class Base> class KeyboardFocusShown : public Base
{
  public:
    using Base::Base;

  protected:
    bool focusShown() const { return this->hasFocus() && m_keyboardFocus; }
    // Keys used on the control (arrows moving within it) show where its focus is from then on.
    void showKeyboardFocus()
    {
        m_keyboardFocus = true;
        this->update();
    }

    void focusInEvent(QFocusEvent *event) override
    {
        m_keyboardFocus = keyboardMovedFocus(event);
        Base::focusInEvent(event);
        this->update();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        m_keyboardFocus = false;
        Base::focusOutEvent(event);
        this->update();
    }

  private:
    bool m_keyboardFocus = false;
};

// Where Tab may put the keyboard: a widget that takes the focus itself (not through a proxy), shown and
// enabled. A scroll area that only frames other widgets is no stop of its own: its content's controls
// are, and focusing one scrolls it into view.
bool isTabStop(const QWidget *widget);

// Moves the focus from the widget holding it to the next (or, `next` false, the previous) stop inside
// `scope` along the focus chain, coming round at the ends, and scrolls that stop into view. Containers
// that hand their focus on to a child are passed over, so a field's parts never send the focus back to
// where it came from. False when `scope` holds no stop to move to.
bool focusNextTabStop(QWidget *scope, bool next);

// Puts `stops` one after the other in the focus chain, in this order (null entries are left out): the
// reading order of a form whose parts were made in another order.
void chainTabStops(std::initializer_list<QWidget *> stops);

// Enter and Return press a focused button, as Space does (a held key presses it once). True when
// `event` was one of them; it is then taken.
bool pressOnEnter(QAbstractButton *button, QKeyEvent *event);

// The ring a control shows while the keyboard has put the focus on it: 2 px in the secondary colour
// just inside its outline, a rectangle with corners of `radius` (a circle when that is half its side).
void paintFocusRing(QPainter &painter, const QRectF &bounds, qreal radius);

// The whole focus look of a button: its content colour laid over it at the focus state's strength, and
// the ring.
void paintFocusLook(QPainter &painter, const QRectF &bounds, qreal radius, const QColor &content);
