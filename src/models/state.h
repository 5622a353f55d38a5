#pragma once

#include "enums/enum_names.h"
#include "models/app_setting_props.h"
#include "models/record_support.h"

#include <QHashFunctions>
#include <QList>
#include <QObject>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>

// Small immutable records that carry derived state between the store and its readers. Their equality
// decides when the store tells anyone about a change, so it compares every field, lists element by
// element in order.

namespace state_text {

// The name of a field type inside a tuple's text form: VM2<bool, int>(a: true, b: 3).
template <typename T> struct TypeName
{
    static QString get()
    {
        if constexpr (NamedEnum<T>)
            return QString::fromUtf8(EnumNames<T>::typeName.data(), qsizetype(EnumNames<T>::typeName.size()));
        else
            return QString::fromUtf8(typeid(T).name());
    }
};
template <> struct TypeName<bool>
{
    static QString get() { return QStringLiteral("bool"); }
};
template <> struct TypeName<int>
{
    static QString get() { return QStringLiteral("int"); }
};
template <> struct TypeName<qint64>
{
    static QString get() { return QStringLiteral("int"); }
};
template <> struct TypeName<double>
{
    static QString get() { return QStringLiteral("double"); }
};
template <> struct TypeName<QString>
{
    static QString get() { return QStringLiteral("String"); }
};
template <typename T> struct TypeName<std::optional<T>>
{
    static QString get() { return TypeName<T>::get() + QLatin1Char('?'); }
};
template <typename T> struct TypeName<QList<T>>
{
    static QString get() { return QStringLiteral("List<") + TypeName<T>::get() + QLatin1Char('>'); }
};

template <typename... T> QString typeArguments()
{
    QStringList names{TypeName<T>::get()...};
    return QLatin1Char('<') + names.join(QStringLiteral(", ")) + QLatin1Char('>');
}

} // namespace state_text

// Generic tuples: several values carried as one, for projections that need more than one field and for
// background tasks that take one argument. Equal when every field is equal.
template <typename A, typename B> struct VM2
{
    A a;
    B b;

    bool operator==(const VM2 &) const = default;
};

template <typename A, typename B, typename C> struct VM3
{
    A a;
    B b;
    C c;

    bool operator==(const VM3 &) const = default;
};

template <typename A, typename B, typename C, typename D> struct VM4
{
    A a;
    B b;
    C c;
    D d;

    bool operator==(const VM4 &) const = default;
};

template <typename A, typename B, typename C, typename D, typename E> struct VM5
{
    A a;
    B b;
    C c;
    D d;
    E e;

    bool operator==(const VM5 &) const = default;
};

// The hashes start from the tuple's arity, so VM2(x, y) and VM3(x, y, z) hash apart even when z hashes
// to nothing.
template <typename A, typename B> size_t qHash(const VM2<A, B> &vm, size_t seed = 0)
{
    return qHashMulti(seed, 2, vm.a, vm.b);
}
template <typename A, typename B, typename C> size_t qHash(const VM3<A, B, C> &vm, size_t seed = 0)
{
    return qHashMulti(seed, 3, vm.a, vm.b, vm.c);
}
template <typename A, typename B, typename C, typename D>
size_t qHash(const VM4<A, B, C, D> &vm, size_t seed = 0)
{
    return qHashMulti(seed, 4, vm.a, vm.b, vm.c, vm.d);
}
template <typename A, typename B, typename C, typename D, typename E>
size_t qHash(const VM5<A, B, C, D, E> &vm, size_t seed = 0)
{
    return qHashMulti(seed, 5, vm.a, vm.b, vm.c, vm.d, vm.e);
}

