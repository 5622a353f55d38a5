/*
 * Fills a database with a fixed set of eight rules and saves pictures of the rules view and the
 * rule dialog in two languages and two window shapes, plus one dark variant. SetUp skips the test
 * unless pictures were asked for. Each picture then builds a new view, waits for its rules,
 * applies an optional action and takes the shot. The look of the pictures is not asserted.
 */
#include "common/color_scheme.h"
#include "database/database.h"
#include "database/db_fixture.h"
#include "database/rules_store.h"
#include "pages/views/added_rules_view.h"
#include "pages/views/rule_dialog.h"
#include "support/screenshot_fixture.h"
#include "views_fixture.h"
#include "widgets/side_sheet.h"

#include <QTemporaryDir>

namespace {

// Renders the added-rules view and the rule dialog to PNG files when MORVANE_SCREENSHOT_DIR names a
// directory (a visual check, not a test of behaviour): wide, a window of 1100 × 720 with the view in a
// side sheet 400 wide; narrow, the view alone at 400 × 720.
class RulesScreenshots : public screenshots::Fixture<ViewsTest>
{
  protected:
    RulesScreenshots()
        : database([path = dir.path() + QStringLiteral("/database.sqlite")] { return path; },
                   dbtest::memoryFlag(std::make_shared<dbtest::FlagStore>()))
    {
    }

    void SetUp() override
    {
        if (!open())
            GTEST_SKIP() << "MORVANE_SCREENSHOT_DIR is not set";
        GlobalRules seed(database);
        ASSERT_TRUE(dbtest::waitUntil([&] { return !seed.isLoading(); }));
        const auto make = [](RuleAction action, QString content, QString target) {
            Rule rule;
            rule.ruleAction = action;
            rule.content = std::move(content);
            rule.ruleTarget = std::move(target);
            return rule;
        };
        Rule ruleSet = make(RuleAction::RULE_SET, QString(), QStringLiteral("REJECT"));
        // `make` sets a content on every rule, so it is cleared here: this rule is named by its
        // provider alone.
        ruleSet.content.reset();
        ruleSet.ruleProvider = QStringLiteral("ad-block-list");
        Rule cidr = make(RuleAction::IP_CIDR, QStringLiteral("192.168.0.0/16"), QStringLiteral("DIRECT"));
        cidr.noResolve = true;
        const QList<Rule> rules{
            make(RuleAction::DOMAIN_SUFFIX, QStringLiteral("intranet.example.com"), QStringLiteral("DIRECT")),
            make(RuleAction::DOMAIN_KEYWORD, QStringLiteral("tracker"), QStringLiteral("REJECT")),
            cidr,
            make(RuleAction::GEOIP, QStringLiteral("LAN"), QStringLiteral("direct")),
            ruleSet,
            make(RuleAction::PROCESS_NAME, QStringLiteral("backup-agent"), QStringLiteral("MATCH")),
            make(RuleAction::DOMAIN, QStringLiteral("video.example.net"), QStringLiteral("Streaming")),
            make(RuleAction::DST_PORT, QStringLiteral("25"), QStringLiteral("REJECT")),
        };
        // Put in reverse since a new rule goes on top; the list above then reads in the order the
        // view shows.
        for (auto it = rules.crbegin(); it != rules.crend(); ++it)
            seed.put(*it);
        ASSERT_TRUE(dbtest::waitUntil([&] { return seed.value().size() == rules.size(); }));
    }

    AddedRulesView *makeView(SheetType type) { return new AddedRulesView(type, database, selection); }

    void settle(AddedRulesView *view)
    {
        // The number is the size of the list in SetUp; the two have to change together, or each
        // picture waits in vain for its rows.
        EXPECT_TRUE(dbtest::waitUntil([&] { return view->rules().size() == 8; }));
    }

    // The window (wide) or the view alone (narrow), with the view showing its rules; `then` runs on the
    // view before the picture is taken.
    void picture(const QString &name, bool wide, const std::function<void(AddedRulesView *)> &then = {})
    {
        AddedRulesView *view = makeView(wide ? SheetType::sideSheet : SheetType::page);
        std::unique_ptr<QWidget> holder = wide ? wideWindow(view, 400, false) : narrowPage(view);
        // The wait has to come before `then`, which may index into the rules. `holder` keeps the
        // widgets alive until the shot is taken.
        settle(view);
        if (then)
            then(view);
        shoot(*holder, name);
    }

    // Declared before the database, whose path is built from it during construction, and so
    // destroyed after it.
    QTemporaryDir dir;
    Database database;
    RuleSelection selection;
};

TEST_F(RulesScreenshots, AddedRulesAndTheRuleDialog)
{
    const auto editSecond = [](AddedRulesView *view) {
        // Index 2 is the third row, the IP_CIDR rule with noResolve set. Nothing answers the
        // dialog, so the coroutine stays suspended and the dialog is open in the picture.
        auto editing = view->handleAddOrUpdate(view->rules()[2]);
        Q_UNUSED(editing);
    };
    for (const QString &locale : {QStringLiteral("en"), QStringLiteral("zh_CN")}) {
        useLocale(locale, false);
        for (const bool wide : {true, false}) {
            const QString suffix =
                QStringLiteral("_") + locale + (wide ? QStringLiteral("_wide") : QStringLiteral("_narrow"));
            picture(QStringLiteral("added_rules") + suffix, wide);
            picture(QStringLiteral("rule_dialog") + suffix, wide, editSecond);
        }
    }
    useLocale(QStringLiteral("en"), true);
    picture(QStringLiteral("added_rules_dark_en_wide"), true);
}

} // namespace
