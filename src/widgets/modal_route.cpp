#include "widgets/modal_route.h"

#include "common/constant.h"
#include "l10n/app_localizations.h"
#include "widgets/keyboard_focus.h"
#include "widgets/pop_scope.h"
#include "widgets/style_tokens.h"
#include "widgets/transform_effect.h"
#include "widgets/window_container.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// The dynamic property of a widget marked by markScope.
constexpr const char *kScopeProperty = "morvaneRouteScope";

// The route being drawn into the backdrop of a route above it. It is drawn without its barrier: the
// route above shades and blurs what lies below it once, and routes stacked several deep (a sheet opened
// from a sheet opened from a sheet) would otherwise darken the page once per route, down to black.
const QWidget *drawnBelowWithoutBarrier = nullptr;

quint64 nextRouteOrder()
{
    static quint64 order = 0;
    return ++order;
}

// Hands `result` to the waiters one event-loop turn later, so that nothing a waiter does can pull the
// route (or the widget that popped it) out from under the code still running.
void completeLater(Completer<QVariant> done, QVariant result)
{
    QMetaObject::invokeMethod(
        qApp, [done, result]() mutable { safeCompleter(done, std::move(result)); }, Qt::QueuedConnection);
}

bool isTextInput(const QWidget *widget)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        return !line->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    if (const auto *rich = qobject_cast<const QTextEdit *>(widget))
        return !rich->isReadOnly();
    return false;
}

// One watch of watchRouteCover.
class RouteCoverWatch : public QObject
{
  public:
    RouteCoverWatch(QWidget *widget, std::function<void(bool)> onCovered)
        : QObject(widget), widget_(widget), onCovered_(std::move(onCovered))
    {
        all().push_back(this);
    }
    ~RouteCoverWatch() override { std::erase(all(), this); }

    void follow()
    {
        const bool covered = isCovered();
        if (covered == covered_)
            return;
        covered_ = covered;
        onCovered_(covered);
    }

    static std::vector<RouteCoverWatch *> &all()
    {
        static std::vector<RouteCoverWatch *> watches;
        return watches;
    }

  private:
    bool isCovered() const
    {
        QWidget *host = ModalRoute::hostFor(widget_);
        if (!host)
            return false;
        // Routes stack in the order of the host's children (each is raised as it opens).
        const ModalRoute *holder = ModalRoute::of(widget_);
        bool above = holder == nullptr || holder->parentWidget() != host;
        for (QObject *child : host->children()) {
            if (child == holder) {
                above = true;
                continue;
            }
            const auto *route = qobject_cast<const ModalRoute *>(child);
            if (above && route && !route->isHidden())
                return true;
        }
        return false;
    }

    QWidget *widget_;
    std::function<void(bool)> onCovered_;
    bool covered_ = false;
};

// Every watch looks again; a watch may go while another's callback runs.
void followRouteCovers()
{
    std::vector<QPointer<RouteCoverWatch>> watches;
    for (RouteCoverWatch *watch : RouteCoverWatch::all())
        watches.emplace_back(watch);
    for (const QPointer<RouteCoverWatch> &watch : watches) {
        if (watch)
            watch->follow();
    }
}

} // namespace

void watchRouteCover(QWidget *widget, std::function<void(bool covered)> onCovered)
{
    auto *watch = new RouteCoverWatch(widget, std::move(onCovered));
    watch->follow();
}

// ---------------------------------------------------------------------------------------------
// ModalRoute

namespace {
// The backdrop is taken and blurred at half size: cheaper, and no different once blurred.
constexpr qreal kBackdropScale = 0.5;
} // namespace

// Sees every widget of the program shown, hidden or losing a child while a route keeps a backdrop: the
// route takes a new one when it happened below it (a page pushed or popped under it, the window's
// layout switched between its side bar and its tab bar).
class ModalRoute::BelowWatcher : public QObject
{
  public:
    explicit BelowWatcher(ModalRoute *route) : QObject(route), route_(route) { qApp->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::Hide && type != QEvent::ChildRemoved)
            return false;
        if (!watched->isWidgetType())
            return false;
        // A child taken from the host itself is a page (or a route) that went: what it is can no longer
        // be told, it is half destroyed.
        const auto *widget = static_cast<QWidget *>(watched);
        if (route_->liesBelow(widget) || (type == QEvent::ChildRemoved && widget == route_->host_))
            route_->takeBackdropLater();
        return false;
    }

  private:
    ModalRoute *route_;
};

