/*
 * Decides which notice rows reach the user and remembers, per account, the day the notice pop-up
 * was last closed. Both filters read "show" through one helper; the client filter also checks the
 * kinds of the row's other members before it compares or sorts by them. The pop-up functions share
 * one stored value: marking writes today's date under the account's key, and the later check
 * compares what is stored with today's date. A failure in reading or writing that value gives
 * false instead of an exception.
 */
#include "api/notice_client.h"

#include "api/ppanel_content_adapters.h"
#include "common/account_marks.h"
#include "common/preferences.h"

#include <QDate>
#include <algorithm>

namespace {

constexpr char noticePopupLastReadBase[] = "notice_popup_last_read_date";

// Gives a reference into `row`, or to a shared null, so nothing is copied and the row must outlive
// the result.
const Json &noticeMember(const Json &row, const char *key)
{
    static const Json null;
    if (!row.is_object())
        return null;
    const auto it = row.find(key);
    return it == row.end() ? null : *it;
}

// "show" as the filters read it: true, 1, anything else false; nothing for a value of the wrong kind.
std::optional<bool> shown(const Json &row)
{
    const Json &show = noticeMember(row, "show");
    if (show.is_null())
        return false;
    if (show.is_boolean())
        return show.get<bool>();
    if (show.is_number_integer())
        return show.get<qint64>() == 1;
    // For example the text "1" or the number 1.0 ends here: the caller can tell malformed from
    // hidden.
    return std::nullopt;
}

} // namespace

const QStringList &clientNoticeTags()
{
    // Built on the first call because clientTag is a static of another source file; a
    // namespace-level list here could be initialised before it.
    static const QStringList tags{QStringLiteral("OpenClash"), PpanelContentAdapters::clientTag};
    return tags;
}

NoticeRows filterShownNotices(const NoticeRows &rows)
{
    NoticeRows kept;
    for (const Json &row : rows) {
        if (shown(row).value_or(false))
            kept.push_back(row);
    }
    return kept;
}

bool noticeHasClientTag(const Json &tags)
{
    if (!tags.is_array())
        return false;
    return std::any_of(tags.begin(), tags.end(), [](const Json &tag) {
        // A tag that is no text is compared by its JSON text, so the number 5 is compared as "5".
        const QString text = tag.is_string() ? QString::fromStdString(tag.get<std::string>())
                                             : QString::fromStdString(tag.dump());
        return clientNoticeTags().contains(text);
    });
}

NoticeRows filterNoticesForCurrentClient(const NoticeRows &rows)
{
    NoticeRows kept;
    for (const Json &row : rows) {
        const Json &tags = noticeMember(row, "tags");
        const Json &createdAt = noticeMember(row, "created_at");
        // The sort below calls get<qint64>() on "created_at", which throws for a text; this check
        // must come first.
        const bool wellFormed = shown(row).has_value() && (tags.is_null() || tags.is_array()) &&
                                (createdAt.is_null() || createdAt.is_number_integer());
        // One malformed notice is left out rather than hiding every notice.
        if (wellFormed && *shown(row) && noticeHasClientTag(tags))
            kept.push_back(row);
    }
    // A missing time counts as 0: times 50, none, 70 come out as 70, 50, none. Equal times keep
    // the panel's order.
    std::stable_sort(kept.begin(), kept.end(), [](const Json &a, const Json &b) {
        const Json &x = noticeMember(a, "created_at");
        const Json &y = noticeMember(b, "created_at");
        return (x.is_null() ? 0 : x.get<qint64>()) > (y.is_null() ? 0 : y.get<qint64>());
    });
    return kept;
}

std::optional<QString> noticePopupLastReadPrefsKey(const QString &email)
{
    return accountMarkKey(QLatin1String(noticePopupLastReadBase), email);
}

QString noticePopupTodayDateString()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// `email` is taken by value so that it lives in the coroutine's frame across the suspension.
QCoro::Task<bool> hasReadNoticePopupToday(QString email)
{
    try {
        // Earlier runs kept the date under the trimmed e-mail itself.
        auto reading = readAccountMark(QLatin1String(noticePopupLastReadBase), email.trimmed());
        const std::optional<QString> stored = co_await std::move(reading);
        // Only equality counts, so a mark from any other day, even a later one after a clock
        // change, reads as unread.
        co_return stored &&*stored == noticePopupTodayDateString();
    } catch (...) {
    }
    co_return false;
}

QCoro::Task<bool> markNoticePopupReadToday(QString email)
{
    const std::optional<QString> key = noticePopupLastReadPrefsKey(email);
    if (!key)
        co_return false;
    try {
        auto writing = preferences().setString(*key, noticePopupTodayDateString());
        co_return co_await std::move(writing);
    } catch (...) {
    }
    co_return false;
}
