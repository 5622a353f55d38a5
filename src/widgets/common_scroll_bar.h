#pragma once

#include <QPointer>
#include <QScrollBar>
#include <optional>

class Animation;
class QAbstractScrollArea;

// The program's scroll bar: 6 thick with round ends, draggable, no track and no arrow buttons; its
// thumb rests faintly in view while the content overflows and comes up fully while the view scrolls
// or the pointer is over it. Content that scrolls under a still pointer hands the hover look on to
// what now lies under the pointer.
class CommonScrollBar : public QScrollBar
{
    Q_OBJECT

  public:
    explicit CommonScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

    // Gives `area` this bar as its vertical one, laid over the right edge of its content: the content
    // keeps its full width whether the bar shows or not, and the bar shows whenever the content
    // overflows (with the view's scroll bar policy, as needed by default).
    static CommonScrollBar *installOverlay(QAbstractScrollArea *area);

    // 0 (hidden) .. 1 (fully shown).
    qreal visibility() const;
    QSize sizeHint() const override;
    QRect thumbRect() const;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void sliderChange(SliderChange change) override;

  private:
    void reveal();
    void scheduleHide();
    void scheduleHoverFollow();
    void followPointer();

    QPointer<Animation> m_fade;
    bool m_hovered = false;
    int m_hideToken = 0;
    bool m_followPending = false;
};

// The application's scroll behaviour: views may be drag-scrolled with any pointer (mouse included),
// and vertical scroll views on desktop systems get the common scroll bar. Horizontal ones stay as they
// are.
struct BaseScrollBehavior
{
    static void apply(QAbstractScrollArea *area);
};

// Gives every scroll view of the application the common scroll bar, once, as it is first shown:
// vertical and horizontal bars alike, so no classic bar with arrow buttons is ever drawn. Page content
// (a QScrollArea) wraps to its width instead of scrolling sideways, and is no Tab stop of its own (a
// click still gives it the keys, unless its maker asked otherwise). Views whose text component keeps
// its own connection to its bars (the code editor) are left to themselves.
class CommonScrollBars : public QObject
{
    Q_OBJECT

  public:
    static void installApplicationWide();
    // What the application-wide filter does to one view; callable directly on a view built before it.
    static void adopt(QAbstractScrollArea *area);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    using QObject::QObject;
};

// A soft shade rising from the bottom edge of a scroll view while more of its content lies below it:
// what the edge cuts reads as "more below" and not as a broken layout, also while the scroll bar rests
// hidden. It takes no input and follows the theme.
class ScrollEdgeFade : public QWidget
{
    Q_OBJECT

  public:
    static ScrollEdgeFade *attach(QAbstractScrollArea *area);

    // Whether the shade shows now: the content reaches below the view's bottom edge.
    bool isShown() const { return isVisible(); }

  protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    explicit ScrollEdgeFade(QAbstractScrollArea *area);
    void sync();

    QPointer<QAbstractScrollArea> m_area;
    QPointer<QScrollBar> m_bar;
};

// The same without scroll bars (the side bar).
struct HiddenBarScrollBehavior
{
    static void apply(QAbstractScrollArea *area);
};

// Clamping physics that, unlike the usual kind, puts an out-of-range position straight back on the
// boundary instead of springing back from it (a list that shrank under its position).
struct NextClampingScrollPhysics
{
    enum class Kind { none, jumpToBoundary, friction };
    struct Simulation
    {
        Kind kind = Kind::none;
        // The boundary for jumpToBoundary, the start for friction.
        double position = 0;
        double velocity = 0;

        bool operator==(const Simulation &) const = default;
    };
    // Below this speed (logical pixels per second) a release starts nothing.
    static constexpr double toleranceVelocity = 1.0 / (0.050 * 3.0);

    // What a release with `velocity` at `position` in minExtent..maxExtent starts.
    static Simulation createBallisticSimulation(double position, double minExtent, double maxExtent,
                                                double velocity, double tolerance = toleranceVelocity);
};
