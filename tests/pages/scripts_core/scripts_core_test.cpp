#include "common/config_encrypt.h"
#include "database/scripts_store.h"
#include "l10n/app_localizations.h"
#include "pages/account/account_kit.h"
#include "pages/config/scripts_view.h"
#include "pages/running_core_fixture.h"
#include "providers/setup_state.h"
#include "support/run_task.h"
#include "widgets/card.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <deque>
#include <gtest/gtest.h>

using namespace core_test;
using namespace std::chrono_literals;

namespace {

const QString scriptText = QStringLiteral(
    "const main = (config) => {\n"
    "  config['proxy-groups'].push({name: 'Scripted', type: 'select', proxies: ['DIRECT']});\n"
    "  return config;\n"
    "}");

// Runs a task of the view to its end on the event loop.
void finish(QCoro::Task<> task)
{
    testsupport::run(std::move(task));
}

// The subscription profile (999999) is the current one on the running development core, and the view
// works on the test's database.
class ScriptsCore : public runningcore::RunningCoreFixture
{
  protected:
    void SetUp() override
    {
        useDb.emplace(db());
        RunningCoreFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        global->presenter().notify = [this](const QString &text) { toasts.append(text); };
        global->presenter().message = [this](QString, QString message) -> QCoro::Task<std::optional<bool>> {
            asked.append(message);
            co_return answer;
        };
        QFile::copy(paths.getProfilePath(QStringLiteral("1")), paths.getProfilePath(QStringLiteral("999999")));
        Profile subscription = Profile::defaultSubscriptionProfile();
        subscription.label = QStringLiteral("panel");
        subscription.currentGroupName = QStringLiteral("Proxy");
        profiles->put(subscription);
        ASSERT_TRUE(spinUntil([&] { return profiles->value().size() == 2; }));
        store->notifier(currentProfileIdProvider).setValue(Profile::subscriptionProfileId);
        await(store->notifier(setupActionProvider).applyProfile(true));
        ASSERT_FALSE(writtenConfig().empty()) << logs.all().toStdString();
        view = std::make_unique<ScriptsView>(*store, SheetType::sideSheet);
        view->resize(400, 700);
        view->show();
        ASSERT_TRUE(spinUntil([&] { return !view->scripts().isLoading(); }));
    }

    void TearDown() override
    {
        view.reset();
        RunningCoreFixture::TearDown();
        // The store's streams on the test's database are retired with deleteLater: they must go while
        // the database still stands.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        useDb.reset();
    }

    std::string writtenConfig() const
    {
        QFile file(paths.configFilePath());
        return file.open(QIODevice::ReadOnly) ? decryptConfig(file.readAll().toStdString()) : std::string();
    }

    Script storeScript(const QString &label, const QString &text)
    {
        Script script = Script::create(label);
        script = testsupport::run(ScriptExt::save(script, text, paths.scriptsDirPath()));
        view->scripts().put(script);
        EXPECT_TRUE(spinUntil([&] { return view->scripts().isExists(label); }));
        return script;
    }

