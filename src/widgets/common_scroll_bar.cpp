#include "widgets/common_scroll_bar.h"

#include "common/clock.h"
#include "widgets/animation_clock.h"
#include "widgets/style_tokens.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QListView>
#include <QScrollArea>
#include <QPainter>
#include <QProxyStyle>
#include <QScroller>
#include <QStyleOptionSlider>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace bar = style::home::scrollBar;

CommonScrollBar::CommonScrollBar(Qt::Orientation orientation, QWidget *parent) : QScrollBar(orientation, parent)
{
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_fade = new Animation(style::motion::shortDuration, this);
    m_fade->setReverseDuration(bar::fadeOut);
    connect(m_fade, &Animation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
}

qreal CommonScrollBar::visibility() const
{
    return m_fade ? m_fade->value() : 0.0;
}

QSize CommonScrollBar::sizeHint() const
{
    // A scroll view takes a bar whose size hint is empty for one it does not need and never shows it:
    // a vertical bar asks for some length too. Sideways scrolling shows no bar.
    return orientation() == Qt::Vertical ? QSize(bar::thickness, 2 * bar::thickness) : QSize(0, bar::thickness);
}

QRect CommonScrollBar::thumbRect() const
{
    const bool vertical = orientation() == Qt::Vertical;
    const int length = vertical ? height() : width();
    const int range = maximum() - minimum();
    if (range <= 0 || length <= 0)
        return {};
    const double visibleShare = double(pageStep()) / double(range + pageStep());
    const int thumb = std::max(int(std::round(length * visibleShare)), 2 * bar::thickness);
    const int offset = int(std::round(double(length - thumb) * (value() - minimum()) / range));
    return vertical ? QRect(0, offset, width(), thumb) : QRect(offset, 0, thumb, height());
}

void CommonScrollBar::paintEvent(QPaintEvent *)
{
    const qreal shown = visibility();
    const QRect thumb = thumbRect();
    if (shown <= 0 || thumb.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style::withOpacity(style::Theme::current().colors().onSurfaceVariant,
                                        bar::thumbOpacity * shown * (isSliderDown() || m_hovered ? 1.6 : 1.0)));
    const qreal radius = std::min<qreal>(bar::radius, std::min(thumb.width(), thumb.height()) / 2.0);
    painter.drawRoundedRect(QRectF(thumb), radius, radius);
}

void CommonScrollBar::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    reveal();
    QScrollBar::enterEvent(event);
}

void CommonScrollBar::leaveEvent(QEvent *event)
{
    m_hovered = false;
    scheduleHide();
    QScrollBar::leaveEvent(event);
}

void CommonScrollBar::sliderChange(SliderChange change)
{
    QScrollBar::sliderChange(change);
    if (change == SliderValueChange) {
        reveal();
        scheduleHide();
        scheduleHoverFollow();
    } else if (change == SliderRangeChange) {
        update();
    }
}

void CommonScrollBar::reveal()
{
    if (m_fade && m_fade->value() < 1 && !(m_fade->isAnimating() && m_fade->isForward()))
        m_fade->forward();
}

void CommonScrollBar::scheduleHide()
{
    const int token = ++m_hideToken;
    appClock().singleShot(bar::fadeOut, this, [this, token] {
        if (token != m_hideToken || m_hovered || isSliderDown())
            return;
        if (m_fade)
            m_fade->reverse();
    });
}

void CommonScrollBar::scheduleHoverFollow()
{
    // The view moves its content once the new value is announced, after this; the steps that one turn
    // of the event loop brings need one check.
    if (m_followPending)
        return;
    m_followPending = true;
    QMetaObject::invokeMethod(this, &CommonScrollBar::followPointer, Qt::QueuedConnection);
}

void CommonScrollBar::followPointer()
{
    m_followPending = false;
    // Qt moves the hover only when the pointer moves: a row that scrolled away from a still pointer would
    // keep its hover look, and the row now under it would show none. A move to where the pointer already
    // is lets the window hand enter, leave and hover on as for a real one. While a button is held the
    // pointer is moving the content itself and its own moves do this.
    if (QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    QWidget *area = parentWidget();
    while (area && !qobject_cast<QAbstractScrollArea *>(area))
        area = area->parentWidget();
    QWidget *viewport = area ? static_cast<QAbstractScrollArea *>(area)->viewport() : nullptr;
    if (!viewport || !viewport->isVisible() || !viewport->underMouse())
        return;
    // An open pop-up takes every pointer event; only its own views follow the pointer.
    if (QWidget *popup = QApplication::activePopupWidget(); popup && popup != viewport->window())
        return;
    QWindow *window = viewport->window()->windowHandle();
    if (!window)
        return;
    const QPointF global = QCursor::pos();
    const QPointF local = window->mapFromGlobal(global);
    QMouseEvent still(QEvent::MouseMove, local, local, global, Qt::NoButton, Qt::NoButton,
                      QGuiApplication::keyboardModifiers());
    QCoreApplication::sendEvent(window, &still);
}

namespace {

// Lays a vertical scroll bar over the right edge of the content instead of beside it.
class OverlayScrollBarStyle : public QProxyStyle
{
  public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ScrollBar_Transient)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_ScrollView_ScrollBarOverlap && widget)
            return widget->sizeHint().width();
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

} // namespace

CommonScrollBar *CommonScrollBar::installOverlay(QAbstractScrollArea *area)
{
    // One style for every such bar, alive as long as the application.
    static QPointer<OverlayScrollBarStyle> style;
    if (!style) {
        style = new OverlayScrollBarStyle;
        style->setParent(qApp);
    }
    auto *bar = new CommonScrollBar(Qt::Vertical, area);
    bar->setStyle(style);
    area->setVerticalScrollBar(bar);
    // Above the viewport, which would otherwise cover it.
    if (QWidget *container = bar->parentWidget(); container && container != area)
        container->raise();
    return bar;
}

