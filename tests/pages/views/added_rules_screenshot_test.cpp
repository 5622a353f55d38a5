#include "common/color_scheme.h"
#include "database/database.h"
#include "database/db_fixture.h"
#include "database/rules_store.h"
#include "pages/views/added_rules_view.h"
#include "pages/views/rule_dialog.h"
#include "views_fixture.h"
#include "widgets/side_sheet.h"

#include <QDir>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

namespace {

// Renders the added-rules view and the rule dialog to PNG files when MORVANE_SCREENSHOT_DIR names a
// directory (a visual check, not a test of behaviour): wide, a window of 1100 × 720 with the view in a
// side sheet 400 wide; narrow, the view alone at 400 × 720.
class RulesScreenshots : public ViewsTest
{
  protected:
    RulesScreenshots()
        : database([path = dir.path() + QStringLiteral("/database.sqlite")] { return path; },
                   dbtest::memoryFlag(std::make_shared<dbtest::FlagStore>()))
    {
    }

    void SetUp() override
    {
        m_dir = qEnvironmentVariable("MORVANE_SCREENSHOT_DIR");
        if (m_dir.isEmpty())
            GTEST_SKIP() << "MORVANE_SCREENSHOT_DIR is not set";
        QDir().mkpath(m_dir);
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
        for (auto it = rules.crbegin(); it != rules.crend(); ++it)
            seed.put(*it);
        ASSERT_TRUE(dbtest::waitUntil([&] { return seed.value().size() == rules.size(); }));
    }

    void useLocale(const QString &locale, bool dark)
    {
        if (locale == QStringLiteral("zh_CN"))
            AppLocalizations::load(AppLocale{QStringLiteral("zh"), {}, QStringLiteral("CN")});
        else
            AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        style::ThemeData data;
        data.colors = colorSchemeFromSeed(0xFF1976D2, SchemeVariant::content,
                                          dark ? Brightness::dark : Brightness::light);
        data.scriptFamilies = style::scriptFontFamilies(locale);
        style::Theme::current().setData(data);
    }

    AddedRulesView *makeView(SheetType type) { return new AddedRulesView(type, database, selection); }

    void settle(AddedRulesView *view)
    {
        EXPECT_TRUE(dbtest::waitUntil([&] { return view->rules().size() == 8; }));
    }

    void shoot(QWidget &widget, const QString &name)
    {
        for (int i = 0; i < 10; ++i) {
            advance(100ms);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        QImage image;
        if (QGuiApplication::platformName() == QStringLiteral("xcb") && widget.windowHandle()) {
            widget.repaint();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            image = widget.windowHandle()->screen()->grabWindow(widget.winId()).toImage();
        } else {
            image = QImage(widget.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(style::Theme::current().colors().surface);
            widget.render(&image);
        }
        EXPECT_TRUE(image.save(m_dir + QStringLiteral("/") + name + QStringLiteral(".png")));
    }

    // The window (wide) or the view alone (narrow), with the view showing its rules; `then` runs on the
    // view before the picture is taken.
    void picture(const QString &name, bool wide, const std::function<void(AddedRulesView *)> &then = {})
    {
        std::unique_ptr<QWidget> holder;
        AddedRulesView *view = makeView(wide ? SheetType::sideSheet : SheetType::page);
        if (wide) {
            holder = std::make_unique<QWidget>();
            holder->setAutoFillBackground(true);
            holder->resize(1100, 720);
            holder->show();
            auto opening = showModalSideSheet(holder.get(), view, 400, false);
            Q_UNUSED(opening);
        } else {
            holder.reset(view);
            holder->resize(400, 720);
            holder->show();
        }
        settle(view);
        if (then)
            then(view);
        shoot(*holder, name);
    }

    QTemporaryDir dir;
    Database database;
    RuleSelection selection;
    QString m_dir;
};

TEST_F(RulesScreenshots, AddedRulesAndTheRuleDialog)
{
    const auto editSecond = [](AddedRulesView *view) {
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
