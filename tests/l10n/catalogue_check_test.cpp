// Checks every catalogue built into the program against the English one, so a new language file is
// covered as soon as it is added to src/l10n/intl.
#include "l10n/app_localizations.h"
#include "l10n/intl/message_lookup.h"
#include "l10n/intl/messages_all.h"
#include "l10n/message_accessors.h"
#include "l10n_fixture.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

// The leading ":/" is a Qt resource path, so the tests read the files compiled into the binary,
// not those in the source tree.
const QString catalogueDir = QStringLiteral(":/l10n/intl");

// Sorted by name, so the parameterised tests run in a stable order. The list is read at run time,
// which is how a new language file joins the checks without a change here.
std::vector<QString> catalogueFiles()
{
    const QStringList files =
        QDir(catalogueDir).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    return {files.cbegin(), files.cend()};
}

// A file that cannot be opened gives the same empty bytes as an empty file, so callers cannot tell
// the two apart from the result.
QByteArray catalogueBytes(const QString &file)
{
    QFile in(catalogueDir + u'/' + file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// The entries of a catalogue, or the reason it cannot be read.
struct ReadCatalogue
{
    // Kept in file order and with repeated keys, which the order and duplicate checks depend on.
    // Empty when reading failed.
    std::vector<CatalogueEntry> entries;
    // Empty on success, so tests compare it with "" and a failure prints the reason.
    std::string error;
};

// Turns the exception into a value, so a broken catalogue fails an ordinary expectation with its
// message. Only CatalogueError is caught; anything else leaves the function.
ReadCatalogue readCatalogue(const QString &file)
{
    try {
        return {readCatalogueEntries(catalogueBytes(file)), {}};
    } catch (const CatalogueError &error) {
        return {{}, error.what()};
    }
}

const std::vector<CatalogueEntry> &englishEntries()
{
    static const std::vector<CatalogueEntry> entries = readCatalogue(QStringLiteral("en.json")).entries;
    return entries;
}

// Loses the order, and for a repeated key the last text wins. Checks for order or duplicates must
// therefore walk the entries themselves.
QHash<QString, QString> textsByKey(const std::vector<CatalogueEntry> &entries)
{
    QHash<QString, QString> texts;
    for (const CatalogueEntry &entry : entries)
        texts.insert(entry.key, entry.text);
    return texts;
}

// Sorted because a translation may need its placeholders in another order than English.
QStringList sortedPlaceholders(const QString &text)
{
    const std::optional<Message> message = Message::parse(text);
    // Malformed text gets a name of its own, so it cannot pass for a text without placeholders,
    // whose list is empty.
    QStringList names = message ? message->placeholders() : QStringList{QStringLiteral("<malformed>")};
    names.sort();
    return names;
}

// The template keys in catalogue order (their position is the template's number) with the names of
// their placeholders; every other key is a text without placeholders.
const std::vector<std::pair<const char *, QStringList>> &templateKeys()
{
    // A new template in en.json needs a row here at the same position, since the test below
    // compares the two lists as sequences.
    static const std::vector<std::pair<const char *, QStringList>> keys{
        {"applyScriptFailed", {"error"}},
        {"billingDays", {"count"}},
        {"billingHours", {"count"}},
        {"billingMinutes", {"count"}},
        {"billingMonths", {"count"}},
        {"billingQuarters", {"count"}},
        {"billingYears", {"count"}},
        {"campusOperatorSwitchAppliedLater", {"line"}},
        {"captchaLoadFailedWithStatus", {"statusCode"}},
        {"corePortInUse", {"port"}},
        {"corePortNotOpened", {"port"}},
        {"coreRefused", {"reason"}},
        {"daysAgo", {"days"}},
        {"deleteMultipTip", {"label"}},
        {"deleteTip", {"label"}},
        {"details", {"label"}},
        {"emptyTip", {"label"}},
        {"entriesCount", {"count"}},
        {"existsTip", {"label"}},
        {"geoSkipped", {"name"}},
        {"geoUpdated", {"name"}},
        {"geoUpdating", {"name"}},
        {"getCustomerServiceConfigFailed", {"error"}},
        {"getSubscribeFailedWithLocalUpdateFailed", {"error", "localError"}},
        {"getSubscribeInfoFailedWithError", {"error"}},
        {"hostProbeAllFailed", {"count", "last"}},
        {"hoursAgo", {"hours"}},
        {"hoursCount", {"hours"}},
        {"iHavePaidCountdown", {"seconds"}},
        {"importProfileFailed", {"error"}},
        {"initCrispChatFailed", {"error"}},
        {"initFailedWithError", {"error"}},
        {"instanceLockUnavailable", {"app", "paths"}},
        {"invalidPolicy", {"value"}},
        {"invalidProxy", {"value"}},
        {"invalidProxyProvider", {"value"}},
        {"invalidSubRule", {"value"}},
        {"landingProxyDeleteConfirm", {"name"}},
        {"locationPermissionGuide", {"app"}},
        {"minutesAgo", {"minutes"}},
        {"monthsAgo", {"months"}},
        {"nullTip", {"label"}},
        {"numberTip", {"label"}},
        {"orderAmountChanged", {"amount", "shown"}},
        {"pathIsFolder", {"path"}},
        {"pathLinksOutside", {"path", "target"}},
        {"pathNotFound", {"path"}},
        {"planStockRemaining", {"count"}},
        {"pleaseWaitSeconds", {"seconds"}},
        {"portTip", {"label"}},
        {"profileApplyFailed", {"error"}},
        {"profileSaveFailed", {"error"}},
        {"rechargeMinAmount", {"amount"}},
        {"refreshFailed", {"error"}},
        {"remainingDaysPrefix", {"days"}},
        {"removeScriptFailed", {"error"}},
        {"requestFailedRetries", {"count"}},
        {"retryWithCount", {"attempt", "maxAttempts"}},
        {"runningCopyNotAnswering", {"app"}},
        {"scriptOutOfMemory", {"mebibytes"}},
        {"secondsCount", {"seconds"}},
        {"selectedCountTitle", {"count"}},
        {"serverErrorWithStatus", {"statusCode"}},
        {"subscribeUpdateCannotFetchNodes", {"reason"}},
        {"sudoNotFound", {"path"}},
        {"ticketMessageShortened", {"shown", "total"}},
        {"trafficResetDate", {"days"}},
        {"updateApiNoDownloadLink", {"platform"}},
        {"updateProfileFailed", {"error"}},
        {"urlTip", {"label"}},
        {"yearsAgo", {"years"}},
    };
    return keys;
}

} // namespace

TEST(CatalogueSet, EveryFileIsACatalogueOfTheProgramAndEnglishIsThere)
{
    const std::vector<QString> files = catalogueFiles();
    // ASSERT rather than EXPECT, because the other checks take en.json as their reference and mean
    // little without it.
    ASSERT_NE(std::find(files.cbegin(), files.cend(), QStringLiteral("en.json")), files.cend());
    ASSERT_NE(std::find(files.cbegin(), files.cend(), QStringLiteral("zh_CN.json")), files.cend());
    for (const QString &file : files) {
        // Drops the five characters of ".json", so "zh_CN.json" becomes "zh_CN", the form in which
        // the loader names are listed.
        const QString name = file.chopped(5);
        EXPECT_TRUE(catalogueLocaleNames().contains(name)) << file.toStdString() << " has no loader";
    }
}

TEST(EnglishCatalogue, KeysAreDistinctAndAscendingByCodeUnit)
{
    const std::vector<CatalogueEntry> &entries = englishEntries();
    // front() and back() below are undefined on an empty vector, so the test has to stop here if
    // nothing was read.
    ASSERT_FALSE(entries.empty());
    // By code unit, capitals sort before small letters, which is why a key starting with H comes
    // first and not one starting with a.
    EXPECT_EQ(entries.front().key, "HistoryDoc");
    EXPECT_EQ(entries.back().key, "zoom");
    // A strict "less than" between neighbours proves both claims at once: equal keys compare as 0
    // and fail, and ascending neighbours make the whole list ascending.
    for (std::size_t i = 1; i < entries.size(); ++i) {
        EXPECT_LT(QString::compare(entries[i - 1].key, entries[i].key, Qt::CaseSensitive), 0)
            << entries[i - 1].key.toStdString() << " before " << entries[i].key.toStdString();
    }
}

TEST(EnglishCatalogue, TemplatesAreExactlyTheTemplateKeysWithTheirPlaceholders)
{
    // Writes a template as one string, such as "retryWithCount(attempt,maxAttempts)", so a
    // mismatch in the key or in the names is readable in the failure output.
    const auto describe = [](const QString &key, const QStringList &names) {
        return (key + u'(' + names.join(u',') + u')').toStdString();
    };
    std::vector<std::string> found;
    for (const CatalogueEntry &entry : englishEntries()) {
        const std::optional<Message> message = Message::parse(entry.text);
        // A malformed text is skipped here, so a template with broken braces shows up as missing
        // from the found list.
        if (message && message->isTemplate())
            found.push_back(describe(entry.key, sortedPlaceholders(entry.text)));
    }
    std::vector<std::string> expected;
    for (const auto &[key, names] : templateKeys()) {
        // A sorted copy, to match sortedPlaceholders(); the table may then list names in whatever
        // order reads best.
        QStringList sorted = names;
        sorted.sort();
        expected.push_back(describe(QString::fromLatin1(key), sorted));
    }
    // Vector equality also compares positions, so a template in the wrong place fails even when
    // both lists hold the same rows.
    EXPECT_EQ(found, expected);
}

TEST(EnglishCatalogue, EveryAccessorAndComputedKeyHasAnEntryOfItsKind)
{
    const QHash<QString, QString> english = textsByKey(englishEntries());
    for (const MessageAccessorSpec &accessor : messageAccessorSpecs()) {
        const QString key = QString::fromLatin1(accessor.key);
        SCOPED_TRACE(accessor.key);
        // Ends the test at the first missing key, since value() would otherwise hand an empty
        // string to the placeholder check.
        ASSERT_TRUE(english.contains(key));
        // The names are one comma-separated string. Without SkipEmptyParts, an accessor with no
        // parameters would give a list of one empty name instead of an empty list.
        QStringList parameters = QString::fromLatin1(accessor.parameters).split(u',', Qt::SkipEmptyParts);
        parameters.sort();
        EXPECT_EQ(sortedPlaceholders(english.value(key)), parameters);
    }
    for (const QString &key : computedMessageKeys()) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(english.contains(key));
        // A computed key is looked up by the key alone, with no arguments to fill in, so its text
        // must not have placeholders.
        EXPECT_EQ(sortedPlaceholders(english.value(key)), QStringList());
    }
}

