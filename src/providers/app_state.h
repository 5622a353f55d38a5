#pragma once

#include "common/clock.h"
#include "common/fixed_list.h"
#include "common/store/store.h"
#include "enums/enum_names.h"
#include "enums/enums.h"
#include "models/core.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QVariant>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Runtime state that is never saved: busy flags, per-item update flags, search texts and selections of
// list views, the connections the core reported, the local address, the Wi-Fi network and the style of
// the system overlays. Every slice starts afresh at each program start.

// Whether the program may read the name of the current Wi-Fi network. Nothing on the desktop grants
// it, so the value stays `denied` and the running proxy is never suspended by network name.
enum class WifiSsidPermission { granted, denied };
template <> struct EnumNames<WifiSsidPermission>
{
    static constexpr std::string_view typeName = "WifiSsidPermission";
    static constexpr std::array<EnumEntry<WifiSsidPermission>, 2> entries{{
        {WifiSsidPermission::granted, "granted"},
        {WifiSsidPermission::denied, "denied"},
    }};
};

// How a mobile platform colours its status and navigation bars. The desktop applies none of it; the
// home page reads it so that a platform with such bars can follow the theme. An unset field leaves the
// platform's own choice.
enum class OverlayBrightness { light, dark };
template <> struct EnumNames<OverlayBrightness>
{
    static constexpr std::string_view typeName = "Brightness";
    static constexpr std::array<EnumEntry<OverlayBrightness>, 2> entries{{
        {OverlayBrightness::light, "light"},
        {OverlayBrightness::dark, "dark"},
    }};
};

struct SystemUiOverlayStyle
{
    std::optional<QColor> systemNavigationBarColor{};
    std::optional<QColor> systemNavigationBarDividerColor{};
    std::optional<OverlayBrightness> systemNavigationBarIconBrightness{};
    std::optional<bool> systemNavigationBarContrastEnforced{};
    std::optional<QColor> statusBarColor{};
    std::optional<OverlayBrightness> statusBarBrightness{};
    std::optional<OverlayBrightness> statusBarIconBrightness{};
    std::optional<bool> systemStatusBarContrastEnforced{};

    bool operator==(const SystemUiOverlayStyle &) const = default;
};

QString textForm(const SystemUiOverlayStyle &style);

// A set of values of any kind (rule ids, list rows, map keys), kept in the order they were added.
// Two sets are equal when they hold the same members, whatever the order; members compare as QVariant
// does, so 1 and 1LL are one member while "1" and 1 are two.
class ItemSet
{
  public:
    ItemSet() = default;
    ItemSet(std::initializer_list<QVariant> items);

    bool contains(const QVariant &item) const { return m_items.contains(item); }
    // False when the item was already there.
    bool insert(const QVariant &item);
    bool remove(const QVariant &item);
    // Removes the item when present, adds it otherwise; true when it is present afterwards.
    bool toggle(const QVariant &item);
    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    const QList<QVariant> &items() const { return m_items; }
    QList<QVariant>::const_iterator begin() const { return m_items.cbegin(); }
    QList<QVariant>::const_iterator end() const { return m_items.cend(); }

    bool operator==(const ItemSet &other) const;

  private:
    QList<QVariant> m_items;
};

// The busy flag of one long task kind. Once set it stays at least one second, so a task that ends
// quickly does not make the indicator flicker, and a new start within that second keeps it on.
class Loading : public store::FamilyNotifier<bool, LoadingTag>
{
  public:
    static constexpr std::chrono::milliseconds minimumBusy{1000};

    bool build(LoadingTag tag);

    // The busy period begins now.
    void start();
    // The busy period ends, but no earlier than one second after it began.
    void stop();

  private:
    std::optional<std::chrono::milliseconds> m_startTime;
    Timer m_stopTimer;
};

// Whether one item (a profile being downloaded, a geodata file being updated) is being refreshed.
// Keys: "profile_" + the profile id, "geo_resource_" + the resource's name.
class IsUpdating : public store::FamilyNotifier<bool, QString>
{
  public:
    bool build(const QString &) { return false; }
};

