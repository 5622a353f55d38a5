/*
 * Saves pictures of the script list and of the editor with a search under way, in two locales,
 * plus one final picture of the list with the other theme setting. Each run works on its own
 * database in a temporary directory, which the fixture connects to the shared store before the
 * test body starts. The test then seeds scripts and a profile, sets the view size and locale, and
 * builds new widgets for each picture, so state must be in place before a widget is created.
 */
#include "pages/views/views_fixture.h"

#include "common/app_path.h"
#include "database/db_fixture.h"
#include "database/profiles_store.h"
#include "database/scripts_store.h"
#include "pages/config/scripts_view.h"
#include "pages/editor/code_editor.h"
#include "pages/editor/editor_page.h"
#include "pages/editor/find_panel.h"
#include "providers/derived_state.h"
#include "providers/profiles_action.h"
#include "providers/setup_state.h"
#include "providers/theme_state.h"
#include "support/screenshot_fixture.h"
#include "widgets/outlined_text_field.h"
#include "widgets/side_sheet.h"

#include <QTemporaryDir>

namespace {

// Gives the search something to find: "proxy" occurs once in lower case, in proxy-groups, and
// three times as "Proxy", while "proxies" does not match.
const QString sampleYaml = QStringLiteral(
    "# Demo subscription\n"
    "mixed-port: 7890\n"
    "allow-lan: false\n"
    "mode: rule\n"
    "proxies:\n"
    "  - name: \"Tokyo 01\"\n"
    "    type: ss\n"
    "    server: 203.0.113.10\n"
    "    port: 8388\n"
    "    cipher: aes-128-gcm\n"
    "  - name: \"Singapore 02\"\n"
    "    type: trojan\n"
    "    server: 203.0.113.20\n"
    "    port: 443\n"
    "proxy-groups:\n"
    "  - name: Proxy\n"
    "    type: select\n"
    "    proxies: [\"Tokyo 01\", \"Singapore 02\", DIRECT]\n"
    "rules:\n"
    "  - DOMAIN-SUFFIX,example.com,Proxy\n"
    "  - GEOIP,CN,DIRECT\n"
    "  - MATCH,Proxy\n");

// Renders the script list and the editor with its find panel to PNG files when MORVANE_SCREENSHOT_DIR
// names a directory (a visual check, not a test of behaviour): wide, a window of 1100 × 720 with the page
// in its side sheet; narrow, the page alone at 400 × 720.
class ScriptScreenshots : public screenshots::Fixture<ViewsTest>
{
  protected:
    void SetUp() override
    {
        // The skip returns before anything below is created. TearDown still runs, and its resets
        // do nothing on empty members.
        if (!open())
            GTEST_SKIP() << "MORVANE_SCREENSHOT_DIR is not set";
        database = std::make_unique<Database>([path = tmp.path() + QStringLiteral("/db.sqlite")] { return path; },
                                              dbtest::memoryFlag(flag));
        useDb.emplace(*database);
        profiles = std::make_unique<Profiles>(*database);
        // Loading finishes asynchronously, so wait here before the store is linked to the
        // profiles.
        ASSERT_TRUE(dbtest::waitUntil([&] { return profiles->isLoaded(); }));
        link = std::make_unique<ProfilesStoreLink>(store, *profiles);
        ProfilesAction::Hooks hooks;
        // This is a raw pointer that owns nothing, so the profiles object must be alive whenever
        // the action uses the hooks.
        hooks.profiles = profiles.get();
        store.notifier(profilesActionProvider).setHooks(std::move(hooks));
    }

    void TearDown() override
    {
        // Release in reverse order of creation, because the later objects were built from
        // references to the earlier ones.
        link.reset();
        profiles.reset();
        useDb.reset();
        database.reset();
    }

