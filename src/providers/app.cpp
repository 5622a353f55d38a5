/*
 * Gives AppState its equality, its readable text and its hash. Each of the three names the
 * struct's fields one by one, so a field added to AppState has to be added in all three places by
 * hand; one that is hashed but not compared would let equal states hash apart. The helpers above
 * them handle the types that need their own treatment: lists, the nested delay map, the bounded
 * lists, colours and plain reals. Nothing here keeps state, and the hash helpers take a seed and
 * return the next one, so their calls form a chain.
 */
#include "providers/app.h"

#include "models/field_list_text.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

// Reals always show a fraction ("0.0", "12.5"), so a width never reads like a count.
QString realText(double value)
{
    // Whole numbers below 1e15 are printed with one forced decimal, so 12 reads "12.0". The rest
    // take Qt's default of six significant digits: 12.5 stays "12.5" and 1234.5678 becomes
    // "1234.57", so the text can't be read back as the exact value.
    if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 1e15)
        return QString::number(value, 'f', 1);
    return QString::number(value);
}

QString sizeText(const QSizeF &size)
{
    // A view of 800 by 600 reads "Size(800.0, 600.0)".
    return QStringLiteral("Size(") + realText(size.width()) + QStringLiteral(", ") + realText(size.height()) +
           u')';
}

QString brightnessText(Brightness brightness)
{
    return brightness == Brightness::dark ? QStringLiteral("Brightness.dark")
                                          : QStringLiteral("Brightness.light");
}

QString packageText(const Package &package)
{
    return FieldListText("Package")
        .field("packageName", package.packageName)
        .field("label", package.label)
        .field("isSystem", package.isSystem)
        .field("lastUpdateTime", package.lastUpdateTime)
        .finish();
}

template <typename T, typename F> QString listText(const QList<T> &items, F itemText)
{
    QStringList parts;
    for (const T &item : items)
        parts.append(itemText(item));
    // join() puts the separator only between parts, so an empty list reads "[]".
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

// Keys sorted, so the same map always reads the same.
QString delayMapText(const DelayMap &map)
{
    QStringList urls = map.keys();
    urls.sort();
    QStringList outer;
    for (const QString &url : urls) {
        // The const reference also keeps a returned temporary alive until the end of this loop
        // pass.
        const auto &delays = map.value(url);
        QStringList names = delays.keys();
        names.sort();
        QStringList inner;
        for (const QString &name : names)
            inner.append(name + QStringLiteral(": ") + record_text::textOf(delays.value(name)));
        // A URL without delays still appears, as "url: {}".
        outer.append(url + QStringLiteral(": {") + inner.join(QStringLiteral(", ")) + u'}');
    }
    return u'{' + outer.join(QStringLiteral(", ")) + u'}';
}

// The bounded lists can hold a thousand entries; their text names the kind, capacity and length.
template <typename T> QString fixedListText(const char *itemName, const FixedList<T> &list)
{
    // Three log entries at the usual capacity read "FixedList<Log>(maxLength: 1000, length: 3)".
    // Lists of equal capacity and length therefore read the same even when their items differ, so
    // this text can't stand in for a comparison.
    return QStringLiteral("FixedList<") + QString::fromLatin1(itemName) + QStringLiteral(">(maxLength: ") +
           QString::number(list.maxLength()) + QStringLiteral(", length: ") + QString::number(list.size()) +
           u')';
}

template <typename T> bool sameItems(const FixedList<T> &a, const FixedList<T> &b)
{
    // Capacity counts as well: two empty lists made for 500 and 1000 entries are different.
    return a.maxLength() == b.maxLength() && a.sameItems(b);
}

size_t hashOfColor(const std::optional<QColor> &color, size_t seed)
{
    // The leading true or false keeps an unset colour apart from transparent black, whose ARGB
    // value is 0. Colours that differ only below eight bits per channel share a hash, which costs
    // a collision but no wrong result.
    return color ? qHashMulti(seed, true, color->rgba64().toArgb32()) : qHash(false, seed);
}

size_t hashOfStyle(const SystemUiOverlayStyle &style, size_t seed)
{
    using record_hash::hashOf;
    // Each result seeds the next call, so the position of a field matters: a light status bar with
    // dark icons and the reverse feed the chain differently.
    seed = hashOfColor(style.systemNavigationBarColor, seed);
    seed = hashOfColor(style.systemNavigationBarDividerColor, seed);
    seed = hashOf(style.systemNavigationBarIconBrightness, seed);
    seed = hashOf(style.systemNavigationBarContrastEnforced, seed);
    seed = hashOfColor(style.statusBarColor, seed);
    seed = hashOf(style.statusBarBrightness, seed);
    seed = hashOf(style.statusBarIconBrightness, seed);
    return hashOf(style.systemStatusBarContrastEnforced, seed);
}

size_t hashOfPackages(const QList<Package> &packages, size_t seed)
{
    // Chained in list order, so the same packages in another order normally hash differently. The
    // time goes in as milliseconds since the epoch, which makes one instant written in two time
    // zones count as the same.
    for (const Package &package : packages)
        seed = qHashMulti(seed, package.packageName, package.label, package.isSystem,
                          package.lastUpdateTime.toMSecsSinceEpoch());
    return seed;
}

// Independent of the maps' iteration order, as equality is.
size_t hashOfDelayMap(const DelayMap &map, size_t seed)
{
    // Addition gives the same total in whatever order the entries come, and unsigned overflow
    // simply wraps. For this to work each entry must be hashed from a fixed seed, here 0, and not
    // from the running one; the caller's seed enters only at the end.
    size_t sum = 0;
    for (auto outer = map.cbegin(); outer != map.cend(); ++outer) {
        // The URL is part of every inner entry's hash, so moving a delay from one URL to another
        // changes the sum.
        for (auto inner = outer.value().cbegin(); inner != outer.value().cend(); ++inner)
            sum += record_hash::hashOf(inner.value(), qHashMulti(0, outer.key(), inner.key()));
        // Without this term a URL whose inner map is empty would add nothing to the sum.
        sum += qHash(outer.key());
    }
    return qHashMulti(seed, map.size(), sum);
}

template <typename T> size_t hashOfFixedList(const FixedList<T> &list, size_t seed)
{
    // Covers what sameItems() compares, capacity first and then the items in order. It visits
    // every entry, so a full list of a thousand costs a thousand item hashes.
    seed = qHash(list.maxLength(), seed);
    for (const T &item : list)
        seed = qHash(item, seed);
    return seed;
}

} // namespace

