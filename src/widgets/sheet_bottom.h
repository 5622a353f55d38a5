#pragma once

#include "widgets/animation_clock.h"
#include "widgets/modal_route.h"

#include <QCoro/QCoroTask>
#include <QVariant>
#include <QWidget>
#include <chrono>

// The route of a modal bottom sheet: the content slides up from the bottom edge, centred and at most
// 640 wide, over a barrier that darkens to black at 54 %. A click on the barrier, Escape and the back
// action close it with no result, and so does dragging the sheet down: released past half its height,
// or flung down faster than 700 px/s. A shorter, slower drag lets it settle back. The route paints no surface of its own: the content draws its sheet
// (AdaptiveSheetScaffold draws the rounded top and the handle), so a sheet may also be transparent.
class BottomSheetRoute : public ModalRoute
{
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds enterDuration{250};
    static constexpr std::chrono::milliseconds exitDuration{200};
    static constexpr int maxWidth = 640;
    static constexpr qreal minFlingVelocity = 700; // px/s
    static constexpr std::chrono::milliseconds settleDuration{200};

    // `scrollControlled`: the content may take the whole height; otherwise at most 9/16 of it.
    BottomSheetRoute(QWidget *context, QWidget *content, bool scrollControlled);

    bool isScrollControlled() const { return m_scrollControlled; }
    // The content's rectangle once fully open.
    QRect openContentRect() const;

  protected:
    void layoutContent() override;
    void applyTransition(qreal value) override;
    void paintBarrier(QPainter &painter) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

  private:
    // How far the pointer has pulled the sheet down from where the transition puts it.
    qreal dragOffset() const;

    bool m_scrollControlled;
    bool m_dragging = false;
    qreal m_pressY = 0;
    qreal m_offset = 0;
    qreal m_lastY = 0;
    quint64 m_lastTime = 0;
    qreal m_velocity = 0;
    // Brings a released sheet back from m_offset.
    Animation m_settle{settleDuration};
};

// Opens `content` (taken over) in a bottom sheet over the window of `context`; completes with the value
// it was popped with, or an invalid QVariant when it was dismissed.
QCoro::Task<QVariant> showModalBottomSheet(QWidget *context, QWidget *content, bool scrollControlled = false);