namespace {

// Drag-scrolling with touch and mouse alike. A viewport has one scroller gesture: grabbing the touch
// gesture first and then the mouse one replaced the first, and Qt never frees a recognizer that is
// replaced before it saw an event, so every scroll view leaked one. What the touch grab left behind
// that counts is the viewport taking touch events; it is set directly.
void grabDragScrolling(QWidget *viewport)
{
    viewport->setAttribute(Qt::WA_AcceptTouchEvents);
    QScroller::grabGesture(viewport, QScroller::LeftMouseButtonGesture);
}

} // namespace

void BaseScrollBehavior::apply(QAbstractScrollArea *area)
{
    if (!area)
        return;
    grabDragScrolling(area->viewport());
#if defined(Q_OS_LINUX) || defined(Q_OS_MACOS) || defined(Q_OS_WIN)
    if (!qobject_cast<CommonScrollBar *>(area->verticalScrollBar()))
        CommonScrollBar::installOverlay(area);
#endif
}

void CommonScrollBars::installApplicationWide()
{
    static CommonScrollBars *filter = nullptr;
    if (filter || !qApp)
        return;
    filter = new CommonScrollBars(qApp);
    qApp->installEventFilter(filter);
}

void CommonScrollBars::adopt(QAbstractScrollArea *area)
{
    // The code editor listens to the bars it was built with; replacing them would cut it off.
    if (!area || area->inherits("QsciScintillaBase"))
        return;
    if (!qobject_cast<CommonScrollBar *>(area->verticalScrollBar()))
        CommonScrollBar::installOverlay(area);
    // Page content only frames other widgets: the keyboard reaches its controls, and focusing one
    // scrolls it into view. A click still lets the keys scroll it; Tab never stops at it.
    if (qobject_cast<QScrollArea *>(area) && area->focusPolicy() == Qt::StrongFocus)
        area->setFocusPolicy(Qt::ClickFocus);
    // Page content and lists of rows are laid out to the view's width: they wrap, never scroll sideways.
    const auto *rows = qobject_cast<QListView *>(area);
    if (qobject_cast<QScrollArea *>(area) ||
        (rows && rows->viewMode() == QListView::ListMode && rows->flow() == QListView::TopToBottom))
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    else if (!qobject_cast<CommonScrollBar *>(area->horizontalScrollBar()))
        area->setHorizontalScrollBar(new CommonScrollBar(Qt::Horizontal, area));
}

bool CommonScrollBars::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Polish && watched->isWidgetType())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(watched))
            adopt(area);
    return QObject::eventFilter(watched, event);
}

ScrollEdgeFade *ScrollEdgeFade::attach(QAbstractScrollArea *area)
{
    return area ? new ScrollEdgeFade(area) : nullptr;
}

ScrollEdgeFade::ScrollEdgeFade(QAbstractScrollArea *area) : QWidget(area->viewport()), m_area(area)
{
    setObjectName(QStringLiteral("scrollEdgeFade"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    area->viewport()->installEventFilter(this);
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
    sync();
}

bool ScrollEdgeFade::eventFilter(QObject *watched, QEvent *event)
{
    // The content is a child of the viewport too: the fade keeps above it and at the viewport's bottom.
    if (m_area && watched == m_area->viewport() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded))
        QMetaObject::invokeMethod(this, &ScrollEdgeFade::sync, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void ScrollEdgeFade::sync()
{
    if (!m_area)
        return;
    // A bar replaced after the fade was attached (the application-wide one) reports here too.
    QScrollBar *bar = m_area->verticalScrollBar();
    if (bar != m_bar) {
        m_bar = bar;
        connect(bar, &QScrollBar::rangeChanged, this, &ScrollEdgeFade::sync);
        connect(bar, &QScrollBar::valueChanged, this, &ScrollEdgeFade::sync);
    }
    const QWidget *viewport = m_area->viewport();
    const int height = std::min(style::spacing::xxxl, viewport->height() / 4);
    setGeometry(0, viewport->height() - height, viewport->width(), height);
    setVisible(bar->value() < bar->maximum() && height > 0);
    raise();
}

void ScrollEdgeFade::paintEvent(QPaintEvent *)
{
    const style::Theme &theme = style::Theme::current();
    const QColor shadow = theme.colors().shadow.isValid() ? theme.colors().shadow : QColor(Qt::black);
    // Deeper on a dark surface, where a shadow shows less.
    const qreal depth = theme.isDark() ? 0.45 : 0.12;
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, style::withOpacity(shadow, 0));
    gradient.setColorAt(1, style::withOpacity(shadow, depth));
    QPainter painter(this);
    painter.fillRect(rect(), gradient);
}

void HiddenBarScrollBehavior::apply(QAbstractScrollArea *area)
{
    if (!area)
        return;
    grabDragScrolling(area->viewport());
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

NextClampingScrollPhysics::Simulation
NextClampingScrollPhysics::createBallisticSimulation(double position, double minExtent, double maxExtent,
                                                     double velocity, double tolerance)
{
    if (position > maxExtent || position < minExtent) {
        const double target = position > maxExtent ? maxExtent : minExtent;
        return Simulation{.kind = Kind::jumpToBoundary, .position = target, .velocity = std::min(velocity, 0.0)};
    }
    if (std::abs(velocity) < tolerance)
        return {};
    if (velocity > 0 && position >= maxExtent)
        return {};
    if (velocity < 0 && position <= minExtent)
        return {};
    return Simulation{.kind = Kind::friction, .position = position, .velocity = velocity};
}