bool AppState::operator==(const AppState &other) const
{
    // The chain stops at the first difference, so states that differ in an early flag never reach
    // the long lists.
    return isInit == other.isInit && backBlock == other.backBlock && pageLabel == other.pageLabel &&
           packages == other.packages && sortNum == other.sortNum && viewSize == other.viewSize &&
           sideWidth == other.sideWidth && delayMap == other.delayMap && groups == other.groups &&
           brightness == other.brightness && runTime == other.runTime && providers == other.providers &&
           localIp == other.localIp && sameItems(requests, other.requests) && version == other.version &&
           sameItems(logs, other.logs) && sameItems(traffics, other.traffics) &&
           totalTraffic == other.totalTraffic && realTunEnable == other.realTunEnable &&
           loading == other.loading && systemUiOverlayStyle == other.systemUiOverlayStyle &&
           coreStatus == other.coreStatus;
}

QString textForm(const AppState &state)
{
    const auto trafficText = [](const Traffic &traffic) {
        return QStringLiteral("Traffic(up: ") + QString::number(traffic.up) + QStringLiteral(", down: ") +
               QString::number(traffic.down) + u')';
    };
    // The lambdas around textForm() are needed because it is overloaded: the bare name would leave
    // listText() unable to deduce its function type.
    return FieldListText("AppState")
        .field("isInit", state.isInit)
        .field("backBlock", state.backBlock)
        .field("pageLabel", state.pageLabel)
        .field("packages", listText(state.packages, packageText))
        .field("sortNum", state.sortNum)
        .field("viewSize", sizeText(state.viewSize))
        .field("sideWidth", realText(state.sideWidth))
        .field("delayMap", delayMapText(state.delayMap))
        .field("groups", listText(state.groups, [](const Group &group) { return textForm(group); }))
        .field("brightness", brightnessText(state.brightness))
        .field("runTime", state.runTime)
        .field("providers",
               listText(state.providers, [](const ExternalProvider &provider) { return textForm(provider); }))
        .field("localIp", state.localIp)
        .field("requests", fixedListText("TrackerInfo", state.requests))
        .field("version", state.version)
        .field("logs", fixedListText("Log", state.logs))
        .field("traffics", fixedListText("Traffic", state.traffics))
        .field("totalTraffic", trafficText(state.totalTraffic))
        .field("realTunEnable", state.realTunEnable)
        .field("loading", state.loading)
        .field("systemUiOverlayStyle", textForm(state.systemUiOverlayStyle))
        .field("coreStatus", state.coreStatus)
        .finish();
}

size_t qHash(const AppState &state, size_t seed)
{
    // From here to the return every step takes the previous seed; a call that left it out would
    // discard all fields hashed before it.
    seed = qHashMulti(seed, QStringLiteral("AppState"), state.isInit, state.backBlock,
                      static_cast<int>(state.pageLabel));
    seed = hashOfPackages(state.packages, seed);
    seed = qHashMulti(seed, state.sortNum, state.viewSize.width(), state.viewSize.height(), state.sideWidth);
    seed = hashOfDelayMap(state.delayMap, seed);
    seed = qHashMulti(seed, state.groups, static_cast<int>(state.brightness));
    seed = record_hash::hashOf(state.runTime, seed);
    seed = qHash(state.providers, seed);
    seed = record_hash::hashOf(state.localIp, seed);
    seed = hashOfFixedList(state.requests, seed);
    seed = qHash(state.version, seed);
    seed = hashOfFixedList(state.logs, seed);
    seed = hashOfFixedList(state.traffics, seed);
    seed = qHashMulti(seed, state.totalTraffic, state.realTunEnable, state.loading);
    seed = hashOfStyle(state.systemUiOverlayStyle, seed);
    return qHash(static_cast<int>(state.coreStatus), seed);
}
