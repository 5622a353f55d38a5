/*
 * Opens pop-ups beside a target widget, keeps them attached to it and animates them in and out.
 * The box turns its own position plus the caller's offset into a global anchor and hands it to a
 * route, which maps it into its own coordinates and clamps the pop-up to its area. Later moves of
 * the box or its ancestors are gathered into one queued update that sends a new anchor to the open
 * routes. During a transition the route keeps scale, opacity and translation in its own fields, so
 * that the shadow it paints matches the transformed pop-up.
 */
#include "widgets/popup_box.h"

#include "common/utils.h"
#include "widgets/popup_menu.h"
#include "widgets/style_tokens.h"
#include "widgets/transform_effect.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------------------------
// OverflowAwareLayoutDelegate

QPointF OverflowAwareLayoutDelegate::positionFor(const QSizeF &area, const QSizeF &child) const
{
    // When the pop-up is wider (taller) than the area less the margin, the two bounds cross: the
    // left (top) edge wins, so the start of the pop-up stays on screen.
    const qreal x =
        std::max<qreal>(0, std::min(offset.x() - child.width(), area.width() - edgeMargin - child.width()));
    const qreal y = std::max<qreal>(0, std::min(offset.y(), area.height() - edgeMargin - child.height()));
    // In an area of 400 by 800, a child of 180 by 200 with offset (300, 700) gets x = min(120,
    // 204) = 120 and y = min(700, 584) = 584. A child 390 wide would get min(-90, -6) = -90, which
    // is raised to 0.
    return {x, y};
}

// ---------------------------------------------------------------------------------------------
// CommonPopupRoute

namespace {
// The pop-up slides down from this share of its height above its place.
constexpr qreal kSlideShare = 0.02;
} // namespace

CommonPopupRoute::CommonPopupRoute(QWidget *context, QWidget *popup, QPointF anchor)
    : ModalRoute(context, popup, true, {style::motion::mediumDuration, style::motion::mediumDuration}),
      id_(Utils::id()), anchor_(anchor)
{
    start();
}

void CommonPopupRoute::setAnchor(QPointF anchor)
{
    if (anchor == anchor_)
        return;
    anchor_ = anchor;
    layoutContent();
}

void CommonPopupRoute::layoutContent()
{
    QWidget *popup = content();
    if (!popup)
        return;
    const QSize size = contentSize();
    const OverflowAwareLayoutDelegate delegate{mapFromGlobal(anchor_) + anchorShift};
    const QPointF position = delegate.positionFor(QSizeF(this->size()), QSizeF(size));
    const QRect target(QPoint(int(std::lround(position.x())), int(std::lround(position.y()))), size);
    // An unchanged place costs nothing. A changed one also repaints the route itself, because the
    // shadow is painted by the route and not by the pop-up.
    if (popup->geometry() != target) {
        popup->setGeometry(target);
        update();
    }
}

void CommonPopupRoute::applyTransition(qreal value)
{
    QWidget *popup = content();
    if (!popup)
        return;
    // The curve overshoots, so c passes 1 for a while: the scale may follow it, the opacity is
    // clamped. With w = 200, h = 100 and c = 0.5 the translation is (50, -26): the half-size
    // pop-up again ends at x = 200, and its top lies 1 above its place, which is the slide.
    const qreal c = style::motion::transform(style::motion::Curve::easeOutBack, value);
    const qreal w = popup->width(), h = popup->height();
    scale_ = c;
    opacity_ = std::clamp<qreal>(c, 0, 1);
    // Scaling about the centre, moved so that the top-right corner stays put, plus the slide.
    translation_ = QPointF((1 - c) * w / 2, -(1 - c) * h / 2 - kSlideShare * h * (1 - c));
    // At rest the pop-up paints without an effect. setGraphicsEffect(nullptr) deletes the old one,
    // which clears the guarded effect_, so a later closing transition builds a new one.
    if (value >= 1 && !isPopping()) {
        if (effect_)
            popup->setGraphicsEffect(nullptr);
    } else {
        if (!effect_) {
            effect_ = new TransformEffect(popup);
            popup->setGraphicsEffect(effect_);
        }
        effect_->setScale(scale_);
        effect_->setOpacity(opacity_);
        effect_->setTranslation(translation_);
    }
    update();
}

QRectF CommonPopupRoute::transformedContentRect() const
{
    const QRectF g = content() ? QRectF(content()->geometry()) : QRectF();
    const QPointF centre = g.center() + translation_;
    return QRectF(centre.x() - scale_ * g.width() / 2, centre.y() - scale_ * g.height() / 2,
                  scale_ * g.width(), scale_ * g.height());
}

