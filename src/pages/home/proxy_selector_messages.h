#pragma once

#include "pages/home/user_subscription_card_kit.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <optional>

// One progress message of the node sheet. Type 1 success, 2 error, 3 in progress; anything else is
// information.
struct MessageData
{
    QString text;
    int type = 0;

    bool operator==(const MessageData &) const = default;
};

// The sheet's current message. Writes are accepted only while the sheet lives: an action that ends after
// the sheet has closed writes nothing.
class SafeMessageNotifier : public QObject
{
    Q_OBJECT

  public:
    explicit SafeMessageNotifier(QObject *parent = nullptr);

    void set(const std::optional<MessageData> &message);
    void dispose();

    const std::optional<MessageData> &value() const { return m_value; }
    bool isAlive() const { return m_alive; }

  Q_SIGNALS:
    void changed();

  private:
    std::optional<MessageData> m_value;
    bool m_alive = true;
};

struct ProxyMessageStyle
{
    QColor background;
    QColor foreground;
    IconName icon = Icons::info;

    bool operator==(const ProxyMessageStyle &) const = default;
};

// Green for success, red for errors, blue for progress and information, each on its colour at 12 %.
ProxyMessageStyle messageStyleFor(int type);
