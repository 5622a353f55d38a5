#pragma once

#include "pages/home/proxy_selector_messages.h"
#include "pages/home/user_subscription_card_kit.h"
#include "widgets/accessible_alert.h"
#include "widgets/animation_clock.h"
#include "widgets/busy_button.h"
#include "widgets/keyboard_focus.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

namespace store {
class Store;
} // namespace store

class ProxiesTabView;
class QLabel;

// Reaches the proxies tab view hosted by the node sheet, once it is built (null before and after).
struct ProxiesTabKey
{
    QPointer<ProxiesTabView> view;
};

// What the node sheet and its header actions share: the store, the opener's liveness, the tab view's key
// and the message the bar shows. The notifier outlives the sheet for actions still running, which then
// write nothing.
struct ProxySelectorSheetContext
{
    store::Store *store = nullptr;
    std::function<bool()> isValid;
    std::function<void()> onReady;
    std::shared_ptr<ProxiesTabKey> tabKey;
    std::shared_ptr<SafeMessageNotifier> messages;
    bool isNarrow = false;
};

// The node sheet: a modal bottom sheet over the lower 78 % of the window with the header (handle, title
// and the actions update nodes, latency test, close), the proxies tab view (built one frame after the
// sheet appears) and the message bar.
class ProxySelectorSheet
{
  public:
    // Opens the sheet over the window of `context`; completes when it has closed, by whatever way.
    static QCoro::Task<> show(QWidget *context, store::Store &store, std::function<bool()> isValid,
                              std::function<void()> onReady, std::shared_ptr<ProxiesTabKey> tabKey);

    // The header actions; each ignores presses while it runs. They report through the context's
    // notifier and check isValid() after every wait.
    static QCoro::Task<> updateNodes(ProxySelectorSheetContext context);
    static QCoro::Task<> latencyTest(ProxySelectorSheetContext context);

    // The share of the window's height the sheet takes.
    static constexpr qreal heightShare = 0.78;
};

// One of the sheet header's round actions: an icon in a tinted circle above a two-line label. While its
// action runs it is busy, drawn dimmed.
class ProxySheetHeaderAction : public BusyButton<KeyboardFocusShown<QAbstractButton>>
{
    Q_OBJECT

  public:
    ProxySheetHeaderAction(IconName icon, const QString &label, bool narrow, bool quiet,
                           QWidget *parent = nullptr);

    void setBusy(bool busy);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

  private:
    IconName m_icon;
    bool m_narrow;
    bool m_quiet;
};

// The strip at the foot of the sheet showing the last message, if any. It grows in when a message comes
// and shrinks away when the message goes, over 200 ms. Each message is read out as it comes.
class ProxySheetMessageBar : public AnnouncedMessage<QWidget>
{
    Q_OBJECT

  public:
    explicit ProxySheetMessageBar(std::shared_ptr<SafeMessageNotifier> messages, QWidget *parent = nullptr);

    QString text() const;
    int type() const;
    QSize sizeHint() const override;
    QString accessibleText() const override { return text(); }

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    void sync();

    // The height of the strip with a message.
    int fullHeight() const;

    std::shared_ptr<SafeMessageNotifier> m_messages;
    // The text of the message shown, so that a notice of the same message is not read twice.
    QString m_readText;
    HomeCardSpinner *m_spinner = nullptr;
    Animation m_grow{std::chrono::milliseconds(200)};
};

// The body of the node sheet; its parent is the sheet's route.
class ProxySelectorSheetBody : public QWidget
{
    Q_OBJECT

  public:
    explicit ProxySelectorSheetBody(ProxySelectorSheetContext context, QWidget *parent = nullptr);

    ProxySheetHeaderAction *updateAction() const { return m_update; }
    ProxySheetHeaderAction *latencyAction() const { return m_latency; }
    ProxySheetHeaderAction *closeAction() const { return m_close; }
    ProxySheetMessageBar *messageBar() const { return m_bar; }
    QWidget *handleStrip() const { return m_handle; }
    // The tab view once the lazy tab has built it.
    ProxiesTabView *tabView() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    void closeSheet();

    ProxySelectorSheetContext m_context;
    QWidget *m_handle = nullptr;
    ProxySheetHeaderAction *m_update = nullptr;
    ProxySheetHeaderAction *m_latency = nullptr;
    ProxySheetHeaderAction *m_close = nullptr;
    ProxySheetMessageBar *m_bar = nullptr;
    QWidget *m_tabArea = nullptr;
};
