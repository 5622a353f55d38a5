/*
 * Builds the text forms and hashes of the state records and makes the app bar's search states. The
 * hashes mix the same fields that operator== compares, so equal records hash alike. entered() and
 * left() leave their source as it is and return a copy that shares its callback object.
 */
#include "models/state.h"

#include "models/field_list_text.h"

#include <utility>

QString textForm(const DashboardState &state)
{
    return FieldListText("DashboardState")
        .field("dashboardWidgets", state.dashboardWidgets)
        .field("contentWidth", state.contentWidth)
        .finish();
}

size_t qHash(const DashboardState &state, size_t seed)
{
    return qHashMulti(seed, QStringLiteral("DashboardState"), state.dashboardWidgets, state.contentWidth);
}

QString textForm(const ProxyState &state)
{
    return FieldListText("ProxyState")
        .field("isStart", state.isStart)
        .field("systemProxy", state.systemProxy)
        .field("bypassDomain", state.bypassDomain)
        .field("port", state.port)
        .finish();
}

size_t qHash(const ProxyState &state, size_t seed)
{
    return qHashMulti(seed, QStringLiteral("ProxyState"), state.isStart, state.systemProxy,
                      state.bypassDomain, state.port);
}

AppBarSearchState AppBarSearchState::make(OnSearch onSearch, bool autoAddSearch, std::optional<QString> query)
{
    // Each call wraps the callback in a new shared object, so two states made from the same
    // function still compare unequal. An empty function is wrapped too, which is why search()
    // tests both the pointer and the function behind it.
    return AppBarSearchState{
        .onSearch = std::make_shared<const OnSearch>(std::move(onSearch)),
        .autoAddSearch = autoAddSearch,
        .query = std::move(query),
    };
}

AppBarSearchState AppBarSearchState::entered() const
{
    AppBarSearchState next = *this;
    // An optional that holds an empty text means search mode; left() must reset it instead, since
    // an empty text would keep the search field open.
    next.query = QString();
    return next;
}

AppBarSearchState AppBarSearchState::left() const
{
    AppBarSearchState next = *this;
    next.query.reset();
    return next;
}

QString textForm(const AppBarSearchState &state)
{
    const QString callback = state.onSearch ? QStringLiteral("Closure") : QStringLiteral("null");
    return FieldListText("AppBarSearchState")
        .field("onSearch", callback)
        .field("autoAddSearch", state.autoAddSearch)
        .field("query", state.query)
        .finish();
}

size_t qHash(const AppBarSearchState &state, size_t seed)
{
    // Hashes the callback's address, in step with the pointer comparison in operator==, so the
    // value has no meaning beyond this run.
    return qHashMulti(seed, QStringLiteral("AppBarSearchState"), state.onSearch.get(), state.autoAddSearch,
                      record_hash::hashOf(state.query));
}

QString textForm(const AppBarEditState &state)
{
    return FieldListText("AppBarEditState").field("editCount", state.editCount).finish();
}

QString textForm(const AppBarState &state)
{
    QStringList actions;
    for (const QObject *action : state.actions)
        actions.append(action ? QString::fromUtf8(action->metaObject()->className())
                              : QStringLiteral("null"));
    return FieldListText("AppBarState")
        .field("actions", QStringLiteral("[") + actions.join(QStringLiteral(", ")) + QStringLiteral("]"))
        .field("searchState", state.searchState)
        .field("editState", state.editState)
        .finish();
}

size_t qHash(const AppBarState &state, size_t seed)
{
    size_t searchHash = state.searchState ? qHash(*state.searchState) : 0;
    // The + 1 keeps an edit state whose count hashes to 0 apart from an absent one, which gives 0.
    size_t editHash = state.editState ? qHash(state.editState->editCount) + 1 : 0;
    return qHashMulti(seed, QStringLiteral("AppBarState"), state.actions, searchHash, editHash);
}

size_t qHash(const ProxyGuardParams &params, size_t seed)
{
    return qHashMulti(seed, params.port, params.duration, params.bypassDomain);
}
