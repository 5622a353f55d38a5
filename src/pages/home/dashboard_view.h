#pragma once

#include "pages/home/dashboard_metrics.h"
#include "pages/home/dashboard_quick_connect.h"
#include "widgets/backdrop.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <memory>

namespace store {
class Store;
}

class CircularConnectButton;
class DashboardBottomArea;
class DashboardTopRow;
class FloatingBottomCard;
class ModeSection;
class QPainter;
class QScrollArea;
class ScrollingNoticeBar;
class StartPagePopups;

// The start page of the signed-in window, top to bottom: the status row (core status, running time and
// speeds, notice centre, Feature), the notice bar's slot, the connect button in all the remaining
// height, and the floating card with the subscription, the proxy selector and the outbound-mode strip.
// Its animations run only while the dashboard is the active page of the focused window; the connect button
// and the notice bar paint the page's background under themselves, so a step of theirs draws them alone.
class DashboardView : public QWidget, public BackdropSource
{
    Q_OBJECT

  public:
    explicit DashboardView(store::Store &store, QWidget *parent = nullptr);
    ~DashboardView() override;

    DashboardPageValues pageValues() const { return m_values; }
    DashboardTopRow *topRow() const { return m_topRow; }
    // Scrolls the page when the view is lower than the page's least height.
    QScrollArea *scrollArea() const { return m_scroll; }
    // Holds the scrolling notice bar; empty (no height) until the bar exists.
    QWidget *noticeBarSlot() const { return m_noticeSlot; }
    ScrollingNoticeBar *noticeBar() const { return m_noticeBar; }
    CircularConnectButton *connectButton() const { return m_connect; }
    DashboardBottomArea *bottomArea() const { return m_bottom; }
    FloatingBottomCard *bottomCard() const;
    ModeSection *modeSection() const;
    DashboardQuickConnect &quickConnect() { return *m_quickConnect; }

    // Replaces what the connect action drives (tests record it).
    void setQuickConnectOperations(DashboardQuickConnect::Operations operations);
    // What the Feature button opens; the Feature panel unless replaced.
    void setFeatureHandler(std::function<void()> handler) { m_featureHandler = std::move(handler); }
    // Once the page's first frame stands, and again when it is shown after a new sign-in, decides
    // whether to pop up the newest notice and to offer the daily check-in. Off by default, so that a
    // page made on its own asks nobody anything.
    void enableStartPopups();
    StartPagePopups *startPopups() const { return m_popups.get(); }

    QWidget *backdropWidget() override { return this; }
    void paintBackdrop(QPainter &painter, const QRect &rect) const override
    {
        paintBackground(painter, rect);
    }
    quint64 backdropGeneration() const override { return m_backdropGeneration; }

    // The status pill's tap: unless the core is connecting, asks whether to restart it and restarts it
    // only on an explicit yes.
    QCoro::Task<> handleConnection();
    // The notice centre as a side sheet (a page in the mobile view).
    QCoro::Task<> openNoticeCenter();
    // The connect button's action; `isStart`: the proxy ran when the button was activated.
    void onQuickConnectTap(bool isStart);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    // The page's background of `rect`, in the page's coordinates.
    void paintBackground(QPainter &painter, const QRect &rect) const;
    void refreshValues();
    // The page as wide as the view and as high as the view, or as its least height when that is more.
    void placeContent();

    store::Store &m_store;
    DashboardPageValues m_values;
    std::unique_ptr<DashboardQuickConnect> m_quickConnect;
    std::function<void()> m_featureHandler;
    std::unique_ptr<StartPagePopups> m_popups;
    QScrollArea *m_scroll = nullptr;
    DashboardTopRow *m_topRow = nullptr;
    QWidget *m_noticeSlot = nullptr;
    ScrollingNoticeBar *m_noticeBar = nullptr;
    CircularConnectButton *m_connect = nullptr;
    DashboardBottomArea *m_bottom = nullptr;
    // Counts the changes of the page's background: its height and the theme.
    quint64 m_backdropGeneration = 0;
};
