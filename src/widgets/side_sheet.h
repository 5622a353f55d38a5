#pragma once

#include "widgets/modal_route.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <chrono>
#include <functional>

// The sheet body: a surface of the theme's surface colour with square corners and no shadow, holding
// the content the builder made. The content fills it.
class SideSheet : public QWidget
{
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds enterDuration{300};
    static constexpr std::chrono::milliseconds exitDuration{200};

    explicit SideSheet(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    QPointer<QWidget> m_content;
};

// Where the side sheet's left edge lies in an area `ownWidth` wide for a sheet `childWidth` wide at the
// route animation's linear value `t` (0 closed, 1 open), along the decelerating curve (0, 0, 0, 1).
qreal sideSheetLeft(qreal ownWidth, qreal childWidth, qreal t);
// The decelerating curve of the sheet's slide: the cubic Bézier (0, 0, 0, 1).
qreal sideSheetCurve(qreal t);

// The route of a side sheet: the sheet slides in from the right edge over 300 ms (out over 200 ms),
// over a barrier that darkens to black at 54 % along the ease curve and closes the sheet with no
// result when clicked, optionally over a blurred picture of what lies behind. Escape and the back
// action close it like the barrier.
class ModalSideSheetRoute : public ModalRoute
{
    Q_OBJECT

  public:
    // `maxWidth`: the sheet's greatest width; `blur`: blur what lies behind. The content is taken over.
    ModalSideSheetRoute(QWidget *context, QWidget *content, int maxWidth, bool blur);

    SideSheet *sheet() const { return m_sheet; }
    int maxWidth() const { return m_maxWidth; }
    bool isBlurred() const { return m_blur; }
    // The sheet's rectangle once fully open.
    QRect openSheetRect() const;

  protected:
    void layoutContent() override;
    void applyTransition(qreal value) override;
    void paintBarrier(QPainter &painter) override;

  private:
    SideSheet *m_sheet = nullptr;
    int m_maxWidth;
    bool m_blur;
};

// Opens `content` (taken over) in a side sheet over the window of `context`; completes with the value
// the sheet was popped with, or an invalid QVariant when it was dismissed.
QCoro::Task<QVariant> showModalSideSheet(QWidget *context, QWidget *content, int maxWidth, bool blur);
