/*
 * Builds the developer page in two stages and runs its actions. A free function creates the rows
 * and the scrolling body and returns them as Parts; the private constructor gives the body to the
 * base class, keeps the row pointers and attaches the taps. The switch rows and the log level work
 * on providers in the store, while the other rows call a method of the view. Crash and clear ask
 * for confirmation first and go on only if the view still exists when the answer comes.
 */
#include "pages/views/developer_view.h"

#include "common/common_print.h"
#include "common/utils.h"
#include "core/core_controller.h"
#include "l10n/app_localizations.h"
#include "pages/views/setting_rows.h"
#include "providers/config.h"
#include "providers/logs.h"
#include "providers/store_action.h"
#include "state.h"
#include "widgets/card.h"
#include "widgets/icon.h"
#include "widgets/list_item.h"
#include "widgets/list_section.h"
#include "widgets/page_scroll_area.h"
#include "widgets/style_tokens.h"
#include "widgets/theme_follow.h"

#include <QVBoxLayout>

// Carries the body and the rows inside it from makeDeveloperParts() to the private constructor,
// because the base class needs the finished body before any member of the view exists. The
// pointers are plain ones; the struct deletes nothing.
struct DeveloperView::Parts
{
    QWidget *body = nullptr;
    ListItem *developerMode = nullptr;
    ListItem *logcat = nullptr;
    ListItem *logLevel = nullptr;
    ListItem *messageTest = nullptr;
    ListItem *logsTest = nullptr;
    // Stays null when the run is not a pre-release one, so whoever uses it has to check.
    ListItem *crashTest = nullptr;
    ListItem *clearData = nullptr;
    ListItem *pruneCache = nullptr;
    QVBoxLayout *column = nullptr;
};

namespace {

// Makes a row without a tap action, since the view that handles the tap does not exist yet; the
// constructor adds it. `name` becomes the object name.
ListItem *actionRow(QString (MessageAccessors::*title)() const, const char *name)
{
    auto *row = new ListItem(ListItemOptions{.title = (appLocalizations().*title)()});
    row->setObjectName(QString::fromLatin1(name));
    SettingRows::followLanguage(row, [title] { return (appLocalizations().*title)(); });
    return row;
}

const QList<LogLevel> &logLevels()
{
    static const QList<LogLevel> levels{LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error,
                                        LogLevel::silent};
    return levels;
}

// The dialog that picks the core's log level, now `level`.
OptionsDelegate<LogLevel> logLevelDelegate(store::Store &store, LogLevel level)
{
    // The callback outlives this function, so it keeps a pointer to the store, which has to live
    // as long as the row that holds the delegate.
    store::Store *owner = &store;
    return OptionsDelegate<LogLevel>{
        .options = logLevels(),
        .title = appLocalizations().logLevel(),
        .value = level,
        .textBuilder = [](const LogLevel &value) { return qName(value); },
        .onChanged =
            [owner](std::optional<LogLevel> chosen) {
                // Without a choice the configuration is left as it was.
                if (!chosen)
                    return;
                // The update works on the configuration it is handed and returns it with one field
                // replaced, so the other settings keep their current values.
                owner->notifier(patchClashConfigProvider).update([chosen](ClashConfig config) {
                    config.logLevel = *chosen;
                    return config;
                });
            },
    };
}

DeveloperView::Parts makeDeveloperParts(store::Store &store)
{
    DeveloperView::Parts parts;
    parts.developerMode = SettingRows::switchRow(store, appSettingProvider, &AppSettingProps::developerMode,
                                                 [] { return appLocalizations().developerMode(); });
    parts.developerMode->setObjectName(QStringLiteral("developerModeRow"));
    parts.logcat = SettingRows::switchRow(store, appSettingProvider, &AppSettingProps::openLogs,
                                          [] { return appLocalizations().logcat(); },
                                          SettingRows::Text([] { return appLocalizations().logcatDesc(); }));
    parts.logcat->setObjectName(QStringLiteral("logcatRow"));

    // The subtitle starts as an empty text and the row has no delegate yet; the watch below
    // supplies both.
    parts.logLevel = new ListItem(ListItemOptions{.leading = materialIcon(Icons::info),
                                                  .title = appLocalizations().logLevel(),
                                                  .subtitle = QString()});
    parts.logLevel->setObjectName(QStringLiteral("logLevelRow"));
    SettingRows::followLanguage(parts.logLevel, [] { return appLocalizations().logLevel(); });
    store::Store *owner = &store;
    QPointer<ListItem> levelRow(parts.logLevel);
    // Watches the log level alone rather than the whole configuration. A delegate holds the level
    // it was built with, so it is replaced for each level delivered: a choice in the dialog goes
    // to the store, comes back here, and the next dialog starts from the new value.
    store::tieTo(parts.logLevel, store.watch(store::select(patchClashConfigProvider, &ClashConfig::logLevel),
                                             [levelRow, owner](LogLevel level) {
                                                 if (!levelRow)
                                                     return;
                                                 levelRow->setSubtitle(qName(level));
                                                 // The dialog's title in the language of the moment.
                                                 applyWithLanguage(
                                                     levelRow,
                                                     [row = levelRow.data(), owner, level] {
                                                         row->setDelegate(logLevelDelegate(*owner, level));
                                                     },
                                                     "logLevel");
                                             }));

    parts.messageTest = actionRow(&MessageAccessors::messageTest, "messageTestRow");
    parts.logsTest = actionRow(&MessageAccessors::logsTest, "logsTestRow");
    if (globalState().isPre)
        parts.crashTest = actionRow(&MessageAccessors::crashTest, "crashTestRow");
    parts.clearData = actionRow(&MessageAccessors::clearData, "clearDataRow");
    parts.pruneCache = actionRow(&MessageAccessors::pruneCache, "pruneCacheRow");

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    auto *switchCard = new CommonCard(CommonCardOptions{
        .child = parts.developerMode,
        .type = CommonCardType::filled,
        .radius = 18,
    });
    column->addWidget(switchCard);
    // The order here is the order on the page. The crash row, if there is one, comes between the
    // log test and the two clean-up rows.
    QList<QWidget *> options{parts.logcat, parts.logLevel, parts.messageTest, parts.logsTest};
    if (parts.crashTest)
        options << parts.crashTest;
    options << parts.clearData << parts.pruneCache;
    QWidget *section = generateSectionV2(options, appLocalizations().options());
    // The section was given its heading as a finished text, so the header inside it is looked up
    // and tied to the language separately.
    if (auto *header = section->findChild<ListHeader *>())
        applyWithLanguage(header, [header] { header->setTitle(appLocalizations().options()); });
    column->addWidget(section);
    column->addStretch(1);
    parts.column = column;

    parts.body = makePageScrollArea(content);
    return parts;
}

} // namespace

