/*
 * Pins down how rule lines are parsed and written back, how rule and proxy group records travel
 * through JSON, and how ordering keys and list replacement work. A table of lines drives
 * Rule::parse and RuleExt::rawValue, so each row fixes both the parsed fields and the text
 * produced from them. The record tests compare complete JSON dumps, which makes key order and
 * explicit nulls part of the contract. Bad input is expected to throw, std::invalid_argument for
 * lines and ordering keys and JsonReadError for JSON.
 */
#include "models/clash_config_rule.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Keeps absent and empty apart: nullptr becomes nullopt, while "" would become a present, empty
// QString and so not match an absent field.
std::optional<QString> text(const char *value)
{
    // The first branch names the optional type because QString and nullopt share no common type
    // for the conditional operator.
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

// One table row. In the nullable text columns nullptr means that the parsed field must be absent.
struct ParseCase
{
    const char *line;
    RuleAction action;
    const char *content;
    const char *target;
    // Filled for RULE-SET, whose payload goes here and not into the content: "RULE-SET,ads,REJECT"
    // gives provider "ads", no content and target "REJECT".
    const char *provider;
    // Filled for SUB-RULE, whose last part names the sub-rule, so the target stays absent.
    const char *subRule;
    bool src;
    bool noResolve;
    // The line written back from the parsed rule.
    const char *written;
};

// The written line need not equal the input. Flags come out as src and then no-resolve whatever
// their order was, blanks around parameters disappear, and "MATCH,DIRECT" grows to
// "MATCH,DIRECT,DIRECT".
TEST(RuleGrammar, ParsesAndWritesCoreLines)
{
    using A = RuleAction;
    // Keywords are matched by letter case, so "dst-port" counts as unknown and gives DOMAIN. In
    // the unbalanced row the plain split yields "AND", "((DOMAIN", "a.example)" and "DIRECT"; the
    // second part becomes the payload, the last one the target, and "a.example)" is dropped.
    const ParseCase cases[] = {
        {"IP-CIDR,192.168.0.0/16,DIRECT,no-resolve", A::IP_CIDR, "192.168.0.0/16", "DIRECT", nullptr, nullptr,
         false, true, "IP-CIDR,192.168.0.0/16,DIRECT,no-resolve"},
        {"GEOIP,CN,DIRECT,src,no-resolve", A::GEOIP, "CN", "DIRECT", nullptr, nullptr, true, true,
         "GEOIP,CN,DIRECT,src,no-resolve"},
        {"IP-CIDR6,2001:db8::/32,Proxy,no-resolve,src", A::IP_CIDR6, "2001:db8::/32", "Proxy", nullptr,
         nullptr, true, true, "IP-CIDR6,2001:db8::/32,Proxy,src,no-resolve"},
        // Two parameters: the second is both payload and target.
        {"MATCH,DIRECT", A::MATCH, "DIRECT", "DIRECT", nullptr, nullptr, false, false, "MATCH,DIRECT,DIRECT"},
        {"RULE-SET,ads,REJECT", A::RULE_SET, nullptr, "REJECT", "ads", nullptr, false, false,
         "RULE-SET,ads,REJECT"},
        {"RULE-SET,private,DIRECT,no-resolve", A::RULE_SET, nullptr, "DIRECT", "private", nullptr, false,
         true, "RULE-SET,private,DIRECT,no-resolve"},
        // No keyword: DOMAIN, and the first part is lost.
        {"example.com,Proxy", A::DOMAIN, "Proxy", "Proxy", nullptr, nullptr, false, false,
         "DOMAIN,Proxy,Proxy"},
        {"dst-port,443,DIRECT", A::DOMAIN, "443", "DIRECT", nullptr, nullptr, false, false,
         "DOMAIN,443,DIRECT"},
        // Parameters are trimmed; a flag with a blank is dropped but sets nothing.
        {"DOMAIN-SUFFIX, example.com , Proxy", A::DOMAIN_SUFFIX, "example.com", "Proxy", nullptr, nullptr,
         false, false, "DOMAIN-SUFFIX,example.com,Proxy"},
        {"IP-CIDR,10.0.0.0/8,DIRECT, no-resolve", A::IP_CIDR, "10.0.0.0/8", "DIRECT", nullptr, nullptr, false,
         false, "IP-CIDR,10.0.0.0/8,DIRECT"},
        {"IP-CIDR,10.0.0.0/8,DIRECT,src ", A::IP_CIDR, "10.0.0.0/8", "DIRECT", nullptr, nullptr, false, false,
         "IP-CIDR,10.0.0.0/8,DIRECT"},
        // Flag words inside a payload are payload.
        {"PROCESS-PATH,/usr/src/app,DIRECT", A::PROCESS_PATH, "/usr/src/app", "DIRECT", nullptr, nullptr,
         false, false, "PROCESS-PATH,/usr/src/app,DIRECT"},
        {"DOMAIN-SUFFIX,srcdomain.example,Proxy", A::DOMAIN_SUFFIX, "srcdomain.example", "Proxy", nullptr,
         nullptr, false, false, "DOMAIN-SUFFIX,srcdomain.example,Proxy"},
        {"DOMAIN,no-resolve.example,DIRECT", A::DOMAIN, "no-resolve.example", "DIRECT", nullptr, nullptr,
         false, false, "DOMAIN,no-resolve.example,DIRECT"},
        // Flags are written only for the actions that take them.
        {"DOMAIN,example.com,DIRECT,src", A::DOMAIN, "example.com", "DIRECT", nullptr, nullptr, true, false,
         "DOMAIN,example.com,DIRECT"},
        // Logic payloads keep their inner commas.
        {"AND,((DOMAIN,a.example),(DST-PORT,443)),DIRECT", A::AND, "((DOMAIN,a.example),(DST-PORT,443))",
         "DIRECT", nullptr, nullptr, false, false, "AND,((DOMAIN,a.example),(DST-PORT,443)),DIRECT"},
        {"OR,((NETWORK,UDP),(AND,((DOMAIN,src.example),(SRC-PORT,53)))),REJECT", A::OR,
         "((NETWORK,UDP),(AND,((DOMAIN,src.example),(SRC-PORT,53))))", "REJECT", nullptr, nullptr, false,
         false, "OR,((NETWORK,UDP),(AND,((DOMAIN,src.example),(SRC-PORT,53)))),REJECT"},
        {"NOT,((GEOIP,CN,no-resolve)),Proxy", A::NOT, "((GEOIP,CN,no-resolve))", "Proxy", nullptr, nullptr,
         false, false, "NOT,((GEOIP,CN,no-resolve)),Proxy"},
        {"SUB-RULE,(NETWORK,tcp),streaming", A::SUB_RULE, "(NETWORK,tcp)", nullptr, nullptr, "streaming",
         false, false, "SUB-RULE,(NETWORK,tcp),streaming"},
        // Unbalanced parentheses: split plainly rather than swallow the target.
        {"AND,((DOMAIN,a.example),DIRECT", A::AND, "((DOMAIN", "DIRECT", nullptr, nullptr, false, false,
         "AND,((DOMAIN,DIRECT"},
        // The empty text is the DOMAIN rule to DIRECT; the absent payload is left out.
        {"", A::DOMAIN, nullptr, "DIRECT", nullptr, nullptr, false, false, "DOMAIN,DIRECT"},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.line);
        // The explicit id must come back unchanged; no id is drawn in this case.
        const Rule rule = Rule::parse(QString::fromUtf8(c.line), 7);
        EXPECT_EQ(rule.id, 7);
        EXPECT_EQ(rule.ruleAction, c.action);
        EXPECT_EQ(rule.content, text(c.content));
        EXPECT_EQ(rule.ruleTarget, text(c.target));
        EXPECT_EQ(rule.ruleProvider, text(c.provider));
        EXPECT_EQ(rule.subRule, text(c.subRule));
        EXPECT_EQ(rule.src, c.src);
        EXPECT_EQ(rule.noResolve, c.noResolve);
        // Parsing never sets an ordering key in these rows; RuleExt::autoOrder supplies one
        // separately.
        EXPECT_EQ(rule.order, std::nullopt);
        EXPECT_EQ(RuleExt::rawValue(rule).toStdString(), c.written);
    }
}

