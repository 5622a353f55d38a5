#pragma once

#include "common/clock.h"
#include "common/store/store.h"
#include "manager/navigation.h"
#include "providers/panel_refresh_signal.h"
#include "widgets/liquid_tab_bar.h"
#include "widgets/side_bar.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class Animation;
class BaseNavigator;
class HomeSubscriptionLoader;
class NavigationBinder;

// The dimmed layer with the "Getting line..." card shown while the first import of the panel
// subscription runs. A tap on the dim area asks to dismiss it; taps on the card do nothing.
class HomeLoadingOverlay : public QWidget
{
    Q_OBJECT

  public:
    explicit HomeLoadingOverlay(QWidget *parent = nullptr);

    QRect cardRect() const;
    QString text() const;

  Q_SIGNALS:
    void dismissRequested();

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    QSize cardSize() const;

    QPointer<Animation> m_spin;
    bool m_pressedOutside = false;
};

// Shows the pages of the current navigation items one at a time. Pages are built on their first visit
// and kept while off screen (KeepScope); each sits in a navigator of its own, so a route a page opens
// stays in the page area beside the side bar. Page changes slide on the narrow layout, or jump.
class HomePageView : public QWidget
{
    Q_OBJECT

  public:
    explicit HomePageView(QWidget *parent = nullptr);

    void setItems(const QList<NavigationItem> &items);
    const QList<NavigationItem> &items() const { return m_items; }
    // The index of the first item showing `label`; -1 when none does.
    int indexOf(PageLabel label) const;

    // Moves to the page at `index` without animation.
    void jumpTo(int index);
    // Slides to the page at `index` over 300 ms (ease-out); completes when the slide ends.
    QCoro::Task<> animateTo(int index);
    int currentIndex() const { return m_index; }
    bool isAnimating() const;

    // The page's own view (as its builder made it) and its navigator; null before its first visit.
    QWidget *page(PageLabel label) const;
    BaseNavigator *navigator(PageLabel label) const;
    // Closes the routes every page opened, at once: each shows its own view again, and their pushers hear
    // `result`.
    void popToRoots(const QVariant &result);
    // What shows of the current page: its top route, else its own view; null before its first visit.
    QWidget *shownPage() const;
    // Room kept free under the pages (the floating tab bar of the narrow layout). A page with a route
    // open hides the bar, so its navigator covers the room too.
    void setBottomInset(int inset);
    int bottomInset() const { return m_bottomInset; }

    void setLoadingShown(bool shown);
    bool isLoadingShown() const;
    HomeLoadingOverlay *loadingOverlay() const { return m_overlay; }

  Q_SIGNALS:
    void loadingDismissRequested();
    // The current page's navigator gained or lost a route.
    void routesChanged();

  protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    struct Hosted
    {
        QPointer<QWidget> scope;
        QPointer<BaseNavigator> navigator;
        QPointer<QWidget> page;
    };

    QWidget *ensurePage(int index);
    // Whether the keyboard is in the page shown now.
    bool focusInShownPage() const;
    void placePages();
    void dropUnkeptPages();

    QList<NavigationItem> m_items;
    QHash<PageLabel, Hosted> m_pages;
    int m_index = -1;
    int m_fromIndex = -1;
    int m_bottomInset = 0;
    QPointer<Animation> m_slide;
    HomeLoadingOverlay *m_overlay = nullptr;
};

// The signed-in main window: the pages of the current navigation items inside the desktop side bar, or
// with a floating tab bar on the narrow layout (view width 600 or less). It owns the subscription
// loader and hands it each panel refresh signal once; when no signal came 6 s after it opened and a
// session exists, it starts a check itself. A back request pops a route inside the current page, or,
// with nothing to pop, runs the window-close action.
class HomePage : public QWidget
{
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds coldStartDelay{std::chrono::seconds(6)};

    explicit HomePage(store::Store &store, QWidget *parent = nullptr);
    ~HomePage() override;

    SideBarContainer *frame() const { return m_frame; }
    NavigationBinder *navigationBinder() const { return m_binder.get(); }
    HomePageView *pageView() const { return m_view; }
    IosLiquidTabBar *tabBar() const { return m_tabBar; }
    HomeSubscriptionLoader *loader() const { return m_loader.get(); }
    bool isMobileLayout() const { return m_mobile; }
    bool isLoadingShown() const { return m_showLoading; }
    std::optional<qint64> lastPanelTick() const { return m_lastPanelTick; }

    // Replaces the window-close action run when a back request has nothing to pop (tests).
    void setCloseAction(std::function<QCoro::Task<>()> action) { m_closeAction = std::move(action); }

    // The back scope around the frame.
    QCoro::Task<> requestBack();
    // Shows the page of `label`: slides on the narrow layout when page animation is on and `jumpOnly` is
    // false, else jumps; nothing for a label that is not among the current items.
    QCoro::Task<> toPage(PageLabel label, bool jumpOnly = false);
    // Hands a signal to the loader unless its tick was handed over already; false for the initial value.
    bool handlePanelSignal(const PanelRefreshValue &signal);
    // The account changed: the sheets and dialogs opened from the frame close, every tab returns to its root,
    // and the messages that wait for the user go; whatever waited on what closed hears that it closed for the
    // account change (closedForAccountChange) and acts on nothing. The focus the frame kept (a control of the
    // account that left) is let go; the next time the frame shows, the focus starts on its current page.
    void returnToRoots();

  protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    bool isValid() const { return !m_disposed; }
    void setLoading(bool visible);
    void onNavigationState();
    void layoutSurface();
    void setSurfaceColor(const QColor &color);
    void updateTabBarVisibility();
    void firstCheck();
    void onColdStart();

    store::Store &m_store;
    QPointer<SideBarContainer> m_frame;
    QPointer<QWidget> m_surface;
    Animation *m_surfaceFade = nullptr;
    QColor m_surfaceFrom;
    QPointer<HomePageView> m_view;
    QPointer<IosLiquidTabBar> m_tabBar;
    std::unique_ptr<NavigationBinder> m_binder;
    std::shared_ptr<HomeSubscriptionLoader> m_loader;
    std::function<QCoro::Task<>()> m_closeAction;

    bool m_disposed = false;
    bool m_showLoading = false;
    bool m_mobile = false;
    // After an account change the focus goes to the current page as the frame shows again.
    bool m_focusPageOnShow = false;
    std::optional<qsizetype> m_itemCount;
    std::optional<PageLabel> m_label;
    std::optional<qint64> m_lastPanelTick;
    std::vector<store::Subscription> m_subscriptions;
    Timer m_coldStartTimer;
};
