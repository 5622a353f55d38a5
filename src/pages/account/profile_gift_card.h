#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>
#include <functional>

class AccountButton;
class IconView;
class QAbstractButton;
class QAction;
class QLineEdit;

// The expandable gift-card card: a code field and the Redeem button. The remote configuration's
// "exchange" picks the panel route (2: the gift-card route, any other value the classic one). The typed
// code survives collapsing the card and a failed redemption; a success empties it and runs `onRedeemed`.
class ProfileGiftCardRedeem : public QWidget
{
    Q_OBJECT

  public:
    explicit ProfileGiftCardRedeem(std::function<void()> onRedeemed, QWidget *parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    // Back to the start: collapsed, with no code typed (another account signs in).
    void reset();
    bool isRedeeming() const { return m_redeeming; }

    QLineEdit *codeField() const { return m_code; }
    QAbstractButton *headerButton() const { return m_header; }
    // The field's clear action; visible only while the field holds text.
    QAction *clearAction() const;
    AccountButton *redeemButton() const { return m_redeem; }

    QCoro::Task<> redeemGiftCard();

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    void applyTexts();
    void syncClear();

    std::function<void()> m_onRedeemed;
    bool m_expanded = false;
    bool m_redeeming = false;
    QAbstractButton *m_header = nullptr;
    IconView *m_mark = nullptr;
    QWidget *m_body = nullptr;
    QLineEdit *m_code = nullptr;
    AccountButton *m_redeem = nullptr;
};
