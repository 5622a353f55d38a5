#pragma once

#include "common/clock.h"
#include "pages/shop/checkout_runner.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <optional>

class HomeCardSpinner;
class QLabel;
class QPushButton;
class QrCodeView;

// The step after an order went to a payment channel: the QR code to scan (or, for a link, a hint to
// finish paying there), a status line, "Think again" and "I have paid". It asks for the order's status
// only when one of the two is pressed, never on its own, and decides from the answer what follows. It
// closes itself on a paid status (then `paymentSucceeded`), on a cancelled one after "I have paid", and
// when the user confirms cancelling (then `cancelOrder`); Escape and a click outside do nothing.
class PaymentCheckoutDialog : public QWidget
{
    Q_OBJECT

  public:
    static constexpr int qrBoxSide = 220;
    // The themed frame between the box's edge and the code's white ground.
    static constexpr int qrFrame = 8;
    static constexpr QSize qrMaxSize{360, 600};
    static constexpr QSize linkMaxSize{400, 500};
    // "I have paid" rests this long after its first press, once in the dialog's life.
    static constexpr int countdownSeconds = 10;

    PaymentCheckoutDialog(QString orderNo, bool isQrCode, std::optional<QString> qrCode, CheckoutCallbacks callbacks,
                          QWidget *parent = nullptr);

    // Shows a dialog over `context`'s window and waits until it has closed (and a confirmed
    // cancellation has run).
    static QCoro::Task<> show(QWidget *context, QString orderNo, bool isQrCode, std::optional<QString> qrCode,
                              CheckoutCallbacks callbacks);

    bool isQrCode() const { return m_isQrCode; }
    bool isChecking() const { return m_checking; }
    int countdown() const { return m_countdown; }
    const std::optional<QString> &statusMessage() const { return m_statusMessage; }
    QPushButton *thinkAgainButton() const { return m_thinkAgain; }
    QPushButton *confirmButton() const { return m_confirm; }
    // The code's view; null for a link checkout or a QR checkout without content.
    QrCodeView *codeView() const { return m_code; }
    QString titleText() const;
    // What the status line shows: the checking text, the status message, the QR hint, or nothing.
    QString statusLineText() const;

    QCoro::Task<> confirmPayment();
    QCoro::Task<> thinkAgain();

  private:
    void startCountdownOnce();
    void sync();
    // Closes the dialog's route; the dialog is gone once its exit has run.
    void close();

    QString m_orderNo;
    bool m_isQrCode;
    std::optional<QString> m_qrCode;
    CheckoutCallbacks m_callbacks;
    bool m_checking = false;
    std::optional<QString> m_statusMessage;
    int m_countdown = 0;
    bool m_countdownStarted = false;
    Timer m_countdownTimer;

    QLabel *m_title = nullptr;
    QrCodeView *m_code = nullptr;
    QWidget *m_checkingLine = nullptr;
    QLabel *m_checkingText = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_qrHint = nullptr;
    QPushButton *m_thinkAgain = nullptr;
    QPushButton *m_confirm = nullptr;
};

// A question with a warning band: `title` over the band, `text` in a tinted box, then an outlined
// `cancelLabel` and a filled `confirmLabel` side by side. True only for the confirm button; a click
// outside answers nothing.
QCoro::Task<std::optional<bool>> askShopWarning(QWidget *context, const QString &title, const QString &text,
                                                const QString &cancelLabel, const QString &confirmLabel,
                                                QSize maxSize, const QString &name);
// "Confirm to cancel order?": the question before an unpaid order is cancelled.
QCoro::Task<std::optional<bool>> askCancelOrder(QWidget *context);
