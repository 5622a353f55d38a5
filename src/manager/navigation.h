#pragma once

#include "common/store/store.h"
#include "enums/enum_names.h"
#include "enums/enums.h"
#include "models/state.h"
#include "providers/current_page_label.h"
#include "providers/derived_state.h"
#include "providers/theme_state.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <functional>
#include <optional>

class QWidget;

// The symbols of the top-level pages.
enum class NavigationIcon { bolt, storage, insect, storefront, compass, person };
template <> struct EnumNames<NavigationIcon>
{
    static constexpr std::string_view typeName = "NavigationIcon";
    static constexpr std::array<EnumEntry<NavigationIcon>, 6> entries{{
        {NavigationIcon::bolt, "bolt"},
        {NavigationIcon::storage, "storage"},
        {NavigationIcon::insect, "insect"},
        {NavigationIcon::storefront, "storefront"},
        {NavigationIcon::compass, "compass"},
        {NavigationIcon::person, "person"},
    }};
};

// The symbol as a single-colour icon of the icon font (the side bar tints it).
QIcon navigationIcon(NavigationIcon icon);

// Builds a page's view under `parent`.
using PageBuilder = std::function<QWidget *(QWidget *parent)>;

// One top-level page. Equal when every field but the builder agrees: the builder follows from the
// label, and functions cannot be compared.
struct NavigationItem
{
    NavigationIcon icon = NavigationIcon::bolt;
    PageLabel label = PageLabel::dashboard;
    // Message key of the page's description (the profile page's label in the side bar).
    std::optional<QString> description{};
    PageBuilder builder{};
    // The page host keeps the page alive while it is off screen.
    bool keep = true;
    std::optional<QString> path{};
    QList<NavigationItemMode> modes{};

    bool operator==(const NavigationItem &other) const;
};
QString textForm(const NavigationItem &item);

struct NavigationItemsState
{
    QList<NavigationItem> value{};

    bool operator==(const NavigationItemsState &) const = default;
};
QString textForm(const NavigationItemsState &state);

struct NavigationState
{
    PageLabel pageLabel = PageLabel::dashboard;
    QList<NavigationItem> navigationItems{};
    ViewMode viewMode = ViewMode::mobile;
    std::optional<QString> locale{};
    int currentIndex = 0;

    bool operator==(const NavigationState &) const = default;
};
QString textForm(const NavigationState &state);

// The top-level pages. Pages are placeholders showing their title until their real view registers a
// builder.
class Navigation
{
  public:
    // Always the six pages, in this order: dashboard, resources, logs, plans, more, profile. An item
    // whose mode list is empty stays in the list but is offered nowhere.
    static QList<NavigationItem> getItems(bool openLogs = false, bool hasMore = false, bool hasStore = true);

    // Lets the real view of a page replace its placeholder (for lists built from now on).
    static void setPageBuilder(PageLabel label, PageBuilder builder);
    static PageBuilder pageBuilder(PageLabel label);
    // The page's title: its name from the message catalogue.
    static QString pageTitle(PageLabel label);
};

namespace NavigationExt {

// What the remote configuration says about the optional pages: "More" is offered when a configuration
// exists and has a "More" text or a carousel entry with an image; the shop unless "Store" is 0 (and
// always without a configuration).
struct RemoteFlags
{
    bool hasMore = false;
    bool hasStore = true;

    bool operator==(const RemoteFlags &) const = default;
};
RemoteFlags remoteFlags(bool hasConfig, const QString &moreText, const QList<QString> &carouselImages,
                        std::optional<int> storeFlag);

// The side bar offers desktop items above 600 logical pixels, the tab bar mobile items at or below.
NavigationItemMode modeForWidth(double viewWidth);
QList<NavigationItem> currentItems(const QList<NavigationItem> &items, double viewWidth);
// The index of the last current item showing `label`; 0 when none does.
int currentIndex(const QList<NavigationItem> &currentItems, PageLabel label);
NavigationState navigationStateOf(PageLabel pageLabel, const QList<NavigationItem> &currentItems,
                                  ViewMode viewMode, const std::optional<QString> &locale);

} // namespace NavigationExt

// True while a view blocks the back action.
class BackBlock : public store::AutoDisposeNotifierMixin<bool>
{
  public:
    bool build() { return false; }
};

inline const store::NotifierProvider<BackBlock> backBlockProvider{"backBlockProvider",
                                                                  store::Lifetime::KeepAlive};

// The changes of the two slices above.
class NavigationAction
{
  public:
    explicit NavigationAction(const store::Ref &ref) : m_ref(ref) {}

    void toPage(PageLabel label);
    void backBlock();
    void unBackBlock();

  private:
    const store::Ref &m_ref;
};
inline const store::ActionProvider<NavigationAction> navigationActionProvider{"navigationActionProvider"};

// The pages on offer. Watches the logs setting, the profile list and the remote configuration's shop
// switch and "More" sources (without a configuration the shop is on and "More" is not offered).
NavigationItemsState computeNavigationItemsState(store::WatchRef &ref);
inline const store::Provider<NavigationItemsState> navigationItemsStateProvider{
    "navigationItemsStateProvider", store::Lifetime::AutoDispose, computeNavigationItemsState};

// The tools the "more" list of the tools view offers (DerivedStateExt::moreToolsItemsOf).
inline const store::Provider<MoreToolsSelectorState<NavigationItem>> moreToolsSelectorStateProvider{
    "moreToolsSelectorStateProvider", store::Lifetime::AutoDispose, [](store::WatchRef &ref) {
        const ViewMode viewMode = ref.watch(viewModeProvider);
        return MoreToolsSelectorState<NavigationItem>{
            .navigationItems =
                ref.watch(store::select(navigationItemsStateProvider,
                                        [viewMode](const NavigationItemsState &state) {
                                            return DerivedStateExt::moreToolsItemsOf(state.value, viewMode);
                                        })),
        };
    }};

// Applies an update to a view's state only while the view exists: at once when `immediate`, else one
// event-loop turn later (checked again then). A view closed during a wait is left alone.
template <class F> void safeSetState(QObject *view, F update, bool immediate)
{
    if (!view)
        return;
    if (immediate) {
        update();
        return;
    }
    QMetaObject::invokeMethod(view, std::move(update), Qt::QueuedConnection);
}
