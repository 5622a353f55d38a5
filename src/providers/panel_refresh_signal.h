#pragma once

#include "common/store/store.h"
#include "enums/enum_names.h"

#include <QString>
#include <array>
#include <string_view>

// Why panel data has to be loaded again.
enum class PanelRefreshKind {
    // A sign-in has just completed.
    login,
    // A payment, a balance top-up or a gift-card redemption has just succeeded (raising it also reads the
    // user's figures again).
    payment,
    // At start-up, the saved session has been verified and is ready.
    startup,
};
template <> struct EnumNames<PanelRefreshKind>
{
    static constexpr std::string_view typeName = "PanelRefreshKind";
    static constexpr std::array<EnumEntry<PanelRefreshKind>, 3> entries{{
        {PanelRefreshKind::login, "login"},
        {PanelRefreshKind::payment, "payment"},
        {PanelRefreshKind::startup, "startup"},
    }};
};

// The value of the refresh signal: the reason of the latest raise and how many raises there were. The
// tick makes every raise a new value, so listeners see each one even when the kind repeats.
struct PanelRefreshValue
{
    PanelRefreshKind kind = PanelRefreshKind::login;
    // One counter for all kinds; 0 before the first raise.
    qint64 tick = 0;

    bool operator==(const PanelRefreshValue &) const = default;
};

QString textForm(const PanelRefreshValue &value);

// Tells the signed-in main window that panel data must be loaded again, and why. It is a value rather
// than an event, so a window built after a raise still sees it. (login, 0) means nothing was raised yet.
class PanelRefreshSignal : public store::AutoDisposeNotifierMixin<PanelRefreshValue>
{
  public:
    PanelRefreshValue build() { return PanelRefreshValue{}; }

    void notifyLoginSuccess() { raise(PanelRefreshKind::login); }
    void notifyPaymentSuccess() { raise(PanelRefreshKind::payment); }
    void notifyStartupSessionReady() { raise(PanelRefreshKind::startup); }

  private:
    void raise(PanelRefreshKind kind);
};

// Kept for the whole run: the tick must never start over.
inline const store::NotifierProvider<PanelRefreshSignal> panelRefreshSignalProvider{
    "panelRefreshSignalProvider", store::Lifetime::KeepAlive};
