/*
 * Reads support tickets and their messages from a panel's JSON, writes them back, and turns status
 * and level codes into display text. Both readers insist on an object and then fetch values
 * through one shared helper, which supplies the fallback, lets numbers and numeric text stand in
 * for each other, and marks a failure with its key. A ticket runs the message reader on each
 * element of its conversation, so one bad message fails the whole ticket.
 */
#include "models/ticket.h"

#include "l10n/app_localizations.h"

#include <type_traits>

namespace {

// A missing key and an explicit null both give `fallback`; an error arises only from a value that
// is present but of the wrong kind.
template <typename T> T field(const Json &json, const char *key, T fallback)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return fallback;
    try {
        // Panels write ids and times as numbers or as numeric text, and a subject of digits as a number:
        // either form reads, so no ticket drops out of a list over it. Anything else is a wrong kind.
        if constexpr (std::is_same_v<T, qint64>) {
            if (it->is_string()) {
                bool ok = false;
                // Surrounding blanks are dropped, so " 42 " reads as 42. Text that is not a whole
                // decimal number, such as "4.5", leaves `ok` false and goes on to readValue.
                const qint64 number = QString::fromStdString(it->get<std::string>()).trimmed().toLongLong(&ok, 10);
                if (ok)
                    return number;
            }
        } else if constexpr (std::is_same_v<T, QString>) {
            if (it->is_number())
                return QString::fromStdString(it->dump());
        }
        return readValue<T>(*it);
    } catch (const JsonReadError &e) {
        throw e.under(key);
    }
}

void requireTicketObject(const Json &json)
{
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
}

} // namespace

template <> TicketMessage fromJson<TicketMessage>(const Json &json)
{
    requireTicketObject(json);
    return TicketMessage{
        .id = field<qint64>(json, "id", 0),
        .userId = field<qint64>(json, "user_id", 0),
        .ticketId = field<qint64>(json, "ticket_id", 0),
        .message = field<QString>(json, "message", QString()),
        .createdAt = field<qint64>(json, "created_at", 0),
        .updatedAt = field<qint64>(json, "updated_at", 0),
        .isMe = field<bool>(json, "is_me", false),
        .isImage = field<bool>(json, "is_image", false),
    };
}

Json toJson(const TicketMessage &message)
{
    return Json{{"id", message.id},
                {"user_id", message.userId},
                {"ticket_id", message.ticketId},
                {"message", message.message.toStdString()},
                {"created_at", message.createdAt},
                {"updated_at", message.updatedAt},
                {"is_me", message.isMe},
                {"is_image", message.isImage}};
}

template <> Ticket fromJson<Ticket>(const Json &json)
{
    requireTicketObject(json);
    std::optional<QList<TicketMessage>> messages;
    const auto list = json.find("message");
    if (list != json.end() && !list->is_null()) {
        if (!list->is_array())
            json_detail::throwWrongKind(*list, "list");
        // Created before the loop so that an empty array gives a present but empty conversation,
        // distinct from the absent one left by a missing key or null.
        messages.emplace();
        for (std::size_t i = 0; i < list->size(); ++i) {
            try {
                messages->append(fromJson<TicketMessage>((*list)[i]));
            } catch (const JsonReadError &e) {
                // The index is added first and the key second, because the path grows from the
                // inside out: a bad "created_at" in the third message lies under "[2]", which lies
                // under "message".
                throw e.under("[" + std::to_string(i) + "]").under("message");
            }
        }
    }
    return Ticket{
        .id = field<qint64>(json, "id", 0),
        .userId = field<qint64>(json, "user_id", 0),
        .subject = field<QString>(json, "subject", QString()),
        .level = field<qint64>(json, "level", 0),
        .status = field<qint64>(json, "status", 0),
        .replyStatus = field<qint64>(json, "reply_status", 0),
        .createdAt = field<qint64>(json, "created_at", 0),
        .updatedAt = field<qint64>(json, "updated_at", 0),
        .messages = std::move(messages),
    };
}

Json toJson(const Ticket &ticket)
{
    Json messages = nullptr;
    if (ticket.messages) {
        // Without this an empty conversation would stay null and read back as absent.
        messages = Json::array();
        for (const TicketMessage &message : *ticket.messages)
            messages.push_back(toJson(message));
    }
    return Json{{"id", ticket.id},
                {"user_id", ticket.userId},
                {"subject", ticket.subject.toStdString()},
                {"level", ticket.level},
                {"status", ticket.status},
                {"reply_status", ticket.replyStatus},
                {"created_at", ticket.createdAt},
                {"updated_at", ticket.updatedAt},
                {"message", std::move(messages)}};
}

// The reader does not check the range of the code, so any integer can arrive here; those other
// than 0, 1 and 2 give the unknown text.
QString ticketStatusText(qint64 status)
{
    switch (status) {
    case 0:
        return appLocalizations().ticketStatusPending();
    case 1:
        return appLocalizations().ticketStatusClosed();
    case 2:
        return appLocalizations().ticketStatusProcessed();
    default:
        return appLocalizations().unknown();
    }
}

QString ticketLevelText(qint64 level)
{
    switch (level) {
    case 0:
        return appLocalizations().low();
    case 1:
        return appLocalizations().medium();
    case 2:
        return appLocalizations().high();
    default:
        return appLocalizations().unknown();
    }
}