void CommonPopupRoute::paintBarrier(QPainter &painter)
{
    // No dimming: only the menu card's shadow, following its transition.
    auto *menu = qobject_cast<CommonPopupMenu *>(content());
    if (!menu || opacity_ <= 0 || scale_ <= 0)
        return;
    const style::Elevation elevation = style::elevation::level12;
    // Margin around the card in which the blur can fade out; without it the shadow would be cut
    // off at the image's edge.
    const int pad = int(std::ceil(3 * elevation.blur));
    const QSize size = menu->size();
    const QColor color = style::Theme::current().colors().shadow;
    // Blurring is costly, so the image is kept until the menu's size or the shadow colour changes.
    // Scale and opacity are applied when it is drawn, so one image serves the whole transition.
    if (shadow_.isNull() || shadowFor_ != size || shadowColor_ != color) {
        QImage shape(size + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(style::withOpacity(color, 1));
        p.drawPath(menu->shape().translated(pad, pad));
        p.end();
        shadow_ = blurredImage(shape, elevation.blur, false);
        shadowFor_ = size;
        shadowColor_ = color;
    }
    const QRectF card = transformedContentRect();
    // The image includes the margin, so the margin scales with the card: at scale 0.5 a card 200
    // wide with pad 30 is drawn 100 + 30 = 130 wide, half of the image's 260.
    const QRectF target = card.adjusted(-pad * scale_, -pad * scale_, pad * scale_, pad * scale_)
                              .translated(0, elevation.offsetY * scale_);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(opacity_ * elevation.opacity);
    painter.drawImage(target, shadow_);
    painter.restore();
}

// ---------------------------------------------------------------------------------------------
// CommonPopupBox

CommonPopupBox::CommonPopupBox(std::function<QWidget *(OpenAction open)> targetBuilder,
                               std::function<QWidget *()> popup, QWidget *parent)
    : QWidget(parent), popup_(std::move(popup))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The target may keep the open action longer than the box lives, so the action holds a guarded
    // pointer and then does nothing.
    QPointer<CommonPopupBox> self(this);
    if (targetBuilder)
        target_ = targetBuilder([self](QPointF offset) {
            if (self)
                self->open(offset);
        });
    if (target_)
        layout->addWidget(target_);
}

CommonPopupBox::~CommonPopupBox()
{
    // A pop-up without its target has nothing to stay attached to.
    const QList<QPointer<CommonPopupRoute>> open = routes_;
    // Emptied before the pops, so that the forget handler finds nothing open and emits no
    // openChanged from a box being destroyed.
    routes_.clear();
    for (const QPointer<CommonPopupRoute> &route : open) {
        if (route)
            route->pop();
    }
}

QList<CommonPopupRoute *> CommonPopupBox::routes() const
{
    QList<CommonPopupRoute *> open;
    for (const QPointer<CommonPopupRoute> &route : routes_) {
        if (route && !route->isPopping())
            open << route;
    }
    return open;
}

void CommonPopupBox::open(QPointF offset)
{
    offset_ = offset;
    updateOffset();
    QWidget *popup = popup_ ? popup_() : nullptr;
    if (!popup)
        return;
    auto *route = new CommonPopupRoute(this, popup, anchor_);
    routes_ << route;
    // Runs both when a route is popped and when it is destroyed. Whichever call empties the list
    // emits openChanged(false); a later one finds it already empty and stays silent.
    auto forget = [this] {
        const bool wasOpen = !routes_.isEmpty();
        routes_.removeIf([](const QPointer<CommonPopupRoute> &r) { return !r || r->isPopping(); });
        if (wasOpen && routes_.isEmpty()) {
            watchAncestors(false);
            Q_EMIT openChanged(false);
        }
    };
    connect(route, &ModalRoute::popped, this, forget);
    connect(route, &QObject::destroyed, this, forget);
    // Only the first of several stacked pop-ups starts the watching and announces the opening.
    if (routes_.size() == 1) {
        watchAncestors(true);
        Q_EMIT openChanged(true);
    }
}

void CommonPopupBox::updateOffset()
{
    // A hidden box keeps its last anchor instead of taking a position that is not on screen.
    if (!isVisible())
        return;
    anchor_ = mapToGlobal(QPointF(0, 0)) + offset_;
    for (const QPointer<CommonPopupRoute> &route : std::as_const(routes_)) {
        if (route && !route->isPopping())
            route->setAnchor(anchor_);
    }
}

void CommonPopupBox::scheduleUpdate()
{
    if (updatePending_ || routes_.isEmpty())
        return;
    // Layouts settle after the event that moved things; read the position once they have.
    updatePending_ = true;
    // One queued call covers a burst of move and resize events. With this as its context, it is
    // dropped if the box is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            updatePending_ = false;
            updateOffset();
        },
        Qt::QueuedConnection);
}

void CommonPopupBox::watchAncestors(bool watch)
{
    // Old filters go first, even when watching starts again, since the box may have been given
    // another parent in between.
    for (const QPointer<QWidget> &w : std::as_const(watched_)) {
        if (w)
            w->removeEventFilter(this);
    }
    watched_.clear();
    if (!watch)
        return;
    // Moving an ancestor shifts the box on screen without sending the box a move event, so the
    // whole chain up to the window is watched.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        w->installEventFilter(this);
        watched_ << w;
        if (w->isWindow())
            break;
    }
}

bool CommonPopupBox::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        scheduleUpdate();
    return QWidget::eventFilter(watched, event);
}

void CommonPopupBox::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    scheduleUpdate();
}

void CommonPopupBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    scheduleUpdate();
}
