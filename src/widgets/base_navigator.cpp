#include "widgets/base_navigator.h"

#include "widgets/accessible_control.h"
#include "widgets/keyboard_focus.h"
#include "widgets/pop_scope.h"
#include "widgets/sheet.h"
#include "widgets/style_tokens.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVariantAnimation>

BaseNavigator::BaseNavigator(QWidget *parent) : QWidget(parent)
{
    // No stop of its own, nor a place a click leaves the keyboard: Escape and the back key reach it from
    // the control of its pages that holds the focus (a pushed page takes the focus itself).
    setFocusPolicy(Qt::NoFocus);
}

BaseNavigator::~BaseNavigator()
{
    // Pushers still waiting hear that their page went away with the navigator.
    for (Route &route : m_routes)
        safeCompleter(route.result, QVariant());
}

void BaseNavigator::setRoot(QWidget *root)
{
    if (m_root == root)
        return;
    delete m_root;
    m_root = root;
    if (!root)
        return;
    root->setParent(this);
    root->setGeometry(rect());
    root->lower();
    showFront();
}

QWidget *BaseNavigator::topPage() const
{
    return m_routes.isEmpty() ? nullptr : m_routes.last().page.data();
}

BaseNavigator::RouteKind BaseNavigator::topRouteKind() const
{
    return m_routes.isEmpty() ? RouteKind::desktop : m_routes.last().kind;
}

BaseNavigator *BaseNavigator::of(QWidget *context)
{
    for (QWidget *widget = context; widget; widget = widget->parentWidget()) {
        if (auto *navigator = qobject_cast<BaseNavigator *>(widget))
            return navigator;
    }
    return nullptr;
}

BaseNavigator *BaseNavigator::outermost(QWidget *context)
{
    BaseNavigator *found = nullptr;
    for (BaseNavigator *navigator = of(context); navigator; navigator = of(navigator->parentWidget()))
        found = navigator;
    return found;
}

QCoro::Task<QVariant> BaseNavigator::push(QWidget *page)
{
    return pushRoute(page, m_mobile ? RouteKind::common : RouteKind::desktop);
}

QCoro::Task<QVariant> BaseNavigator::pushSelfAnimated(SelfAnimatedPage *page)
{
    return pushRoute(page, RouteKind::container);
}

QCoro::Task<QVariant> BaseNavigator::pushRoute(QWidget *page, RouteKind kind)
{
    QWidget *focused = QApplication::focusWidget();
    m_routes.append(
        Route{page, kind, Completer<QVariant>(), focused && isAncestorOf(focused) ? focused : nullptr});
    Route &route = m_routes.last();
    Completer<QVariant> result = route.result;
    // Named by its title to assistive technology, the page is announced as the keyboard comes to it.
    markAccessiblePage(page);
    page->setParent(this);
    // A pushed page is left by the back arrow of its frame, whatever form it was built for (a tool view
    // grown from its row included).
    offerWayBack(page, SheetType::page);
    page->setGeometry(rect());
    page->setAutoFillBackground(true);
    page->show();
    page->raise();
    focusFirstControl(page);
    animateIn(route);
    const QVariant value = co_await result;
    co_return value;
}

QCoro::Task<QVariant> BaseNavigator::push(QWidget *context, QWidget *page)
{
    BaseNavigator *navigator = of(context);
    if (!navigator) {
        delete page;
        co_return QVariant();
    }
    auto pushed = navigator->push(page);
    const QVariant value = co_await pushed;
    co_return value;
}

bool BaseNavigator::pop(const QVariant &result)
{
    if (m_routes.isEmpty())
        return false;
    Route route = m_routes.takeLast();
    // The keyboard comes back only from the page that goes: one that has moved on meanwhile (a purchase
    // done took the window to another tab) stays where it is.
    const QWidget *focused = QApplication::focusWidget();
    const bool focusLeaves =
        !focused || !route.page || route.page == focused || route.page->isAncestorOf(focused);
    // What lay under the page shows again while it leaves over it.
    showFront();
    if (route.page)
        animateOut(route.page, route.kind);
    QPointer<QWidget> below = topPage() ? topPage() : m_root.data();
    const auto takesFocus = [](const QWidget *widget) {
        return widget && widget->isVisible() && widget->isEnabled();
    };
    if (focusLeaves && takesFocus(route.coveredFocus)) {
        route.coveredFocus->setFocus();
    } else if (focusLeaves) {
        focusFirstControl(below);
        // A row the page grew from is back once the page has gone into it.
        if (route.coveredFocus && route.page)
            connect(route.page, &QObject::destroyed, this,
                    [focus = route.coveredFocus, placed = QPointer<QWidget>(QApplication::focusWidget()),
                     takesFocus] {
                        QWidget *now = QApplication::focusWidget();
                        if (takesFocus(focus) && (!now || now == placed))
                            focus->setFocus();
                    });
    }
    safeCompleter(route.result, result);
    return true;
}

