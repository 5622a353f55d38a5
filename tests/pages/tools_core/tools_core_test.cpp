/*
 * Takes settings from the rows and dialogs all the way to a running core. What is typed goes into
 * the store, and from there either by itself as a live update or with applyProfile(true), which
 * the test awaits. The results are looked for outside the store: a port that accepts connections,
 * the written configuration file, and a geodata file in the home directory. The core and the pages
 * work in their own time, so the tests keep the event loop running, for a fixed span or until a
 * condition holds.
 */
#include "common/config_encrypt.h"
#include "l10n/app_localizations.h"
#include "pages/running_core_fixture.h"
#include "pages/tools/dns_items.h"
#include "pages/tools/general_items.h"
#include "pages/tools/port_dialog.h"
#include "pages/tools/tools_view.h"
#include "pages/views/resources_view.h"
#include "providers/app_state.h"
#include "providers/derived_state.h"
#include "providers/geo_resource_action.h"
#include "providers/runtime_state.h"
#include "support/free_port.h"
#include "support/proxy_client.h"
#include "widgets/add_dialog.h"
#include "widgets/base_navigator.h"
#include "widgets/list_input_page.h"
#include "widgets/list_item.h"
#include "widgets/modal_route.h"
#include "widgets/outlined_text_field.h"
#include "widgets/widget_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <deque>
#include <gtest/gtest.h>

using namespace core_test;

namespace {

// The directory is a macro set by the build, so the tests find the files whatever directory they
// are started from.
QString goldenPath(const QString &name)
{
    return QDir(QStringLiteral(MORVANE_TOOLS_GOLDEN_DIR)).filePath(name);
}

// The top-level blocks of a configuration file whose keys are listed, in the file's order.
QString blocksOf(const std::string &yaml, const QStringList &keys)
{
    QStringList kept;
    // Lines before the first key are dropped, since nothing is kept until a listed key has been
    // seen.
    bool keeping = false;
    for (const QString &line : QString::fromStdString(yaml).split(QLatin1Char('\n'))) {
        // Only a line that starts in the first column can open a block. Indented lines, list
        // entries with their dash in the first column and blank lines belong to the key above.
        // With dns listed, `dns:` starts the keeping, `  listen: x` is kept, and `mode: rule` ends
        // it.
        if (!line.isEmpty() && !line.startsWith(QLatin1Char(' ')) && !line.startsWith(QLatin1Char('-'))) {
            // Quotes are taken off, so a key written as "hosts" is matched as well.
            const QString key = line.section(QLatin1Char(':'), 0, 0).remove(QLatin1Char('"'));
            keeping = keys.contains(key);
        }
        if (keeping)
            kept.append(line);
    }
    // Ends in a line break even when no key matched, in which case the result is that line break
    // alone.
    return kept.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The settings views on the running core: dialogs answered by the test, pages opened in a window.
class ToolsCore : public runningcore::RunningCoreFixture
{
  protected:
    void SetUp() override
    {
        RunningCoreFixture::SetUp();
        // A return in the base SetUp() leaves only that function, so a skip or a fatal failure has
        // to be checked here before the store and the core are used.
        if (IsSkipped() || HasFatalFailure())
            return;
        AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        // The presenter is shared by the whole program. It is put back in TearDown(), as the
        // lambda set below points to this fixture.
        saved = listItemPresenter();
        listItemPresenter().showInputDialog =
            [this](QWidget *, InputDialogRequest) -> QCoro::Task<std::optional<QString>> {
            std::optional<QString> answer;
            // One answer per dialog, in order; with none left the dialog counts as dismissed.
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            }
            co_return answer;
        };
        listItemPresenter().isMobileView = [] { return false; };
        installSettingsOpeners(*store);
        global->presenter().message = [](QString, QString) -> QCoro::Task<std::optional<bool>> {
            co_return true;
        };
        navigator = std::make_unique<BaseNavigator>();
        anchor = new QWidget;
        navigator->setRoot(anchor);
        navigator->resize(900, 700);
        navigator->show();
    }

    void TearDown() override
    {
        // The window goes first, while the store its rows and pages were built on still exists.
        navigator.reset();
        listItemPresenter() = saved;
        RunningCoreFixture::TearDown();
    }

    // Returns the decrypted text, or an empty one if the file cannot be opened; the comparison
    // with the golden file then fails.
    std::string writtenConfig() const
    {
        QFile file(paths.configFilePath());
        return file.open(QIODevice::ReadOnly) ? decryptConfig(file.readAll().toStdString()) : std::string();
    }

    // Runs for the whole span in real time and does not stop early, for waits with no condition to
    // test, such as a dialog opening or closing.
    void pumpFor(std::chrono::milliseconds span)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < span.count())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    ListItemPresenter saved;
    // Must be filled before the tap that opens the dialog.
    std::deque<std::optional<QString>> answers;
    std::unique_ptr<BaseNavigator> navigator;
    QPointer<QWidget> anchor;
};