// Returns a reference to one function shared by the whole program, so it can be assigned from
// outside. An empty function counts as false in crashTest(), which then sends the core's own
// command.
std::function<QCoro::Task<>()> &DeveloperView::crashOverride()
{
    static std::function<QCoro::Task<>()> crash;
    return crash;
}

DeveloperView::DeveloperView(store::Store &store, QWidget *parent)
    : DeveloperView(store, makeDeveloperParts(store), parent)
{
}

DeveloperView::DeveloperView(store::Store &store, Parts parts, QWidget *parent)
    : BaseScaffold(appLocalizations().developerMode(), {}, parts.body, parent), m_store(store),
      m_developerMode(parts.developerMode), m_logcat(parts.logcat), m_logLevel(parts.logLevel),
      m_messageTest(parts.messageTest), m_logsTest(parts.logsTest), m_crashTest(parts.crashTest),
      m_clearData(parts.clearData), m_pruneCache(parts.pruneCache)
{
    setObjectName(QStringLiteral("developerView"));
    connect(&localeNotifier(), &LocaleNotifier::changed, this,
            [this] { setTitle(appLocalizations().developerMode()); });
    m_messageTest->setOnTap([] { globalState().showNotifier(appLocalizations().messageTestTip()); });
    m_logsTest->setOnTap([this] { logsTest(); });
    // The task returned by a handler is dropped: a QCoro task starts when it is called and runs on
    // without its handle.
    if (m_crashTest)
        m_crashTest->setOnTap([this] { crashTest(); });
    m_clearData->setOnTap([this] { clearData(); });
    m_pruneCache->setOnTap([this] { pruneCache(); });
}

// Adds the lines one at a time through the notifier, with payloads that start with "[0]" and run
// to "[999]", so their order can be checked in the list.
void DeveloperView::logsTest()
{
    Logs &logs = m_store.notifier(logsProvider);
    for (int i = 0; i < testLogCount; ++i) {
        logs.addLog(Log{.logLevel = LogLevel::info,
                        .payload = QStringLiteral("[") + QString::number(i) + QStringLiteral("]") +
                                   Utils::generateRandomString(),
                        .dateTime = logDateTime()});
    }
}

QCoro::Task<> DeveloperView::crashTest()
{
    QPointer<DeveloperView> self(this);
    auto asking = globalState().showMessage(appLocalizations().confirmForceCrashCore(), appLocalizations().tip());
    // The answer is optional: a dialog that ends without one compares unequal to true and counts
    // as a refusal, just like false.
    const std::optional<bool> confirmed = co_await std::move(asking);
    if (!self || confirmed != true)
        co_return;
    if (const auto &crash = crashOverride()) {
        auto crashing = crash();
        co_await std::move(crashing);
        co_return;
    }
    // The core's crash is reported by the core link like any other; the reply says nothing more.
    auto crashing = coreController().crash();
    co_await std::move(crashing);
}

QCoro::Task<> DeveloperView::clearData()
{
    QPointer<DeveloperView> self(this);
    // Taken before the wait, so the call after it does not go through a member of the view.
    store::Store *store = &m_store;
    auto asking = globalState().showMessage(appLocalizations().confirmClearAllData(), appLocalizations().tip());
    const std::optional<bool> confirmed = co_await std::move(asking);
    if (!self || confirmed != true)
        co_return;
    auto clearing = store->read(storeActionProvider).handleClear();
    co_await std::move(clearing);
}

// Runs without asking first. The view's store is read before the wait and no member is touched
// after it, so no guard for a closed view is needed. An exception from the clean-up surfaces at
// the co_await and is kept as text until the log line is written.
QCoro::Task<> DeveloperView::pruneCache()
{
    std::optional<QString> failure;
    try {
        auto pruning = m_store.read(storeActionProvider).shakingStore();
        co_await std::move(pruning);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    // Nobody waits for the clean-up: what failed goes to the log.
    if (failure)
        commonPrint().log(QStringLiteral("prune cache ===> ") + *failure, LogLevel::warning);
}
