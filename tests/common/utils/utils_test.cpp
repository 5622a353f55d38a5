/*
 * Exercises the helpers in Utils and the Wi-Fi test in NetworkInterfaceExt: ids and random text,
 * text formatting and parsing, version comparison, a coroutine wrapper and the choice of a local
 * address. Deterministic helpers mostly run through tables of input and expected output, with the
 * failing case named in the message. Helpers that depend on the clock, randomness or the machine
 * are checked by bounds, patterns or two possible values instead. Coroutine results are fetched
 * with QCoro::waitFor, which blocks until the task has finished.
 */
#include "common/utils.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDate>
#include <QRegularExpression>
#include <QSet>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(UtilsIds, IdIsMicrosecondsAndEightLetters)
{
    using namespace std::chrono;
    const qint64 before = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const QString id = Utils::id();
    const qint64 after = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // The id's clock reading must fall between the two readings taken around the call, so the
    // pattern first splits the digits from the eight letters.
    const auto match = QRegularExpression(u"^(\\d+)([a-z]{8})$"_s).match(id);
    ASSERT_TRUE(match.hasMatch()) << id.toStdString();
    const qint64 micros = match.captured(1).toLongLong();
    EXPECT_GE(micros, before);
    EXPECT_LE(micros, after);
}

TEST(UtilsIds, UuidIsVersionFourAndDistinct)
{
    // The fixed 4 is the version digit, and 8, 9, a or b is the variant digit; the other digits
    // are free.
    const QRegularExpression form(u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s);
    QSet<QString> seen;
    for (int i = 0; i < 1000; ++i) {
        const QString uuid = Utils::uuidV4();
        ASSERT_TRUE(form.match(uuid).hasMatch()) << uuid.toStdString();
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 1000);
}

