#include "providers/panel_refresh_signal.h"

#include "providers/account_state.h"

QString textForm(const PanelRefreshValue &value)
{
    return QStringLiteral("PanelRefreshValue(kind: %1, tick: %2)").arg(textForm(value.kind)).arg(value.tick);
}

void PanelRefreshSignal::raise(PanelRefreshKind kind)
{
    setValue(PanelRefreshValue{.kind = kind, .tick = value().tick + 1});
    // A payment moved the account's balance: the user record every page reads is fetched again now,
    // whichever page (if any) is there to show it, by a request sent after the payment (not the answer of
    // one asked for before it). The fetch never throws.
    if (kind == PanelRefreshKind::payment)
        ref().store().notifier(userInfoStateProvider).fetchUserInfo(true);
}