ModalRoute::ModalRoute(QWidget *context, QWidget *content, bool dismissible, Transition transition)
    : QWidget(hostFor(context)), host_(parentWidget()), scope_(scopeOf(context)), opener_(context),
      content_(content), dismissible_(dismissible), order_(nextRouteOrder()), animation_(transition.enter)
{
    animation_.setReverseDuration(transition.exit);
    // The route itself keeps the keyboard when its content takes none, so Escape still reaches it.
    setFocusPolicy(Qt::ClickFocus);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && now != this && isAncestorOf(now))
            lastFocus_ = now;
    });
    if (content_) {
        content_->setParent(this);
        content_->show();
        content_->installEventFilter(this);
        contentGone_ = connect(content, &QObject::destroyed, this, [this] { pop(); });
    }
    if (host_)
        host_->installEventFilter(this);
    connect(&animation_, &Animation::valueChanged, this, [this](qreal value) {
        applyTransition(value);
        update();
    });
    connect(&animation_, &Animation::finished, this, [this] {
        if (popping_) {
            hide();
            followRouteCovers();
            deleteLater();
        }
    });
}

ModalRoute::~ModalRoute()
{
    // The content goes down with the route below; that is no pop.
    disconnect(contentGone_);
    // What this route covered shows again once it is gone from its host.
    QMetaObject::invokeMethod(qApp, &followRouteCovers, Qt::QueuedConnection);
    // Taken down with its host before anyone popped it: waiters learn it was dismissed.
    if (!popping_)
        completeLater(done_, QVariant());
    popping_ = true;
}

QWidget *ModalRoute::hostFor(const QWidget *context)
{
    QWidget *top = context ? context->window() : QApplication::activeWindow();
    if (auto *container = qobject_cast<WindowContainer *>(top); container && container->body())
        return container->body();
    return top;
}

ModalRoute *ModalRoute::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *route = qobject_cast<ModalRoute *>(const_cast<QWidget *>(w)))
            return route;
    }
    return nullptr;
}

ModalRoute *ModalRoute::topmost(const QWidget *context)
{
    return topmostOver(hostFor(context));
}

ModalRoute *ModalRoute::topmostOver(const QWidget *host)
{
    if (!host)
        return nullptr;
    ModalRoute *top = nullptr;
    for (QObject *child : host->children()) {
        auto *route = qobject_cast<ModalRoute *>(child);
        if (route && !route->popping_ && (!top || route->order_ > top->order_))
            top = route;
    }
    return top;
}

void ModalRoute::markScope(QWidget *scope)
{
    scope->setProperty(kScopeProperty, true);
}

QWidget *ModalRoute::scopeOf(const QWidget *widget)
{
    for (; widget; widget = widget->parentWidget()) {
        if (const auto *route = qobject_cast<const ModalRoute *>(widget))
            return route->scope_;
        if (widget->property(kScopeProperty).toBool())
            return const_cast<QWidget *>(widget);
    }
    return nullptr;
}

void ModalRoute::closeScope(const QWidget *scope, const QVariant &result)
{
    QWidget *host = scope ? hostFor(scope) : nullptr;
    if (!host)
        return;
    std::vector<QPointer<ModalRoute>> routes;
    for (QObject *child : host->children()) {
        auto *route = qobject_cast<ModalRoute *>(child);
        if (route && !route->popping_ && route->scope_ == scope)
            routes.emplace_back(route);
    }
    std::sort(routes.begin(), routes.end(), [](const QPointer<ModalRoute> &a, const QPointer<ModalRoute> &b) {
        return a->order_ > b->order_;
    });
    for (const QPointer<ModalRoute> &route : routes) {
        if (route)
            route->pop(result);
    }
}

void ModalRoute::start()
{
    previousFocus_ = QApplication::focusWidget();
    if (host_)
        setGeometry(host_->rect());
    show();
    restackRoutes(host_);
    followRouteCovers();
    layoutContent();
    applyTransition(0);
    focusContent();
    hostChildrenChanged();
    animation_.forward();
}

QString ModalRoute::title() const
{
    return shownTitle(content_);
}

void ModalRoute::hostChildrenChanged()
{
    if (host_ && QAccessible::isActive()) {
        QAccessibleEvent event(host_, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
    }
}

void ModalRoute::useBackdrop()
{
    if (blursBelow_)
        return;
    blursBelow_ = true;
    takeBackdrop();
    new BelowWatcher(this);
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { takeBackdropLater(); });
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { takeBackdropLater(); });
}

