#pragma once

#include "enums/enum_names.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QWidget>
#include <array>
#include <chrono>
#include <functional>
#include <string_view>

namespace store {
class Store;
}

// How the sign-in hand-off opens the home frame.
enum class PanelLoginNavigation {
    // The current route is replaced by "/home".
    replace,
    // "/home" is opened and every other route is dropped.
    resetStack,
};
template <> struct EnumNames<PanelLoginNavigation>
{
    static constexpr std::string_view typeName = "PanelLoginNavigation";
    static constexpr std::array<EnumEntry<PanelLoginNavigation>, 2> entries{{
        {PanelLoginNavigation::replace, "replace"},
        {PanelLoginNavigation::resetStack, "resetStack"},
    }};
};

// A page of the application's named routes: it asks the frame to navigate instead of doing it itself.
class RoutedPage : public QWidget
{
    Q_OBJECT

  public:
    enum class RouteMode {
        // The route opens over this page, which stays (the links of the sign-in page).
        push,
        // The route takes this page's place; this page goes.
        replace,
        // The route becomes the only one.
        resetStack,
    };
    Q_ENUM(RouteMode)

    using QWidget::QWidget;

    void requestRoute(const QString &route, RouteMode mode = RouteMode::push)
    {
        Q_EMIT routeRequested(route, mode);
    }
    void requestRoute(const QString &route, PanelLoginNavigation mode)
    {
        requestRoute(route, mode == PanelLoginNavigation::resetStack ? RouteMode::resetStack : RouteMode::replace);
    }
    // Closes this page: the route below it shows again.
    void requestLeave() { Q_EMIT leaveRequested(); }

  Q_SIGNALS:
    void routeRequested(const QString &route, RoutedPage::RouteMode mode);
    void leaveRequested();

  protected:
    // Tab goes round the page's own controls along the focus chain. Fields made of several widgets
    // (a field with an eye toggle, a field with a suffix menu) and rows made after the page are then
    // reached where the page puts them, and no frame around them is a stop of its own.
    bool focusNextPrevChild(bool next) override;
};

// What the gate and the hand-off touch of the account data. The account state holders register here;
// a hook left empty is skipped.
struct PanelLoginHooks
{
    // Fill the user and subscription state from their encrypted caches (the gate, with a saved token).
    std::function<QCoro::Task<>()> restoreUserInfoFromCache;
    std::function<QCoro::Task<>()> restoreSubscribeInfoFromCache;
    // Fetch the signed-in user's record (bounded by the hand-off to userPrefetchLimit).
    std::function<QCoro::Task<>()> fetchUserInfo;
    // Refresh the currency symbol, forced.
    std::function<QCoro::Task<>()> refreshCurrencySymbol;
    // Forget the client notices, so that the next reader fetches them for the new account.
    std::function<void()> invalidateClientNotices;
};
PanelLoginHooks &panelLoginHooks();

inline constexpr std::chrono::seconds userPrefetchLimit{12};

// The one routine every successful sign-in runs before the signed-in window opens: drops the previous
// account's subscription profile, starts the background prefetch of the new account's data, resets
// the dashboard's once-per-run pop-ups and, while `page` is still shown, refreshes the tray, selects
// the dashboard, raises the panel refresh signal (sign-in kind) and asks for "/home".
QCoro::Task<> completePanelLogin(RoutedPage *page, store::Store &store,
                                 PanelLoginNavigation mode = PanelLoginNavigation::replace);