// The parameter is a file name such as "ja.json". English is among them and is compared with
// itself, which still checks it for repeated keys and malformed text.
class CatalogueCheck : public testing::TestWithParam<QString>
{
};

TEST_P(CatalogueCheck, IsOneJsonObjectOfTexts)
{
    const ReadCatalogue catalogue = readCatalogue(GetParam());
    EXPECT_EQ(catalogue.error, "");
    EXPECT_FALSE(catalogue.entries.empty());
}

TEST_P(CatalogueCheck, HasTheEnglishKeysInTheEnglishOrder)
{
    const ReadCatalogue catalogue = readCatalogue(GetParam());
    ASSERT_EQ(catalogue.error, "");
    const std::vector<CatalogueEntry> &english = englishEntries();
    const QHash<QString, QString> own = textsByKey(catalogue.entries);
    const QHash<QString, QString> reference = textsByKey(english);
    // Missing keys are found here and unknown or repeated ones in the next loop, so the order
    // check that follows only has to find the first shift.
    for (const CatalogueEntry &entry : english)
        EXPECT_TRUE(own.contains(entry.key)) << "missing " << entry.key.toStdString();
    QHash<QString, int> seen;
    for (const CatalogueEntry &entry : catalogue.entries) {
        EXPECT_TRUE(reference.contains(entry.key)) << "unknown " << entry.key.toStdString();
        // operator[] starts a new key at 0, so the first sight counts 1 and passes, and a second
        // counts 2 and fails.
        EXPECT_EQ(++seen[entry.key], 1) << "repeated " << entry.key.toStdString();
    }
    // With the same key set, the first place where the order differs is the one worth reading.
    for (std::size_t i = 0; i < std::min(english.size(), catalogue.entries.size()); ++i) {
        if (english[i].key != catalogue.entries[i].key) {
            ADD_FAILURE() << "order differs at " << i << ": " << catalogue.entries[i].key.toStdString()
                          << " where English has " << english[i].key.toStdString();
            // One key out of place shifts those after it, so further reports would only repeat the
            // first.
            break;
        }
    }
}