bool ModalRoute::liesBelow(const QWidget *widget) const
{
    if (!host_ || widget->isWindow() || widget == host_ || !host_->isAncestorOf(widget))
        return false;
    const QWidget *holder = widget;
    while (holder->parentWidget() != host_)
        holder = holder->parentWidget();
    const auto *route = qobject_cast<const ModalRoute *>(holder);
    return !route || route->order_ < order_;
}

void ModalRoute::takeBackdrop()
{
    const QImage below = grabBelow(kBackdropScale);
    if (below.isNull())
        return;
    backdrop_ = blurredImage(below, commonFilter.sigmaX * kBackdropScale, commonFilter.mirrorEdges);
}

void ModalRoute::takeBackdropLater()
{
    if (!blursBelow_ || backdropPending_ || popping_)
        return;
    backdropPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            backdropPending_ = false;
            if (popping_)
                return;
            takeBackdrop();
            update();
        },
        Qt::QueuedConnection);
}

void ModalRoute::pop(const QVariant &result)
{
    if (popping_)
        return;
    popping_ = true;
    barrierPressed_ = false;
    // Leaving: clicks go to what lies below while the exit transition runs.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    restoreFocus();
    hostChildrenChanged();
    Q_EMIT popped(result);
    completeLater(done_, result);
    animation_.reverse();
}

void ModalRoute::maybeDismiss()
{
    if (!dismissible_ || popping_)
        return;
    // A page in the route that guards its leaving (an editor handing back its result) answers first.
    QPointer<ModalRoute> self(this);
    if (!CommonPopScope::interceptBack(content_, [self] {
            if (self)
                self->pop();
        }))
        pop();
}

QSize ModalRoute::contentSize() const
{
    if (!content_)
        return {};
    // A width or height the content set for itself wins over what its layout would like: the content is
    // placed at the size it will take, so it stays centred.
    const QSize least = content_->minimumSize();
    const QSize most = content_->maximumSize();
    QSize size = content_->sizeHint().expandedTo(content_->minimumSizeHint()).expandedTo(least).boundedTo(most);
    if (content_->hasHeightForWidth())
        size.setHeight(std::min(std::max(size.height(), content_->heightForWidth(size.width())), most.height()));
    return size.boundedTo(this->size()).expandedTo(QSize(0, 0));
}

QImage ModalRoute::grabBelow(qreal scale) const
{
    if (!host_ || host_->width() <= 0 || host_->height() <= 0)
        return {};
    const QSize logical = host_->size();
    QImage image(QSize(std::max(1, int(std::ceil(logical.width() * scale))),
                       std::max(1, int(std::ceil(logical.height() * scale)))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(host_->palette().color(QPalette::Window));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(scale, scale);
    host_->render(&painter, QPoint(), QRegion(host_->rect()), QWidget::DrawWindowBackground);
    // The host's children in stacking order, up to this route: routes opened later are not behind it.
    for (QObject *child : host_->children()) {
        if (child == this)
            break;
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget || widget->isWindow() || !widget->isVisible())
            continue;
        // A route on its way out (a question answered just before this one opened) is gone by the time
        // this one has come in.
        if (auto *route = qobject_cast<ModalRoute *>(widget); route && route->isPopping())
            continue;
        painter.save();
        painter.translate(widget->pos());
        const bool route = qobject_cast<ModalRoute *>(widget) != nullptr;
        if (route)
            drawnBelowWithoutBarrier = widget;
        // A route below is copied as its content over what lies under it: its barrier (the blurred copy
        // and the shade) is left out, and so is its background, which would hide the page under a flat
        // fill of the window colour.
        widget->render(&painter, QPoint(), QRegion(),
                       route ? QWidget::RenderFlags(QWidget::DrawChildren)
                             : QWidget::DrawWindowBackground | QWidget::DrawChildren);
        if (route)
            drawnBelowWithoutBarrier = nullptr;
        painter.restore();
    }
    return image;
}

void ModalRoute::paintEvent(QPaintEvent *)
{
    if (drawnBelowWithoutBarrier == this)
        return;
    QPainter painter(this);
    paintBarrier(painter);
}

void ModalRoute::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    sawPress_ = true;
    // Presses inside the content that the content did not take end here; they never dismiss.
    if (popping_ || (content_ && content_->geometry().contains(event->position().toPoint())))
        return;
    if (dismissesOnPress())
        maybeDismiss();
    else
        barrierPressed_ = true;
}