void BaseNavigator::popToRoot(const QVariant &result)
{
    if (m_routes.isEmpty())
        return;
    QList<Route> routes = std::exchange(m_routes, {});
    QWidget *focused = QApplication::focusWidget();
    showFront();
    if (m_root && focused && isAncestorOf(focused) && !m_root->isAncestorOf(focused))
        focusFirstControl(m_root);
    for (Route &route : routes) {
        if (route.page) {
            route.page->hide();
            route.page->deleteLater();
        }
    }
    for (Route &route : routes)
        safeCompleter(route.result, result);
}

void BaseNavigator::pageEntered(QWidget *page)
{
    for (Route &route : m_routes) {
        if (route.page == page) {
            route.inFront = true;
            showFront();
            return;
        }
    }
}

void BaseNavigator::showFront()
{
    qsizetype front = -1;
    for (qsizetype i = m_routes.size() - 1; i >= 0; --i) {
        if (m_routes.at(i).inFront && m_routes.at(i).page) {
            front = i;
            break;
        }
    }
    // The focus leaves what is about to hide for the page in front; hiding would hand it to the next
    // control in the chain, which may lie under that page as well.
    QWidget *focused = QApplication::focusWidget();
    const auto holdsFocus = [focused](const QWidget *widget) {
        return widget && focused && (widget == focused || widget->isAncestorOf(focused));
    };
    bool coveredFocus = front >= 0 && holdsFocus(m_root);
    for (qsizetype i = 0; i < front; ++i)
        coveredFocus = coveredFocus || holdsFocus(m_routes.at(i).page);
    if (coveredFocus)
        focusFirstControl(m_routes.at(front).page);
    if (m_root)
        m_root->setVisible(front < 0);
    for (qsizetype i = 0; i < m_routes.size(); ++i) {
        if (QWidget *page = m_routes.at(i).page)
            page->setVisible(i >= front);
    }
}

bool BaseNavigator::back()
{
    if (m_backBlocked && m_backBlocked())
        return false;
    if (m_routes.isEmpty())
        return false;
    // A page that guards its leaving (an editor handing back its result) answers first.
    QPointer<BaseNavigator> self(this);
    QPointer<QWidget> top = topPage();
    if (CommonPopScope::interceptBack(top, [self, top] {
            if (self && top && self->topPage() == top)
                self->pop();
        }))
        return true;
    return pop();
}

void BaseNavigator::animateIn(Route &route)
{
    QWidget *page = route.page;
    QPointer<QWidget> entering(page);
    const auto entered = [this, entering] {
        if (entering)
            pageEntered(entering);
    };
    if (route.kind == RouteKind::container) {
        auto *self = static_cast<SelfAnimatedPage *>(page);
        connect(self, &SelfAnimatedPage::entered, this, entered);
        self->runEntrance();
        return;
    }
    const bool slide = route.kind == RouteKind::common;
    auto *animation = new QVariantAnimation(page);
    animation->setDuration(int((slide ? commonTransition : desktopTransition).count()));
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    if (slide) {
        animation->setEasingCurve(style::motion::easing(style::motion::Curve::fastOutSlowIn));
        page->move(width(), 0);
        connect(animation, &QVariantAnimation::valueChanged, page, [this, page](const QVariant &value) {
            page->move(int((1.0 - value.toReal()) * width()), 0);
        });
    } else {
        auto *effect = new QGraphicsOpacityEffect(page);
        effect->setOpacity(0);
        page->setGraphicsEffect(effect);
        connect(animation, &QVariantAnimation::valueChanged, effect,
                [effect](const QVariant &value) { effect->setOpacity(value.toReal()); });
        // The effect costs a repaint per frame; it goes once the page is fully there.
        connect(animation, &QVariantAnimation::finished, page, [page] { page->setGraphicsEffect(nullptr); });
    }
    connect(animation, &QVariantAnimation::finished, this, entered);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void BaseNavigator::animateOut(QWidget *page, RouteKind kind)
{
    if (kind == RouteKind::container) {
        page->setAttribute(Qt::WA_TransparentForMouseEvents);
        static_cast<SelfAnimatedPage *>(page)->runExit();
        return;
    }
    const bool slide = kind == RouteKind::common;
    auto *animation = new QVariantAnimation(page);
    animation->setDuration(int((slide ? commonTransition : desktopTransition).count()));
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    if (slide) {
        const int startX = page->x();
        connect(animation, &QVariantAnimation::valueChanged, page,
                [this, page, startX](const QVariant &value) {
                    page->move(int(startX + value.toReal() * (width() - startX)), 0);
                });
    } else {
        auto *effect = new QGraphicsOpacityEffect(page);
        page->setGraphicsEffect(effect);
        connect(animation, &QVariantAnimation::valueChanged, effect,
                [effect](const QVariant &value) { effect->setOpacity(1.0 - value.toReal()); });
    }
    connect(animation, &QVariantAnimation::finished, page, &QObject::deleteLater);
    page->setAttribute(Qt::WA_TransparentForMouseEvents);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void BaseNavigator::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_root)
        m_root->setGeometry(rect());
    for (const Route &route : std::as_const(m_routes)) {
        if (route.page)
            route.page->setGeometry(QRect(QPoint(route.page->x() > 0 ? route.page->x() : 0, 0), size()));
    }
}

void BaseNavigator::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) && !m_routes.isEmpty()) {
        back();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BaseNavigator::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::BackButton && !m_routes.isEmpty()) {
        back();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
