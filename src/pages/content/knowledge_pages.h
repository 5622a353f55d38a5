#pragma once

#include "models/knowledge.h"
#include "widgets/sheet.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QWidget>
#include <functional>
#include <optional>

namespace store {
class Store;
}
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class BusyIndicator;
class ContentErrorView;
class IconView;
class QLabel;
class QScrollArea;
class RichHtmlView;

// The knowledge base: one card per category (name and article count) with a row per article (title
// and how long ago it changed); a row opens the article in a side sheet 600 wide.
class KnowledgeCenterPage : public QWidget
{
    Q_OBJECT

  public:
    explicit KnowledgeCenterPage(store::Store &store, QWidget *parent = nullptr);

    // Fetches the list again (the frame's Refresh action).
    QCoro::Task<> refresh();

    const std::optional<KnowledgeListResponse> &list() const { return m_list; }
    bool isLoading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    // Opens an article as the rows do.
    QCoro::Task<> openArticle(KnowledgeItem item);
    // The rows' age texts are computed against this (tests pin it).
    void setNow(std::function<QDateTime()> now) { m_now = std::move(now); }
    // A side sheet is as wide as the knowledge base asks, whatever the length of its title.
    QSize sizeHint() const override;

  Q_SIGNALS:
    void fetched();

  private:
    void rebuild();
    QWidget *buildCategory(const KnowledgeCategory &category);

    store::Store &m_store;
    std::optional<KnowledgeListResponse> m_list;
    bool m_loading = true;
    std::optional<QString> m_error;
    std::function<QDateTime()> m_now;
    QStackedWidget *m_stack = nullptr;
    ContentErrorView *m_errorView = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_cards = nullptr;
    QWidget *m_empty = nullptr;
};

// One article: its title, category and update time, and the body through RichHtmlView.
class KnowledgeDetailPage : public QWidget
{
    Q_OBJECT

  public:
    KnowledgeDetailPage(store::Store &store, qint64 articleId, QWidget *parent = nullptr);

    QCoro::Task<> refresh();

    qint64 articleId() const { return m_id; }
    const std::optional<KnowledgeDetail> &detail() const { return m_detail; }
    bool isLoading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    RichHtmlView *body() const { return m_body; }

  Q_SIGNALS:
    void fetched();

  private:
    void rebuild();

    store::Store &m_store;
    qint64 m_id;
    std::optional<KnowledgeDetail> m_detail;
    bool m_loading = true;
    std::optional<QString> m_error;
    QStackedWidget *m_stack = nullptr;
    ContentErrorView *m_errorView = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_category = nullptr;
    IconView *m_clock = nullptr;
    QLabel *m_meta = nullptr;
    RichHtmlView *m_body = nullptr;
    QWidget *m_article = nullptr;
    QWidget *m_empty = nullptr;
};

// The knowledge base framed for `type` with its own title ("Usage documentation") and a Refresh action.
QWidget *buildKnowledgeCenter(store::Store &store, SheetType type);
// One article framed for `type`, titled as its row, with a Refresh action.
QWidget *buildKnowledgeArticle(store::Store &store, const KnowledgeItem &item, SheetType type);
// Opens the knowledge base as a side sheet up to 450 wide (a page in the mobile view). The account
// centre's "Usage documentation" entry calls this.
QCoro::Task<> openKnowledgeCenter(QWidget *anchor, store::Store &store);

// The request language for the stored language choice.
QString knowledgeLanguage(store::Store &store);
