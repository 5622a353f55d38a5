#pragma once

#include <QCoro/QCoroTask>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class CommonScaffold;
class PaymentSurface;
class ProgressLine;
class QLabel;
class QStackedWidget;

// The in-app browser for a payment link, for when the desktop's browser cannot be opened: the bar
// "Order payment", a 3-pixel progress bar while the page loads, and the page itself in the web view
// module's payment view (locked to the link's origin; see web_surface.h). Back first walks the view's
// own history, then asks whether the payment was completed. Pushed on a navigator, it is popped with
// true ("Payment completed"), false ("Give up payment"), or nothing.
class PaymentWebPage : public QWidget
{
    Q_OBJECT

  public:
    enum class LeaveAction { paid, leave, cancel };
    static constexpr int progressHeight = 3;

    explicit PaymentWebPage(QUrl url, QWidget *parent = nullptr);

    const QUrl &url() const { return m_url; }
    // 0 to 1.
    qreal progress() const { return m_progress; }
    bool isLoading() const { return m_loading; }
    bool hasView() const { return m_surface != nullptr; }
    PaymentSurface *surface() const { return m_surface; }
    QWidget *progressBar() const { return m_progressBar; }
    CommonScaffold *scaffold() const { return m_scaffold; }

    // The leave check of every back request: true when the page may go (it pops itself with its answer).
    QCoro::Task<bool> onWillPop();

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    void createView();
    void setProgress(int percent);
    void leaveWith(bool paid);

    QUrl m_url;
    qreal m_progress = 0;
    bool m_loading = true;
    bool m_paid = false;
    bool m_viewTried = false;
    PaymentSurface *m_surface = nullptr;
    CommonScaffold *m_scaffold = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_progressBar = nullptr;
};

// The question on leaving the in-app payment page: "Payment completed", "Give up payment" or "Continue
// payment"; nothing when dismissed.
QCoro::Task<std::optional<PaymentWebPage::LeaveAction>> askPaymentLeave(QWidget *context);
