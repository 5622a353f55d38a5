#pragma once

#include <QString>
#include <QtGlobal>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// Turns the PPanel rows of tickets, documents, announcements, invitations, traffic statistics, the
// commission log and the withdrawal settings into the legacy panel's JSON shapes, so that one set of
// records and pages serves both dialects. Pure functions: malformed input gives zeros, empty texts or
// empty lists, never an exception.
class PpanelContentAdapters
{
  public:
    using json = nlohmann::ordered_json;

    // The category every document without a usable first tag falls into.
    static const QString defaultCategory;
    // The tag that marks a pop-up or pinned PPanel announcement as meant for this client.
    static const QString clientTag;

    // ---- Tickets ----

    // {"id", "user_id", "subject", "level", "status", "reply_status", "created_at", "updated_at",
    // "message"}: the status mapped onto open (0) / closed, the description as the opening message, the
    // follow rows after it.
    static json ticketRowToLegacyJson(const json &row);
    // What of a ticket row ticketRowToLegacyJson reads (panelpages::Members).
    static const std::vector<std::string> &ticketRowMembers();
    // The legacy status of a PPanel status: 2 and below (pending, waiting for the user) -> 0 open,
    // 3 (processed) -> 2, 4 (closed) and above -> 1.
    static qint64 _mapTicketStatus(const json &row);
    // 1 when the ticket is open and waits for the user (status 2), or its last follow row came from the
    // support side.
    static qint64 _inferTicketReplyStatus(const json &row);
    // Every follow but the operators' ("from" "System", in any case) is the user's.
    static bool _followIsFromUser(const json &follow);
    // A follow of type 2 carries a picture address in its "content".
    static bool _followIsImage(const json &follow);
    static json followRowToLegacyMessage(const json &follow, qint64 ticketId, qint64 userId);

    // ---- Knowledge ----

    // {category: [item, ...]} from a documents envelope; hidden documents left out, categories in order of
    // first appearance, each category newest first.
    static json documentsEnvelopeToLegacyKnowledgeData(const json &body);
    static json documentRowToLegacyKnowledgeItem(const json &row);
    static QString _documentCategory(const json &row);
    static json documentToLegacyKnowledgeDetail(const json &document, const QString &language);

    // ---- Notices ----

    // The shown announcements of an envelope as legacy notice rows (hidden ones and non-objects left out).
    static std::vector<json> announcementRowsFromEnvelope(const json &body);
    static json announcementRowToLegacyNoticeJson(const json &row);

    // ---- Invitations ----

    // {"codes": [the user's referral code, when there is one], "stat": [registers, total commission,
    // commission balance, referral percentage]}.
    static json inviteCodeResponseToLegacyJson(const std::optional<json> &counts,
                                               const std::optional<json> &siteConfig, const json &user);
    static qint64 resolveReferralPercentage(const std::optional<json> &siteConfig, const json &user);
    static std::optional<json> inviteConfigFromSiteData(const std::optional<json> &siteConfig);

    // ---- Traffic ----

    static std::vector<json> trafficLogMapsFromTrafficStatsResponse(const json &body);
    static json trafficLogMapFromRow(const json &row);

    // ---- Withdrawal settings ----

    // {"currency_symbol", "withdraw_methods"} from the site configuration.
    static json withdrawCompatFromSiteConfig(const json &siteConfig);

    // ---- Commission ----

    // {"data": [legacy rows], "total"}; the amount of a row that takes commission away (type 333, 334 or
    // 336) is negative.
    static json commissionLogsEnvelopeToLegacyJson(const json &body);
    static json commissionLogToLegacyJson(const json &row, qint64 position);
    // The members of a commission log row commissionLogToLegacyJson reads.
    static const std::vector<std::string> &commissionLogRowMembers();
};
