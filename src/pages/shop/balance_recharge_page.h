#pragma once

#include "common/store/store.h"
#include "models/payment_method.h"
#include "widgets/sheet.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;
class ShopBusyButton;

// What the amount field keeps of a text: the part at its start that reads as up to nine digits, an
// optional point and up to two decimals. More than nine digits would not fit the panel's cents.
QString filterRechargeAmountInput(const QString &text);
// The amount in cents: the trimmed text as a positive decimal number, rounded to the nearest cent;
// none when it is empty, not a number, not above 0 or longer than nine digits before the point.
std::optional<qint64> parseRechargeAmountCents(const QString &text);

// "Balance top-up": the balance, an amount and a payment method; creates a top-up order and pays it
// through the checkout. Closes with true once the payment is known to be done.
class BalanceRechargePage : public QWidget
{
    Q_OBJECT

  public:
    static constexpr qint64 minimumCents = 100;

    explicit BalanceRechargePage(store::Store &store, QWidget *parent = nullptr);
    ~BalanceRechargePage() override;

    QSize sizeHint() const override { return {450, 720}; }

    QCoro::Task<> load();
    QCoro::Task<> submit();
    void selectMethod(qint64 id);

    bool isLoading() const { return m_loading; }
    bool isSubmitting() const { return m_submitting; }
    const std::optional<QString> &errorText() const { return m_error; }
    qint64 balance() const { return m_balance; }
    const QList<PaymentMethod> &paymentMethods() const { return m_methods; }
    const std::optional<PaymentMethod> &selectedMethod() const { return m_selected; }
    const std::optional<qint64> &amountCents() const { return m_amountCents; }
    // The amount is there and at least the minimum.
    bool hasValidAmount() const;
    QLineEdit *amountField() const { return m_amount; }
    ShopBusyButton *submitButton() const { return m_submit; }
    QWidget *summary() const { return m_summary; }
    QWidget *methodList() const { return m_methodsHolder; }
    QStackedWidget *body() const { return m_body; }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void syncAmount(const QString &text);
    void render();
    void renderSubmitBar();
    void renderMethods();
    void paintAmountBox();

    store::Store &m_store;
    bool m_loading = true;
    bool m_submitting = false;
    std::optional<QString> m_error;
    qint64 m_balance = 0;
    QList<PaymentMethod> m_methods;
    std::optional<PaymentMethod> m_selected;
    std::optional<qint64> m_amountCents;

    QStackedWidget *m_body = nullptr;
    QLabel *m_errorLabel = nullptr;
    QLabel *m_balanceLabel = nullptr;
    QLabel *m_symbolLabel = nullptr;
    QLabel *m_minimumLabel = nullptr;
    QWidget *m_amountBox = nullptr;
    QLineEdit *m_amount = nullptr;
    QWidget *m_methodsHolder = nullptr;
    QWidget *m_summary = nullptr;
    QVBoxLayout *m_summaryRows = nullptr;
    ShopBusyButton *m_submit = nullptr;
};

// The page in its page frame titled "Balance top-up", the same in a side sheet (with the back arrow) and
// as a page.
QWidget *buildBalanceRecharge(store::Store &store);