void ModalRoute::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    const bool wasPressed = std::exchange(barrierPressed_, false);
    if (popping_ || !wasPressed)
        return;
    if (!content_ || !content_->geometry().contains(event->position().toPoint()))
        maybeDismiss();
}

void ModalRoute::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click on the barrier counts as a press of its own. A route opened by
    // the first click of the pair (a double-clicked row) did not see that click: the second one then
    // must not dismiss it at once.
    if (!sawPress_) {
        event->accept();
        return;
    }
    mousePressEvent(event);
}

void ModalRoute::wheelEvent(QWheelEvent *event)
{
    event->accept();
}

void ModalRoute::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
}

void ModalRoute::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        if (!popping_)
            maybeDismiss();
    }
    // Keys the content left alone stop here: what lies below is out of reach while the route shows.
    event->accept();
}

bool ModalRoute::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == host_) {
        if (event->type() == QEvent::Resize) {
            followHost();
            // The host lays its children out after this resize.
            takeBackdropLater();
        } else if (event->type() == QEvent::ChildAdded) {
            auto *added = static_cast<QChildEvent *>(event)->child();
            if (added->isWidgetType() && !qobject_cast<ModalRoute *>(added)) {
                // A widget added to the host later would cover the routes; put them back on top.
                QPointer<QWidget> host = host_;
                QMetaObject::invokeMethod(
                    this, [host] { restackRoutes(host); }, Qt::QueuedConnection);
            }
        }
    } else if (watched == content_) {
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)
            layoutContent();
    }
    return QWidget::eventFilter(watched, event);
}

void ModalRoute::followHost()
{
    if (!host_)
        return;
    if (geometry() != host_->rect())
        setGeometry(host_->rect());
    layoutContent();
}

bool ModalRoute::focusNextPrevChild(bool next)
{
    // Tab and Backtab go round the route's own widgets only.
    focusNextTabStop(this, next);
    return true;
}

bool ModalRoute::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        layoutContent();
    } else if (event->type() == QEvent::ShortcutOverride && !popping_) {
        // The window's shortcuts belong to what lies below: while the route shows, their keys come
        // here as ordinary presses (and stop here unless the content takes them).
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void ModalRoute::focusContent()
{
    if (content_ && content_->focusProxy()) {
        content_->setFocus(Qt::PopupFocusReason);
        return;
    }
    // A form starts in its first input, ready for typing; otherwise the first control takes the
    // keyboard (its ring shows when the keyboard is what moves the focus in the window).
    QWidget *first = nullptr;
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (!isAncestorOf(w) || !isTabStop(w))
            continue;
        if (isTextInput(w)) {
            w->setFocus(Qt::PopupFocusReason);
            return;
        }
        if (!first)
            first = w;
    }
    if (first)
        first->setFocus(Qt::PopupFocusReason);
    else
        setFocus(Qt::PopupFocusReason);
}

namespace {

bool takesFocusBack(const QWidget *widget)
{
    return widget && widget->isVisible() && widget->isEnabled();
}

} // namespace

void ModalRoute::restoreFocus()
{
    QWidget *focused = QApplication::focusWidget();
    const bool focusInside = focused && (focused == this || isAncestorOf(focused));
    if (!focusInside)
        return;
    // The route below, when there is one, gets the keyboard back where it was in it; else the widget that
    // had it before this route opened.
    if (ModalRoute *below = topmostOver(host_)) {
        below->refocus();
        return;
    }
    if (takesFocusBack(previousFocus_)) {
        previousFocus_->setFocus(Qt::PopupFocusReason);
        return;
    }
    // The control went while the route was open (a message's action, which the message takes with it):
    // the page the route was opened from gets the keyboard on its first control.
    if (opener_ && opener_->isVisible() && !isAncestorOf(opener_)) {
        focusFirstControl(opener_);
        return;
    }
    clearFocus();
}

void ModalRoute::refocus()
{
    if (takesFocusBack(lastFocus_) && isAncestorOf(lastFocus_))
        lastFocus_->setFocus(Qt::PopupFocusReason);
    else
        focusContent();
}

