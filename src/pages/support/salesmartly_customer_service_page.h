#pragma once

#include "models/user_info.h"

#include <QWidget>
#include <optional>

class ChatFrame;

// The SaleSmartly chat page at `address`, with its saved chat state given back; the retry button
// counts to 3.
class SalesmartlyCustomerServicePage : public QWidget
{
    Q_OBJECT

  public:
    SalesmartlyCustomerServicePage(QString address, std::optional<UserInfo> userInfo, QWidget *parent = nullptr);
    // The side sheet that shows it is as wide as the sheet allows.
    QSize sizeHint() const override { return {450, 720}; }

    ChatFrame *chat() const { return m_chat; }
    QString cacheKey() const;

  private:
    QString m_address;
    std::optional<UserInfo> m_userInfo;
    ChatFrame *m_chat = nullptr;
};