template <typename A, typename B> QString textForm(const VM2<A, B> &vm)
{
    using record_text::textOf;
    return QStringLiteral("VM2") + state_text::typeArguments<A, B>() + QStringLiteral("(a: ") + textOf(vm.a) +
           QStringLiteral(", b: ") + textOf(vm.b) + QLatin1Char(')');
}
template <typename A, typename B, typename C> QString textForm(const VM3<A, B, C> &vm)
{
    using record_text::textOf;
    return QStringLiteral("VM3") + state_text::typeArguments<A, B, C>() + QStringLiteral("(a: ") +
           textOf(vm.a) + QStringLiteral(", b: ") + textOf(vm.b) + QStringLiteral(", c: ") + textOf(vm.c) +
           QLatin1Char(')');
}
template <typename A, typename B, typename C, typename D> QString textForm(const VM4<A, B, C, D> &vm)
{
    using record_text::textOf;
    return QStringLiteral("VM4") + state_text::typeArguments<A, B, C, D>() + QStringLiteral("(a: ") +
           textOf(vm.a) + QStringLiteral(", b: ") + textOf(vm.b) + QStringLiteral(", c: ") + textOf(vm.c) +
           QStringLiteral(", d: ") + textOf(vm.d) + QLatin1Char(')');
}
template <typename A, typename B, typename C, typename D, typename E>
QString textForm(const VM5<A, B, C, D, E> &vm)
{
    using record_text::textOf;
    return QStringLiteral("VM5") + state_text::typeArguments<A, B, C, D, E>() + QStringLiteral("(a: ") +
           textOf(vm.a) + QStringLiteral(", b: ") + textOf(vm.b) + QStringLiteral(", c: ") + textOf(vm.c) +
           QStringLiteral(", d: ") + textOf(vm.d) + QStringLiteral(", e: ") + textOf(vm.e) + QLatin1Char(')');
}

// What the start page shows: its tiles in order and the width it has for them.
struct DashboardState
{
    QList<DashboardWidget> dashboardWidgets{};
    double contentWidth = 0;

    bool operator==(const DashboardState &) const = default;
};

QString textForm(const DashboardState &state);
size_t qHash(const DashboardState &state, size_t seed = 0);

// What the desktop's proxy setting should be: on with the mixed port and the bypass list while the
// proxy runs (and is not suspended) and the system-proxy setting is on, off otherwise. The bypass list
// compares in order, so a reordered list is applied again.
struct ProxyState
{
    bool isStart = false;
    bool systemProxy = false;
    QList<QString> bypassDomain{};
    qint64 port = 0;

    bool operator==(const ProxyState &) const = default;
};

QString textForm(const ProxyState &state);
size_t qHash(const ProxyState &state, size_t seed = 0);

// The tools that the "more" list offers, in order. The item type is the navigation's (a view-side
// type), hence the template.
template <typename Item> struct MoreToolsSelectorState
{
    QList<Item> navigationItems{};

    bool operator==(const MoreToolsSelectorState &) const = default;
};

template <typename Item> QString textForm(const MoreToolsSelectorState<Item> &state)
{
    return QStringLiteral("MoreToolsSelectorState(navigationItems: ") +
           record_text::textOf(state.navigationItems) + QLatin1Char(')');
}

// The search mode of a page's app bar. An empty query shows the title (and, with autoAddSearch, a
// search button); the query "" turns the title into a search field that calls onSearch on every edit.
// Two states are equal only when they carry the same callback object: copies of one state compare
// equal, while states made with different callbacks never do.
struct AppBarSearchState
{
    using OnSearch = std::function<void(const QString &)>;

    std::shared_ptr<const OnSearch> onSearch{};
    bool autoAddSearch = true;
    std::optional<QString> query{};

    static AppBarSearchState make(OnSearch onSearch, bool autoAddSearch = true,
                                  std::optional<QString> query = std::nullopt);

    // Calls the callback, when there is one.
    void search(const QString &text) const
    {
        if (onSearch && *onSearch)
            (*onSearch)(text);
    }
    // A copy in search mode (query "").
    AppBarSearchState entered() const;
    // A copy without query (title shown again).
    AppBarSearchState left() const;

    bool operator==(const AppBarSearchState &) const = default;
};

QString textForm(const AppBarSearchState &state);
size_t qHash(const AppBarSearchState &state, size_t seed = 0);

// The edit mode of a page's app bar. Nothing in the program sets one; it is carried so that a page that
// does can count its selection there.
struct AppBarEditState
{
    int editCount = 0;

    bool operator==(const AppBarEditState &) const = default;
};

QString textForm(const AppBarEditState &state);

// A page's app bar: its extra actions (view objects, compared by identity), its search mode and its
// edit mode.
struct AppBarState
{
    QList<QObject *> actions{};
    std::optional<AppBarSearchState> searchState{};
    std::optional<AppBarEditState> editState{};

    bool operator==(const AppBarState &) const = default;
};

QString textForm(const AppBarState &state);
size_t qHash(const AppBarState &state, size_t seed = 0);

// When the proxy guard re-applies the desktop's proxy setting: every `duration` seconds (5 to 600), with
// the mixed port and the bypass list. Equal values keep the running guard timer as it is.
struct ProxyGuardParams
{
    qint64 port = 0;
    QList<QString> bypassDomain{};
    int duration = 0;

    bool operator==(const ProxyGuardParams &) const = default;
};

size_t qHash(const ProxyGuardParams &params, size_t seed = 0);
