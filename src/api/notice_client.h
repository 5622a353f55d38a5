#pragma once

#include "models/notice.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

// Which notices this client shows, and the once-a-day rule of the dashboard's notice pop-up.

// The tags that mark a notice as meant for this client (compared exactly).
const QStringList &clientNoticeTags();

// The rows whose "show" is true or 1, in order.
NoticeRows filterShownNotices(const NoticeRows &rows);
// The shown rows that carry a client tag, newest ("created_at") first. A row whose "show", "tags" or
// "created_at" has the wrong kind is left out; the others are still filtered.
NoticeRows filterNoticesForCurrentClient(const NoticeRows &rows);
// True when the text form of one of the tags equals a client tag; false for null and non-lists.
bool noticeHasClientTag(const Json &tags);

// The account's key of the day the pop-up was read: "notice_popup_last_read_date" with a hash of the
// e-mail (accountMarkKey); none for a blank e-mail.
std::optional<QString> noticePopupLastReadPrefsKey(const QString &email);
// Today's local date as "yyyy-MM-dd".
QString noticePopupTodayDateString();
// Whether the pop-up was closed today for this account; false when nothing is stored, the e-mail is blank
// or the preferences cannot be read. A date kept under the older key with the e-mail in clear is moved
// to the account's key.
QCoro::Task<bool> hasReadNoticePopupToday(QString email);
// Records today as the day the pop-up was closed; the result of the write (false for a blank e-mail).
QCoro::Task<bool> markNoticePopupReadToday(QString email);