void ModalRoute::restackRoutes(QWidget *host)
{
    if (!host)
        return;
    std::vector<ModalRoute *> routes;
    for (QObject *child : host->children()) {
        if (auto *route = qobject_cast<ModalRoute *>(child))
            routes.push_back(route);
    }
    std::sort(routes.begin(), routes.end(),
              [](const ModalRoute *a, const ModalRoute *b) { return a->order_ < b->order_; });
    for (ModalRoute *route : routes)
        route->raise();
}

// ---------------------------------------------------------------------------------------------
// RouteHost

namespace {

// The host as the bus reads it: while a route shows, that route is its one child.
class RouteHostInterface : public QAccessibleWidget
{
  public:
    explicit RouteHostInterface(RouteHost *host) : QAccessibleWidget(host) {}

    int childCount() const override { return route() ? 1 : QAccessibleWidget::childCount(); }

    QAccessibleInterface *child(int index) const override
    {
        if (ModalRoute *top = route())
            return index == 0 ? QAccessible::queryAccessibleInterface(top) : nullptr;
        return QAccessibleWidget::child(index);
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (ModalRoute *top = route())
            return child && child->object() == top ? 0 : -1;
        return QAccessibleWidget::indexOfChild(child);
    }

    QAccessibleInterface *childAt(int x, int y) const override
    {
        if (ModalRoute *top = route()) {
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(top);
            return face && face->rect().contains(x, y) ? face : nullptr;
        }
        return QAccessibleWidget::childAt(x, y);
    }

  private:
    ModalRoute *route() const { return static_cast<const RouteHost *>(widget())->topRoute(); }
};

QAccessibleInterface *routeHostInterface(const QString &className, QObject *object)
{
    if (className != QLatin1String(RouteHost::staticMetaObject.className()))
        return nullptr;
    auto *host = qobject_cast<RouteHost *>(object);
    return host ? new RouteHostInterface(host) : nullptr;
}

} // namespace

