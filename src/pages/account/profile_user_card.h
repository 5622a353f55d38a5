#pragma once

#include "models/subscribe_info.h"
#include "models/user_info.h"
#include "pages/home/user_subscription_card_figures.h"

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class AccountButton;

// "a****e.example.com" for "alice@mail.example.com": the first character of the local part, four
// asterisks, the last character of the first domain label and the other labels. A text that is not one
// address ("@" missing or twice) is returned as it is.
QString maskEmail(const QString &address);

// Usage above 90 % reads in the error colour, above 70 % in deep orange, else in the primary colour.
FigureTone usageToneOf(double ratio);

// The user card: header (avatar, e-mail with its eye toggle, plan chip, expiry chip), wallet strip,
// traffic box (usage, bar, devices, next reset) and the store button.
class ProfileUserCard : public QWidget
{
    Q_OBJECT

  public:
    explicit ProfileUserCard(QWidget *parent = nullptr);

    void setRecords(const std::optional<UserInfo> &user, const std::optional<SubscribeInfo> &subscription);
    const SubscriptionFigures &figures() const { return m_figures; }
    bool emailRevealed() const { return m_revealed; }
    void setEmailRevealed(bool revealed);

    // What the card shows, for its readers.
    QString emailText() const;
    QString planText() const;
    QString expiryText() const;
    QString usageText() const;
    QString percentText() const;
    std::optional<QString> devicesText() const;
    std::optional<QString> resetText() const;
    std::optional<QString> balanceText() const;
    // Null while hidden.
    AccountButton *storeButton() const;
    AccountButton *rechargeButton() const;
    QAbstractButton *eyeButton() const { return m_eye; }
    bool headerInError() const { return m_figures.urgent; }
    FigureTone usageTone() const { return usageToneOf(m_figures.progress); }

  Q_SIGNALS:
    void storePressed();
    void rechargePressed();
    // The card's controls were made anew (new records, look or language).
    void rebuilt();

  private:
    void rebuild();

    std::optional<UserInfo> m_user;
    std::optional<SubscribeInfo> m_subscription;
    SubscriptionFigures m_figures;
    bool m_revealed = true;
    QWidget *m_body = nullptr;
    QAbstractButton *m_eye = nullptr;
    QPointer<AccountButton> m_store;
    QPointer<AccountButton> m_recharge;
};
