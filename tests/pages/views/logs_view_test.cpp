#include "support_ui/paint_log.h"
#include "views_fixture.h"

#include "pages/views/logs_view.h"
#include "widgets/card_list_view.h"
#include "widgets/empty_state.h"
#include "widgets/modal_route.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QFile>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QScrollBar>
#include <algorithm>
#include <functional>

namespace {

class LogsViewTest : public ViewsTest
{
  protected:
    void add(LogLevel level, const QString &payload)
    {
        store.notifier(logsProvider).addLog(Log{.logLevel = level, .payload = payload, .dateTime = QStringLiteral("2026-01-02 03:04:05")});
    }

    // Past the throttle window and the frame after it.
    void settle()
    {
        advance(LogsView::refreshInterval + 50ms);
        QCoreApplication::processEvents();
    }

    static QStringList payloads(const QList<Log> &logs)
    {
        QStringList list;
        for (const Log &log : logs)
            list << log.payload;
        return list;
    }

    // Lines numbered from `next` on: every third a warning.
    void addLines(int count)
    {
        for (int i = 0; i < count; ++i, ++next)
            add(next % 3 == 0 ? LogLevel::warning : LogLevel::info, QStringLiteral("line %1").arg(next));
    }

    // The texts of the list's rows, top (newest) first.
    static QStringList rowTexts(const LogsView &view)
    {
        QStringList texts;
        const LogListModel *model = view.model();
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->data(model->index(row), Qt::DisplayRole).toString();
        return texts;
    }

    // What the rows must read: the store's entries that pass the view's filter, newest first.
    QStringList expectedRows(const LogsView &view)
    {
        const FixedList<Log> &logs = store.read(logsProvider);
        LogsState state = view.logsState();
        state.logs = QList<Log>(logs.begin(), logs.end());
        QStringList texts = payloads(LogsStateExt::list(state));
        std::reverse(texts.begin(), texts.end());
        return texts;
    }

