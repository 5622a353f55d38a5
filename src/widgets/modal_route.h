#pragma once

#include "common/completer.h"
#include "widgets/accessible_control.h"
#include "widgets/animation_clock.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

class TransformEffect;

// A route laid over the window: it covers the window's body with a barrier that takes every click
// and wheel turn meant for what lies below, shows one content widget (a dialog, a pop-up menu) and
// keeps the keyboard inside it. The barrier (a click outside the content) and Escape dismiss the route
// when it is dismissible; the content closes it with a result through pop(). The result is handed to
// waiters one event-loop turn later, so a waiter may tear down anything, the route's host included.
//
//     auto *route = ModalRoute::of(this);     // from inside the content
//     route->pop(QVariant(text));             // close with a result; pop() without one = none
//
// Routes of one host stack in the order they were opened. A route deletes itself once its exit
// transition has run.
//
// To assistive technology a route is a modal dialog named by the title of what it shows (the window
// title of the content or of its first titled part, which CommonDialog, CommonScaffold and
// AdaptiveSheetScaffold set), and a RouteHost shows only its top route while one is open: what the route
// covers is out of reach of the bus as it is of the keyboard. When a route closes, the keyboard goes back
// to where it was in the route below (or, without one, in the page), else to that route's first control
// (or, without one, to the first control of what the route was opened from).
class ModalRoute : public QWidget, public AccessibleControl
{
    Q_OBJECT

  public:
    ~ModalRoute() override;

    // The widget routes opened from `context` are laid over: the body of the program's window, so its
    // header stays usable, or else the top-level window of `context`.
    static QWidget *hostFor(const QWidget *context);
    // The route `widget` is shown in, or null.
    static ModalRoute *of(const QWidget *widget);
    // The route on top of the host of `context` that is not leaving, or null.
    static ModalRoute *topmost(const QWidget *context);
    // The same on `host` itself.
    static ModalRoute *topmostOver(const QWidget *host);
    // Routes opened from inside `scope` (or from a route opened from inside it, however deep) belong to it:
    // the home frame marks itself so, for what the signed-in account opens.
    static void markScope(QWidget *scope);
    // Pops every route of `scope` that is not leaving yet, dismissible or not, the last opened first, with
    // `result`.
    static void closeScope(const QWidget *scope, const QVariant &result);
    // The scope a route opened from `widget` belongs to (see markScope), or null.
    static QWidget *scopeOf(const QWidget *widget);
    // The scope this route belongs to, or null.
    QWidget *scope() const { return scope_; }

    QWidget *content() const { return content_; }
    bool isDismissible() const { return dismissible_; }
    // A route that runs a request may refuse the barrier and Escape until it is done.
    void setDismissible(bool dismissible) { dismissible_ = dismissible; }
    bool isPopping() const { return popping_; }
    // Runs 0 → 1 as the route arrives and back to 0 as it leaves.
    const Animation &animation() const { return animation_; }
    // Completes with what the route was popped with: an invalid QVariant when it was dismissed.
    Completer<QVariant> completion() const { return done_; }
    // What lies below, blurred, at half of its logical size; null for a route that blurs nothing.
    const QImage &backdrop() const { return backdrop_; }

    // Closes the route with `result` (an invalid value stands for none) and runs the exit transition.
    // Only the first call counts.
    void pop(const QVariant &result = {});
    // A click on the barrier or a back request: pops with none when the route is dismissible.
    void maybeDismiss();

    // The title of what the route shows, as the bus reads it: the first window title set on the content
    // or on a part of it shown now.
    QString title() const;

    QAccessible::Role accessibleRole() const override { return QAccessible::Dialog; }
    QString accessibleText() const override { return title(); }
    void addAccessibleState(QAccessible::State &state) const override { state.modal = true; }

  Q_SIGNALS:
    // Once, as the route is popped, before its exit transition.
    void popped(const QVariant &result);

  protected:
    struct Transition
    {
        std::chrono::milliseconds enter;
        std::chrono::milliseconds exit;
    };

    // Parents itself to hostFor(context) and takes `content`; the subclass calls start() at the end of
    // its constructor.
    ModalRoute(QWidget *context, QWidget *content, bool dismissible, Transition transition);
    void start();

    // Places the content inside rect(); called on every change of the host's or the content's size.
    virtual void layoutContent() = 0;
    // The look of the content (and the barrier) for the animation value.
    virtual void applyTransition(qreal value) = 0;
    // Paints the barrier below the content.
    virtual void paintBarrier(QPainter &painter) = 0;
    // True: a press outside the content dismisses (menus); false: a whole click does (dialogs).
    virtual bool dismissesOnPress() const { return false; }
    // Keeps backdrop() up to date from now on: taken at once, and again whenever what lies below may
    // look otherwise (the host resized, the theme or the language switched, a widget below shown,
    // hidden or taken away), one event-loop turn later, so that the page below has settled.
    void useBackdrop();

