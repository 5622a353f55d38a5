#pragma once

#include "models/notice.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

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

// "notice_popup_last_read_date", with "_" and the trimmed e-mail when there is one.
QString noticePopupLastReadPrefsKey(const QString &email);
// Today's local date as "yyyy-MM-dd".
QString noticePopupTodayDateString();
// Whether the pop-up was closed today for this account; false when nothing is stored or the
// preferences cannot be read.
QCoro::Task<bool> hasReadNoticePopupToday(QString email);
// Records today as the day the pop-up was closed; the result of the write.
QCoro::Task<bool> markNoticePopupReadToday(QString email);
