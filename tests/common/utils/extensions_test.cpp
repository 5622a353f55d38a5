/*
 * Checks small helpers for lists, sets, maps, text, numbers, dates and colours by comparing exact
 * results, with attention to limits, rounding and empty input. The tests share no state. For JSON
 * decoding, which is asynchronous, jsonOfLength builds texts on either side of the length where
 * the work moves to a worker, and failureOf turns a task's exception into text that can be
 * searched.
 */
#include "common/color_ext.h"
#include "common/date_time_ext.h"
#include "common/list_ext.h"
#include "common/num_ext.h"
#include "common/string_ext.h"
#include "models/core.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

using Ints = std::vector<int>;

TEST(ListExt, TruncateSafeLastAndReorder)
{
    Ints list{1, 2, 3, 4, 5};
    // A limit of 0 means no limit, so nothing is removed; with 2 the items go from the front and
    // the last two stay.
    ListExt::truncate(list, 0);
    EXPECT_EQ(list.size(), 5u);
    ListExt::truncate(list, 2);
    EXPECT_EQ(list, (Ints{4, 5}));

    const QList<Traffic> empty;
    EXPECT_EQ(ListExt::safeLast(empty, Traffic{}), (Traffic{0, 0}));
    EXPECT_EQ(ListExt::safeLast(QList<Traffic>{{1, 2}, {3, 4}}, Traffic{}), (Traffic{3, 4}));

    const Ints abcd{0, 1, 2, 3};
    // The target index counts in the list after the item has been taken out: without 0 it is 1, 2,
    // 3, and inserting at index 2 gives 1, 2, 0, 3.
    EXPECT_EQ(ListExt::copyAndReorder(abcd, 0, 2), (Ints{1, 2, 0, 3}));
    EXPECT_EQ(ListExt::copyAndReorder(abcd, 3, 0), (Ints{3, 0, 1, 2}));
    EXPECT_EQ(abcd, (Ints{0, 1, 2, 3}));
}

TEST(ListExt, BatchesOfAHundred)
{
    Ints items(250);
    const std::vector<Ints> batches = ListExt::batch(items);
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].size(), 100u);
    EXPECT_EQ(batches[1].size(), 100u);
    EXPECT_EQ(batches[2].size(), 50u);
    // Neither an empty list nor one of exactly 100 items yields an empty batch at the end.
    EXPECT_TRUE(ListExt::batch(Ints{}).empty());
    EXPECT_EQ(ListExt::batch(Ints(100)).size(), 1u);
}

TEST(IterableExt, SeparatedPutsTheSeparatorBetweenNeighboursOnly)
{
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {{}, {}},
        {{"a"}, {"a"}},
        {{"a", "b", "c"}, {"a", "|", "b", "|", "c"}},
    };
    for (const auto &[items, expected] : cases) {
        std::vector<std::string> out;
        for (const std::string &item : IterableExt::separated(items, std::string("|")))
            out.push_back(item);
        EXPECT_EQ(out, expected);
    }
}

TEST(SetAndMapExt, ToggleAndCache)
{
    std::set<int> set{1};
    SetExt::addOrRemove(set, 1);
    SetExt::addOrRemove(set, 2);
    EXPECT_EQ(set, (std::set<int>{2}));

    int computed = 0;
    auto compute = [&computed] { return ++computed * 10; };
    std::map<std::string, int> cache;
    EXPECT_EQ(MapExt::updateCacheValue(cache, "a", compute), 10);
    EXPECT_EQ(MapExt::updateCacheValue(cache, "a", compute), 10);
    EXPECT_EQ(computed, 1);

    // A key stored with an empty optional counts as not cached: compute runs a second time and its
    // 20 replaces the nullopt.
    std::map<std::string, std::optional<int>> optionalCache{{"a", std::nullopt}};
    EXPECT_EQ(MapExt::updateCacheValue(optionalCache, "a", compute), 20);
    EXPECT_EQ(optionalCache["a"], 20);
    EXPECT_THROW(MapExt::updateCacheValue(optionalCache, "b", [] { return std::optional<int>(); }),
                 std::logic_error);
}