RouteHost::RouteHost(QWidget *parent) : QWidget(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(&routeHostInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

ModalRoute *RouteHost::topRoute() const
{
    ModalRoute *top = ModalRoute::topmostOver(this);
    return top && top->isVisible() ? top : nullptr;
}

// ---------------------------------------------------------------------------------------------
// DialogRoute

namespace {
// Dialogs grow from this share of their size as they fade in.
constexpr qreal kDialogStartScale = 0.9;
} // namespace

DialogRoute::DialogRoute(QWidget *context, QWidget *dialog, DialogOptions options)
    : ModalRoute(context, dialog, options.dismissible, {style::motion::fast, style::motion::exitFast}),
      options_(options)
{
    if (options_.filter)
        useBackdrop();
    start();
}

QString DialogRoute::accessibleDetail() const
{
    QString text = contentText(content());
    const QString named = title();
    if (!named.isEmpty() && text.startsWith(named)) {
        text.remove(0, named.size());
        if (text.startsWith(QStringLiteral(", ")))
            text.remove(0, 2);
    }
    return text;
}

void DialogRoute::layoutContent()
{
    QWidget *dialog = content();
    if (!dialog)
        return;
    const QSize size = contentSize();
    const QRect target(
        QPoint(std::max(0, (width() - size.width()) / 2), std::max(0, (height() - size.height()) / 2)), size);
    if (dialog->geometry() != target)
        dialog->setGeometry(target);
}

void DialogRoute::applyTransition(qreal value)
{
    QWidget *dialog = content();
    if (!dialog)
        return;
    if (value >= 1 && !isPopping()) {
        // At rest the dialog draws directly, without the effect's off-screen pass.
        if (effect_)
            dialog->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect_) {
        effect_ = new TransformEffect(dialog);
        dialog->setGraphicsEffect(effect_);
    }
    const qreal t = style::motion::transform(style::motion::Curve::easeOut, value);
    effect_->setOpacity(t);
    effect_->setScale(kDialogStartScale + (1 - kDialogStartScale) * t);
}

void DialogRoute::paintBarrier(QPainter &painter)
{
    const qreal value = std::clamp<qreal>(animation().value(), 0, 1);
    const QImage &below = backdrop();
    if (value >= 1 && !below.isNull()) {
        const qreal ratio = devicePixelRatioF();
        const QSize device = size() * ratio;
        // A new backdrop is drawn into the pixmap there is: only a new size takes a new one. Dropping a
        // window-sized pixmap and allocating the next each time the page below changes costs the loop
        // more than drawing into it.
        const bool resized = restingBarrier_.size() != device || restingBarrier_.devicePixelRatio() != ratio;
        if (resized) {
            restingBarrier_ = QPixmap(device);
            restingBarrier_.setDevicePixelRatio(ratio);
        }
        if (resized || restingBackdropKey_ != below.cacheKey()) {
            restingBarrier_.fill(Qt::transparent);
            QPainter layer(&restingBarrier_);
            layer.setRenderHint(QPainter::SmoothPixmapTransform);
            layer.drawImage(QRectF(rect()), below);
            layer.fillRect(rect(), style::withOpacity(Qt::black, style::barrierOpacity));
            restingBackdropKey_ = below.cacheKey();
        }
        painter.drawPixmap(0, 0, restingBarrier_);
        return;
    }
    if (!below.isNull() && value > 0) {
        painter.save();
        painter.setOpacity(value);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(rect()), below);
        painter.restore();
    }
    painter.fillRect(rect(), style::withOpacity(Qt::black, style::barrierOpacity * value));
}

QCoro::Task<QVariant> showCommonDialog(QWidget *context, QWidget *dialog, DialogOptions options)
{
    auto *route = new DialogRoute(context, dialog, options);
    const Completer<QVariant> done = route->completion();
    QVariant result = co_await done;
    co_return result;
}

// ---------------------------------------------------------------------------------------------
// Blur

namespace {

// Widths of three box blurs that together approximate a Gaussian of `sigma`.
std::array<int, 3> boxSizes(qreal sigma)
{
    constexpr int n = 3;
    const qreal ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    lower = std::max(lower, 1);
    const int upper = lower + 2;
    const qreal mIdeal =
        (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4.0 * lower - 4);
    const int m = int(std::lround(mIdeal));
    std::array<int, 3> sizes{};
    for (int i = 0; i < n; ++i)
        sizes[size_t(i)] = i < m ? lower : upper;
    return sizes;
}

int mirrored(int index, int length)
{
    const int period = 2 * length;
    index = ((index % period) + period) % period;
    return index < length ? index : period - 1 - index;
}

// One box blur of radius r along `length` pixels spaced `step` apart, from `src` into `dst`.
void boxLine(const QRgb *src, QRgb *dst, int length, int step, int r, bool mirror, std::vector<QRgb> &padded)
{
    padded.assign(size_t(length + 2 * r), 0);
    for (int i = -r; i < length + r; ++i) {
        QRgb pixel = 0;
        if (i >= 0 && i < length)
            pixel = src[i * step];
        else if (mirror)
            pixel = src[mirrored(i, length) * step];
        padded[size_t(i + r)] = pixel;
    }
    const int window = 2 * r + 1;
    int a = 0, red = 0, green = 0, blue = 0;
    for (int i = 0; i < window; ++i) {
        const QRgb p = padded[size_t(i)];
        a += qAlpha(p), red += qRed(p), green += qGreen(p), blue += qBlue(p);
    }
    for (int i = 0; i < length; ++i) {
        dst[i * step] = qRgba(red / window, green / window, blue / window, a / window);
        if (i + 1 < length) {
            const QRgb out = padded[size_t(i)];
            const QRgb in = padded[size_t(i + window)];
            a += qAlpha(in) - qAlpha(out);
            red += qRed(in) - qRed(out);
            green += qGreen(in) - qGreen(out);
            blue += qBlue(in) - qBlue(out);
        }
    }
}

} // namespace

QImage blurredImage(const QImage &image, qreal sigma, bool mirrorEdges)
{
    if (image.isNull() || sigma <= 0)
        return image;
    QImage work = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage scratch(work.size(), QImage::Format_ARGB32_Premultiplied);
    const int w = work.width(), h = work.height();
    std::vector<QRgb> padded;
    for (int size : boxSizes(sigma)) {
        const int r = (size - 1) / 2;
        if (r <= 0)
            continue;
        for (int y = 0; y < h; ++y)
            boxLine(reinterpret_cast<const QRgb *>(work.constScanLine(y)),
                    reinterpret_cast<QRgb *>(scratch.scanLine(y)), w, 1, r, mirrorEdges, padded);
        const int stride = int(scratch.bytesPerLine() / sizeof(QRgb));
        const QRgb *from = reinterpret_cast<const QRgb *>(scratch.constBits());
        QRgb *to = reinterpret_cast<QRgb *>(work.bits());
        for (int x = 0; x < w; ++x)
            boxLine(from + x, to + x, h, stride, r, mirrorEdges, padded);
    }
    return work;
}
