/*
 * Checks the rules for geo resources as plain functions, then the resources page as a laid-out
 * view over the fixture's store. The fixture puts known files on disk before a test builds its
 * view, because the rows read them in the background and a test can only wait for their read
 * counts to rise. Tests then tap rows or fill in dialogs, let time pass, and compare what the
 * store and the labels hold afterwards.
 */
#include "views_fixture.h"

#include "common/app_path.h"
#include "pages/views/resources_view.h"
#include "providers/app_state.h"
#include "widgets/input_dialog.h"
#include "widgets/list_item.h"

#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>

namespace {

// Runs the event loop for `ms` milliseconds of real time, so a bounded wait lasts as long as it says
// however busy the machine is.
void pumpEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}


TEST(ResourcesRules, IntervalAndUrlChecks)
{
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
    const QString positive = QStringLiteral("Auto update interval must be greater than 0");
    struct Case
    {
        QString text;
        std::optional<QString> error;
        std::optional<int> stored;
    };
    // "-3" parses and fails on the bound, while "1.5" is no whole number and gets the same message
    // as "abc"; in each refused case nothing is stored.
    for (const Case &c : {Case{"0", positive, std::nullopt}, Case{"-3", positive, std::nullopt},
                          Case{"abc", QStringLiteral("Interval must be a number"), std::nullopt},
                          Case{"", QStringLiteral("Interval cannot be empty"), std::nullopt},
                          Case{"1.5", QStringLiteral("Interval must be a number"), std::nullopt},
                          Case{"168", std::nullopt, 168}}) {
        EXPECT_EQ(ResourcesRules::validateInterval(c.text), c.error) << c.text.toStdString();
        EXPECT_EQ(ResourcesRules::intervalToStore(c.text), c.stored) << c.text.toStdString();
    }
    EXPECT_EQ(ResourcesRules::intervalToStore(std::nullopt), std::nullopt);

    // The scheme is compared as written: upper-case HTTPS is refused like a missing scheme, while
    // ftp passes.
    for (const auto &[url, error] : std::vector<std::pair<QString, std::optional<QString>>>{
             {QString(), QStringLiteral("cannot be empty")},
             {QStringLiteral("HTTPS://example.com/geo.dat"), QStringLiteral("must be a url")},
             {QStringLiteral("example.com/geo.dat"), QStringLiteral("must be a url")},
             {QStringLiteral("https://example.com/geo.dat"), std::nullopt},
             {QStringLiteral("ftp://mirror/geo.dat"), std::nullopt}})
        EXPECT_EQ(ResourcesRules::validateUrl(url), error) << url.toStdString();

    // One instant serves both as the base of the file time and as the reference, so the age cannot
    // drift while the test runs; 1536 / 1024 gives the 1.5KB.
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_EQ(ResourcesRules::describe(FileInfo{.size = 1536, .lastModified = now.addDays(-3)}, now),
              QStringLiteral("1.5KB  ·  3 days ago"));
}

class ResourcesViewTest : public ViewsTest
{
  protected:
    ResourcesViewTest()
    {
        QDir().mkpath(appPath().homeDirPath());
        QFile::remove(geoFile(GeoResource::ASN));
        QFile file(geoFile(GeoResource::MMDB));
        // WriteOnly truncates, so a 3 MB file left by another test shrinks to these 2048 bytes.
        // The check is non-fatal since a constructor cannot hold an ASSERT.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2048, 'x'));
    }

    static QString geoFile(GeoResource resource)
    {
        return QDir(appPath().homeDirPath()).filePath(ResourcesRules::fileName(resource));
    }

    GeoResourceRow *row(ResourcesView &view, GeoResource resource)
    {
        for (GeoResourceRow *row : view.geoRows()) {
            if (row->resource() == resource)
                return row;
        }
        return nullptr;
    }

    // The file reads run on a worker; wait for the rows to take them in.
    void waitForReads(ResourcesView &view)
    {
        // At most 3000 rounds of 10 ms, about 30 seconds; on running out it returns without a
        // failure and leaves that to the caller's checks.
        for (int i = 0; i < 3000; ++i) {
            bool done = true;
            for (GeoResourceRow *row : view.geoRows())
                done = done && (row->isHidden() || row->fileReads() > 0);
            if (done)
                return;
            pumpEvents(10);
        }
    }
};

TEST_F(ResourcesViewTest, IntervalIsStoredOnlyWhenAboveZero)
{
    ResourcesView view(store);
    layOut(view);
    // Replaces the input dialog by a coroutine that answers at once. The text is captured by value
    // because the argument is gone once answerWith returns.
    const auto answerWith = [](std::optional<QString> text) {
        listItemPresenter().showInputDialog = [text](QWidget *, InputDialogRequest request) -> QCoro::Task<std::optional<QString>> {
            EXPECT_EQ(request.suffixText, QStringLiteral("Hours"));
            co_return text;
        };
    };
    answerWith(QStringLiteral("168"));
    view.intervalRow()->tap();
    advance(50ms);
    EXPECT_EQ(store.read(patchClashConfigProvider).geoUpdateInterval, 168);
    EXPECT_EQ(view.intervalRow()->findChild<QLabel *>(QStringLiteral("geoIntervalHours"))->text(),
              QStringLiteral("168 hours"));
    for (const std::optional<QString> &refused : {std::optional<QString>(QStringLiteral("0")),
                                                   std::optional<QString>(QStringLiteral("-3")),
                                                   std::optional<QString>()}) {
        answerWith(refused);
        view.intervalRow()->tap();
        advance(50ms);
        EXPECT_EQ(store.read(patchClashConfigProvider).geoUpdateInterval, 168);
    }
    // The presenter is reached through a function, not the fixture, so the replacement would
    // outlive this test if it were not emptied.
    listItemPresenter().showInputDialog = {};

    view.autoUpdateRow()->tap();
    EXPECT_TRUE(store.read(patchClashConfigProvider).geoAutoUpdate);
}