    int next = 0;
};

TEST_F(LogsViewTest, AnEmptyStoreShowsTheEmptyState)
{
    LogsView view(store);
    layOut(view);
    EXPECT_TRUE(view.isShowingEmpty());
    EXPECT_EQ(view.findChild<NullStatus *>()->label(), QStringLiteral("No Logs at the moment"));
    add(LogLevel::info, QStringLiteral("first"));
    settle();
    EXPECT_FALSE(view.isShowingEmpty());
}

// Rows are parted as in every other list: a one-pixel line of the outline variant along the bottom of
// each row, none under the last.
TEST_F(LogsViewTest, RowsArePartedByOnePixelLines)
{
    LogsView view(store);
    layOut(view);
    for (const char *payload : {"first", "second", "third"})
        add(LogLevel::info, QString::fromLatin1(payload));
    settle();
    const QListView *list = view.listView();
    const QImage painted = list->viewport()->grab().toImage();
    const QRgb line = style::Theme::current().colors().outlineVariant.rgb();
    const int x = list->viewport()->width() / 2;
    const int rows = view.model()->rowCount();
    ASSERT_EQ(rows, 3);
    for (int row = 0; row < rows; ++row) {
        const QRect rect = list->visualRect(view.model()->index(row));
        SCOPED_TRACE(row);
        EXPECT_EQ(painted.pixel(x, rect.bottom()) == line, row + 1 < rows);
        EXPECT_NE(painted.pixel(x, rect.bottom() - 1), line);
    }
}

// A row's payload wraps at spaces, never inside a token ("i/o", an address), at whatever width.
TEST_F(LogsViewTest, APayloadWrapsAtSpacesOnly)
{
    const QString payload = QStringLiteral("[UDP] dial DIRECT failed: i/o timeout while reading the answer");
    LogsView view(store);
    layOut(view, {420, 600});
    add(LogLevel::warning, payload);
    settle();
    for (int width = 220; width <= 420; width += 4) {
        SCOPED_TRACE(width);
        view.resize(width, 600);
        QCoreApplication::processEvents();
        PaintLog drawn;
        drawn.record(view.listView()->viewport());
        ASSERT_FALSE(drawn.texts.isEmpty());
        const QString first = drawn.texts.first().text.trimmed();
        ASSERT_TRUE(payload.startsWith(first)) << first.toStdString();
        EXPECT_TRUE(first.size() == payload.size() || payload.at(first.size()) == u' ') << first.toStdString();
    }
}

TEST_F(LogsViewTest, TenUpdatesWithinTheWindowGiveOneRefreshWithTheTenth)
{
    LogsView view(store);
    layOut(view);
    int refreshCount = 0;
    QObject::connect(&view, &LogsView::logsRefreshed, &view, [&refreshCount] { ++refreshCount; });
    for (int i = 0; i < 10; ++i) {
        add(LogLevel::info, QStringLiteral("line %1").arg(i));
        advance(20ms);
    }
    EXPECT_EQ(refreshCount, 0);
    settle();
    EXPECT_EQ(refreshCount, 1);
    ASSERT_EQ(view.shownLogs().size(), 10);
    EXPECT_EQ(view.shownLogs().last().payload, QStringLiteral("line 9"));
    // The newest line is the first row.
    EXPECT_EQ(view.model()->logAt(0).payload, QStringLiteral("line 9"));

    // Nothing new: no refresh at all.
    settle();
    EXPECT_EQ(refreshCount, 1);
}

TEST_F(LogsViewTest, RowsKeepInStepWithTheBoundedStoreWhileLinesArrive)
{
    struct Case
    {
        QStringList keywords;
        QString query;
    };
    const Case cases[] = {{{}, {}}, {{QStringLiteral("warning")}, {}}, {{}, QStringLiteral("1")}};
    for (const Case &c : cases) {
        const std::string name = (c.keywords.join(',') + " / " + c.query).toStdString();
        store.notifier(logsProvider).setValue(FixedList<Log>(8));
        addLines(5);
        LogsView view(store);
        layOut(view);
        view.onKeywordsUpdate(c.keywords);
        view.onSearch(c.query);
        ASSERT_EQ(rowTexts(view), expectedRows(view)) << name;
        // A few lines, enough to drop the oldest, more than the store holds, a filter changed on the way,
        // and a store list made anew as a full set-up makes it.
        for (int count : {2, 4, 1, 20, 3, -1, 6, 0}) {
            if (count < 0) {
                view.onSearch(c.query.isEmpty() ? QStringLiteral("line") : QString());
                view.onSearch(c.query);
            } else if (count == 0) {
                store.notifier(logsProvider).setValue(FixedList<Log>(8));
                addLines(3);
            } else {
                addLines(count);
            }
            settle();
            EXPECT_EQ(rowTexts(view), expectedRows(view)) << name << " after " << count;
            const FixedList<Log> &logs = store.read(logsProvider);
            EXPECT_EQ(view.logsState().logs, QList<Log>(logs.begin(), logs.end())) << name;
        }
    }
}

TEST_F(LogsViewTest, FollowingScrollsUpToNewLinesThatComeInAboveTheRowsShown)
{
    store.notifier(logsProvider).setValue(FixedList<Log>(40));
    addLines(30);
    LogsView view(store);
    layOut(view, {420, 500});
    QScrollBar *bar = view.listView()->verticalScrollBar();
    const int added = 7 * LogRowDelegate::rowHeight();
    for (int round = 0; round < 4; ++round) {
        addLines(7);
        settle();
        // The rows shown before stay where they were, the new ones just above the view...
        ASSERT_GT(bar->maximum(), 0);
        EXPECT_EQ(bar->value(), added) << "round " << round;
        EXPECT_EQ(view.listView()->indexAt(QPoint(10, 5)).row(), 7);
        // ...and the list scrolls up to them over 200 ms, easing out: most of the way in the first half.
        advance(100ms);
        EXPECT_GT(bar->value(), 0) << "round " << round;
        EXPECT_LT(bar->value(), added / 2) << "round " << round;
        advance(150ms);
        EXPECT_EQ(bar->value(), 0) << "round " << round;
        EXPECT_EQ(view.model()->logAt(0).payload, QStringLiteral("line %1").arg(next - 1));
        EXPECT_EQ(view.listView()->indexAt(QPoint(10, 5)).row(), 0);
    }
}

// The page closed while its refresh waits: the lines stay in the store, and a page opened at once
// follows every line, also one that comes while the closed page's wait is still open.
TEST_F(LogsViewTest, ClosingThePageWithARefreshPendingChangesNothing)
{
    auto *view = new LogsView(store);
    layOut(*view);
    add(LogLevel::info, QStringLiteral("late"));
    delete view;
    LogsView reopened(store);
    layOut(reopened);
    EXPECT_EQ(payloads(reopened.shownLogs()), QStringList{QStringLiteral("late")});
    add(LogLevel::info, QStringLiteral("later"));
    settle();
    const QStringList both{QStringLiteral("late"), QStringLiteral("later")};
    EXPECT_EQ(payloads(reopened.shownLogs()), both);
    const FixedList<Log> &logs = store.read(logsProvider);
    EXPECT_EQ(payloads(QList<Log>(logs.begin(), logs.end())), both);
}

TEST_F(LogsViewTest, LevelKeywordsAndTheQueryNarrowTheList)
{
    add(LogLevel::info, QStringLiteral("connected"));
    add(LogLevel::error, QStringLiteral("dial failed"));
    add(LogLevel::warning, QStringLiteral("slow answer"));
    add(LogLevel::debug, QStringLiteral("a WARNing in disguise"));
    LogsView view(store);
    layOut(view);

    struct Case
    {
        QStringList keywords;
        QString query;
        QStringList shown;
    };
    const QList<Case> cases{
        {{}, {}, {"connected", "dial failed", "slow answer", "a WARNing in disguise"}},
        {{"info", "error"}, {}, {}},
        {{"error"}, {}, {"dial failed"}},
        {{}, "WARN", {"slow answer", "a WARNing in disguise"}},
        {{}, "err", {"dial failed"}},
        {{"debug"}, "warn", {"a WARNing in disguise"}},
    };
    for (const Case &c : cases) {
        view.onKeywordsUpdate(c.keywords);
        view.onSearch(c.query);
        EXPECT_EQ(payloads(view.shownLogs()), c.shown) << c.keywords.join(',').toStdString() << " / " << c.query.toStdString();
    }

    // A row's chip adds its level to the scaffold's keywords.
    view.onKeywordsUpdate({});
    view.onSearch({});
    view.addKeyword(QStringLiteral("error"));
    advance(50ms);
    EXPECT_EQ(view.keywords(), QStringList{QStringLiteral("error")});
    EXPECT_EQ(view.logsState().keywords, QList<QString>{QStringLiteral("error")});
    EXPECT_EQ(payloads(view.shownLogs()), QStringList{QStringLiteral("dial failed")});
}

// A line by the keys: Enter shows it whole as a tap does, and its level chip is a button of its own, the
// next Tab stop after the list, over the painted chip: Space on it adds its level to the keywords.
TEST_F(LogsViewTest, TheKeysOpenALineAndItsChipFiltersByItsLevel)
{
    add(LogLevel::info, QStringLiteral("connected"));
    add(LogLevel::error, QStringLiteral("dial failed"));
    LogsView view(store);
    layOut(view);
    settle();
    auto *list = qobject_cast<CardListView *>(view.listView());
    ASSERT_NE(list, nullptr);
    QApplication::setActiveWindow(&view);
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentIndex(list->model()->index(0, 0));
    ASSERT_EQ(list->currentIndex().data().toString(), QStringLiteral("dial failed"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
    advance(400ms);
    ModalRoute *detail = ModalRoute::topmost(&view);
    ASSERT_NE(detail, nullptr);
    detail->pop();
    advance(400ms);
    ASSERT_EQ(ModalRoute::topmost(&view), nullptr);
    EXPECT_TRUE(list->hasFocus()) << "the keyboard is back on the line";

    ASSERT_EQ(list->cardButtons().size(), 1);
    QAbstractButton *chip = list->cardButtons().first();
    EXPECT_EQ(chip->geometry(),
              LogRowDelegate::chipRect(list->visualRect(list->currentIndex()), QStringLiteral("error")).toAlignedRect());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(chip)->text(QAccessible::Name), QStringLiteral("Filter by error"));
    input::key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), chip);
    input::key(Qt::Key_Space);
    advance(50ms);
    EXPECT_EQ(view.keywords(), QStringList{QStringLiteral("error")});
}

