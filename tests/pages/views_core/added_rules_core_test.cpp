#include "common/config_encrypt.h"
#include "database/rules_dao.h"
#include "database/rules_store.h"
#include "l10n/app_localizations.h"
#include "pages/running_core_fixture.h"
#include "pages/views/added_rules_view.h"
#include "pages/views/rule_dialog.h"
#include "support/run_task.h"
#include "widgets/base_navigator.h"
#include "widgets/list_input_page.h"
#include "widgets/modal_route.h"
#include "widgets/outlined_text_field.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

using namespace core_test;
using namespace std::chrono_literals;

namespace {

// The items of the top-level "rules" list, as the configuration writer puts them: one plain or
// double-quoted text per line (rule texts hold no quotes or escapes).
QStringList rulesOf(const std::string &yaml)
{
    QStringList items;
    bool inRules = false;
    for (const QString &line : QString::fromStdString(yaml).split(QLatin1Char('\n'))) {
        if (!line.isEmpty() && !line.startsWith(QLatin1Char(' ')) && !line.startsWith(QLatin1Char('-'))) {
            inRules =
                line.section(QLatin1Char(':'), 0, 0).remove(QLatin1Char('"')) == QStringLiteral("rules");
            continue;
        }
        const QString item = line.trimmed();
        if (inRules && item.startsWith(QStringLiteral("- ")))
            items.append(item.mid(2).remove(QLatin1Char('"')));
    }
    return items;
}

} // namespace

// The added-rules view over the program's rules on the running core: every change reaches the
// configuration file at the next apply of the current (standard) profile.
class AddedRulesCore : public runningcore::RunningCoreFixture
{
  protected:
    void SetUp() override
    {
        RunningCoreFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        Profile profile = profiles->value().first();
        profile.overwriteType = OverwriteType::standard;
        profiles->put(profile);
        ASSERT_TRUE(
            spinUntil([&] { return profiles->value().first().overwriteType == OverwriteType::standard; }));
        global->presenter().message = [](QString, QString) -> QCoro::Task<std::optional<bool>> {
            co_return true;
        };
        navigator = std::make_unique<BaseNavigator>();
        view = new AddedRulesView(SheetType::page, db(), ruleSelection());
        navigator->setRoot(view);
        navigator->resize(900, 700);
        navigator->show();
    }

    void TearDown() override
    {
        navigator.reset();
        RunningCoreFixture::TearDown();
    }

    std::string writtenConfig() const
    {
        QFile file(paths.configFilePath());
        return file.open(QIODevice::ReadOnly) ? decryptConfig(file.readAll().toStdString()) : std::string();
    }

    void pumpFor(std::chrono::milliseconds span)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < span.count())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // Fills the open rule dialog and confirms it.
    void answerDialog(const QString &content, const QString &target)
    {
        ModalRoute *route = ModalRoute::topmost(view);
        ASSERT_NE(route, nullptr);
        auto *dialog = route->findChild<AddOrEditRuleDialog *>();
        ASSERT_NE(dialog, nullptr);
        dialog->contentField()->setText(content);
        dialog->targetField()->setText(target);
        dialog->submit();
    }

    // The configuration's rules once an apply of the profile writes `expected` (the rule stream reaches
    // the set-up state a moment after the store commits), or the last ones written.
    QStringList appliedRules(const QStringList &expected)
    {
        QStringList last;
        QDeadlineTimer deadline(15000);
        do {
            await(store->notifier(setupActionProvider).applyProfile(true));
            last = rulesOf(writtenConfig());
            if (last == expected)
                break;
            pumpFor(100ms);
        } while (!deadline.hasExpired());
        return last;
    }

    QList<Rule> stored() { return testsupport::run(db().rulesDao().queryGlobalRules()); }

    SetupStateDatabaseOverride useDatabase{db()};
    std::unique_ptr<BaseNavigator> navigator;
    QPointer<AddedRulesView> view;
};

TEST_F(AddedRulesCore, AddedEditedMovedAndDeletedRulesReachTheConfiguration)
{
    const QString profileRule = QStringLiteral("MATCH,Proxy");
    const QStringList none{profileRule};
    EXPECT_EQ(appliedRules(none), none);

    for (const auto &[content, target] : {std::pair<QString, QString>{"b.example", "REJECT"},
                                          std::pair<QString, QString>{"a.example", "DIRECT"}}) {
        auto adding = view->handleAddOrUpdate();
        pumpFor(300ms);
        answerDialog(content, target);
        pumpFor(300ms);
    }
    // The rules are in force from the bottom of the view up, before the profile's own.
    const QStringList added{"DOMAIN,b.example,REJECT", "DOMAIN,a.example,DIRECT", profileRule};
    EXPECT_EQ(appliedRules(added), added);

    // The edited rule keeps its place.
    ASSERT_TRUE(spinUntil([&] { return view->rules().size() == 2; }));
    auto editing = view->handleAddOrUpdate(view->rules()[1]);
    pumpFor(300ms);
    answerDialog(QStringLiteral("c.example"), QStringLiteral("DIRECT"));
    ASSERT_TRUE(spinUntil([&] {
        const QList<Rule> rules = stored();
        return rules.size() == 2 && rules[1].content == QStringLiteral("c.example");
    }));
    const QStringList edited{"DOMAIN,c.example,DIRECT", "DOMAIN,a.example,DIRECT", profileRule};
    EXPECT_EQ(appliedRules(edited), edited);

    Q_EMIT view->listView()->moveRequested(0, 1);
    ASSERT_TRUE(spinUntil([&] {
        const QList<Rule> rules = stored();
        return rules.size() == 2 && rules[0].content == QStringLiteral("c.example");
    }));
    const QStringList moved{"DOMAIN,a.example,DIRECT", "DOMAIN,c.example,DIRECT", profileRule};
    EXPECT_EQ(appliedRules(moved), moved);

    view->handleSelected(view->rules()[0].id);
    auto deleting = view->handleDelete();
    pumpFor(300ms);
    const QStringList deleted{"DOMAIN,a.example,DIRECT", profileRule};
    EXPECT_EQ(appliedRules(deleted), deleted);
}
