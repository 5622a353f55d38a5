#pragma once

#include "models/subscribe_info.h"
#include "models/user_info.h"

#include <QWidget>
#include <optional>

class ChatFrame;

// The Chatwoot web chat of `server` for the website token, continuing the user's saved conversation
// (or, for a signed-in user without one, the conversation begun before sign-in). Retries are unlimited.
class ChatwootCustomerServicePage : public QWidget
{
    Q_OBJECT

  public:
    ChatwootCustomerServicePage(QString server, QString token, std::optional<UserInfo> userInfo,
                                std::optional<SubscribeInfo> subscribeInfo, QWidget *parent = nullptr);
    // The side sheet that shows it is as wide as the sheet allows.
    QSize sizeHint() const override { return {450, 720}; }

    ChatFrame *chat() const { return m_chat; }
    // The identity the conversation is saved under: the e-mail, or "anonymous".
    QString identity() const;

  private:
    QString m_server;
    QString m_token;
    std::optional<UserInfo> m_userInfo;
    ChatFrame *m_chat = nullptr;
};
