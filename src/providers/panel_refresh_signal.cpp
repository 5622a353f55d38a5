#include "providers/panel_refresh_signal.h"

QString textForm(const PanelRefreshValue &value)
{
    return QStringLiteral("PanelRefreshValue(kind: %1, tick: %2)").arg(textForm(value.kind)).arg(value.tick);
}

void PanelRefreshSignal::raise(PanelRefreshKind kind)
{
    setValue(PanelRefreshValue{.kind = kind, .tick = value().tick + 1});
}
