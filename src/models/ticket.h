#pragma once

#include "common/json_read.h"

#include <QList>
#include <QString>
#include <optional>

// One message of a ticket: the user's own words or the support side's answer.
struct TicketMessage
{
    qint64 id = 0;
    qint64 userId = 0;
    qint64 ticketId = 0;
    QString message{};
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    // Written by the user (as opposed to the support side).
    bool isMe = false;
    // `message` is the address of a picture (an http(s) or data: URL) to be drawn, not text to be read.
    bool isImage = false;

    bool operator==(const TicketMessage &) const = default;
};

// A support ticket in the legacy panel's shape (PPanel rows are reshaped into it).
struct Ticket
{
    qint64 id = 0;
    qint64 userId = 0;
    QString subject{};
    // 0 low, 1 medium, 2 high.
    qint64 level = 0;
    // 0 pending (open), 1 closed, 2 processed.
    qint64 status = 0;
    // 1: the support side has answered last.
    qint64 replyStatus = 0;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    // The conversation, oldest first (JSON key "message"); absent in list replies that do not carry it.
    std::optional<QList<TicketMessage>> messages{};

    bool isOpen() const { return status == 0; }
    // 0 when the ticket carries no conversation.
    qsizetype messageCount() const { return messages ? messages->size() : 0; }
    // An open ticket whose last word is the support side's.
    bool hasUnreadReply() const { return status == 0 && replyStatus == 1; }

    bool operator==(const Ticket &) const = default;
};

// Numbers are truncated, numeric texts read as their number and numbers where a text belongs as their
// text; missing keys give 0, the empty text, false or no messages; a value of another kind (a word where
// a number belongs, a flag that is no boolean) fails with JsonReadError.
template <> TicketMessage fromJson<TicketMessage>(const Json &json);
Json toJson(const TicketMessage &message);
template <> Ticket fromJson<Ticket>(const Json &json);
// "message" is null when the ticket carries no conversation.
Json toJson(const Ticket &ticket);

// "Pending", "Closed", "Processed" or "Unknown" for the status; "Low", "Medium", "High" or "Unknown" for
// the level, in the current language.
QString ticketStatusText(qint64 status);
QString ticketLevelText(qint64 level);
