#pragma once

#include "common/tag_key.h"
#include "models/core.h"
#include "providers/logs.h"
#include "widgets/fitted_dialog.h"
#include "widgets/scaffold.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QList>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <deque>
#include <optional>
#include <vector>

namespace store {
class Store;
} // namespace store

class NullStatus;
class QStackedWidget;
class ScrollToEndBox;
class ViewButton;

// The rows of the logs list, newest first. Payloads are masked once more as a row is first shown, so
// a refresh costs nothing per row that never comes into view.
class LogListModel : public QAbstractListModel
{
    Q_OBJECT

  public:
    enum Role { logRole = Qt::UserRole + 1 };

    explicit LogListModel(QObject *parent = nullptr);

    // `logs` oldest first, as the store keeps them.
    void setLogs(const QList<Log> &logs);
    // Removes the `count` oldest rows (the last ones), then puts `newer` (oldest first) above the
    // newest row; the rows in between stay as they are.
    void dropAndAdd(int count, const QList<Log> &newer);
    // The entry of a row (row 0 is the newest).
    const Log &logAt(int row) const;
    QString maskedPayload(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

  private:
    // Oldest first; m_masked[i] belongs to m_logs[i].
    QList<Log> m_logs;
    mutable std::deque<std::optional<QString>> m_masked;
};

// A log row: the masked payload (at most two lines) in the level's colour, and below it the level chip
// on the left and the time on the right.
class LogRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

  public:
    static constexpr int payloadLines = 2;

    using QStyledItemDelegate::QStyledItemDelegate;

    // Where the level chip lies in a row of `rect`, for the row's text.
    static QRectF chipRect(const QRect &rect, const QString &level);
    static int rowHeight();

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// "Log details": the level badge, the time and the whole masked payload as selectable monospace text.
class LogDetailDialog : public FittedDialog
{
    Q_OBJECT

  public:
    explicit LogDetailDialog(const Log &log, QWidget *parent = nullptr);

    // The badge's colours: the level colour at 15 % (the primary colour when the level has none) behind
    // the level colour when it is dark enough to read, else the on-surface colour.
    static QColor badgeBackground(LogLevel level);
    static QColor badgeText(LogLevel level);

    struct Parts;

  private:
    LogDetailDialog(Parts parts, QWidget *parent);
};

// The live log: the program's and the core's lines, newest at the top. It follows new lines until the
// user scrolls; the floating button turns following back on (a long press exports the whole log).
// Level chips and the search field narrow the list. The list takes the store's changes at most once
// every 300 ms, always the newest of them.
class LogsView : public CommonScaffold
{
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds refreshInterval{300};

    explicit LogsView(store::Store &store, QWidget *parent = nullptr);
    ~LogsView() override;

    // Where the export offers its file; the picker's save dialog unless a test sets it.
    static LogsAction::SaveFile &saveFileOverride();

    const LogsState &logsState() const { return m_state; }
    // The rows shown (filtered), oldest first.
    QList<Log> shownLogs() const;
    QListView *listView() const { return m_list; }
    LogListModel *model() const { return m_model; }
    QAbstractButton *followButton() const;
    bool isShowingEmpty() const;

    void onKeywordsUpdate(const QStringList &keywords);
    void onSearch(const QString &query);
    void toggleFollow();
    // The user scrolled the list: stop following.
    void cancelFollow();
    // Adds the level of a row's chip as a keyword.
    void addKeyword(const QString &keyword);
    void updateLogsThrottler();
    QCoro::Task<> handleExport();
    QCoro::Task<> showLogDetail(const Log &log);

  Q_SIGNALS:
    // The list took a newer content of the store.
    void logsRefreshed();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  public:
    struct Parts;

  private:
    LogsView(store::Store &store, Parts parts, QWidget *parent);

    // How the logs of a new state follow from those shown: the count of the oldest shown rows that
    // go and the newer entries that pass the filter.
    struct RowChange
    {
        int dropped = 0;
        QList<Log> added;
    };

    void setState(LogsState state, std::optional<RowChange> rows = std::nullopt);
    void render(const std::optional<RowChange> &rows);
    void refreshNow();
    void takeBuffer();
    void onRowClicked(const QModelIndex &index, const QPoint &position);

    store::Store &m_store;
    LogsState m_state;
    // The store's newest list, and the one LogsState::logs was last taken from.
    FixedList<Log> m_buffer;
    FixedList<Log> m_taken;
    QList<Log> m_shown;
    QStackedWidget *m_stack = nullptr;
    NullStatus *m_empty = nullptr;
    QListView *m_list = nullptr;
    ScrollToEndBox *m_follow = nullptr;
    LogListModel *m_model = nullptr;
    QWidget *m_fabHost = nullptr;
    QPointer<QAbstractButton> m_fab;
    QPoint m_pressPosition;
    // This page's own refresh window: one that a closed page left open would swallow the next page's
    // refresh.
    TagKey m_refreshTag;
};
