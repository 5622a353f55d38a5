#include "providers/unsettled_order_hold.h"

#include "api/api_service.h"
#include "common/account_marks.h"
#include "common/common_print.h"
#include "common/preferences.h"
#include "l10n/app_localizations.h"

#include <QDateTime>
#include <iterator>

namespace {

constexpr char holdBase[] = "unsettled_order_hold";
// The mark of the account's order requests under way.
constexpr char underWayBase[] = "unsettled_order_sent";

std::optional<QString> signedInKey()
{
    const std::optional<QString> &email = apiService().accountEmail();
    return email ? UnsettledOrderHold::storeKey(*email) : std::nullopt;
}

// The key of the mark under way of the account whose hold is kept under `holdKey`: the same hash of the
// account under the other name.
QString underWayKey(const QString &holdKey)
{
    return QLatin1String(underWayBase) + holdKey.mid(qsizetype(std::size(holdBase)) - 1);
}

QString markValue()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

} // namespace

UnsettledOrderHold::UnsettledOrderHold()
{
    connect(&apiService(), &ApiService::accountChanged, this, &UnsettledOrderHold::followAccount);
    apiService().setOrderRequestNote([this] { return noteOrderRequest(); });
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

std::optional<QString> UnsettledOrderHold::underWayStoreKey(const QString &email)
{
    const std::optional<QString> key = storeKey(email);
    return key ? std::optional<QString>(underWayKey(*key)) : std::nullopt;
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
        auto writing = preferences().setString(*sentUnder.accountKey, markValue());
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
        // What an earlier run left under way is settled by the same orders; a request of this run keeps its
        // mark until its answer.
        if (const QString underWay = underWayKey(*key); !m_underWay.contains(underWay)) {
            auto removingUnderWay = preferences().remove(underWay);
            Q_UNUSED(removingUnderWay);
        }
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
        Preferences &store = preferences();
        const QString underWay = underWayKey(key);
        // Both are read as the store stands now: a mark under way that a request of this run writes later
        // is not seen, and one it has written already is its own.
        const bool ownUnderWay = self->m_underWay.contains(underWay);
        auto getting = store.getString(key);
        auto gettingUnderWay = store.getString(underWay);
        const std::optional<QString> written = co_await std::move(getting);
        const std::optional<QString> leftUnderWay = co_await std::move(gettingUnderWay);
        if (reading != self->m_readings)
            co_return;
        self->m_reading = false;
        // An earlier run ended before the answer of an order request of the account: what came of it is not
        // known, as after a lost answer. It becomes the account's hold before its mark under way goes.
        const bool leftUnanswered = leftUnderWay && !ownUnderWay;
        if (leftUnanswered) {
            auto holding = store.setString(key, markValue());
            Q_UNUSED(holding);
            if (!self->m_underWay.contains(underWay)) {
                auto removing = store.remove(underWay);
                Q_UNUSED(removing);
            }
        }
        self->setHeld(self->m_held || written.has_value() || leftUnanswered, self->m_text);
    }(this, *key, reading);
    Q_UNUSED(readingBack);
}

QCoro::Task<std::function<void(bool outcomeKnown)>> UnsettledOrderHold::noteOrderRequest()
{
    const Ticket sentUnder = ticketNow();
    if (!sentUnder.accountKey)
        co_return {};
    const QString underWay = underWayKey(*sentUnder.accountKey);
    ++m_underWay[underWay];
    // On disk before the request leaves (the store's write ends with the file synced): a kill right after
    // the send still finds it.
    auto writing = preferences().setString(underWay, markValue());
    if (!co_await std::move(writing))
        commonPrint().log(
            QStringLiteral("An order request goes out unnoted: the preferences cannot be written"),
            LogLevel::warning);
    co_return [this, sentUnder](bool outcomeKnown) { orderRequestEnded(sentUnder, outcomeKnown); };
}

void UnsettledOrderHold::orderRequestEnded(const Ticket &sentUnder, bool outcomeKnown)
{
    const QString underWay = underWayKey(*sentUnder.accountKey);
    if (--m_underWay[underWay] <= 0)
        m_underWay.remove(underWay);
    // The hold is written before the mark under way is removed: one of them is on disk at every moment.
    if (!outcomeKnown)
        hold(QString(), sentUnder);
    if (!m_underWay.contains(underWay)) {
        auto removing = preferences().remove(underWay);
        Q_UNUSED(removing);
    }
}

void UnsettledOrderHold::setHeld(bool held, QString text)
{
    m_held = held;
    m_text = std::move(text);
    Q_EMIT changed();
}