TEST(UtilsIds, RandomStringHasTheDocumentedLengthAndCharacters)
{
    bool sawAscii = false;
    bool sawIdeograph = false;
    // 300 texts of at least 20 characters give 6000 or more, so one kind not turning up at all
    // would point to a broken choice and not to chance.
    for (int i = 0; i < 300; ++i) {
        const QString text = Utils::generateRandomString();
        ASSERT_GE(text.size(), 20);
        ASSERT_LE(text.size(), 200);
        for (QChar c : text) {
            const bool ascii =
                (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
            const bool ideograph = c.unicode() >= 0x4E00 && c.unicode() <= 0x9FA5;
            ASSERT_TRUE(ascii || ideograph) << int(c.unicode());
            sawAscii = sawAscii || ascii;
            sawIdeograph = sawIdeograph || ideograph;
        }
    }
    EXPECT_TRUE(sawAscii);
    EXPECT_TRUE(sawIdeograph);
}

TEST(UtilsText, LocaleNames)
{
    EXPECT_EQ(Utils::getLocaleForString(std::nullopt), std::nullopt);
    EXPECT_EQ(Utils::getLocaleForString(u"en"_s), (LocaleName{u"en"_s, std::nullopt, std::nullopt}));
    // With two parts the second is the territory; only three parts carry a script in the middle,
    // and four are refused.
    EXPECT_EQ(Utils::getLocaleForString(u"zh_CN"_s), (LocaleName{u"zh"_s, std::nullopt, u"CN"_s}));
    const std::optional<LocaleName> full = Utils::getLocaleForString(u"zh_Hans_CN"_s);
    EXPECT_EQ(full, (LocaleName{u"zh"_s, u"Hans"_s, u"CN"_s}));
    EXPECT_EQ(full->toQLocale().script(), QLocale::SimplifiedHanScript);
    EXPECT_EQ(full->toQLocale().territory(), QLocale::China);
    EXPECT_EQ(Utils::getLocaleForString(u"a_b_c_d"_s), std::nullopt);
}

TEST(UtilsText, TimeTexts)
{
    // The day count appears only from 24 hours on and is not padded. 90,061,000 ms is 86,400 +
    // 3,600 + 60 + 1 seconds, hence 1d 01:01:01; a remainder below a second is dropped.
    const std::pair<qint64, const char *> cases[] = {
        {0, "00:00:00"},
        {999, "00:00:00"},
        {3'723'000, "01:02:03"},
        {86'399'000, "23:59:59"},
        {86'400'000, "1d 00:00:00"},
        {90'061'000, "1d 01:01:01"},
        {12 * 86'400'000LL + 5'000, "12d 00:00:05"},
    };
    for (const auto &[ms, expected] : cases)
        EXPECT_EQ(Utils::getTimeText(ms), QString::fromLatin1(expected)) << ms;
    // Short numbers are padded to two digits, and longer ones lose their leading digits.
    EXPECT_EQ(Utils::getDateStringLast2(5), u"05"_s);
    EXPECT_EQ(Utils::getDateStringLast2(123), u"23"_s);
}

TEST(UtilsText, OverwriteLabelAlwaysChanges)
{
    // Only digits in brackets at the very end count as a counter. Anything else, such as (a), ()
    // or a trailing blank, gets a fresh (1) appended, and leading zeros vanish: (007) becomes (8).
    const std::pair<QString, QString> cases[] = {
        {u"Work"_s, u"Work(1)"_s},
        {u"Work(1)"_s, u"Work(2)"_s},
        {u"Work(9)"_s, u"Work(10)"_s},
        {u"Work(99)"_s, u"Work(100)"_s},
        {u"Work(100)"_s, u"Work(101)"_s},
        {u"(1)"_s, u"(2)"_s},
        {u"Work(007)"_s, u"Work(8)"_s},
        {u"Work(1)(2)"_s, u"Work(1)(3)"_s},
        {u"Work(a)"_s, u"Work(a)(1)"_s},
        {u"Work()"_s, u"Work()(1)"_s},
        {u"Work(1) "_s, u"Work(1) (1)"_s},
        // Beyond 64 bits the counter still moves on.
        {u"x(99999999999999999999)"_s, u"x(100000000000000000000)"_s},
    };
    for (const auto &[label, expected] : cases)
        EXPECT_EQ(Utils::getOverwriteLabel(label), expected) << label.toStdString();
}

TEST(UtilsText, FileNameFromContentDisposition)
{
    // filename* wins over filename wherever it stands. It is percent-decoded before the path is
    // cut off, so ..%5C..%5Cevil.yaml first gains its backslashes and then shrinks to evil.yaml.
    // %ZZ is no hex number, %FF cannot occur in UTF-8 and %E4%B8 is two bytes of a three-byte
    // character, so these extended names are dropped.
    const std::pair<std::optional<QString>, std::optional<QString>> cases[] = {
        {std::nullopt, std::nullopt},
        {u"attachment"_s, std::nullopt},
        {u"attachment; filename*=UTF-8''%E4%B8%AD.yaml"_s, u"\u4E2D.yaml"_s},
        {u"attachment; filename=sub.yaml"_s, u"sub.yaml"_s},
        {u"attachment; filename=\"a;b \\\"c\\\".yaml\""_s, u"a;b \"c\".yaml"_s},
        {u"attachment; FILENAME=Upper.yaml"_s, u"Upper.yaml"_s},
        {u"attachment; filename=plain.yaml; filename*=UTF-8''ext%20name.yaml"_s, u"ext name.yaml"_s},
        // No path may come through, and nothing that is not a plain name.
        {u"attachment; filename=\"../../.config/autostart/x.desktop\""_s, u"x.desktop"_s},
        {u"attachment; filename*=UTF-8''..%5C..%5Cevil.yaml"_s, u"evil.yaml"_s},
        {u"attachment; filename=\"..\""_s, std::nullopt},
        {u"attachment; filename=\"dir/\""_s, std::nullopt},
        {u"attachment; filename*=UTF-8''a%0Ab.yaml"_s, std::nullopt},
        // A broken extended name falls back to the plain one instead of failing.
        {u"attachment; filename*=UTF-8''%ZZ.yaml; filename=fallback.yaml"_s, u"fallback.yaml"_s},
        {u"attachment; filename*=UTF-8''%FF.yaml; filename=fallback.yaml"_s, u"fallback.yaml"_s},
        {u"attachment; filename*=UTF-8''%E4%B8.yaml"_s, std::nullopt},
        {u"attachment; filename*=noquotes.yaml; filename=plain.yaml"_s, u"plain.yaml"_s},
    };
    for (const auto &[header, expected] : cases)
        EXPECT_EQ(Utils::getFileNameForDisposition(header), expected)
            << header.value_or(u"<none>"_s).toStdString();
}

TEST(UtilsText, TrayIconAndLogFileNames)
{
    EXPECT_EQ(Utils::getTrayIconPath(std::nullopt), u"assets/images/icon.png"_s);
    EXPECT_EQ(Utils::getTrayIconPath(u"default"_s), u"assets/images/icon.png"_s);
    EXPECT_EQ(Utils::getTrayIconPath(u"blue"_s), u"assets/images/icon_blue.png"_s);
    EXPECT_EQ(Utils::getTrayIconPath(u"red"_s), u"assets/images/icon_red.png"_s);
    const QString today = QDate::currentDate().toString(u"yyyy-MM-dd"_s);
    const QString name = Utils::logFile();
    // Around midnight the date may move on between the two readings.
    EXPECT_TRUE(name == u"Morvane_"_s + today + u".log"_s ||
                name == u"Morvane_"_s + QDate::currentDate().toString(u"yyyy-MM-dd"_s) + u".log"_s)
        << name.toStdString();
}

TEST(UtilsVersions, ComparesMajorMinorPatchAndBuild)
{
    struct Case
    {
        const char *a;
        const char *b;
        int expected;
    };
    // Absent parts count as 0 and parts compare as numbers, so 10 beats 9. The build after +
    // decides only when the first three are equal, and a fourth dotted part is ignored.
    const Case cases[] = {
        {"1.2.3", "1.2.3", 0},     {"1.2", "1.2.0", 0},    {"1", "1.0.0+0", 0},     {"1.2.3+45", "1.2.3", 1},
        {"1.2.3+45", "1.2.4", -1}, {"1.10.0", "1.9.9", 1}, {"2.0.0", "10.0.0", -1}, {"1.2.3.9", "1.2.3.1", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Utils::compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.expected)
            << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, which catches a comparison that treats its
        // two sides differently.
        EXPECT_EQ(Utils::compareVersions(QString::fromLatin1(c.b), QString::fromLatin1(c.a)), -c.expected);
    }
    for (const char *bad : {"1.x.0", "v1.2", "", "1..2", "1.2+beta"})
        EXPECT_THROW(Utils::compareVersions(QString::fromLatin1(bad), u"1.0.0"_s), std::invalid_argument)
            << bad;
}

TEST(UtilsWatch, RunsOnStartBeforeTheCall)
{
    std::vector<std::string> steps;
    // Both callbacks write to steps by reference, so it is declared before the task and outlives
    // it.
    auto task = Utils::handleWatch(
        [&steps]() -> QCoro::Task<int> {
            steps.push_back("function");
            co_return 7;
        },
        [&steps] { steps.push_back("start"); });
    EXPECT_EQ(QCoro::waitFor(task), 7);
    EXPECT_EQ(steps, (std::vector<std::string>{"start", "function"}));
}

NetworkInterfaceInfo iface(const QString &name, const QStringList &addresses)
{
    NetworkInterfaceInfo info{name, {}};
    for (const QString &address : addresses)
        info.addresses.append(QHostAddress(address));
    return info;
}

TEST(UtilsLocalAddress, RanksInterfacesAndAddresses)
{
    // Matching ignores case, and eth0 counts as Wi-Fi although eth1 does not, so the prefix eth
    // alone does not decide.
    EXPECT_TRUE(NetworkInterfaceExt::isWifi(iface(u"WLAN0"_s, {})));
    EXPECT_TRUE(NetworkInterfaceExt::isWifi(iface(u"Wi-Fi 2"_s, {})));
    EXPECT_TRUE(NetworkInterfaceExt::isWifi(iface(u"eth0"_s, {})));
    EXPECT_FALSE(NetworkInterfaceExt::isWifi(iface(u"eth1"_s, {})));
    EXPECT_FALSE(NetworkInterfaceExt::isWifi(iface(u"en01"_s, {})));

    struct Case
    {
        const char *name;
        QList<NetworkInterfaceInfo> interfaces;
        QString expected;
    };
    const Case cases[] = {
        {"NothingGivesEmpty", {}, QString()},
        {"LoopbackAndLinkLocalLeftOut",
         {iface(u"lo"_s, {u"127.0.0.1"_s, u"::1"_s}), iface(u"wlan0"_s, {u"fe80::1"_s, u"169.254.3.4"_s})},
         QString()},
        {"WifiFirst",
         {iface(u"enp3s0"_s, {u"192.168.1.2"_s}), iface(u"wlan0"_s, {u"2001:db8::5"_s, u"10.0.0.7"_s})},
         u"10.0.0.7"_s},
        {"NoWifiTakesTheFirstWithIpv4",
         {iface(u"docker0"_s, {u"2001:db8::9"_s}), iface(u"enp3s0"_s, {u"192.168.1.2"_s}),
          iface(u"enp4s0"_s, {u"192.168.2.2"_s})},
         u"192.168.1.2"_s},
        {"OnlyIpv6Left", {iface(u"enp3s0"_s, {u"fe80::2"_s, u"2001:db8::2"_s})}, u"2001:db8::2"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Utils::pickLocalIpAddress(c.interfaces), c.expected) << c.name;
}

TEST(UtilsLocalAddress, ListsThisMachine)
{
    const QString address = QCoro::waitFor(Utils::getLocalIpAddress());
    // A machine without a usable network may yield an empty text, so the address is checked only
    // when there is one.
    if (!address.isEmpty()) {
        const QHostAddress parsed(address);
        EXPECT_FALSE(parsed.isNull()) << address.toStdString();
        EXPECT_FALSE(parsed.isLoopback());
    }
}

} // namespace