    void seedScripts()
    {
        const QList<QString> labels{QStringLiteral("Route streaming through Tokyo"),
                                    QStringLiteral("Drop ads and trackers"), QStringLiteral("Office: direct")};
        QList<Script> stored;
        for (const QString &label : labels) {
            Script script = Script::create(label);
            // Keep the returned script, not the one passed in, since the returned one is stored
            // and its id is used below.
            script = testsupport::run(ScriptExt::save(script, QStringLiteral("const main = (config) => config;"),
                                                      appPath().scriptsDirPath()));
            stored.append(script);
        }
        Scripts scripts(*database);
        ASSERT_TRUE(dbtest::waitUntil([&] { return !scripts.isLoading(); }));
        for (const Script &script : stored)
            scripts.put(script);
        // The comparison is for equality, so it relies on the database holding no scripts
        // beforehand: three labels must give exactly three entries.
        ASSERT_TRUE(dbtest::waitUntil([&] { return scripts.value().size() == stored.size(); }));
        Profile subscription = Profile::defaultSubscriptionProfile();
        subscription.overwriteType = OverwriteType::script;
        // Index 1 is "Drop ads and trackers", so the profile refers to the second seeded script.
        subscription.scriptId = stored[1].id;
        profiles->put(subscription);
        ASSERT_TRUE(dbtest::waitUntil([&] { return profiles->value().size() == 1; }));
    }

    std::unique_ptr<QWidget> wideWindow(QWidget *page, int width)
    {
        // The qualified name is required, as this two-argument overload hides the base one.
        return Fixture::wideWindow(page, width, true);
    }

    QWidget *editorWithFind()
    {
        EditorPageProps props;
        props.title = QStringLiteral("demo.yaml");
        props.content = sampleYaml;
        props.languages = {Language::yaml};
        auto *page = new EditorPage(store, props);
        page->handleSearch();
        page->findPanel()->input()->setText(QStringLiteral("proxy"));
        // The field's text and the finder's query are set separately and must agree, or the
        // picture would show one term and search for another.
        page->find()->setQuery(QStringLiteral("proxy"));
        page->find()->next();
        return page;
    }

    // Expects the view size to be 1100 × 720 on entry. Names join the parts, for example "scripts"
    // + "_en" + "_wide" gives scripts_en_wide. Each block destroys its window before the next is
    // built.
    void shots(const QString &locale, bool narrowToo)
    {
        const QString suffix = QStringLiteral("_") + locale;
        {
            auto wide = wideWindow(new ScriptsView(store, SheetType::sideSheet), ScriptsView::sheetWidth);
            shoot(*wide, QStringLiteral("scripts") + suffix + QStringLiteral("_wide"));
        }
        {
            auto wide = wideWindow(editorWithFind(), ScriptsView::editorSheetWidth);
            shoot(*wide, QStringLiteral("editor_find") + suffix + QStringLiteral("_wide"));
        }
        if (!narrowToo)
            return;
        store.notifier(viewSizeProvider).setValue(QSizeF(400, 720));
        {
            auto page = narrowPage(new ScriptsView(store, SheetType::page));
            shoot(*page, QStringLiteral("scripts") + suffix + QStringLiteral("_narrow"));
        }
        {
            auto page = narrowPage(editorWithFind());
            shoot(*page, QStringLiteral("editor_find") + suffix + QStringLiteral("_narrow"));
        }
        // Restore the wide size, since the next locale and the final picture start with wide
        // windows.
        store.notifier(viewSizeProvider).setValue(QSizeF(1100, 720));
    }

    // Declared before the database, so the directory is removed only after the database object is
    // gone.
    QTemporaryDir tmp;
    std::shared_ptr<dbtest::FlagStore> flag = std::make_shared<dbtest::FlagStore>();
    std::unique_ptr<Database> database;
    std::optional<SetupStateDatabaseOverride> useDb;
    std::unique_ptr<Profiles> profiles;
    std::unique_ptr<ProfilesStoreLink> link;
};

TEST_F(ScriptScreenshots, ScriptListAndEditor)
{
    seedScripts();
    store.notifier(viewSizeProvider).setValue(QSizeF(1100, 720));
    // Four pictures for each of two locales, and the one after the loop, make nine.
    for (const QString &locale : {QStringLiteral("en"), QStringLiteral("zh_CN")}) {
        useLocale(locale, false);
        shots(locale, true);
    }
    // The loop ends on zh_CN, so English has to be selected again.
    useLocale(QStringLiteral("en"), true);
    auto wide = wideWindow(new ScriptsView(store, SheetType::sideSheet), ScriptsView::sheetWidth);
    shoot(*wide, QStringLiteral("scripts_dark_en_wide"));
}

} // namespace
