#pragma once

#include "common/completer.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>

class QVariantAnimation;

// A page that runs its own entrance and exit (the container transform of the settings rows): the
// navigator shows it without a transition of its own and, when it is popped, asks it to leave; the page
// deletes itself once it is gone.
class SelfAnimatedPage : public QWidget
{
    Q_OBJECT

  public:
    using QWidget::QWidget;

    virtual void runEntrance() = 0;
    virtual void runExit() = 0;

  Q_SIGNALS:
    // The entrance is over: the page alone fills the navigator.
    void entered();
};

// Full pages opened over the main window. In the narrow layout a page slides in from the side; in the
// wider layouts it fades in within 200 ms. A pushed page stays until it is popped (its own back
// action, Escape or the mouse's back button); a tap outside never closes it. A page pushed takes the
// keyboard on its first control, and assistive technology hears it named by its title. Once a page has come in, what it covers is hidden: nothing under it
// takes the focus, a key or a click. Popping it shows the page below again, with the focus back on the
// control that held it there, else on that page's first control.
class BaseNavigator : public QWidget
{
    Q_OBJECT

  public:
    enum class RouteKind { common, desktop, container };

    static constexpr std::chrono::milliseconds desktopTransition{200};
    static constexpr std::chrono::milliseconds commonTransition{300};

    explicit BaseNavigator(QWidget *parent = nullptr);
    ~BaseNavigator() override;

    // The main content under every pushed page; taken over, a previous root is deleted.
    void setRoot(QWidget *root);
    QWidget *root() const { return m_root; }

    // Which layout the next push is made for.
    void setMobileLayout(bool mobile) { m_mobile = mobile; }
    // Asked before a back action pops a page; true keeps the page (a view blocks going back).
    void setBackBlocked(std::function<bool()> blocked) { m_backBlocked = std::move(blocked); }

    // Shows `page` (taken over) on top; completes with the value it was popped with.
    QCoro::Task<QVariant> push(QWidget *page);
    // The same for a page that animates itself.
    QCoro::Task<QVariant> pushSelfAnimated(SelfAnimatedPage *page);
    // The same on the nearest navigator above `context`; completes with no value when there is none.
    static QCoro::Task<QVariant> push(QWidget *context, QWidget *page);
    static BaseNavigator *of(QWidget *context);
    // The farthest navigator above `context`: the window's own, under which every page of it shows.
    static BaseNavigator *outermost(QWidget *context);

    // Removes the top page and hands `result` to its pusher; false when only the root is left.
    bool pop(const QVariant &result = QVariant());
    // The back action: pops unless blocked.
    bool back();
    // Removes every page at once, without a transition; their pushers hear `result` (no value by default).
    void popToRoot(const QVariant &result = QVariant());

    int depth() const { return int(m_routes.size()); }
    QWidget *topPage() const;
    RouteKind topRouteKind() const;

  protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

  private:
    struct Route
    {
        QPointer<QWidget> page;
        RouteKind kind;
        Completer<QVariant> result;
        // The control that held the focus in what the page covers, to have it back when the page goes.
        QPointer<QWidget> coveredFocus;
        // The entrance is over: what lies under the page is hidden.
        bool inFront = false;
    };

    QCoro::Task<QVariant> pushRoute(QWidget *page, RouteKind kind);
    // The page's entrance ended: it covers what lies under it from now on.
    void pageEntered(QWidget *page);
    // Shows the pages from the highest one that has come in upwards, and hides everything under it.
    void showFront();
    void animateIn(Route &route);
    void animateOut(QWidget *page, RouteKind kind);

    QPointer<QWidget> m_root;
    QList<Route> m_routes;
    bool m_mobile = false;
    std::function<bool()> m_backBlocked;
};