TEST_F(ResourcesViewTest, RowsShowTheFileAndFollowTheUpdatingMarker)
{
    ResourcesView view(store);
    layOut(view);
    // Before the first read an empty ASN line would prove nothing.
    waitForReads(view);
    GeoResourceRow *mmdb = row(view, GeoResource::MMDB);
    GeoResourceRow *asn = row(view, GeoResource::ASN);
    ASSERT_TRUE(mmdb && asn);
    EXPECT_TRUE(mmdb->fileLine()->text().startsWith(QStringLiteral("2KB  ·  ")));
    // A missing file leaves an empty line of the usual height.
    EXPECT_TRUE(asn->fileLine()->text().isEmpty());
    EXPECT_EQ(asn->fileLine()->height(), mmdb->fileLine()->height());
    EXPECT_GT(asn->fileLine()->height(), 0);
    EXPECT_EQ(mmdb->urlLine()->text(), defaultGeoXUrl().value(GeoResource::MMDB));

    const int reads = mmdb->fileReads();
    // The marker is kept per resource: only the MMDB row trades its chip for the progress, and the
    // ASN row keeps its own.
    store.notifier(isUpdatingProvider(GeoResourceExt::updatingKey(GeoResource::MMDB))).setValue(true);
    EXPECT_FALSE(mmdb->syncChip());
    EXPECT_TRUE(mmdb->progress());
    EXPECT_TRUE(asn->syncChip());
    QFile file(geoFile(GeoResource::MMDB));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3 * 1024 * 1024, 'x'));
    // Closed before the marker is cleared, so that the read which follows finds all 3 MB on disk
    // rather than a part still buffered.
    file.close();
    store.notifier(isUpdatingProvider(GeoResourceExt::updatingKey(GeoResource::MMDB))).setValue(false);
    EXPECT_TRUE(mmdb->syncChip());
    // Waits for two reads more than before the marker changed: from 1 the loop goes on until 3.
    // The first of them may date from the marker being set and carry the old size.
    for (int i = 0; i < 3000 && mmdb->fileReads() <= reads + 1; ++i)
        pumpEvents(10);
    EXPECT_TRUE(mmdb->fileLine()->text().startsWith(QStringLiteral("3MB  ·  ")));

    // Without a URL for its resource a row shows nothing; the others stay.
    store.notifier(patchClashConfigProvider).update([](ClashConfig config) {
        GeoResourceUrlMap urls;
        for (const auto &[resource, url] : config.geoXUrl)
            if (resource != GeoResource::ASN)
                urls.insert(resource, url);
        config.geoXUrl = urls;
        return config;
    });
    EXPECT_TRUE(asn->isHidden());
    EXPECT_FALSE(mmdb->isHidden());
}

TEST_F(ResourcesViewTest, UrlEditStoresOnlyAChangedUrl)
{
    ResourcesView view(store);
    layOut(view);
    GeoResourceRow *geosite = row(view, GeoResource::GEOSITE);
    ASSERT_TRUE(geosite);
    const GeoResourceUrlMap before = store.read(patchClashConfigProvider).geoXUrl;
    // Opens the dialog, submits the text and lets 400 ms pass so the dialog is gone before the
    // next one is looked up. A failing ASSERT leaves only this lambda, not the test.
    const auto submit = [&](const QString &text) {
        geosite->updateUrl();
        auto *dialog = dialogIn<InputDialog>(view);
        ASSERT_TRUE(dialog);
        dialog->field()->setText(text);
        dialog->submit();
        advance(400ms);
    };
    submit(before.value(GeoResource::GEOSITE).value());
    EXPECT_EQ(store.read(patchClashConfigProvider).geoXUrl, before);

    submit(QStringLiteral("https://mirror.example/geosite.dat"));
    const GeoResourceUrlMap after = store.read(patchClashConfigProvider).geoXUrl;
    EXPECT_EQ(after.value(GeoResource::GEOSITE), QStringLiteral("https://mirror.example/geosite.dat"));
    EXPECT_EQ(after.value(GeoResource::MMDB), before.value(GeoResource::MMDB));

    // Reset offers the built-in address again.
    geosite->updateUrl();
    auto *dialog = dialogIn<InputDialog>(view);
    ASSERT_TRUE(dialog && dialog->resetButton());
    dialog->reset();
    advance(400ms);
    // This shows a reset only because the mirror address was stored just before.
    EXPECT_EQ(store.read(patchClashConfigProvider).geoXUrl.value(GeoResource::GEOSITE),
              defaultGeoXUrl().value(GeoResource::GEOSITE));
}

} // namespace
