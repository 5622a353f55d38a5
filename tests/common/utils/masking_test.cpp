/*
 * Fixes exactly which parts of a log line are masked and which stay readable. Each table row
 * becomes a test of its own that passes one line through the filter and compares the whole result,
 * so masking too much fails as surely as masking too little. Rows whose two texts are equal mark
 * what has to stay. A separate test at the end checks that an unchanged line comes back without
 * its text being copied.
 */
#include "common/utils.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

struct MaskCase
{
    // Becomes part of the test's name, so it must be unique and use only letters, digits or
    // underscores.
    const char *name;
    QString input;
    QString expected;
};

// Adds nothing to the base; it gives the suite its name and carries the row.
class MaskingTest : public ::testing::TestWithParam<MaskCase>
{
};

TEST_P(MaskingTest, MasksExactly)
{
    EXPECT_EQ(Utils::filterSensitiveDomains(GetParam().input), GetParam().expected);
}

const MaskCase kCases[] = {
    // Addresses
    {"PrivateAddressStays", u"from 192.168.1.20 ok"_s, u"from 192.168.1.20 ok"_s},
    {"LoopbackStays", u"127.0.0.1:7890"_s, u"127.0.0.1:7890"_s},
    {"PrivateRangesStay", u"10.1.2.3 172.16.0.1 172.31.255.255"_s, u"10.1.2.3 172.16.0.1 172.31.255.255"_s},
    {"OutsidePrivate172IsMasked", u"172.32.0.1"_s, u"172.***.***.*1"_s},
    {"PublicAddress", u"8.8.4.4"_s, u"8.***.***.*4"_s},
    {"PublicAddressWithPort", u"dial 1.2.3.45:443"_s, u"dial 1.***.***.*5:443"_s},
    {"FifthGroupIsNotPartOfTheAddress", u"1.2.3.4.5"_s, u"1.***.***.*4.5"_s},
    {"AddressGluedToAWordStays", u"v1.2.3.4"_s, u"v1.2.3.4"_s},
    {"PrivateMatchIsConsumedWhole", u"10.0.0.110.0.0.1"_s, u"10.0.0.110.0.0.1"_s},
    {"BracketedIpv6", u"[2001:db8::1]:443"_s, u"[2001:****:****:****]:443"_s},
    {"BracketedWithoutColonStays", u"[DEAD] [beef]"_s, u"[DEAD] [beef]"_s},
    // URLs, any scheme letter case
    {"Url", u"GET http://example.com/a?b=c done"_s, u"GET **** done"_s},
    {"UrlUpperCase", u"HTTPS://Sub.Example.COM/x"_s, u"****"_s},
    {"UrlStopsAtParenthesisAndQuote", u"(https://a.b/c) \"http://x.y\""_s, u"(****) \"****\""_s},
    // Names
    {"HostName", u"api.example.org"_s, u"****"_s},
    {"FileNameWithLetterExtension", u"open config.yaml failed"_s, u"open **** failed"_s},
    // Local paths stay whole; a host before a path, or after "//", is still masked
    {"AbsolutePathStays", u"cannot open /run/user/1000/morvane-1000.instance.lock: Is a directory"_s,
     u"cannot open /run/user/1000/morvane-1000.instance.lock: Is a directory"_s},
    {"RelativePathsStay", u"read ~/.local/share/app.d/config.yaml and ../profiles/999999.yaml, 'x/a.yaml'"_s,
     u"read ~/.local/share/app.d/config.yaml and ../profiles/999999.yaml, 'x/****'"_s},
    {"HostBeforeAPath", u"fetch example.com/sub/list.yaml"_s, u"fetch ****/sub/****"_s},
    {"HostAfterTwoSlashes", u"load //cdn.example.com/a"_s, u"load //****/a"_s},
    {"AddressInAPathIsStillMasked", u"/tmp/8.8.4.4.log"_s, u"/tmp/8.***.***.*4.log"_s},
    {"NumericTopLevelStays", u"version 1.2.3"_s, u"version 1.2.3"_s},
    {"UnderscoreBlocksTheWordBoundary", u"x_y.com"_s, u"x_y.com"_s},
    {"LongestNameWithALetterTopLevel", u"foo-bar.baz.c"_s, u"****.c"_s},
    {"HyphenEndsTheTopLevel", u"a.co-uk.x"_s, u"****-uk.x"_s},
    // A value's text form (type name, dot, value name) is no host and stays; the same shape ending in a
    // top-level domain is taken for one, like every other dotted name
    {"TypedValueNameStays", u"state AppLifecycleState.resumed, Mode.rule"_s,
     u"state AppLifecycleState.resumed, Mode.rule"_s},
    {"TypedValueShapeEndingInATopLevelDomainIsMasked", u"ExampleShop.com LogLevel.info"_s, u"**** ****"_s},
    {"CapitalHostIsMasked", u"Example.COM Example.Resumed"_s, u"**** ****"_s},
    {"MoreLabelsOrLowerCaseTypeAreMasked", u"Foo.Bar.resumed appState.resumed Foo-Bar.resumed"_s,
     u"**** **** ****"_s},
    // Resolver lines: the name goes even where the plain name rule would not take it
    {"ResolvedDomainAndAnswer", u"[DNS] resolve example.com --> 93.184.216.34"_s,
     u"[DNS] resolve **** --> 93.***.***.*4"_s},
    {"ArrowForm", u"[DNS] host.c --> 10.0.0.1"_s, u"[DNS] **** --> 10.0.0.1"_s},
    {"CacheHit", u"[DNS]  cache\thit a.b-c.d1 answer"_s, u"[DNS]  cache\thit **** answer"_s},
    {"ResolvedAddressLiteral", u"[DNS] resolve 10.0.0.1 error"_s, u"[DNS] resolve **** error"_s},
    {"UnicodeSpaceSeparates", u"[DNS]\u3000resolve x.y"_s, u"[DNS]\u3000resolve ****"_s},
    {"TypicalConnectionLine",
     u"[TCP] 192.168.1.5:52345 --> www.google.com:443 match DomainSuffix(google.com) using HK 01"_s,
     u"[TCP] 192.168.1.5:52345 --> ****:443 match DomainSuffix(****) using HK 01"_s},
    // Bare IPv6 literals and e-mail addresses
    {"BareIpv6", u"dial 2001:db8::1 failed"_s, u"dial 2001:****:****:**** failed"_s},
    {"BareIpv6EightGroups", u"2001:db8:0:0:0:0:2:1."_s, u"2001:****:****:****."_s},
    {"BareIpv6WithZone", u"fe80::1%eth0"_s, u"fe80:****:****:****%eth0"_s},
    {"ColonTextThatIsNoAddressStays", u"12:30:45 aa:bb:cc:dd:ee:ff std::map a :: b x1::2"_s,
     u"12:30:45 aa:bb:cc:dd:ee:ff std::map a :: b x1::2"_s},
    {"EmailAddressWhole", u"user: first.last+tag@mail.example.com, ok"_s, u"user: ****, ok"_s},
    {"AtWithoutDomainStays", u"root@localhost"_s, u"root@localhost"_s},
    // Nothing to mask
    {"Empty", QString(), QString()},
    {"PlainText", u"proxy started, 3 groups loaded"_s, u"proxy started, 3 groups loaded"_s},
};

// The row's name replaces the index GoogleTest would otherwise put in the test name.
INSTANTIATE_TEST_SUITE_P(Cases, MaskingTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Masking, UnchangedLineSharesItsText)
{
    // The hot path: a line with nothing to mask must not be copied.
    const QString line = QString::fromUtf8("proxy started, 3 groups loaded");
    // Compares pointers, not text: an equal but copied string would have another address.
    // constData() matters here, because data() on a non-const string may detach it and so make a
    // copy itself.
    EXPECT_EQ(Utils::filterSensitiveDomains(line).constData(), line.constData());
}

} // namespace
