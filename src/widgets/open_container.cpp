/*
 * Opens a page by growing it out of the widget that was tapped and closes it by shrinking it back.
 * openContainer wraps the page in a container, pushes it on the navigator and awaits its result.
 * One animation value t, from 0 (row) to 1 (full page), drives everything: apply turns it into the
 * frame's rectangle and the page's opacity. The entrance must run before the exit, because it
 * connects the finished handler that serves both directions.
 */
#include "widgets/open_container.h"

#include "widgets/style_tokens.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <algorithm>

namespace container_transform {

// On an uninterrupted close t runs from 1 down to 0, so the curve is mirrored to ease in the
// direction of time. An interrupted opening keeps the opening curve, so the same t gives the same
// growth and the frame does not jump when it turns back.
qreal growth(qreal t, bool closing, bool interrupted)
{
    using style::motion::Curve;
    t = std::clamp(t, 0.0, 1.0);
    if (closing && !interrupted)
        return 1.0 - style::motion::transform(Curve::fastOutSlowIn, 1.0 - t);
    return style::motion::transform(Curve::fastOutSlowIn, t);
}

qreal pageOpacity(qreal t, bool closing, bool interrupted)
{
    const qreal start = closing && !interrupted ? 0.6 : 0.2;
    return std::clamp((t - start) / 0.2, 0.0, 1.0);
}

} // namespace container_transform

// The growing surface: the theme's surface with the row's picture at its top (scaled to its width), the
// page above both.
class ContainerTransformPage::Frame : public QWidget
{
  public:
    explicit Frame(QWidget *parent) : QWidget(parent) {}

    QPixmap closed;
    qreal closedWidth = 0;

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), style::Theme::current().colors().surface);
        if (!closed.isNull() && closedWidth > 0) {
            const qreal scale = width() / closedWidth;
            // Device pixels to logical ones, then scaled: an 800 by 120 pixmap at ratio 2 from a
            // row 400 wide is drawn 600 by 90 in a frame 600 wide.
            const QSizeF size = QSizeF(closed.size()) / closed.devicePixelRatio() * scale;
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(QRectF(QPointF(0, 0), size), closed, QRectF(closed.rect()));
        }
    }
};

ContainerTransformPage::ContainerTransformPage(QWidget *origin, QWidget *page, QWidget *parent)
    : SelfAnimatedPage(parent), origin_(origin), page_(page), animation_(container_transform::duration)
{
    setObjectName(QStringLiteral("containerTransform"));
    setAttribute(Qt::WA_NoSystemBackground);
    frame_ = new Frame(this);
    page_->setParent(frame_);
    // The picture is taken here, while the row has not yet been hidden by the entrance.
    if (origin)
        frame_->closed = origin->grab();
    frame_->closedWidth = origin ? origin->width() : 0;
    connect(&animation_, &Animation::valueChanged, this, [this](qreal t) { apply(t); });
    connect(&animation_, &Animation::statusChanged, this, [this](Animation::Status s) { onStatus(s); });
}

ContainerTransformPage::~ContainerTransformPage()
{
    // Taken away without closing: the row is back all the same.
    setOriginHidden(false);
}

// Does nothing when the state is already as asked, so the finished handler and the destructor may
// both restore the row.
void ContainerTransformPage::setOriginHidden(bool hidden)
{
    // A row hidden by its own page is none of this transition's business.
    if (!origin_ || hidden == originHidden_ || (hidden && origin_->isHidden()))
        return;
    originHidden_ = hidden;
    if (hidden) {
        // Its place in the list stays as it was.
        originPolicy_ = origin_->sizePolicy();
        QSizePolicy keep = originPolicy_;
        keep.setRetainSizeWhenHidden(true);
        origin_->setSizePolicy(keep);
        origin_->hide();
    } else {
        origin_->show();
        origin_->setSizePolicy(originPolicy_);
    }
}

// Without a usable row the last measured rectangle stays; if there is none, the page grows from a
// point at the centre.
void ContainerTransformPage::measure()
{
    // The row may have scrolled or resized since it was tapped.
    if (origin_ && (origin_->isVisible() || originHidden_) && parentWidget())
        begin_ = QRectF(parentWidget()->mapFromGlobal(origin_->mapToGlobal(QPoint(0, 0))),
                        QSizeF(origin_->size()));
    else if (begin_.isNull())
        begin_ = QRectF(rect().center(), QSizeF(0, 0));
}

void ContainerTransformPage::onStatus(Animation::Status status)
{
    previous_ = status_;
    status_ = status;
}

void ContainerTransformPage::runEntrance()
{
    setAutoFillBackground(false);
    closing_ = false;
    measure();
    setOriginHidden(true);
    page_->setGeometry(rect());
    effect_ = new QGraphicsOpacityEffect(page_);
    page_->setGraphicsEffect(effect_);
    // Set before the page is shown, so it does not appear opaque for a moment.
    apply(0);
    page_->show();
    connect(&animation_, &Animation::finished, this, [this] {
        if (closing_) {
            setOriginHidden(false);
            deleteLater();
            return;
        }
        // Open: the page alone, without the cost of the effect.
        page_->setGraphicsEffect(nullptr);
        apply(1);
        Q_EMIT entered();
    });
    animation_.forward(0);
}

void ContainerTransformPage::runExit()
{
    const bool running = status_ == Animation::Status::forward || status_ == Animation::Status::reverse;
    interrupted_ = running && animation_.isAnimating();
    closing_ = true;
    measure();
    // An entrance cut short still has its effect, which is reused; a fully opened page has dropped
    // it.
    if (!page_->graphicsEffect()) {
        effect_ = new QGraphicsOpacityEffect(page_);
        page_->setGraphicsEffect(effect_);
    }
    apply(animation_.value());
    animation_.reverse();
}

void ContainerTransformPage::apply(qreal t)
{
    const QRectF end(QPointF(0, 0), QSizeF(size()));
    const qreal g = container_transform::growth(t, closing_, interrupted_);
    // Each edge moves linearly with g: a row 60 high growing to 800 is 60 + 740 * 0.25 = 245 high
    // at g = 0.25.
    current_ = QRectF(begin_.left() + (end.left() - begin_.left()) * g,
                      begin_.top() + (end.top() - begin_.top()) * g,
                      begin_.width() + (end.width() - begin_.width()) * g,
                      begin_.height() + (end.height() - begin_.height()) * g);
    opacity_ = container_transform::pageOpacity(t, closing_, interrupted_);
    frame_->setGeometry(current_.toAlignedRect());
    // The page keeps its full size and the frame clips it, so its layout does not change as the
    // frame grows.
    page_->setGeometry(QRect(QPoint(0, 0), size()));
    if (effect_)
        effect_->setOpacity(opacity_);
    frame_->update();
}

void ContainerTransformPage::resizeEvent(QResizeEvent *event)
{
    SelfAnimatedPage::resizeEvent(event);
    // The end rectangle follows the new size, also when the page is fully open.
    apply(animation_.value());
}

// Takes over the page, deleting it when there is no navigator. That case and a page closed without
// a valid result both give nullopt.
QCoro::Task<std::optional<QVariant>> openContainer(QWidget *origin, QWidget *page)
{
    BaseNavigator *navigator = BaseNavigator::of(origin);
    if (!navigator) {
        delete page;
        co_return std::nullopt;
    }
    auto *container = new ContainerTransformPage(origin, page);
    auto pushed = navigator->pushSelfAnimated(container);
    const QVariant result = co_await std::move(pushed);
    if (!result.isValid())
        co_return std::nullopt;
    co_return result;
}
