#pragma once

#include "models/subscribe_info.h"
#include "models/user_info.h"
#include "widgets/sheet.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

// The counters the support entries show: the unread-reply flag of the tickets, the open ticket count and
// the pending order count (counts -1 until known).
struct SupportBadges
{
    bool unreadReply = false;
    qint64 pendingTickets = -1;
    qint64 pendingOrders = -1;

    bool operator==(const SupportBadges &) const = default;
};

// A page that has a refresh action of its own (orders, knowledge base): the account centre frames it
// with a refresh button that runs `refresh` and waits for it.
struct RefreshablePage
{
    QWidget *page = nullptr;
    std::function<QCoro::Task<>()> refresh{};
};

// Where the account centre reaches pages and state that live elsewhere. Process-wide; every member left
// empty falls back to what the account centre can do alone: a page builder to a placeholder titled like
// its entry, the badges to none. Tests replace members and restore them afterwards.
struct AccountCentreLinks
{
    // The pages of the support entries and the wallet, built for the form they are shown in.
    SheetBuilder trafficDetail;
    SheetBuilder ticketList;
    SheetBuilder balanceRecharge;
    SheetBuilder tools;
    // The password change page. Empty: the route "/change_password" through openRoute.
    SheetBuilder changePassword;
    std::function<RefreshablePage()> orders;
    std::function<RefreshablePage()> knowledgeCenter;

    // Opens the customer-service chat with the shown records. Empty: the message
    // "Contact customer service for help and support".
    std::function<QCoro::Task<>(QWidget *context, std::optional<UserInfo>, std::optional<SubscribeInfo>)>
        openCustomerService;
    // Opens an address in the system browser; false when that failed. Empty: the desktop's handler.
    std::function<bool(const QUrl &)> openUrl;
    // Writes `bytes` to a file the user picks (suggested name `fileName`); its path, nothing when cancelled.
    // Empty: the program's file picker.
    std::function<QCoro::Task<std::optional<QString>>(QString fileName, QByteArray bytes)> saveFile;
    // Opens a named route of the application ("/change_password"); false when there is none.
    std::function<bool(const QString &route)> openRoute;

    // The ticket and order counters; empty: no badges.
    std::function<SupportBadges()> badges;
    // Calls `changed` (in the context of `receiver`) whenever a counter changes.
    std::function<QMetaObject::Connection(QObject *receiver, std::function<void()> changed)> watchBadges;
    // Sign-out: the unread flag off and both counts back to -1.
    std::function<void()> resetBadges;
    // Opening the tickets: the unread flag off.
    std::function<void()> clearUnreadReply;
};

AccountCentreLinks &accountCentreLinks();