TEST(RuleGrammar, LinesWithoutTwoParametersFail)
{
    // With empty parts and flags discounted, fewer than two parts remain: "DOMAIN" has one,
    // "MATCH,,src" keeps only MATCH. A single blank fails too, although the completely empty text
    // in the table above is a valid rule.
    for (const char *line : {"DOMAIN", ",,,", " ", "src,no-resolve", "MATCH,,src"}) {
        SCOPED_TRACE(line);
        EXPECT_THROW(Rule::parse(QString::fromUtf8(line), 1), std::invalid_argument);
    }
}

TEST(RuleGrammar, FreshIdsWhenNoneIsGiven)
{
    // The same text is parsed twice so that the ids can differ only because each call draws a new
    // one. They must also be positive, which keeps them apart from the -1 of a default record.
    const Rule a = Rule::parse("MATCH,DIRECT");
    const Rule b = Rule::parse("MATCH,DIRECT");
    EXPECT_GT(a.id, 0);
    EXPECT_NE(a.id, b.id);
}

TEST(RuleGrammar, WritesRecordsWithMissingParts)
{
    // Absent parts are left out together with their comma, so no empty parameter appears in the
    // line.
    const Rule bare{.ruleAction = RuleAction::DOMAIN_KEYWORD};
    EXPECT_EQ(RuleExt::rawValue(bare), "DOMAIN-KEYWORD");
    // Without a target the flag follows the payload directly.
    const Rule noTarget{.ruleAction = RuleAction::IP_CIDR, .content = "10.0.0.0/8", .noResolve = true};
    EXPECT_EQ(RuleExt::rawValue(noTarget), "IP-CIDR,10.0.0.0/8,no-resolve");
    // The provider and the sub-rule stand in only for their own actions.
    const Rule mixed{.ruleAction = RuleAction::DOMAIN,
                     .content = "a.example",
                     .ruleTarget = "DIRECT",
                     .ruleProvider = "p",
                     .subRule = "s"};
    EXPECT_EQ(RuleExt::rawValue(mixed), "DOMAIN,a.example,DIRECT");
}