TEST_F(ToolsCore, ANewMixedPortFromTheDialogReachesTheRunningCore)
{
    const quint16 next = testsupport::freePort();
    // Held and not awaited: the call is still pending while the dialog is open, and the test has
    // to fill the dialog in first.
    auto showing = showPortDialog(anchor, *store);
    pumpFor(300ms);
    ModalRoute *route = ModalRoute::topmost(anchor);
    ASSERT_NE(route, nullptr);
    auto *dialog = route->findChild<PortDialog *>();
    ASSERT_NE(dialog, nullptr);
    dialog->field(PortDialog::mixed)->setText(QString::number(next));
    dialog->submit();
    // The store has the port as soon as the dialog is submitted; the core gets it later.
    EXPECT_EQ(store->read(patchClashConfigProvider).mixedPort, next);
    // The live update goes out once the settings have been quiet for a moment; the core then listens there.
    ASSERT_TRUE(spinUntil([&] { return testproxy::accepts(next); }, 15000)) << logs.all().toStdString();
}

TEST_F(ToolsCore, DnsHostsAndKeepAliveReachTheFileAtTheNextApply)
{
    std::unique_ptr<ListItem> keepAlive(keepAliveIntervalItem(*store));
    answers = {QString("45")};
    keepAlive->tap();
    QApplication::processEvents();

    // The hosts first: once the DNS override is on they are guarded and only shown.
    auto *hosts = hostsItem(*store);
    hosts->setParent(anchor);
    hosts->show();
    hosts->tap();
    pumpFor(400ms);
    auto *page = navigator->window()->findChild<CollectionInputPage *>();
    ASSERT_NE(page, nullptr);
    // The second value holds two addresses in one text. It still makes one host, so two entries
    // are expected in the store.
    for (const auto &[key, value] : {std::pair<QString, QString>{"nas.example", "192.168.1.20"},
                                     std::pair<QString, QString>{"pair.example", "10.0.0.1, 10.0.0.2"}}) {
        auto adding = page->add();
        pumpFor(300ms);
        auto *dialog = ModalRoute::topmost(anchor)->findChild<AddDialog *>();
        ASSERT_NE(dialog, nullptr);
        dialog->keyField()->setText(key);
        dialog->valueField()->setText(value);
        dialog->submit();
        pumpFor(300ms);
    }
    page->requestBack();
    pumpFor(400ms);
    // Read only after the page has been left, when its list has been handed back.
    ASSERT_EQ(store->read(patchClashConfigProvider).hosts.size(), 2);

    std::unique_ptr<ListItem> overrideRow(overrideDnsItem(*store));
    overrideRow->tap();
    const QList<ListItem *> dnsRows = dnsOptionItems(*store);
    std::vector<std::unique_ptr<ListItem>> owned(dnsRows.begin(), dnsRows.end());
    answers = {QString("127.0.0.1:5353")};
    // Row 1 is the listen address; it takes the answer queued just before.
    dnsRows[1]->tap();
    QApplication::processEvents();

    // Writes the configuration file, so it has to come after all the edits and finish before the
    // file is read.
    await(store->notifier(setupActionProvider).applyProfile(true));
    const QString blocks = blocksOf(writtenConfig(), {QStringLiteral("keep-alive-interval"),
                                                      QStringLiteral("hosts"), QStringLiteral("dns")});
    const QString golden = goldenPath(QStringLiteral("settings_blocks.yaml"));
    // With this variable set the golden file is rewritten first, so the comparison below passes
    // whatever the blocks contain.
    if (qEnvironmentVariableIsSet("MORVANE_UPDATE_GOLDEN")) {
        QFile out(golden);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(blocks.toUtf8());
    }
    QFile in(golden);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << golden.toStdString();
    EXPECT_EQ(blocks, QString::fromUtf8(in.readAll()));
}

