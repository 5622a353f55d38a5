#pragma once

#include "widgets/modal_route.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <functional>

class TransformEffect;

// Places a pop-up by its anchor point: the pop-up's right edge at the anchor's x and its top edge at
// the anchor's y, kept at least 16 from the area's right and bottom edges and never past its left or
// top edge. A pop-up wider or taller than the area less 16 starts at the left or top edge.
struct OverflowAwareLayoutDelegate
{
    static constexpr qreal edgeMargin = 16;

    QPointF offset;

    // Where a child of `child` size goes in an area of `area` size.
    QPointF positionFor(const QSizeF &area, const QSizeF &child) const;
    // The placement depends on nothing but the offset.
    bool shouldRelayout(const OverflowAwareLayoutDelegate &old) const { return old.offset != offset; }
};

// The route of a light pop-up: no dimming, a click outside the pop-up or Escape closes it, and the
// pop-up, placed by OverflowAwareLayoutDelegate at its anchor moved by (48, −8), comes in over 250 ms:
// it grows from its top-right corner on an overshooting curve, slides down from 2 % of its height
// above and fades in; it leaves the same way back. A CommonPopupMenu gets its raised shadow drawn
// below it.
class CommonPopupRoute : public ModalRoute
{
    Q_OBJECT

  public:
    // The pop-up's anchor point is shifted by this from the target's top-left corner.
    static constexpr QPointF anchorShift{48, -8};

    // `anchor`: the target's top-left corner plus the caller's offset, in global coordinates.
    CommonPopupRoute(QWidget *context, QWidget *popup, QPointF anchor);

    QString id() const { return id_; }
    QPointF anchor() const { return anchor_; }
    // The pop-up moves with its target: a new anchor places it again.
    void setAnchor(QPointF anchor);

    // A menu to assistive technology, not a dialog.
    QAccessible::Role accessibleRole() const override { return QAccessible::PopupMenu; }

  protected:
    void layoutContent() override;
    void applyTransition(qreal value) override;
    void paintBarrier(QPainter &painter) override;
    bool dismissesOnPress() const override { return true; }

  private:
    QRectF transformedContentRect() const;

    QString id_;
    QPointF anchor_;
    QPointer<TransformEffect> effect_;
    qreal scale_ = 0;
    QPointF translation_;
    qreal opacity_ = 0;
    mutable QImage shadow_;
    mutable QSize shadowFor_;
    mutable QColor shadowColor_;
};

// Wraps a target (normally an icon button) that opens a pop-up next to itself. The target is built
// once with the open action; open(offset) shows a fresh pop-up from `popup` on a CommonPopupRoute
// anchored at the target's top-left corner plus `offset`. While open, the pop-up follows the target
// when the window or the layout moves it. Opening again while open stacks a second pop-up.
class CommonPopupBox : public QWidget
{
    Q_OBJECT

  public:
    using OpenAction = std::function<void(QPointF offset)>;

    CommonPopupBox(std::function<QWidget *(OpenAction open)> targetBuilder, std::function<QWidget *()> popup,
                   QWidget *parent = nullptr);
    ~CommonPopupBox() override;

    QWidget *target() const { return target_; }
    bool isOpen() const { return !routes_.isEmpty(); }
    // The pop-up routes open now, oldest first.
    QList<CommonPopupRoute *> routes() const;
    // The anchor of the pop-ups (global coordinates), as of the last update.
    QPointF anchor() const { return anchor_; }

    void open(QPointF offset = {});

  Q_SIGNALS:
    void openChanged(bool open);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    void updateOffset();
    void scheduleUpdate();
    void watchAncestors(bool watch);

    std::function<QWidget *()> popup_;
    QPointer<QWidget> target_;
    QList<QPointer<CommonPopupRoute>> routes_;
    QList<QPointer<QWidget>> watched_;
    QPointF offset_;
    QPointF anchor_;
    bool updatePending_ = false;
};