TEST(StringExt, UrlSvgAndDigest)
{
    // The match is case-sensitive and starts at the first character, so a leading space is enough
    // to fail it.
    const std::pair<const char *, bool> urls[] = {
        {"http://a", true},  {"https://a", true},  {"ftp://a", true},
        {"HTTP://a", false}, {" http://a", false}, {"file:///a", false},
    };
    for (const auto &[text, expected] : urls)
        EXPECT_EQ(StringExtension::isUrl(QString::fromLatin1(text)), expected) << text;
    EXPECT_TRUE(StringExtension::isSvg(u"a/b.svg"_s));
    EXPECT_FALSE(StringExtension::isSvg(u"a/b.SVG"_s));
    EXPECT_EQ(StringExtension::toMd5(QString()), u"d41d8cd98f00b204e9800998ecf8427e"_s);
    EXPECT_EQ(StringExtension::toMd5(u"\u4E2D"_s), u"aed1dfbc31703955e64806b799b67645"_s);
}

// A quoted stretch becomes one unbreakable piece (shown here: "_" a no-break space, "|" a word joiner);
// an apostrophe inside a word quotes nothing.
TEST(StringExt, KeepQuotedTogetherTakesQuotationMarksNotApostrophes)
{
    // Chinese text can wrap between characters even without a space, so the four quoted ones get
    // three joiners; in the other quoted rows replacing the spaces is enough.
    const std::pair<const char *, const char *> cases[] = {
        {"Don't press 'Pay now'", "Don't press 'Pay_now'"},
        {"It's Bob's card, isn't it", "It's Bob's card, isn't it"},
        {"click \"I have paid\" again", "click \"I_have_paid\" again"},
        {"click 'I have paid' again", "click 'I_have_paid' again"},
        {"请点击'我已支付'按钮", "请点击'我|已|支|付'按钮"},
        {"нажмите «Я оплатил»", "нажмите «Я_оплатил»"},
    };
    for (const auto &[text, expected] : cases) {
        QString shown = StringExtension::keepQuotedTogether(QString::fromUtf8(text));
        shown.replace(QChar(QChar::Nbsp), u'_').replace(QChar(0x2060), u'|');
        EXPECT_EQ(shown.toStdString(), expected) << text;
    }
}

TEST(StringExt, TakeFirstValid)
{
    // The first argument is tried before the list, blank text counts as missing, and the winner
    // comes back trimmed.
    EXPECT_EQ(StringNullExt::takeFirstValid(u"   "_s, {std::nullopt, u" \t"_s, u"  x  "_s}), u"x"_s);
    EXPECT_EQ(StringNullExt::takeFirstValid(u" own "_s, {u"other"_s}), u"own"_s);
    EXPECT_EQ(StringNullExt::takeFirstValid(std::nullopt, {std::nullopt, u""_s}), QString());
}

// The failure a task ends with, if any. (QCoro's waitFor never returns for a task that throws.)
template <typename T> std::string failureOf(QCoro::Task<T> task)
{
    std::string failure;
    // The exception is caught inside this wrapper, so waitFor sees a task that ends normally. The
    // captured references live in the lambda object, not in the coroutine frame. That object is a
    // temporary which lasts until waitFor returns; starting the coroutine in a statement of its
    // own would leave them dangling.
    QCoro::waitFor([&task, &failure]() -> QCoro::Task<> {
        try {
            co_await task;
        } catch (const std::exception &error) {
            failure = error.what();
        }
    }());
    return failure;
}

// A JSON text of exactly `length` characters: one string value.
QString jsonOfLength(qsizetype length)
{
    return u"\""_s + QString(length - 2, u'a') + u"\""_s;
}

