#pragma once

#include "models/notice.h"
#include "widgets/sheet.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <map>
#include <optional>

namespace store {
class Store;
}
class BusyIndicator;
class ContentErrorView;
class QScrollArea;
class QStackedWidget;
class IconButton;
class QVBoxLayout;

// The notice centre: every notice the panel marks as shown, in the panel's order, as cards that expand
// to show their body. The first load is not forced; the refresh button, pull and Retry force a refresh
// at most once per 2 seconds (else "Do not refresh frequently"), which first refreshes the start page's
// notices. A successful fetch collapses every card.
class NoticePage : public QWidget
{
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds forcedRefreshGap{2000};

    NoticePage(store::Store &store, SheetType type, QWidget *parent = nullptr);
    ~NoticePage() override;

    QCoro::Task<> fetchNotices(bool forceRefresh = false);
    void toggleExpanded(int index);

    const NoticeRows &notices() const { return m_notices; }
    bool isLoading() const { return m_loading; }
    bool isRefreshing() const { return m_refreshing; }
    std::optional<QString> error() const { return m_error; }
    bool isExpanded(int index) const;
    // The refresh action the frame shows in its bar.
    IconButton *refreshButton() const { return m_refresh; }
    // The cards' column (one card per notice, in order).
    QVBoxLayout *cardColumn() const { return m_cards; }

  Q_SIGNALS:
    // After every fetch has updated the page (or found it too soon).
    void fetched();

  private:
    void rebuild();
    void rebuildCards();
    QWidget *buildCard(int index, const Notice &notice);

    store::Store &m_store;
    SheetType m_type;
    NoticeRows m_notices;
    bool m_loading = true;
    bool m_refreshing = false;
    std::optional<QString> m_error;
    std::map<int, bool> m_expanded;
    std::optional<std::chrono::milliseconds> m_lastForced;

    QStackedWidget *m_stack = nullptr;
    BusyIndicator *m_busy = nullptr;
    ContentErrorView *m_errorView = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_cards = nullptr;
    QWidget *m_empty = nullptr;
    IconButton *m_refresh = nullptr;
};

// The notice centre framed for `type` (the builder of showExtend).
QWidget *buildNoticeCenter(store::Store &store, SheetType type);
// Opens the notice centre as a side sheet 400 wide over a blurred backdrop (a page in the mobile view).
QCoro::Task<> openNoticeCenter(QWidget *anchor, store::Store &store);
