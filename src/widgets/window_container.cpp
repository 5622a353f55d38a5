#include "widgets/window_container.h"

#include "widgets/modal_route.h"
#include "widgets/style_tokens.h"
#include "widgets/window_header.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <optional>

// A thin strip along an edge or a corner that resizes the frameless window. The window manager does
// the resizing when it can; otherwise the grip follows the pointer itself.
class WindowResizeGrip : public QWidget
{
  public:
    static constexpr int thickness = 5;

    WindowResizeGrip(Qt::Edges edges, QWidget *parent) : QWidget(parent), m_edges(edges)
    {
        const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
        const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
        if (horizontal && vertical) {
            const bool falling =
                edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
            setCursor(falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
        } else {
            setCursor(horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
        }
    }

    Qt::Edges edges() const { return m_edges; }

  protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        QWidget *top = window();
        QWindow *handle = top->windowHandle();
        if (handle && handle->startSystemResize(m_edges))
            return;
        m_pressGlobal = event->globalPosition().toPoint();
        m_startGeometry = top->geometry();
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!m_pressGlobal || !(event->buttons() & Qt::LeftButton))
            return;
        QWidget *top = window();
        const QPoint delta = event->globalPosition().toPoint() - *m_pressGlobal;
        QRect next = m_startGeometry;
        const QSize least = top->minimumSize();
        if (m_edges & Qt::LeftEdge)
            next.setLeft(qMin(next.left() + delta.x(), next.right() - least.width() + 1));
        if (m_edges & Qt::RightEdge)
            next.setRight(qMax(next.right() + delta.x(), next.left() + least.width() - 1));
        if (m_edges & Qt::TopEdge)
            next.setTop(qMin(next.top() + delta.y(), next.bottom() - least.height() + 1));
        if (m_edges & Qt::BottomEdge)
            next.setBottom(qMax(next.bottom() + delta.y(), next.top() + least.height() - 1));
        top->setGeometry(next);
    }

    void mouseReleaseEvent(QMouseEvent *) override { m_pressGlobal.reset(); }

  private:
    Qt::Edges m_edges;
    std::optional<QPoint> m_pressGlobal;
    QRect m_startGeometry;
};

WindowContainer::WindowContainer(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_header(new WindowHeader(this)),
      m_column(new QVBoxLayout(this)), m_body(new RouteHost(this)), m_bodyLayout(new QHBoxLayout(m_body))
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_column->addWidget(m_header);
    m_column->addWidget(m_body, 1);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(0);

    const std::array<Qt::Edges, 8> edges{Qt::LeftEdge,
                                         Qt::RightEdge,
                                         Qt::TopEdge,
                                         Qt::BottomEdge,
                                         Qt::TopEdge | Qt::LeftEdge,
                                         Qt::TopEdge | Qt::RightEdge,
                                         Qt::BottomEdge | Qt::LeftEdge,
                                         Qt::BottomEdge | Qt::RightEdge};
    for (std::size_t i = 0; i < edges.size(); ++i)
        m_grips[i] = new WindowResizeGrip(edges[i], this);

    connect(m_header, &WindowHeader::closeClicked, this, &WindowContainer::requestClose);
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
}

WindowContainer::~WindowContainer() = default;

void WindowContainer::setSideBar(QWidget *sideBar)
{
    if (m_sideBar == sideBar)
        return;
    delete m_sideBar;
    m_sideBar = sideBar;
    if (sideBar)
        m_bodyLayout->insertWidget(0, sideBar, 0);
}

void WindowContainer::setPageArea(QWidget *pageArea)
{
    if (m_pageArea == pageArea)
        return;
    delete m_pageArea;
    m_pageArea = pageArea;
    if (pageArea)
        m_bodyLayout->addWidget(pageArea, 1);
}

void WindowContainer::addOverlay(QWidget *overlay)
{
    overlay->setParent(this);
    m_overlays.append(overlay);
    layoutOverlays();
    overlay->raise();
    for (WindowResizeGrip *grip : m_grips)
        grip->raise();
}

void WindowContainer::setFootInset(int height)
{
    height = qMax(0, height);
    if (height == m_footInset)
        return;
    m_footInset = height;
    m_column->setContentsMargins(0, 0, 0, height);
    // At once, not at the next layout pass: the bar docked there shows now.
    m_column->activate();
}

void WindowContainer::requestClose()
{
    if (m_closeIntercepted)
        Q_EMIT closeRequested();
    else
        close();
}

void WindowContainer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), style::Theme::current().colors().surface);
}

void WindowContainer::closeEvent(QCloseEvent *event)
{
    if (m_closeIntercepted) {
        event->ignore();
        Q_EMIT closeRequested();
        return;
    }
    QWidget::closeEvent(event);
}

void WindowContainer::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    Q_EMIT moved(pos());
}

void WindowContainer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutOverlays();
    layoutGrips();
    Q_EMIT resized(size());
}

void WindowContainer::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates before = static_cast<QWindowStateChangeEvent *>(event)->oldState();
        const Qt::WindowStates now = windowState();
        if ((now & Qt::WindowMinimized) && !(before & Qt::WindowMinimized))
            Q_EMIT minimized();
        else if (!(now & Qt::WindowMinimized) && (before & Qt::WindowMinimized))
            Q_EMIT restored();
        if (bool(now & Qt::WindowMaximized) != bool(before & Qt::WindowMaximized))
            Q_EMIT maximizedChanged(now & Qt::WindowMaximized);
        m_header->syncWindowState();
        layoutGrips();
    } else if (event->type() == QEvent::WindowTitleChange) {
        m_header->update();
    } else if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            Q_EMIT focused();
        else if (!ownsActiveWindow())
            Q_EMIT blurred();
    }
}

bool WindowContainer::ownsActiveWindow() const
{
    // A dialog of this window holds the focus: the program is still in front, and its page must keep
    // drawing. Without a window manager to hand the focus back, the window may never hear "focused"
    // again once the dialog closes, and whatever the dialog covered would stay painted.
    for (const QWidget *active = QApplication::activeWindow(); active; active = active->parentWidget()) {
        if (active == this)
            return true;
    }
    return false;
}

void WindowContainer::layoutOverlays()
{
    const QRect area(0, m_header->height(), width(), qMax(0, height() - m_header->height()));
    for (const QPointer<QWidget> &overlay : std::as_const(m_overlays)) {
        if (overlay)
            overlay->setGeometry(area);
    }
}

void WindowContainer::layoutGrips()
{
    const int t = WindowResizeGrip::thickness;
    const bool usable = !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    const int w = width();
    const int h = height();
    for (WindowResizeGrip *grip : m_grips) {
        const Qt::Edges e = grip->edges();
        QRect r;
        if (e == Qt::LeftEdge)
            r = QRect(0, t, t, h - 2 * t);
        else if (e == Qt::RightEdge)
            r = QRect(w - t, t, t, h - 2 * t);
        else if (e == Qt::TopEdge)
            r = QRect(t, 0, w - 2 * t, t);
        else if (e == Qt::BottomEdge)
            r = QRect(t, h - t, w - 2 * t, t);
        else
            r = QRect((e & Qt::LeftEdge) ? 0 : w - t, (e & Qt::TopEdge) ? 0 : h - t, t, t);
        grip->setGeometry(r);
        grip->setVisible(usable);
        grip->raise();
    }
}