TEST(RuleRecord, JsonRoundTripUsesValueNames)
{
    Rule rule = Rule::parse("RULE-SET,ads,REJECT,src", 42);
    // Set by hand because parsing leaves the key empty, and the dump below should show a real
    // value.
    rule.order = "a1";
    const Json json = toJson(rule);
    // JSON spells the action with an underscore, RULE_SET, while the rule line uses RULE-SET. The
    // two spellings are not interchangeable: "DOMAIN-SUFFIX" is refused as a JSON value further
    // down.
    EXPECT_EQ(json.dump(),
              R"({"id":42,"ruleAction":"RULE_SET","content":null,"ruleTarget":"REJECT",)"
              R"("ruleProvider":"ads","subRule":null,"noResolve":false,"src":true,"order":"a1"})");
    EXPECT_EQ(fromJson<Rule>(json), rule);
    EXPECT_EQ(qHash(fromJson<Rule>(json)), qHash(rule));

    // Every rule key is optional, so an empty object is a valid record with id -1 and action
    // DOMAIN. A proxy group, in contrast, must have a name and a type.
    const Rule defaults = fromJson<Rule>(Json::object());
    EXPECT_EQ(defaults, Rule{});
    EXPECT_EQ(defaults.id, -1);
    EXPECT_EQ(defaults.ruleAction, RuleAction::DOMAIN);
    // A fractional id is cut towards zero, 9.7 to 9, and not rejected.
    EXPECT_EQ(fromJson<Rule>(Json::parse(R"({"id": 9.7, "ruleAction": "IP_CIDR6"})")).id, 9);

    // Names must match exactly and no kind is converted: "true" is not a boolean, 1 is not text
    // and "1" is not a number.
    for (const char *bad : {R"({"ruleAction": "DOMAIN-SUFFIX"})", R"({"ruleAction": "domain"})",
                            R"({"src": "true"})", R"({"content": 1})", R"({"id": "1"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(fromJson<Rule>(Json::parse(bad)), JsonReadError);
    }
}

TEST(RuleRecord, AutoOrderOnlyFillsAMissingKey)
{
    const Rule plain{.id = 1};
    EXPECT_EQ(RuleExt::autoOrder(plain).order, "a0");
    // An empty key counts as missing, so it is replaced by the first key just like an absent one.
    EXPECT_EQ(RuleExt::autoOrder(Rule{.id = 1, .order = ""}).order, "a0");

    const Rule ordered{.id = 1, .order = "a5"};
    // An existing key wins over the second argument, and the record comes back unchanged.
    EXPECT_EQ(RuleExt::autoOrder(ordered, "a0"), ordered);

    // The second argument is the key the new one has to sort before. Only the relation to "a0" is
    // checked, which leaves the exact key open.
    const std::optional<QString> before = RuleExt::autoOrder(plain, "a0").order;
    ASSERT_TRUE(before.has_value());
    EXPECT_LT(*before, QString("a0"));
    // A neighbour that is not a valid ordering key is an error even though the rule itself has no
    // key yet.
    EXPECT_THROW(RuleExt::autoOrder(plain, "!"), std::invalid_argument);
}

TEST(RuleRecord, CopyAndPutReplacesInPlaceOrPrepends)
{
    const QList<Rule> rules{Rule{.id = 1, .content = "a"}, Rule{.id = 2, .content = "b"}, Rule{.id = 3}};

    // The match is by id alone. The rule with id 2 keeps its index 1 and only its content changes
    // from "b" to "B".
    const QList<Rule> replaced = RulesExt::copyAndPut(rules, Rule{.id = 2, .content = "B"});
    ASSERT_EQ(replaced.size(), 3);
    EXPECT_EQ(replaced[1].content, "B");
    EXPECT_EQ(replaced[0].id, 1);
    EXPECT_EQ(replaced[2].id, 3);
    // The input list must stay as it was; the change is visible in the returned list only.
    EXPECT_EQ(rules[1].content, "b");

    // An id that is not in the list goes to the front, and the old rules follow in their former
    // order, as mid(1) shows.
    const QList<Rule> added = RulesExt::copyAndPut(rules, Rule{.id = 9});
    ASSERT_EQ(added.size(), 4);
    EXPECT_EQ(added[0].id, 9);
    EXPECT_EQ(added.mid(1), rules);
}

TEST(ProxyGroupRecord, JsonRoundTripWithEveryKey)
{
    // Compact and in the order the writer uses, because the dump is compared with this same text
    // character by character.
    const char *full =
        R"({"profileId":3,"id":11,"name":"Auto","type":"url-test","proxies":["a","b"],)"
        R"("use":["provider"],"interval":300,"lazy":true,"disable-udp":false,)"
        R"("url":"https://a.example/generate_204","timeout":5000,"max-failed-times":5,)"
        R"("filter":"(?i)hk","exclude-filter":"test","exclude-type":"Http","expected-status":"204",)"
        R"("include-all":false,"include-all-proxies":true,"include-all-providers":false,)"
        R"("hidden":true,"icon":"https://a.example/i.png","order":"a0"})";
    const ProxyGroup group = fromJson<ProxyGroup>(Json::parse(full));
    EXPECT_EQ(group.type, GroupType::URLTest);
    EXPECT_EQ(group.proxies, (QList<QString>{"a", "b"}));
    EXPECT_EQ(toJson(group).dump(), full);

    // Only the name and the type are required besides the id, which is cut from 4.9 to 4.
    const ProxyGroup minimal =
        fromJson<ProxyGroup>(Json::parse(R"({"id": 4.9, "name": "G", "type": "select"})"));
    EXPECT_EQ(minimal.id, 4);
    // Absent values are written as null, not left out. Null reads back as absent, which is what
    // makes the round trip below hold.
    EXPECT_EQ(
        toJson(minimal).dump(),
        R"({"profileId":null,"id":4,"name":"G","type":"select","proxies":null,"use":null,"interval":null,)"
        R"("lazy":null,"disable-udp":null,"url":null,"timeout":null,"max-failed-times":null,"filter":null,)"
        R"("exclude-filter":null,"exclude-type":null,"expected-status":null,"include-all":null,)"
        R"("include-all-proxies":null,"include-all-providers":null,"hidden":null,"icon":null,"order":null})");
    EXPECT_EQ(fromJson<ProxyGroup>(toJson(minimal)), minimal);

    ProxyGroup withEmptyList = minimal;
    // A present but empty list is not the same as no list, and both equality and the hash have to
    // tell them apart.
    withEmptyList.proxies = QList<QString>{};
    EXPECT_NE(withEmptyList, minimal);
    EXPECT_NE(qHash(withEmptyList), qHash(minimal));
}

TEST(ProxyGroupRecord, MissingIdGetsAFreshOneEachRead)
{
    // With no id in the text each read draws a new one, so reading the same JSON twice gives
    // records that are not equal. An explicit 0 is a real id and is kept.
    const Json json = Json::parse(R"({"name": "G", "type": "relay"})");
    EXPECT_NE(fromJson<ProxyGroup>(json).id, fromJson<ProxyGroup>(json).id);
    EXPECT_EQ(fromJson<ProxyGroup>(Json::parse(R"({"id": 0, "name": "G", "type": "relay"})")).id, 0);
}

TEST(ProxyGroupRecord, StrictReading)
{
    // Null counts as missing for the two required keys. Type names are matched exactly, so
    // "urltest" fails where "url-test" reads, and one wrong entry in a list fails the whole
    // record.
    for (const char *bad : {
             R"({"type": "select"})",
             R"({"name": null, "type": "select"})",
             R"({"name": "G"})",
             R"({"name": "G", "type": null})",
             R"({"name": "G", "type": "Selector"})",
             R"({"name": "G", "type": "urltest"})",
             R"({"name": "G", "type": "select", "interval": "300"})",
             R"({"name": "G", "type": "select", "proxies": "a"})",
             R"({"name": "G", "type": "select", "proxies": ["a", 1]})",
             R"({"name": "G", "type": "select", "lazy": 1})",
             R"({"name": "G", "type": "select", "id": "7"})",
             R"({"name": 5, "type": "select"})",
         }) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(fromJson<ProxyGroup>(Json::parse(bad)), JsonReadError);
    }
}

} // namespace
