#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// What the program notes per account in the plain preferences (the day the check-in was offered, the day
// the notice pop-up was read). The e-mail is kept encrypted, so the keys of these marks never hold it in
// clear, and a mark of no known account is never read or written.

// `base`, "_" and a hash of the trimmed e-mail (SHA-256, in hexadecimal); none for a blank e-mail.
std::optional<QString> accountMarkKey(QLatin1String base, const QString &email);

// The account's mark under accountMarkKey(base, email); none for a blank e-mail. A mark still under the
// older key that held the e-mail in clear (`base`, "_" and `email` as given) is written under the
// account's key when that holds none yet, and removed either way.
QCoro::Task<std::optional<QString>> readAccountMark(QLatin1String base, QString email);