TEST_F(LogsViewTest, AScrollByTheUserStopsFollowingAndTheButtonResumesIt)
{
    for (int i = 0; i < 60; ++i)
        add(LogLevel::info, QStringLiteral("line %1").arg(i));
    LogsView view(store);
    layOut(view, {420, 500});
    // Past the run that brings the list to its end as it opens (a scroll during it is no taking over).
    advance(50ms);
    QListView *list = view.listView();
    const auto mouse = [](QWidget *target, QEvent::Type type, QPoint at) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    };
    const std::pair<const char *, std::function<void()>> scrolls[] = {
        {"wheel",
         [&] {
             QWheelEvent event(QPointF(100, 100), list->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(),
                               QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(list->viewport(), &event);
         }},
        {"drag of the rows",
         [&] {
             mouse(list->viewport(), QEvent::MouseButtonPress, QPoint(100, 100));
             mouse(list->viewport(), QEvent::MouseMove, QPoint(100, 160));
             mouse(list->viewport(), QEvent::MouseButtonRelease, QPoint(100, 160));
         }},
        {"grab of the bar",
         [&] {
             mouse(list->verticalScrollBar(), QEvent::MouseButtonPress, QPoint(2, 10));
             mouse(list->verticalScrollBar(), QEvent::MouseButtonRelease, QPoint(2, 10));
         }},
    };
    for (const auto &[name, scroll] : scrolls) {
        if (!view.logsState().autoScrollToEnd) {
            input::click(view.followButton());
            advance(400ms);
        }
        ASSERT_TRUE(view.logsState().autoScrollToEnd) << name;
        QAbstractButton *before = view.followButton();
        scroll();
        EXPECT_FALSE(view.logsState().autoScrollToEnd) << name;
        advance(400ms);
        EXPECT_NE(view.followButton(), before) << name << ": the button changes its icon";
    }
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());

    // New lines while not following leave the rows the user reads where they are.
    const QModelIndex read = list->indexAt(QPoint(10, 5));
    add(LogLevel::info, QStringLiteral("newest"));
    settle();
    advance(300ms);
    EXPECT_EQ(list->indexAt(QPoint(10, 5)).row(), read.row() + 1);

    input::click(view.followButton());
    EXPECT_TRUE(view.logsState().autoScrollToEnd);
    advance(300ms);
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    EXPECT_EQ(view.model()->logAt(0).payload, QStringLiteral("newest"));
}

