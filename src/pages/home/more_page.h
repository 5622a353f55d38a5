#pragma once

#include "models/remote_config.h"
#include "widgets/keyboard_focus.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <optional>

class CarouselBanner;
class CommonScaffold;
class IconButton;
class NetworkImage;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// One link of the More page: its picture (or a gradient with a link mark) in a 58 px rounded box and its
// label on at most two lines below. A click opens the link.
class MoreLinkTile : public KeyboardFocusShown<QAbstractButton>
{
    Q_OBJECT

  public:
    explicit MoreLinkTile(MoreLink link, QWidget *parent = nullptr);

    const MoreLink &link() const { return m_link; }
    // Null when the link has no picture.
    NetworkImage *image() const { return m_image; }

    QSize sizeHint() const override;
    // The height of a tile at any width: the box, the gap and two label lines inside the padding.
    static int tileHeight();

  protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    QRectF boxRect() const;

    MoreLink m_link;
    NetworkImage *m_image = nullptr;
    bool m_hovered = false;
};

// The tiles of one group, flowing left to right in as many columns as the width allows (see
// moreLinkColumns), 8 apart in a row and 4 between rows.
class MoreLinkGrid : public QWidget
{
    Q_OBJECT

  public:
    explicit MoreLinkGrid(const QList<MoreLink> &links, QWidget *parent = nullptr);

    QList<MoreLinkTile *> tiles() const { return m_tiles; }
    int columns() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    QList<MoreLinkTile *> m_tiles;
};

// The "More" navigation page the panel operator fills remotely: banners from the remote configuration's
// "Carousel" and groups of link tiles read from its "More" source (a web address or a DNS name).
class MorePage : public QWidget
{
    Q_OBJECT

  public:
    enum class View { loading, error, content, empty };
    Q_ENUM(View)

    explicit MorePage(QWidget *parent = nullptr);
    ~MorePage() override;

    // Reads the link configuration again; the latest started read decides what the page shows.
    QCoro::Task<> loadMoreConfig();
    // Takes the banners over from the current remote configuration.
    void loadCarouselData();
    // The refresh button and Retry: refused with a message within a second of the last one.
    QCoro::Task<> refreshWithDebounce();
    // Pulling the content down: a reload without the button's spacing.
    QCoro::Task<> pullToRefresh();

    View view() const;
    bool isLoading() const { return m_loading || m_carouselLoading; }
    const std::optional<QString> &errorText() const { return m_error; }
    const std::optional<MoreLinkConfig> &linkConfig() const { return m_linkConfig; }
    const QList<Carousel> &carouselItems() const { return m_carouselItems; }
    // The content's parts while it is shown (null or empty otherwise).
    CarouselBanner *banner() const { return m_banner; }
    QList<MoreLinkGrid *> grids() const;
    QList<QLabel *> groupTitles() const;
    bool showsNoLinksHint() const { return m_hint != nullptr; }
    IconButton *refreshButton() const { return m_refreshButton; }
    QAbstractButton *retryButton() const { return m_retryButton; }
    QWidget *currentView() const;

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    void showState();
    void rebuildContent();
    QWidget *buildLoadingView();
    QWidget *buildErrorView();
    QWidget *buildEmptyView();
    void applyContentPadding();

    std::optional<MoreLinkConfig> m_linkConfig;
    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<std::chrono::milliseconds> m_lastRefreshAt;
    QList<Carousel> m_carouselItems;
    bool m_carouselLoading = true;
    // Bumped by every read; an answer of an older read is dropped.
    quint64 m_generation = 0;

    CommonScaffold *m_scaffold = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_loadingView = nullptr;
    QWidget *m_errorView = nullptr;
    QLabel *m_errorLabel = nullptr;
    QAbstractButton *m_retryButton = nullptr;
    QWidget *m_emptyView = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
    CarouselBanner *m_banner = nullptr;
    QWidget *m_hint = nullptr;
    IconButton *m_refreshButton = nullptr;
    // What the content was last built from, so an unchanged reload keeps the banners where they are.
    std::optional<std::pair<QList<Carousel>, std::optional<MoreLinkConfig>>> m_builtFrom;
};

// Lets the navigation build the More page.
void registerMorePage();
