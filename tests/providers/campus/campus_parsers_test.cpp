// The parsers of campus-network mode: the remote configuration's host entries, the server names of a
// profile's text or of the core's parse, and the record of pinned names.
#include "providers/campus_network.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

using namespace campus;

namespace {

// Decodes as UTF-8, which the "ä.example" case below needs to reach the checks as a real non-ASCII
// letter.
QString qs(const char *text)
{
    return QString::fromUtf8(text);
}

TEST(CampusHostsEntries, OnlyAnAddressAndAHostNameSeparatedByOneSpaceArePinned)
{
    // Nine of these twelve entries are dropped: those with a second, leading or trailing part, a
    // blank text, an octet above 255 or with a leading zero, an underscore or final dot in the
    // name, or the two parts swapped. One bad entry must not spoil the others.
    const TextMap hosts = parseCampusHosts({
        qs("1.2.3.4 a.example.com"),
        qs("1.2.3.4  two-spaces.example.com"),
        qs(" 1.2.3.4 leading.example.com"),
        qs("1.2.3.4 b.example.com extra"),
        qs("   "),
        qs("999.1.1.1 bad-address.example.com"),
        qs("01.2.3.4 octal.example.com"),
        qs("1.2.3.4 bad_name.example.com"),
        qs("1.2.3.4 trailing-dot.example.com."),
        qs("a.example.com 1.2.3.4"),
        qs("5.6.7.8 a.example.com"),
        qs("10.0.0.1 C-9.Example.com"),
    });
    // The map runs from host name to address, the reverse of the entry text, and the name keeps
    // its upper-case letters. The front key checked below also shows that insertion order is kept:
    // sorted by character code, "C-9.Example.com" would come before "a.example.com".
    const TextMap expected{{qs("a.example.com"), qs("5.6.7.8")}, {qs("C-9.Example.com"), qs("10.0.0.1")}};
    EXPECT_EQ(hosts, expected);
    // A later entry for the same name replaces the earlier one in place.
    EXPECT_EQ(hosts.keys().front(), qs("a.example.com"));
}

TEST(CampusHostsEntries, AddressAndNameChecks)
{
    struct Case
    {
        const char *text;
        bool address;
        bool name;
    };
    const std::vector<Case> cases{
        {"0.0.0.0", true, true},       {"255.255.255.255", true, true}, {"256.1.1.1", false, true},
        {"1.2.3", false, true},        {"1.2.3.4.5", false, true},      {"1..3.4", false, false},
        {"1.2.3.4 ", false, false},    {"example", false, true},        {"", false, false},
        {"a-b.c", false, true},        {"a b.c", false, false},         {"ä.example", false, false},
        {"[::1]", false, false},       {"1.2.3.04", false, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(isPinnableAddress(qs(c.text)), c.address) << c.text;
        EXPECT_EQ(isPinnableHostName(qs(c.text)), c.name) << c.text;
    }
    // A single label may have 63 characters; the next line shows that 64 is already too many,
    // although the whole name is still short.
    EXPECT_TRUE(isPinnableHostName(QString(63, QLatin1Char('a')) + qs(".com")));
    EXPECT_FALSE(isPinnableHostName(QString(64, QLatin1Char('a')) + qs(".com")));
    QString longest;
    // Each round adds ten characters, so the loop stops at 260. Cutting to 253 leaves 25 full
    // labels and the rest "abc", a valid name of exactly the greatest length.
    while (longest.size() < 253)
        longest += qs("abcdefghi.");
    longest.truncate(253);
    if (longest.endsWith(QLatin1Char('.')))
        longest[252] = QLatin1Char('x');
    EXPECT_TRUE(isPinnableHostName(longest));
    // The extra letter only turns the last label into "abcx", which is valid in itself, so the
    // refusal can come from nothing but the total length of 254.
    EXPECT_FALSE(isPinnableHostName(longest + qs("x")));
}

TEST(CampusServerValues, CleaningKeepsTheValueAlone)
{
    // A value ends at a comma, a hash or a closing bracket, and is trimmed. Quotes go only as a
    // matching pair, so a lone opening quote stays. A delimiter in first place does not cut:
    // "#a.example.com" and ",a" come back whole instead of becoming empty.
    const std::vector<std::pair<const char *, const char *>> cases{
        {"  a.example.com  ", "a.example.com"},
        {"\"a.example.com\"", "a.example.com"},
        {"'a.example.com', port: 1", "a.example.com"},
        {"\"a.example.com", "\"a.example.com"},
        {"a.example.com, port: 443}", "a.example.com"},
        {"a.example.com # main line", "a.example.com"},
        {"a.example.com}", "a.example.com"},
        {"a.example.com]", "a.example.com"},
        {"#a.example.com", "#a.example.com"},
        {",a", ",a"},
        {"", ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(cleanServerString(qs(in)), qs(out)) << in;
}

TEST(CampusServerValues, TheQuotedServerKeyIsReadAtTheKeyItself)
{
    // The name comes first in most of these lines, so the reader has to find the server key and
    // not just the first quoted value. An unquoted value ends at the closing brace or bracket. An
    // empty value counts as absent, as does a key with nothing after it.
    const std::vector<std::pair<const char *, std::optional<QString>>> cases{
        {R"(- {"name": "n1", "server": "a.example.com", "port": 443})", qs("a.example.com")},
        {R"(- {'name': 'n1', 'server': 'b.example.com'})", qs("b.example.com")},
        {R"(- {"name": "n1", "server": c.example.com})", qs("c.example.com")},
        {R"(- ["server": d.example.com])", qs("d.example.com")},
        {R"(- {"name": "n1", "server": "", "port": 1})", std::nullopt},
        {R"(- {"name": "n1", "server":})", std::nullopt},
        {R"(- {"name": "n1"})", std::nullopt},
    };
    for (const auto &[line, value] : cases)
        EXPECT_EQ(extractJsonStyleServerValue(qs(line)), value) << line;
}

// Every way a proxy list writes its server, and the sections around it.
constexpr const char *profileText = R"(mixed-port: 7890
dns:
  nameserver:
    - server: not-a-proxy.example.com
proxies:
  - name: block
    type: ss
    server: block.example.com
  - {name: flow, type: vmess, server: flow.example.com, port: 443, uuid: x}
  - {"name": "json", "type": "trojan", "server": "json.example.com", "port": 443}
  - {'name': 'single', 'server': 'single.example.com'}
  - {name: last, server: last.example.com}
  - name: quoted
    server: "quoted.example.com" # primary
  - name: by-address
    server: 203.0.113.7
  - name: v6
    server: 2001:db8::1
  - name: short
    server: a:1
  - name: duplicate
    server: block.example.com
  - name: assigned
    server = assigned.example.com
  # server: commented.example.com
proxy-groups:
  - name: select
    type: select
    server: group.example.com
Proxy-Providers:
  extra:
    server: provider.example.com
rules:
  - MATCH,DIRECT
extra:
  server: after-rules.example.com
)";

// The dns section's server comes before the list and is ignored. The keys "proxy-groups" and
// "Proxy-Providers" do not end the scan, whatever their case, so their servers are collected;
// "rules" ends it, and the server under "extra" is no longer seen.
TEST(CampusServerNames, TheProxyListIsScannedUntilAKeyThatDoesNotBeginWithProxy)
{
    const QStringList names = parseDomainsFromYaml(qs(profileText));
    // Names stand in order of first appearance and block.example.com appears once although two
    // proxies use it. The IPv4 and IPv6 addresses are left out, but "a:1" is no address and stays.
    // The form with an equals sign and the commented line both count.
    const QStringList expected{qs("block.example.com"),
                               qs("flow.example.com"),
                               qs("json.example.com"),
                               qs("single.example.com"),
                               qs("last.example.com"),
                               qs("quoted.example.com"),
                               qs("a:1"),
                               qs("assigned.example.com"),
                               qs("commented.example.com"),
                               qs("group.example.com"),
                               qs("provider.example.com")};
    EXPECT_EQ(names, expected);
}

TEST(CampusServerNames, WindowsLineEndsAndAProfileWithoutNames)
{
    // The carriage return must not stick to the name, or the comparison with the plain text would
    // fail.
    EXPECT_EQ(parseDomainsFromYaml(qs("proxies:\r\n  - name: a\r\n    server: crlf.example.com\r\nrules: []\r\n")),
              QStringList{qs("crlf.example.com")});
    // A list whose only server is an address gives no names, and a server key with no proxies key
    // before it is not collected.
    EXPECT_TRUE(parseDomainsFromYaml(qs("proxies:\n  - {name: a, server: 1.2.3.4}\n")).isEmpty());
    EXPECT_TRUE(parseDomainsFromYaml(qs("server: outside.example.com\n")).isEmpty());
}

TEST(CampusServerNames, TheCoresParseGivesTheSameNames)
{
    // The values go through the same kind of cleaning as the text form: spaces and quotes around
    // b.example.com disappear. Addresses, a missing or numeric server and an entry that is no map
    // are skipped without an error, and the repeated name is kept once.
    const Json config = Json::parse(R"({"proxies": [
        {"name": "a", "server": "a.example.com"},
        {"name": "b", "server": " 'b.example.com' "},
        {"name": "ip", "server": "198.51.100.1"},
        {"name": "v6", "server": "2001:db8::2"},
        {"name": "none"},
        {"name": "number", "server": 5},
        "not a map",
        {"name": "again", "server": "a.example.com"}
    ]})");
    EXPECT_EQ(domainsFromCoreConfig(config), (QStringList{qs("a.example.com"), qs("b.example.com")}));
    // A proxies value of the wrong kind, or a root that is no object, gives an empty list instead
    // of an exception.
    EXPECT_TRUE(domainsFromCoreConfig(Json::parse(R"({"proxies": {}})")).isEmpty());
    EXPECT_TRUE(domainsFromCoreConfig(Json::array()).isEmpty());
}

TEST(CampusRecord, ManagedNamesReadLeniently)
{
    // A record that is absent, blank, broken or of the wrong JSON kind reads as an empty set.
    // Inside a valid array the strings are trimmed, while numbers, null and empty strings are
    // skipped one by one.
    const std::vector<std::pair<std::optional<QString>, QSet<QString>>> cases{
        {std::nullopt, {}},
        {qs("  "), {}},
        {qs("not json"), {}},
        {qs(R"({"a": 1})"), {}},
        {qs(R"([" a.example.com ", 1, "", null, "b.example.com"])"), {qs("a.example.com"), qs("b.example.com")}},
    };
    for (const auto &[stored, keys] : cases)
        EXPECT_EQ(readManagedKeys(stored), keys) << stored.value_or(qs("<absent>")).toStdString();
    // The replaced hosts follow the same rule: the pair with a numeric value is dropped and the
    // other survives.
    EXPECT_EQ(readReplacedHosts(qs(R"({"a.example.com": "1.1.1.1", "b": 2})")),
              (TextMap{{qs("a.example.com"), qs("1.1.1.1")}}));
    EXPECT_TRUE(readReplacedHosts(qs("[]")).isEmpty());
}

TEST(CampusRecord, PinningOverThePreviousPinsKeepsWhatTheUserHad)
{
    const TextMap user{{qs("own.test"), qs("1.1.1.1")}, {qs("shared.test"), qs("2.2.2.2")}};
    const HostsWrite first =
        pinHosts(user, {}, {}, TextMap{{qs("shared.test"), qs("10.0.0.1")}, {qs("lost.test"), qs("10.0.0.2")}});
    EXPECT_EQ(first.hosts, (TextMap{{qs("own.test"), qs("1.1.1.1")},
                                    {qs("shared.test"), qs("10.0.0.1")},
                                    {qs("lost.test"), qs("10.0.0.2")}}));
    EXPECT_EQ(first.replaced, (TextMap{{qs("shared.test"), qs("2.2.2.2")}}));

    // The next write no longer pins lost.test and pins shared.test anew: the user's value stays recorded.
    const QSet<QString> managed(first.managed.begin(), first.managed.end());
    const HostsWrite second =
        pinHosts(first.hosts, managed, first.replaced, TextMap{{qs("shared.test"), qs("10.0.0.3")}});
    EXPECT_EQ(second.hosts, (TextMap{{qs("own.test"), qs("1.1.1.1")}, {qs("shared.test"), qs("10.0.0.3")}}));
    EXPECT_EQ(second.replaced, first.replaced);
    EXPECT_EQ(second.managed, QStringList{qs("shared.test")});

    const QSet<QString> managedNow(second.managed.begin(), second.managed.end());
    EXPECT_EQ(userHosts(second.hosts, managedNow, second.replaced), user);
}

} // namespace