    // The content's preferred size within its own minimum and maximum sizes, limited to the route.
    QSize contentSize() const;
    // What the host shows below this route, drawn at `scale` of its logical size.
    QImage grabBelow(qreal scale) const;

    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    class BelowWatcher;

    void followHost();
    void takeBackdrop();
    void takeBackdropLater();
    // Whether `widget` is part of what this route lies over: under the host, and not in this route or in
    // one opened after it.
    bool liesBelow(const QWidget *widget) const;
    void restoreFocus();
    // The keyboard back on the control that held it last in this route, else on its first control.
    void refocus();
    void focusContent();
    static void restackRoutes(QWidget *host);
    // Tells the bus that what the host shows of its children changed (a route came or goes).
    void hostChildrenChanged();

    QPointer<QWidget> host_;
    // The scope the route was opened in (markScope), or null.
    QPointer<QWidget> scope_;
    // What the route was opened from: the keyboard goes back into it when the control that had it is gone.
    QPointer<QWidget> opener_;
    QPointer<QWidget> content_;
    QPointer<QWidget> previousFocus_;
    // The control inside the route that held the keyboard last.
    QPointer<QWidget> lastFocus_;
    bool dismissible_ = true;
    bool popping_ = false;
    bool barrierPressed_ = false;
    // The route saw the first press of a click pair: only then is a double click's second press its own.
    bool sawPress_ = false;
    quint64 order_ = 0;
    QMetaObject::Connection contentGone_;
    Animation animation_;
    Completer<QVariant> done_;
    QImage backdrop_;
    bool blursBelow_ = false;
    bool backdropPending_ = false;
};

// A widget routes are laid over (the body of the program's window). While a route shows over it, its
// accessible children are that route alone, the top one: the pages it covers are out of reach of the bus.
class RouteHost : public QWidget
{
    Q_OBJECT

  public:
    explicit RouteHost(QWidget *parent = nullptr);

    // The route on top of this host that is not leaving, or null.
    ModalRoute *topRoute() const;
};

// Calls `onCovered(true)` once a route lies over `widget` on its host (a route opened above the route
// that holds the widget, or any route when none holds it) and `onCovered(false)` once none does any more
// (after the last one's exit transition). For what the window draws above every other widget, such as
// a web view, which would otherwise cover the dialog meant to cover it. Called at once when a route
// covers the widget already; the watch goes with `widget`.
void watchRouteCover(QWidget *widget, std::function<void(bool covered)> onCovered);

struct DialogOptions
{
    // A click on the barrier or Escape closes the dialog with none.
    bool dismissible = true;
    // Blur what lies behind the dialog.
    bool filter = true;
};

// The route of a modal dialog: the content centred over a black barrier at 38 %, fading and scaling
// in over 150 ms and out over 75 ms, with what lies behind blurred (sigma 5, edges mirrored) when
// the options ask for it.
class DialogRoute : public ModalRoute
{
    Q_OBJECT

  public:
    DialogRoute(QWidget *context, QWidget *dialog, DialogOptions options = {});

    bool isFiltered() const { return options_.filter; }
    // What the dialog says besides its title (a question, a message), as its description: a reader reads
    // a dialog's texts out as it opens only where they run to three words, which leaves a sentence of a
    // language written without spaces (a Chinese question) unread; a description it reads whole.
    QString accessibleDetail() const override;

  protected:
    void layoutContent() override;
    void applyTransition(qreal value) override;
    void paintBarrier(QPainter &painter) override;

  private:
    DialogOptions options_;
    QPointer<TransformEffect> effect_;
    // The barrier at rest (the backdrop scaled up under the shade), kept while the size and the backdrop
    // stay: what animates below the dialog repaints through it, and a blit costs far less than scaling
    // and shading that part again each time.
    QPixmap restingBarrier_;
    qint64 restingBackdropKey_ = 0;
};

// Shows `dialog` (normally a CommonDialog) modally over the window of `context` and completes with the
// value it was popped with; an invalid QVariant when it was dismissed.
QCoro::Task<QVariant> showCommonDialog(QWidget *context, QWidget *dialog, DialogOptions options = {});

// The same, with the result read as a T: nothing when dismissed or popped with another type.
template <typename T>
QCoro::Task<std::optional<T>> showCommonDialog(QWidget *context, QWidget *dialog, DialogOptions options = {})
{
    auto shown = showCommonDialog(context, dialog, options);
    const QVariant result = co_await std::move(shown);
    if (result.metaType() != QMetaType::fromType<T>())
        co_return std::nullopt;
    co_return result.value<T>();
}

// A Gaussian blur of `image` with `sigma` (in pixels of the image), approximated by three box blurs.
// Pixels past the edges mirror the ones inside when `mirrorEdges`, else they are transparent.
QImage blurredImage(const QImage &image, qreal sigma, bool mirrorEdges);