TEST_P(CatalogueCheck, TextsAreUsableAndTemplatesTakeTheEnglishArguments)
{
    const ReadCatalogue catalogue = readCatalogue(GetParam());
    ASSERT_EQ(catalogue.error, "");
    const QHash<QString, QString> english = textsByKey(englishEntries());
    for (const CatalogueEntry &entry : catalogue.entries) {
        SCOPED_TRACE(entry.key.toStdString());
        EXPECT_FALSE(entry.text.isEmpty()) << "empty text";
        const std::optional<Message> message = Message::parse(entry.text);
        // The optional is dereferenced below, so a malformed text has to end the test here.
        ASSERT_TRUE(message.has_value()) << "malformed braces in " << entry.text.toStdString();
        // An unknown key has no English text to compare with and is already reported by the key
        // test.
        if (!english.contains(entry.key))
            continue;
        // Same placeholders as English, each used exactly once; none in a simple text.
        QStringList names = message->placeholders();
        names.sort();
        EXPECT_EQ(names, sortedPlaceholders(english.value(entry.key))) << entry.text.toStdString();
        // removeDuplicates() returns how many names it removed, so 0 means that none was repeated.
        // It changes the list and therefore comes after the comparison.
        EXPECT_EQ(names.removeDuplicates(), 0) << entry.text.toStdString();
        // A label of one line must not grow a second, and printf marks or table bars left over from
        // copying are never substituted: they would show as they are.
        EXPECT_EQ(entry.text.contains(u'\n'), english.value(entry.key).contains(u'\n'));
        for (const QChar mark : {u'%', u'|', u'`'})
            EXPECT_FALSE(entry.text.contains(mark)) << entry.text.toStdString();
    }
}

