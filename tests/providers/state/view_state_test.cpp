/*
 * Checks how the view state values compare, hash and print. Lists inside a state compare by
 * content and order, while callbacks and QObject actions compare by identity, so two states built
 * from the same code can still differ. Several cases check qHash beside equality, because equal
 * values must hash alike to work as keys in Qt containers. The cases build plain values and need
 * no store or event loop.
 */
#include "enums/enums.h"
#include "models/state.h"

#include <QObject>
#include <QString>
#include <concepts>
#include <gtest/gtest.h>

namespace {

const QString localhost = QStringLiteral("localhost");
const QString lan = QStringLiteral("192.168.0.0/16");

TEST(ViewStateTest, TuplesCompareListsElementByElementInOrder)
{
    const QList<int> first{1, 2};
    // Built on its own rather than copied from first, so the equality below cannot come from QList
    // sharing one block of data.
    const QList<int> sameItems{1, 2};
    const VM2<bool, QList<int>> a{true, first};
    const VM2<bool, QList<int>> b{true, sameItems};
    const VM2<bool, QList<int>> reversed{true, {2, 1}};
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, reversed);

    // Different type arguments make different types, which do not even compare.
    static_assert(!std::equality_comparable_with<VM2<bool, int>, VM2<bool, qint64>>);
}

TEST(ViewStateTest, TupleTextFormNamesTypeArgumentsAndFields)
{
    EXPECT_EQ(textForm(VM2<bool, int>{true, 3}), QStringLiteral("VM2<bool, int>(a: true, b: 3)"));
    EXPECT_EQ(textForm(VM3<Mode, int, bool>{Mode::global, 7890, false}),
              QStringLiteral("VM3<Mode, int, bool>(a: Mode.global, b: 7890, c: false)"));
    // The text form uses its own type names: QString prints as String, QList as List, an optional
    // as its type with a question mark, and an empty optional as null. Strings inside a list carry
    // no quotes.
    EXPECT_EQ(textForm(VM2<QList<QString>, std::optional<QString>>{{localhost}, std::nullopt}),
              QStringLiteral("VM2<List<String>, String?>(a: [localhost], b: null)"));
}

TEST(ViewStateTest, ProxyStateBypassOrderMatters)
{
    const ProxyState state{
        .isStart = true, .systemProxy = true, .bypassDomain = {localhost, lan}, .port = 7890};
    ProxyState reordered = state;
    // The same two entries swapped, so a comparison that ignored order would miss the change.
    reordered.bypassDomain = {lan, localhost};
    EXPECT_NE(state, reordered);
    EXPECT_EQ(
        textForm(ProxyState{.isStart = true, .systemProxy = true, .bypassDomain = {localhost}, .port = 7890}),
        QStringLiteral(
            "ProxyState(isStart: true, systemProxy: true, bypassDomain: [localhost], port: 7890)"));
}

TEST(ViewStateTest, DashboardStateComparesWidthByValue)
{
    const QList<DashboardWidget> tiles{DashboardWidget::outboundMode, DashboardWidget::trafficUsage};
    const DashboardState a{tiles, 700.0};
    // Copying through iterators gives the list its own storage, which forces an element by element
    // comparison.
    const DashboardState b{QList<DashboardWidget>(tiles.begin(), tiles.end()), 700.0};
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // The extra parentheses keep the preprocessor from splitting the braced value at its comma
    // into two macro arguments.
    EXPECT_NE(a, (DashboardState{tiles, 700.5}));
}

TEST(ViewStateTest, SearchStatesWithDifferentCallbacksDiffer)
{
    int calls = 0;
    // Both lambdas have the same code and capture, yet each call to make yields a separate
    // callback object, and that alone makes the states unequal.
    const auto first = AppBarSearchState::make([&calls](const QString &) { ++calls; }, true, QString());
    const auto second = AppBarSearchState::make([&calls](const QString &) { ++calls; }, true, QString());
    EXPECT_NE(first, second);

    // A copy keeps the callback object, so the store sees no change in an unchanged copy.
    const AppBarSearchState copy = first;
    EXPECT_EQ(first, copy);
    EXPECT_EQ(qHash(first), qHash(copy));

    // Entering and leaving the search keep the callback and only move the query.
    const AppBarSearchState idle = first.left();
    EXPECT_FALSE(idle.query.has_value());
    EXPECT_EQ(idle.entered(), first);
    first.search(QStringLiteral("hk"));
    EXPECT_EQ(calls, 1);

    AppBarState bar{.searchState = first};
    EXPECT_EQ(bar, (AppBarState{.searchState = copy}));
    EXPECT_NE(bar, (AppBarState{.searchState = second}));
}

TEST(ViewStateTest, AppBarActionsCompareByIdentity)
{
    // The states hold only the addresses of these objects, so two distinct objects with equal
    // content still count as different actions.
    QObject one, two;
    EXPECT_EQ((AppBarState{.actions = {&one}}), (AppBarState{.actions = {&one}}));
    EXPECT_NE((AppBarState{.actions = {&one}}), (AppBarState{.actions = {&two}}));
}

TEST(ViewStateTest, GuardParamsFromDifferentListsAreEqual)
{
    QList<QString> firstList{localhost, lan};
    QList<QString> secondList;
    // Grown by appending, so the list may differ from firstList in capacity but not in content.
    secondList << localhost << lan;
    const ProxyGuardParams a{.port = 7890, .bypassDomain = firstList, .duration = 30};
    const ProxyGuardParams b{.port = 7890, .bypassDomain = secondList, .duration = 30};
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, (ProxyGuardParams{.port = 7890, .bypassDomain = firstList, .duration = 31}));
    // Port and duration match here; the swapped bypass list is the only difference.
    EXPECT_NE(a, (ProxyGuardParams{.port = 7890, .bypassDomain = {lan, localhost}, .duration = 30}));
}

} // namespace