TEST(StringExt, CommonToJsonDecodesLongTextsOnAWorker)
{
    // A coroutine that decodes inline has finished by the time it returns; one that hands the text to a
    // worker has not.
    auto inlineTask = StringExtension::commonToJSON(jsonOfLength(StringExtension::kBackgroundJsonLength - 1));
    EXPECT_TRUE(inlineTask.isReady());
    // One below the limit of 51'200 is 51'199 characters; without the two quotes the decoded
    // string has 51'197.
    EXPECT_EQ(QCoro::waitFor(inlineTask).get<std::string>().size(), std::size_t(51'197));

    auto backgroundTask = StringExtension::commonToJSON(jsonOfLength(StringExtension::kBackgroundJsonLength));
    // Exactly the limit already goes to the worker. This has to be asked before waitFor, which
    // runs the task to its end.
    EXPECT_FALSE(backgroundTask.isReady());
    EXPECT_EQ(QCoro::waitFor(backgroundTask).get<std::string>().size(), std::size_t(51'198));

    EXPECT_EQ(QCoro::waitFor(StringExtension::commonToJSON<std::map<std::string, int>>(u"{\"a\":1}"_s)),
              (std::map<std::string, int>{{"a", 1}}));
    // "[1]" is valid JSON but no map, so the failure comes from the conversion; the lone brace
    // below fails earlier, in the parser.
    EXPECT_NE(
        failureOf(StringExtension::commonToJSON<std::map<std::string, int>>(u"[1]"_s)).find("type must be"),
        std::string::npos);
    EXPECT_NE(failureOf(StringExtension::commonToJSON(u"{"_s)).find("parse error"), std::string::npos);
}

TEST(NumExt, TrafficAndFixed)
{
    const double tb = 1024.0 * 1024 * 1024 * 1024;
    // Each unit is 1024 of the one before, shown without a trailing zero: 1280 / 1024 = 1.25 reads
    // as 1.3. TB is the last unit, so 5 * 1024 TB stays 5120 TB.
    const std::pair<double, TrafficShow> cases[] = {
        {0, {u"0"_s, u"B"_s}},          {1023, {u"1023"_s, u"B"_s}},           {1024, {u"1"_s, u"KB"_s}},
        {1536, {u"1.5"_s, u"KB"_s}},    {1280, {u"1.3"_s, u"KB"_s}}, // halves round up
        {1'048'576, {u"1"_s, u"MB"_s}}, {5 * tb * 1024, {u"5120"_s, u"TB"_s}},
    };
    for (const auto &[bytes, expected] : cases)
        EXPECT_EQ(NumExt::traffic(bytes), expected) << bytes;
    // What cannot be a count of bytes is no amount at all, however the figure reads.
    const TrafficShow none{u"\u2014"_s, QString()};
    // The bound at 2^63 is exclusive. The last row is 2^63 - 1024 bytes, a hair under 8388608 TB,
    // and rounds up to it.
    const std::pair<double, TrafficShow> impossible[] = {
        {-1, none},
        {-99999999999999999999.0, none},
        {1e308, none},
        {std::numeric_limits<double>::infinity(), none},
        {std::numeric_limits<double>::quiet_NaN(), none},
        {9223372036854775808.0, none},                    // 2^63
        {9223372036854774784.0, {u"8388608"_s, u"TB"_s}}, // the largest double below it
    };
    for (const auto &[bytes, expected] : impossible)
        EXPECT_EQ(NumExt::traffic(bytes), expected) << bytes;
    EXPECT_EQ(NumExt::fixed(1.0), u"1"_s);
    EXPECT_EQ(NumExt::fixed(12.5), u"12.5"_s);
    EXPECT_EQ(NumExt::fixed(10.0), u"10"_s);
    EXPECT_EQ(NumExt::fixed(0), u"0"_s);

    // The results carry half of the factor's distance from 1: 1.4 gives 10 * 1.2 = 12 and 0.8
    // gives 10 * 0.9 = 9. For mAp the shrinking is the same, but 1.4 leaves the 10 as it is.
    EXPECT_DOUBLE_EQ(NumExt::ap(10, 1.4), 12);
    EXPECT_DOUBLE_EQ(NumExt::ap(10, 0.8), 9);
    EXPECT_DOUBLE_EQ(NumExt::mAp(10, 1.4), 10);
    EXPECT_DOUBLE_EQ(NumExt::mAp(10, 0.8), 9);

    // With true the amount is in bytes, and 0 gives the passed text; 1'610'612'736 is 1.5 *
    // 1024^3. With false the number is taken as GB already and is not converted.
    EXPECT_EQ(formatPlanTransferEnable(0, true, u"Unlimited"_s), u"Unlimited"_s);
    EXPECT_EQ(formatPlanTransferEnable(1'610'612'736, true, u"Unlimited"_s), u"1.5GB"_s);
    EXPECT_EQ(formatPlanTransferEnable(100, false, u"Unlimited"_s), u"100 GB"_s);
}

TEST(DateTimeExt, TextsAndEpochs)
{
    const QDateTime moment(QDate(2025, 1, 31), QTime(8, 5, 9));
    EXPECT_EQ(DateTimeExtension::show(moment), u"2025-01-31"_s);
    EXPECT_EQ(DateTimeExtension::showFull(moment), u"2025-01-31 08:05:09"_s);
    EXPECT_TRUE(DateTimeExtension::isBeforeNow(moment));
    EXPECT_FALSE(DateTimeExtension::isBeforeNow(QDateTime::currentDateTime().addSecs(60)));

    EXPECT_EQ(dateTimeFromUnixEpoch(1'700'000'000), dateTimeFromUnixEpoch(1'700'000'000'000));
    EXPECT_EQ(dateTimeFromUnixEpoch(1'700'000'000).toMSecsSinceEpoch(), 1'700'000'000'000);
    EXPECT_EQ(dateTimeFromUnixEpoch(std::numeric_limits<qint64>::max()).toMSecsSinceEpoch(),
              8'640'000'000'000'000);
    // Values below 100'000'000'000 are read as seconds and multiplied by 1000; from there on they
    // are read as milliseconds. A negative value such as -5 falls on the seconds side.
    EXPECT_EQ(unixEpochToMillis(99'999'999'999), 99'999'999'999'000);
    EXPECT_EQ(unixEpochToMillis(100'000'000'000), 100'000'000'000);
    EXPECT_EQ(unixEpochToMillis(-5), -5000);
}

TEST(DateTimeExt, AgeTexts)
{
    const AgeTexts texts{
        [](qint64 n) { return QString::number(n) + u" years ago"_s; },
        [](qint64 n) { return QString::number(n) + u" months ago"_s; },
        [](qint64 n) { return QString::number(n) + u" days ago"_s; },
        [](qint64 n) { return QString::number(n) + u" hours ago"_s; },
        [](qint64 n) { return QString::number(n) + u" minutes ago"_s; },
        u"Just now"_s,
    };
    // UTC keeps daylight saving changes out of the day counts, and a fixed now keeps the
    // boundaries exact.
    const QDateTime now(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);
    const qint64 minute = 60;
    const qint64 day = 86'400;
    // Whole units are counted, rounding down, with months of 30 days and years of 365: 364 / 30 =
    // 12 months, 800 / 365 = 2 years. A moment still in the future reads as "Just now".
    const std::pair<qint64, const char *> cases[] = {
        {-3 * day, "Just now"},       {59, "Just now"},
        {minute, "1 minutes ago"},    {59 * minute, "59 minutes ago"},
        {60 * minute, "1 hours ago"}, {day - 1, "23 hours ago"},
        {day, "1 days ago"},          {29 * day, "29 days ago"},
        {30 * day, "1 months ago"},   {364 * day, "12 months ago"},
        {365 * day, "1 years ago"},   {800 * day, "2 years ago"},
    };
    for (const auto &[secondsAgo, expected] : cases)
        EXPECT_EQ(DateTimeExtension::lastUpdateTimeDesc(now.addSecs(-secondsAgo), texts, now),
                  QString::fromLatin1(expected))
            << secondsAgo;
}

TEST(ColorExt, AlphaHexDarkenAndBlend)
{
    const QColor red(255, 0, 0);
    EXPECT_EQ(ColorExtension::hex(red), u"#FF0000"_s);
    EXPECT_EQ(ColorExtension::hex(QColor(0x12, 0xab, 0xcd, 7)), u"#12ABCD"_s);
    const std::pair<QColor (*)(const QColor &), int> alphas[] = {
        {ColorExtension::opacity0, 0},    {ColorExtension::opacity10, 15},  {ColorExtension::opacity15, 38},
        {ColorExtension::opacity30, 77},  {ColorExtension::opacity38, 97},  {ColorExtension::opacity50, 128},
        {ColorExtension::opacity60, 153}, {ColorExtension::opacity80, 204},
    };
    for (const auto &[apply, alpha] : alphas) {
        const QColor result = apply(red);
        EXPECT_EQ(result.alpha(), alpha);
        // rgb() reports an opaque colour whatever the alpha, so this compares the three channels
        // alone.
        EXPECT_EQ(result.rgb(), red.rgb());
    }

    EXPECT_EQ(ColorExtension::darken(red, 0), red);
    // Lightness stops at 0, both for an amount over 100 and for the dark grey below, whose
    // lightness of about 0.12 is less than the 0.5 taken off.
    EXPECT_EQ(ColorExtension::darken(red, 101), QColor(0, 0, 0));
    EXPECT_EQ(ColorExtension::hex(ColorExtension::darken(red)), u"#CC0000"_s); // lightness 0.5 -> 0.4
    EXPECT_EQ(ColorExtension::hex(ColorExtension::darken(QColor(30, 30, 30), 50)), u"#000000"_s);

    EXPECT_EQ(ColorExtension::blendDarken(red, true, 0), red);
    EXPECT_EQ(ColorExtension::blendDarken(red, true, 1), QColor(255, 255, 255));
    EXPECT_EQ(ColorExtension::blendDarken(red, false, 1), QColor(0, 0, 0));
    // True blends towards white and false towards black. Half of 255 is 127.5, and the fraction is
    // cut off, not rounded.
    EXPECT_EQ(ColorExtension::blendDarken(red, false, 0.5), QColor(127, 0, 0));
}

} // namespace
