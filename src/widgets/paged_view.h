#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <chrono>

class Animation;
class QMouseEvent;
class QWheelEvent;

// Pages side by side, one shown at a time, moved sideways by a swipe: a touchpad's two-finger scroll,
// a horizontal wheel, the left button dragging the page (anywhere on it, its buttons included) or a
// touch screen's drag (which reaches the page as that same left-button drag). A released swipe
// settles on the nearest page, or on the next one when it was fast. The position is fractional while
// the pages move, so a tab bar can follow it.
class PagedView : public QWidget
{
    Q_OBJECT

  public:
    explicit PagedView(QWidget *parent = nullptr);
    ~PagedView() override;

    // Takes ownership of `page`; pages keep the order they were added in.
    void addPage(QWidget *page);
    int count() const { return int(m_pages.size()); }
    QWidget *page(int index) const { return m_pages.value(index); }

    // 0 is the first page, 1 the second; between two while moving.
    qreal position() const { return m_position; }
    // The page the position rounds to.
    int currentIndex() const;
    // Jumps there at once.
    void setPosition(qreal position);
    // Moves to `index` over `duration` with the ease-out-cubic curve.
    void animateToPage(int index, std::chrono::milliseconds duration);
    bool isMoving() const;
    // Whether a swipe is being dragged right now.
    bool isDragging() const { return m_dragging; }

  Q_SIGNALS:
    void positionChanged(qreal position);
    // The pages came to rest on `index`.
    void settled(int index);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    void layoutPages();
    void dragBy(qreal pixels);
    void endSwipe(qreal velocityPagesPerSecond);
    bool handleWheel(QWheelEvent *event);
    void cancelPress(QWidget *widget, QMouseEvent *event);

    QList<QWidget *> m_pages;
    qreal m_position = 0;
    Animation *m_move = nullptr;
    qreal m_moveFrom = 0;
    qreal m_moveTo = 0;
    bool m_linearMove = false;

    // The left-button swipe.
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_sending = false;
    QPointF m_pressAt;
    qreal m_lastX = 0;
    std::chrono::milliseconds m_lastMoveAt{0};
    qreal m_velocity = 0;
    // A wheel or touchpad swipe.
    bool m_wheeling = false;
    int m_wheelToken = 0;
};