    std::optional<SetupStateDatabaseOverride> useDb;
    std::unique_ptr<ScriptsView> view;
    QStringList toasts;
    QStringList asked;
    std::optional<bool> answer = true;
};

TEST_F(ScriptsCore, AScriptAppliedToTheSubscriptionRewritesTheConfigurationAndRemovingItReverts)
{
    ASSERT_EQ(writtenConfig().find("Scripted"), std::string::npos);
    const Script script = storeScript(QStringLiteral("add a group"), scriptText);

    finish(view->handleApplyToSubscription(script.id));
    ASSERT_FALSE(toasts.isEmpty());
    EXPECT_EQ(toasts.last(), QStringLiteral("Script applied to subscription configuration"));
    EXPECT_TRUE(view->isApplied(script.id));
    // The subscription profile is current, so the core gets the scripted configuration at once.
    ASSERT_TRUE(spinUntil([&] { return writtenConfig().find("Scripted") != std::string::npos; }, 15000))
        << logs.all().toStdString();
    const std::optional<Profile> stored = ProfilesExt::getProfile(profiles->value(), Profile::subscriptionProfileId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->overwriteType, OverwriteType::script);
    EXPECT_EQ(stored->scriptId, script.id);
    EXPECT_EQ(stored->label, QStringLiteral("panel"));

    finish(view->handleRemoveFromSubscription());
    EXPECT_EQ(toasts.last(), QStringLiteral("Script application removed"));
    ASSERT_TRUE(spinUntil([&] { return writtenConfig().find("Scripted") == std::string::npos; }, 15000))
        << logs.all().toStdString();
    EXPECT_FALSE(view->isApplied(script.id));

    // Removing again does nothing and says nothing.
    const auto said = toasts.size();
    finish(view->handleRemoveFromSubscription());
    EXPECT_EQ(toasts.size(), said);
}

// A script the engine cannot run is reported as the failure it is, and leaves the stored choice, the
// configuration file and the card as they were: with no script applied, and with another one applied.
TEST_F(ScriptsCore, AScriptThatFailsToApplyIsReportedAndChangesNothing)
{
    const Script working = storeScript(QStringLiteral("working"), scriptText);
    const Script broken = storeScript(QStringLiteral("broken"), QStringLiteral("this is not valid js((("));
    const auto stored = [&] {
        return ProfilesExt::getProfile(profiles->value(), Profile::subscriptionProfileId).value();
    };
    for (const bool workingApplied : {false, true}) {
        SCOPED_TRACE(workingApplied ? "with a script applied" : "with no script applied");
        if (workingApplied) {
            toasts.clear();
            finish(view->handleApplyToSubscription(working.id));
            ASSERT_FALSE(toasts.join(u'\n').contains(QStringLiteral("Failed to apply")))
                << toasts.join(u'\n').toStdString();
            ASSERT_NE(writtenConfig().find("Scripted"), std::string::npos) << logs.all().toStdString();
        }
        const Profile before = stored();
        const std::string config = writtenConfig();
        toasts.clear();

        finish(view->handleApplyToSubscription(broken.id));
        ASSERT_EQ(toasts.size(), 1) << toasts.join(u'\n').toStdString();
        EXPECT_TRUE(toasts.first().startsWith(QStringLiteral("Failed to apply: ")));
        EXPECT_FALSE(view->isApplied(broken.id));
        EXPECT_EQ(view->isApplied(working.id), workingApplied);
        EXPECT_EQ(stored().overwriteType, before.overwriteType);
        EXPECT_EQ(stored().scriptId, before.scriptId);
        EXPECT_EQ(writtenConfig(), config);
    }
}

TEST_F(ScriptsCore, ApplyingWhileAnotherProfileIsCurrentStoresTheChoiceButAppliesNothing)
{
    store->notifier(currentProfileIdProvider).setValue(qint64(1));
    await(store->notifier(setupActionProvider).applyProfile(true));
    const std::string before = writtenConfig();
    const Script script = storeScript(QStringLiteral("later"), scriptText);

    finish(view->handleApplyToSubscription(script.id));
    EXPECT_TRUE(view->isApplied(script.id));
    // Give a debounced apply every chance to happen.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 1500)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(writtenConfig(), before);
}

TEST_F(ScriptsCore, TheAppliedCardShowsTheBadgeAndTheRemoveButton)
{
    const Script first = storeScript(QStringLiteral("first"), scriptText);
    const Script second = storeScript(QStringLiteral("second"), scriptText);
    finish(view->handleApplyToSubscription(second.id));
    // The cards are made again on every change of the profiles; the old ones go with deleteLater.
    auto shown = [&](const QString &name) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QList<QWidget *> out;
        for (QWidget *widget : view->findChildren<QWidget *>(name))
            if (widget->isVisibleTo(view.get()))
                out.append(widget);
        return out;
    };
    ASSERT_TRUE(spinUntil([&] { return shown(QStringLiteral("scriptApplied")).size() == 1; }));
    const auto applyButtons = shown(QStringLiteral("scriptApply"));
    const auto removeButtons = shown(QStringLiteral("scriptRemoveApplication"));
    ASSERT_EQ(applyButtons.size(), 1);
    ASSERT_EQ(removeButtons.size(), 1);
    // In store order: the first card offers to apply, the second to remove.
    view->layout()->activate();
    EXPECT_LT(applyButtons[0]->mapTo(view.get(), QPoint()).y(), removeButtons[0]->mapTo(view.get(), QPoint()).y());
    Q_UNUSED(first);
}

// In the 400-wide sheet the apply button's long label wraps onto a second line, the button growing to
// hold it, rather than ending in "…".
TEST_F(ScriptsCore, TheApplyButtonWrapsItsLabelInsteadOfCuttingIt)
{
    storeScript(QStringLiteral("first"), scriptText);
    AccountButton *apply = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        apply = view->findChild<AccountButton *>(QStringLiteral("scriptApply"));
        return apply && apply->isVisibleTo(view.get());
    }));
    for (const int width : {400, 380}) {
        SCOPED_TRACE(width);
        view->resize(width, 700);
        view->layout()->activate();
        QApplication::processEvents();
        // A new width may rebuild the rows: the button is looked up again.
        apply = view->findChild<AccountButton *>(QStringLiteral("scriptApply"));
        ASSERT_NE(apply, nullptr);
        const QStringList lines = apply->labelLines();
        EXPECT_EQ(lines.join(u' '), appLocalizations().applyToSubscription());
        EXPECT_GE(lines.size(), 2);
        EXPECT_EQ(apply->height(), apply->heightForWidth(apply->width()));
        EXPECT_GT(apply->height(), 44);
        EXPECT_TRUE(apply->parentWidget()->rect().contains(apply->geometry()));
    }
}