// Sync on a geodata row: the core fetches the file from the row's address (which reaches the core with
// the next full set-up), the row shows progress while the core reports the update running, and the file's
// new size once it has ended; each step is told in a toast.
TEST_F(ToolsCore, SyncOnAGeodataRowHasTheCoreFetchTheFile)
{
    // 3 * 1024 bytes, which the row has to show as 3KB.
    OriginServer mirror(QByteArray(3 * 1024, 'g'));
    QStringList toasts;
    global->presenter().notify = [&toasts](const QString &text) { toasts.append(text); };
    store->read(geoResourceActionProvider)
        .updateGeoResourceUrl(GeoResource::GEOSITE, mirror.url(QStringLiteral("/geosite.dat")));
    await(store->notifier(setupActionProvider).applyProfile(true));

    auto *view = new ResourcesView(*store, anchor);
    view->resize(420, 700);
    view->show();
    GeoResourceRow *row = nullptr;
    for (GeoResourceRow *candidate : view->geoRows())
        row = candidate->resource() == GeoResource::GEOSITE ? candidate : row;
    ASSERT_NE(row, nullptr);
    // Waits for the row's first look at the file, so that a later rise of the counter can only
    // come from a new read.
    ASSERT_TRUE(spinUntil([&] { return row->fileReads() > 0; }));
    std::vector<bool> marks;
    // Has to be kept: the changes are recorded only as long as the subscription lives.
    const store::Subscription marking =
        store->listen(isUpdatingProvider(GeoResourceExt::updatingKey(GeoResource::GEOSITE)),
                      [&marks](const bool *, const bool &updating) { marks.push_back(updating); });
    ASSERT_NE(row->syncChip(), nullptr);
    const int reads = row->fileReads();

    // What the row's Sync chip runs.
    testsupport::run(row->handleUpdateGeoDataItem());
    // A read begun while the update ran may land before the one begun after it: the row is done when it
    // shows the new file.
    const auto showsNewFile = [&] { return row->fileLine()->text().startsWith(QStringLiteral("3KB  ·  ")); };
    // Two marks mean that the update has started and ended, but the row reads the file on its own
    // time, so the read count and the text are awaited as well.
    ASSERT_TRUE(spinUntil([&] { return marks.size() == 2 && row->fileReads() > reads && showsNewFile(); }, 15000))
        << logs.all().toStdString() << row->fileLine()->text().toStdString();
    EXPECT_EQ(mirror.requests, 1);
    EXPECT_EQ(marks, (std::vector<bool>{true, false}));
    EXPECT_EQ(toasts,
              (QStringList{QStringLiteral("Updating GEOSITE..."), QStringLiteral("GEOSITE updated")}));
    QFile file(QDir(paths.homeDirPath()).filePath(ResourcesRules::fileName(GeoResource::GEOSITE)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(3 * 1024, 'g'));
    // Once the update is over the chip is back in place of the progress display.
    EXPECT_NE(row->syncChip(), nullptr);
    EXPECT_EQ(row->progress(), nullptr);
}

} // namespace