TEST_F(LogsViewTest, ExportWritesEveryLineMaskedAndSaysSoOnlyWhenSaved)
{
    add(LogLevel::info, QStringLiteral("fetch https://panel.example.com/api failed"));
    add(LogLevel::error, QStringLiteral("dns 8.8.8.8 timeout"));
    QString exported;
    std::optional<QString> choice = QStringLiteral("/chosen/Morvane.log");
    LogsView::saveFileOverride() = [&](QString name, QString path) -> QCoro::Task<std::optional<QString>> {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            exported = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(name.startsWith(QStringLiteral("Morvane_")));
        co_return choice;
    };
    LogsView view(store);
    layOut(view);
    view.onKeywordsUpdate({QStringLiteral("error")});

    run(view.handleExport());
    EXPECT_EQ(exported.count(u'\n'), 1) << "every line, not only the shown ones";
    EXPECT_FALSE(exported.contains(QStringLiteral("panel.example.com")));
    EXPECT_FALSE(exported.contains(QStringLiteral("8.8.8.8")));
    EXPECT_EQ(asked, QStringList{QStringLiteral("Export Success")});
    EXPECT_EQ(titles, QStringList{QStringLiteral("tip")});

    choice.reset();
    run(view.handleExport());
    EXPECT_EQ(asked.size(), 1);
    LogsView::saveFileOverride() = {};
}

TEST(LogDetailBadge, LevelColoursAndTheirText)
{
    const ColorScheme &colors = style::Theme::current().colors();
    EXPECT_EQ(LogDetailDialog::badgeBackground(LogLevel::info), style::withOpacity(colors.primary, 0.15));
    EXPECT_EQ(LogDetailDialog::badgeText(LogLevel::info), colors.onSurface);
    // Light level colours are read in the on-surface colour; the dark grey keeps its own.
    EXPECT_EQ(LogDetailDialog::badgeText(LogLevel::debug), colors.onSurface);
    EXPECT_EQ(LogDetailDialog::badgeText(LogLevel::silent), QColor::fromRgba(0xFF616161));
    EXPECT_EQ(LogDetailDialog::badgeBackground(LogLevel::error), style::withOpacity(QColor::fromRgba(0xFFFF5252), 0.15));
}

} // namespace