TEST_F(ScriptsCore, DeletingTheAppliedScriptRemovesItsFileButLeavesTheProfilePointingAtIt)
{
    const Script script = storeScript(QStringLiteral("doomed"), scriptText);
    finish(view->handleApplyToSubscription(script.id));
    ASSERT_TRUE(spinUntil([&] { return writtenConfig().find("Scripted") != std::string::npos; }, 15000));

    answer = false;
    finish(view->handleDelScript(script.id));
    EXPECT_EQ(asked.last(), QStringLiteral("Are you sure you want to delete the current Script?"));
    EXPECT_TRUE(QFile::exists(paths.getScriptPath(QString::number(script.id))));

    view->handleSelected(script.id);
    EXPECT_EQ(view->selected(), script.id);
    answer = true;
    finish(view->handleDelScript(script.id));
    EXPECT_FALSE(QFile::exists(paths.getScriptPath(QString::number(script.id))));
    EXPECT_EQ(view->selected(), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return view->scripts().value().isEmpty(); }));
    const std::optional<Profile> stored = ProfilesExt::getProfile(profiles->value(), Profile::subscriptionProfileId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->overwriteType, OverwriteType::script);
    EXPECT_EQ(stored->scriptId, script.id);

    // The next apply runs no script: the missing one counts as none.
    await(store->notifier(setupActionProvider).applyProfile(true));
    EXPECT_EQ(writtenConfig().find("Scripted"), std::string::npos) << logs.all().toStdString();
}

TEST_F(ScriptsCore, SavingAskForANameAndRefusesOneThatIsTaken)
{
    const Script taken = storeScript(QStringLiteral("taken"), scriptText);
    std::deque<std::optional<QString>> names;
    QList<std::optional<Script>> askedFor;
    view->askName = [&](QWidget *, std::optional<Script> script) -> QCoro::Task<std::optional<QString>> {
        askedFor.append(script);
        std::optional<QString> name;
        if (!names.empty()) {
            name = names.front();
            names.pop_front();
        }
        co_return name;
    };

    // A new script without a title: the dismissed name dialog stores nothing.
    finish(view->handleEditorSave(nullptr, QString(), QStringLiteral("// one"), std::nullopt));
    EXPECT_EQ(askedFor.size(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->scripts().value().size(), 1);

    // A name another script has is refused with a message.
    finish(view->handleEditorSave(nullptr, QStringLiteral("taken"), QStringLiteral("// two"), std::nullopt));
    EXPECT_EQ(asked.last(), QStringLiteral("Current Name already exists"));
    EXPECT_EQ(view->scripts().value().size(), 1);

    // Renaming the stored script to another's label: refused, but the file already holds the new text.
    const Script other = storeScript(QStringLiteral("other"), QStringLiteral("// old"));
    finish(view->handleEditorSave(nullptr, QStringLiteral("taken"), QStringLiteral("// new"), other));
    EXPECT_EQ(asked.last(), QStringLiteral("Current Name already exists"));
    QFile file(paths.getScriptPath(QString::number(other.id)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("// new"));

    // A free name from the dialog is stored.
    names = {QStringLiteral("fresh")};
    finish(view->handleEditorSave(nullptr, QString(), QStringLiteral("// three"), std::nullopt));
    ASSERT_TRUE(spinUntil([&] { return view->scripts().isExists(QStringLiteral("fresh")); }));

    // The dialog's check: empty, taken, and the edited script's own label.
    EXPECT_EQ(view->validateName(QString(), std::nullopt), QStringLiteral("Name cannot be empty"));
    EXPECT_EQ(view->validateName(QStringLiteral("taken"), std::nullopt), QStringLiteral("Current Name already exists"));
    EXPECT_EQ(view->validateName(QStringLiteral("taken"), taken), std::nullopt);
}

TEST_F(ScriptsCore, ClosingTheEditorAsksOnlyWhenTheTextChanged)
{
    const QString opened = QStringLiteral("const main = (config) => {\n  return config;\n}");
    bool leave = false;
    auto ask = [&](QString title, QString content) {
        leave = testsupport::run(view->handleEditorPop(nullptr, title, content, opened, std::nullopt));
    };
    // A typed title alone closes at once and stores nothing.
    ask(QStringLiteral("named"), opened);
    EXPECT_TRUE(leave);
    EXPECT_TRUE(asked.isEmpty());

    answer = false;
    ask(QString(), opened + QStringLiteral("\n"));
    EXPECT_TRUE(leave);
    EXPECT_EQ(asked.last(), QStringLiteral("Do you want to save the changes?"));

    // The question closed without an answer (Escape): the editor stays with its edits.
    answer = std::nullopt;
    ask(QString(), opened + QStringLiteral("\n"));
    EXPECT_FALSE(leave);

    // Confirmed: the save starts and the editor stays until it succeeds.
    answer = true;
    view->askName = [](QWidget *, std::optional<Script>) -> QCoro::Task<std::optional<QString>> {
        co_return QStringLiteral("kept");
    };
    ask(QString(), opened + QStringLiteral("\n"));
    EXPECT_FALSE(leave);
    ASSERT_TRUE(spinUntil([&] { return view->scripts().isExists(QStringLiteral("kept")); }));
}

} // namespace