// Traditional Chinese rows hold Simplified characters only where the row is the Simplified Chinese
// one itself, or in the few rows that mix the two scripts as they were written.
TEST(TraditionalChineseCatalogue, SimplifiedCharactersOnlyWhereTheRowIsMeantToHoldThem)
{
    // The Simplified forms that the Simplified Chinese catalogue itself writes.
    const QString simplifiedOnly = QStringLiteral(
        "与两个为义买于仅从们价优会传体余侧兑关内册写准凑击划则刚创删别务动励协单占参发变号后吗听启"
        "员响围国图场坏处备复奖审宽对导将尝属币帮并库应开异弃强当录径态总户扩扫护拟择损换据数断无旧"
        "时显暂机权条来标栈样档检欢没浅测浏溃满滤点状献环现电画监盖码础确礼称稳签简类紧级纯纷线组细"
        "终经绑绕给络绝统继续维缀缓编缤缩网联脚节范获虚装规视览计订认议记许设访证试该详语误说请读调"
        "谢贡败账货购贴费资赖转软载辑输达过运这进远连迟选逻邮释钟钮链销锁错键长闭问间阅随隐静页项须"
        "预领频题颜额风验");
    // These are keys, not texts: a listed row is skipped whole, whatever characters it holds.
    const QStringList mixedRows{
        "apiServiceDisposed", "confirmDeleteProxyGroup", "confirmExitWindow", "hideFromList", "iconUrl",
        "noRecords",          "proxyDetectedAbnormal"};
    const ReadCatalogue traditional = readCatalogue(QStringLiteral("zh_TW.json"));
    // This stops the test on an unreadable file, which would otherwise give no rows and pass
    // without checking one.
    ASSERT_EQ(traditional.error, "");
    const QHash<QString, QString> simplified =
        textsByKey(readCatalogue(QStringLiteral("zh_CN.json")).entries);
    for (const CatalogueEntry &entry : traditional.entries) {
        // A key absent from the Simplified catalogue gives an empty string here, which does not
        // equal a real text, so that row is still checked character by character.
        if (entry.text == simplified.value(entry.key) || mixedRows.contains(entry.key))
            continue;
        for (const QChar c : entry.text)
            EXPECT_FALSE(simplifiedOnly.contains(c))
                << entry.key.toStdString() << ": " << entry.text.toStdString();
    }
}

// GoogleTest evaluates the file list while it is being initialised, so the resources must be
// registered by then.
INSTANTIATE_TEST_SUITE_P(Catalogues, CatalogueCheck, testing::ValuesIn(catalogueFiles()),
                         [](const testing::TestParamInfo<QString> &info) {
                             // The suffix turns "zh_CN.json" into the test name "zh_CN".
                             // GoogleTest accepts only letters, digits and underscores in it and
                             // wants each name to be unique, so a file name with a hyphen would
                             // not do.
                             return info.param.chopped(5).toStdString();
                         });
