#pragma once

#include <QFocusEvent>
#include <QList>
#include <QString>
#include <functional>
#include <initializer_list>

class QLineEdit;

// Whether a line edit taking the focus with `event` would only move its caret: the keyboard's focus
// selects a field's text, and in an empty one that is a caret move, which the toolkit tells the bus
// before it tells it of the focus, so that a screen reader names nothing. Such a field takes the focus
// as one of no particular reason, which looks and acts the same without the caret's move.
bool lineEditFocusOnlyMovesTheCaret(const QLineEdit *edit, const QFocusEvent *event);

class QAbstractButton;
class QColor;
class QKeyEvent;
class QPainter;
class QRectF;
class QWidget;

// Focus is drawn only while the keyboard moves it, as desktop toolkits do: once the keyboard has moved
// the focus in a window (Tab, Backtab, a shortcut, keys used within a control: the arrows and page keys
// moving the current row of a list), the control holding the focus there shows it, whatever gave the
// focus back since (a dialog closing, the window coming to the front again), until the pointer is
// pressed in that window. A window's first focus or a click shows nothing.
//
// Every button of the program (a QAbstractButton of any kind) that holds the focus is pressed by Enter
// and Return, the keypad's Enter included, as by Space (a held key presses it once).

// Whether the keyboard is what moves the focus in `widget`'s window. False without a widget.
bool keyboardFocusActive(const QWidget *widget);

// Whether `widget` holds the focus and shows it: the one rule every control's focus look follows.
bool showsKeyboardFocus(const QWidget *widget);

// The control the focus was last given to (by the keyboard, the pointer or the program), which may have
// handed it on since without anyone moving it: turning busy, disabled or hidden hands the focus to the
// next control as Tab would. A page opened from that control (a Buy button busy while the plan loads)
// gives the focus back to it, not to the neighbour that held it meanwhile. Null when it is gone.
QWidget *userFocusWidget();

// Keys used on `widget` (arrows moving within it) make the keyboard the focus mover of its window.
void noteKeyboardFocus(QWidget *widget);

// A control whose focus look shows while focusShown() holds, painted again as the focus comes and goes
// (and as the keyboard or the pointer takes over in its window).
template <class Base> class KeyboardFocusShown : public Base
{
  public:
    using Base::Base;

  protected:
    bool focusShown() const { return showsKeyboardFocus(this); }
    // Keys used on the control (arrows moving within it) show where its focus is from then on.
    void showKeyboardFocus() { noteKeyboardFocus(this); }

    void focusInEvent(QFocusEvent *event) override
    {
        Base::focusInEvent(event);
        this->update();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        Base::focusOutEvent(event);
        this->update();
    }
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

// The first stop inside `scope` along the focus chain (the control Tab reaches first there), or null.
QWidget *firstTabStop(QWidget *scope);

// After a page change: the keyboard goes to the first control of `page`: the control the page names as
// where it starts (setStartControl), else its focus proxy, else the first stop along the focus chain; a
// part named so that holds controls of its own hands on to its first one. A page with no control takes the
// keyboard itself, so that Escape and the page's keys still reach it.
void focusFirstControl(QWidget *page);

// Where the keyboard starts on `page` when the page is entered, asked at that moment: the field a form
// starts on, the page a frame shows now. Null from `start` (or no start named): the first stop.
void setStartControl(QWidget *page, std::function<QWidget *()> start);

// The window shows `page` in place of the page it showed (a route of the frame): unless `keepFocus` finds
// the keyboard inside it already (the toolkit gave it back to the control it left there), the keyboard
// starts on its first control.
void focusEnteredPage(QWidget *page, bool keepFocus);

// Puts `stops` one after the other in the focus chain, in this order (null entries are left out): the
// reading order of a form whose parts were made in another order.
void chainTabStops(std::initializer_list<QWidget *> stops);

// Puts `stops` one after the other in the focus chain where `holder` stands, in this order: controls
// made inside a form after the rest of its window (last in the window's chain, as the toolkit puts
// them) keep the form's reading order.
void chainTabStopsAt(QWidget *holder, const QList<QWidget *> &stops);

// Where the keyboard is inside a view that is made again (a list of cards read anew, a grid of swatches
// after a choice): the focused widget's object name and how many widgets of that name come before it in
// the view. The same place in the new view is the widget of that name and count there, so the keyboard
// is not sent to the top of the window when the old view goes.
struct FocusPlace
{
    QString name;
    int nth = -1;
    bool isValid() const { return nth >= 0; }
};
// The place of the focus inside `scope`; invalid when the focus is elsewhere or on a widget without a name.
FocusPlace focusPlaceIn(const QWidget *scope);
// The widget at `place` inside `scope`, or null.
QWidget *widgetAtFocusPlace(const QWidget *scope, const FocusPlace &place);
// Gives the focus back to the widget at `place` inside `scope`; false when there is none.
bool restoreFocusPlace(const QWidget *scope, const FocusPlace &place);

// Whether `event` is a key that presses a focused control: Space, Enter or Return.
bool isActivationKey(const QKeyEvent *event);

// The colour of the focus ring where it lies on `fill`: the secondary colour where that stands out from the
// fill by 3:1, else the text colour of the surface or its inverse, whichever stands out more (the secondary
// colour is lost on a filled button of the primary colour, whose tone it shares). Without a fill the ring
// lies on the surface, where the secondary colour stands out.
QColor focusRingColor(const QColor &fill = QColor());

// The ring a control shows while the keyboard has put the focus on it: 2 px just inside its outline, a
// rectangle with corners of `radius` (a circle when that is half its side), in focusRingColor(fill) for
// the fill the control paints under it.
void paintFocusRing(QPainter &painter, const QRectF &bounds, qreal radius, const QColor &fill = QColor());

// The ring of a chosen card, whose border (`outline` wide, in the primary colour) and fill (`fill`, as
// painted) mark the choice: laid over that border in the secondary colour, the ring only turned it a
// shade of another dark colour. It goes inside the border with a gap of 2, so both show, in
// focusRingColor(fill).
void paintChosenFocusRing(QPainter &painter, const QRectF &bounds, qreal radius, qreal outline,
                          const QColor &fill);

// The whole focus look of a button: its content colour laid over it at the focus state's strength, and
// the ring, for the button's `fill` (none for a text or outlined button).
void paintFocusLook(QPainter &painter, const QRectF &bounds, qreal radius, const QColor &content,
                    const QColor &fill = QColor());
