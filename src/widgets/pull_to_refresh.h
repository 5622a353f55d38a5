#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>

class Animation;
class QAbstractScrollArea;
class QMouseEvent;
class QWheelEvent;
class RefreshIndicatorView;

// Pull-to-refresh for a vertical scroll view: pulling the list down past its top brings a round
// indicator down over the list; released far enough, the indicator settles and spins while the
// refresh runs, then shrinks away. Released short, it slides back and nothing runs.
//
// The pull comes from whatever a desktop offers: a touchpad's two-finger scroll (pixel deltas, with
// or without scroll phases), a mouse wheel turned further up while the list already sits at its top,
// the left button dragging the content down (anywhere on the list, its buttons included), and a touch
// screen (whose unhandled touches reach the list as that same left-button drag). A gesture only pulls
// when it began with the list at its top, so a fast scroll that runs into the top does not refresh.
//
//     new PullToRefresh(list, [this] { return fetchOrders(false); });
//
// While a refresh runs, further pulls are ignored, so one pull never starts a second refresh.
class PullToRefresh : public QObject
{
    Q_OBJECT

  public:
    enum class Mode { idle, drag, armed, snap, refresh, done, canceled };
    Q_ENUM(Mode)

    using Refresh = std::function<QCoro::Task<>()>;

    // Attaches to `area` (and is owned by it); the indicator is drawn over the area's viewport.
    PullToRefresh(QAbstractScrollArea *area, Refresh onRefresh);
    ~PullToRefresh() override;

    // The pull attached to `area`, if any.
    static PullToRefresh *of(const QAbstractScrollArea *area);

    QAbstractScrollArea *area() const { return m_area; }
    RefreshIndicatorView *indicator() const { return m_indicator; }
    Mode mode() const { return m_mode; }
    // Pulled distance in logical pixels while dragging.
    qreal dragOffset() const { return m_dragOffset; }
    // How far the indicator has come: 0 hidden, 1 at the end of the pull (1.5 quarters of the height).
    qreal position() const;
    // The distance at which a release starts the refresh.
    qreal armDistance() const;
    // Between the armed release and the end of the refresh's shrinking away.
    bool isRefreshing() const;

    // A page whose current view should not be pulled (an empty state) turns it off.
    void setPullEnabled(bool enabled);
    bool isPullEnabled() const { return m_enabled; }
    // The ring's colour; the theme's primary colour when not set.
    void setColor(const QColor &color);

    // Shows the indicator and runs the refresh as a released pull would; nothing while one runs.
    QCoro::Task<> show();
    // What every input comes down to: the list pulled `offset` logical pixels past its top (zero or
    // less ends the pull unarmed), then let go.
    void dragTo(qreal offset);
    void release();

  Q_SIGNALS:
    void modeChanged(PullToRefresh::Mode mode);
    // The indicator moved or changed its look.
    void changed();

  private:
    friend class PullGestureRouter;
    friend class RefreshIndicatorView;

    bool canStart() const;
    bool atTop() const;
    void setMode(Mode mode);
    void dismiss(Mode how);
    // Moves the indicator from where it is to `to` (0..1) and then calls `then`.
    void tweenPosition(qreal to, std::chrono::milliseconds duration, std::function<void()> then);
    QCoro::Task<> runRefresh();
    void syncIndicator();

    bool handleWheel(QWheelEvent *event);
    void wheelIdle();

    QPointer<QAbstractScrollArea> m_area;
    Refresh m_onRefresh;
    RefreshIndicatorView *m_indicator = nullptr;
    Mode m_mode = Mode::idle;
    bool m_enabled = true;
    qreal m_dragOffset = 0;
    // 0..1, the indicator's way down (driven by the pull, the snap and the cancel).
    Animation *m_position = nullptr;
    // 1 -> 0 while shrinking away after the refresh.
    Animation *m_scale = nullptr;
    // The turning ring while the refresh runs.
    Animation *m_spin = nullptr;
    qreal m_spinTurns = 0;
    Animation *m_tween = nullptr;
    qreal m_tweenFrom = 0;
    qreal m_tweenTo = 0;
    std::function<void()> m_tweenDone;

    // Wheel and touchpad gestures.
    bool m_wheelGesture = false;
    bool m_wheelGestureAtTop = false;
    int m_wheelToken = 0;
};

// The round badge of a pull, drawn over the list (it takes no input). Positioned and painted from its
// pull's state; public so tests and screenshots can read where it is.
class RefreshIndicatorView : public QWidget
{
    Q_OBJECT

  public:
    explicit RefreshIndicatorView(PullToRefresh *pull, QWidget *parent);

    // The badge's circle in the indicator's own coordinates (empty while hidden).
    QRectF badgeRect() const;
    // The ring's opacity (0..1) and sweep (0..1 of a turn) as drawn now.
    qreal ringOpacity() const;
    qreal ringSweep() const;
    qreal scale() const;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    PullToRefresh *m_pull;
};