class Query : public store::FamilyNotifier<QString, QueryTag>
{
  public:
    QString build(QueryTag) { return QString(); }
};

// The selection of one list view, by the view's key.
class Items : public store::FamilyNotifier<ItemSet, QString>
{
  public:
    ItemSet build(const QString &) { return ItemSet(); }
};

// The one selected value of a view, by the view's key; empty when nothing is selected. update() with a
// builder that gives std::nullopt keeps the selection; setValue(std::nullopt) clears it.
class SelectedItem : public store::FamilyNotifier<std::optional<QVariant>, QString>
{
  public:
    std::optional<QVariant> build(const QString &) { return std::nullopt; }
};

// The connections the core reported, newest last. The list is a shared handle: add through add() (or
// copy it with copyWith(), change the copy and store that), never change the stored list in place.
class Requests : public store::AutoDisposeNotifierMixin<FixedList<TrackerInfo>>
{
  public:
    static constexpr int initialCapacity = 1000;
    // A full set-up starts a smaller list.
    static constexpr int setupCapacity = 500;

    FixedList<TrackerInfo> build() { return FixedList<TrackerInfo>(initialCapacity); }

    // Stores a copy of the list with the connection appended (the oldest dropping out at capacity).
    void add(const TrackerInfo &info);
    // Replaces the list by a new empty one of that capacity.
    void reset(int capacity = setupCapacity);
};

// The address of this machine on its local network; empty while it is being looked up.
class LocalIp : public store::AutoDisposeNotifierMixin<std::optional<QString>>
{
  public:
    std::optional<QString> build() { return std::nullopt; }
};

// The name of the Wi-Fi network the machine is on; empty when the connection is not Wi-Fi.
class CurrentSSID : public store::AutoDisposeNotifierMixin<std::optional<QString>>
{
  public:
    std::optional<QString> build() { return std::nullopt; }
};

class LocationPermissions : public store::AutoDisposeNotifierMixin<WifiSsidPermission>
{
  public:
    WifiSsidPermission build() { return WifiSsidPermission::denied; }
};

class SystemUiOverlayStyleState : public store::AutoDisposeNotifierMixin<SystemUiOverlayStyle>
{
  public:
    SystemUiOverlayStyle build() { return SystemUiOverlayStyle{}; }
};

// "LoadingTag.proxies": the qualified name of the key.
std::string loadingTagText(const LoadingTag &tag);
std::string queryTagText(const QueryTag &tag);

inline const store::Family<LoadingTag, store::NotifierProvider<Loading>> loadingProvider{
    "loadingProvider", store::Lifetime::KeepAlive, loadingTagText};
inline const store::Family<QString, store::NotifierProvider<IsUpdating>> isUpdatingProvider{
    "isUpdatingProvider", store::Lifetime::AutoDispose};
inline const store::Family<QueryTag, store::NotifierProvider<Query>> queryProvider{
    "queryProvider", store::Lifetime::AutoDispose, queryTagText};
inline const store::Family<QString, store::NotifierProvider<Items>> itemsProvider{
    "itemsProvider", store::Lifetime::AutoDispose};
inline const store::Family<QString, store::NotifierProvider<SelectedItem>> selectedItemProvider{
    "selectedItemProvider", store::Lifetime::AutoDispose};
inline const store::NotifierProvider<Requests> requestsProvider{"requestsProvider",
                                                                store::Lifetime::KeepAlive};
inline const store::NotifierProvider<LocalIp> localIpProvider{"localIpProvider", store::Lifetime::KeepAlive};
inline const store::NotifierProvider<CurrentSSID> currentSSIDProvider{"currentSSIDProvider",
                                                                      store::Lifetime::KeepAlive};
inline const store::NotifierProvider<LocationPermissions> locationPermissionsProvider{
    "locationPermissionsProvider", store::Lifetime::KeepAlive};
inline const store::NotifierProvider<SystemUiOverlayStyleState> systemUiOverlayStyleStateProvider{
    "systemUiOverlayStyleStateProvider", store::Lifetime::KeepAlive};
