#include "providers/unsettled_order_hold.h"

#include "api/api_service.h"
#include "common/account_marks.h"
#include "common/preferences.h"
#include "l10n/app_localizations.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

namespace {

constexpr char holdBase[] = "unsettled_order_hold";

std::optional<QString> signedInKey()
{
    const std::optional<QString> &email = apiService().accountEmail();
    return email ? UnsettledOrderHold::storeKey(*email) : std::nullopt;
}

} // namespace

UnsettledOrderHold::UnsettledOrderHold()
{
    connect(&apiService(), &ApiService::accountChanged, this, &UnsettledOrderHold::followAccount);
    followAccount();
}

UnsettledOrderHold &UnsettledOrderHold::account()
{
    static auto *hold = new UnsettledOrderHold;
    return *hold;
}

std::optional<QString> UnsettledOrderHold::storeKey(const QString &email)
{
    // The panels take an address in any letter case: one account, one hold.
    return accountMarkKey(QLatin1String(holdBase), email.toLower());
}

QString UnsettledOrderHold::text() const
{
    // A hold read back from an earlier run says why in the window's language.
    return m_text.isEmpty() ? appLocalizations().lookup(QStringLiteral("requestOutcomeUnknownOrder")) : m_text;
}

UnsettledOrderHold::Ticket UnsettledOrderHold::ticketNow()
{
    return Ticket{.signIn = apiService().signInNumber(), .accountKey = signedInKey(), .holdsMade = account().m_holdsMade};
}

void UnsettledOrderHold::hold(QString text, const Ticket &sentUnder)
{
    // Written as it is made: a crash a moment later must not forget it.
    if (sentUnder.accountKey) {
        auto writing =
            preferences().setString(*sentUnder.accountKey, QString::number(QDateTime::currentMSecsSinceEpoch()));
        Q_UNUSED(writing);
    }
    const bool signedIn = sentUnder.signIn == apiService().signInNumber() ||
                          (sentUnder.accountKey && sentUnder.accountKey == signedInKey());
    if (!signedIn)
        return;
    ++m_holdsMade;
    setHeld(true, std::move(text));
}

void UnsettledOrderHold::ordersRead(const Ticket &askedUnder)
{
    if (isHeld() && askedUnder.signIn == apiService().signInNumber() && askedUnder.holdsMade == m_holdsMade)
        release();
}

void UnsettledOrderHold::release()
{
    if (!isHeld())
        return;
    if (const std::optional<QString> key = signedInKey()) {
        auto removing = preferences().remove(*key);
        Q_UNUSED(removing);
    }
    // A reading still under way would bring back what has just ended.
    ++m_readings;
    m_reading = false;
    setHeld(false, QString());
}

void UnsettledOrderHold::followAccount()
{
    // Whatever was asked for before belongs to the sign-in that was.
    ++m_holdsMade;
    const quint64 reading = ++m_readings;
    const std::optional<QString> key = signedInKey();
    m_reading = key.has_value();
    setHeld(false, QString());
    if (!key)
        return;
    auto readingBack = [](UnsettledOrderHold *self, QString key, quint64 reading) -> QCoro::Task<> {
        auto getting = preferences().getString(std::move(key));
        const std::optional<QString> written = co_await std::move(getting);
        if (reading != self->m_readings)
            co_return;
        self->m_reading = false;
        self->setHeld(self->m_held || written.has_value(), self->m_text);
    }(this, *key, reading);
    Q_UNUSED(readingBack);
}

void UnsettledOrderHold::setHeld(bool held, QString text)
{
    m_held = held;
    m_text = std::move(text);
    Q_EMIT changed();
}
