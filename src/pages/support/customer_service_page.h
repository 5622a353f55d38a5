#pragma once

#include "models/subscribe_info.h"
#include "models/user_info.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class ChatFrame;
class QStackedLayout;

// The Crisp chat: reads the website id from the remote configuration (fetching it when the loaded one
// has none) and runs the chat-embed page with the user's nickname, e-mail and session data.
class CustomerServicePage : public QWidget
{
    Q_OBJECT

  public:
    CustomerServicePage(std::optional<UserInfo> userInfo, std::optional<SubscribeInfo> subscribeInfo,
                        QWidget *parent = nullptr);
    // The side sheet that shows it is as wide as the sheet allows.
    QSize sizeHint() const override { return {450, 720}; }

    QCoro::Task<> initCrisp();

    const std::optional<QString> &websiteId() const { return m_websiteId; }
    const std::optional<QString> &errorText() const { return m_error; }
    ChatFrame *chat() const { return m_chat; }
    // What the page hands to the chat (JSON: websiteId, nickname, email, session as [key, value] pairs).
    QString handoverJson() const;

  private:
    void redraw();

    std::optional<UserInfo> m_userInfo;
    std::optional<SubscribeInfo> m_subscribeInfo;
    std::optional<QString> m_websiteId;
    std::optional<QString> m_error;
    QStackedLayout *m_stack = nullptr;
    QPointer<QWidget> m_state;
    QPointer<ChatFrame> m_chat;
};
