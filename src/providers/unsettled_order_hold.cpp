#include "providers/unsettled_order_hold.h"

#include "api/api_service.h"
#include "api/panel_session.h"

namespace {

// Registered as a plain function, once.
void releaseOnAccountChange()
{
    UnsettledOrderHold::account().release();
}

} // namespace

UnsettledOrderHold &UnsettledOrderHold::account()
{
    static auto *hold = new UnsettledOrderHold;
    return *hold;
}

quint64 UnsettledOrderHold::signInNow()
{
    return apiService().signInNumber();
}

void UnsettledOrderHold::hold(QString text, quint64 sentUnder)
{
    if (sentUnder != signInNow())
        return;
    // The account that saw the failure owns the hold: whoever signs in next starts without it.
    addHookOnce(panelSessionHooks().resetSessionMarkers, &releaseOnAccountChange);
    ++m_holdsMade;
    m_held = true;
    m_text = std::move(text);
    Q_EMIT changed();
}

void UnsettledOrderHold::release()
{
    if (!m_held)
        return;
    m_held = false;
    m_text.clear();
    Q_EMIT changed();
}

void announceOrdersRead(quint64 askedAt)
{
    UnsettledOrderHold &hold = UnsettledOrderHold::account();
    if (hold.holdsMade() == askedAt)
        hold.release();
}
