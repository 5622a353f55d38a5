/*
 * Shows the notice centre: a page that fetches notices, keeps their raw JSON rows and lays them
 * out as expandable cards. fetchNotices() changes the loading, error and row state and calls
 * rebuild(), which picks the view in a stack and calls rebuildCards() when the list is due. Cards
 * are not updated in place: expanding one, or changing the theme or language, builds the whole
 * column again from the rows and the expanded flags. Both the flags and the cards are keyed by a
 * row's position in the fetched list. The free functions at the end put the page in a sheet frame
 * and open it.
 */
#include "pages/content/notice_page.h"

#include "api/api_service.h"
#include "api/notice_client.h"
#include "common/clock.h"
#include "common/date_time_ext.h"
#include "common/exception_text.h"
#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "pages/content/content_states.h"
#include "providers/notice.h"
#include "state.h"
#include "widgets/pull_to_refresh.h"
#include "widgets/elided_label.h"
#include "widgets/icon.h"
#include "widgets/icon_button.h"
#include "widgets/network_image.h"
#include "widgets/rich_html_view.h"
#include "widgets/sheet_scaffold.h"
#include "widgets/style_tokens.h"
#include "widgets/theme_follow.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int noticeCenterWidth = 400;
constexpr int coverHeight = 180;

} // namespace

NoticePage::NoticePage(store::Store &store, SheetType type, QWidget *parent)
    : QWidget(parent), m_store(store), m_type(type)
{
    setObjectName(QStringLiteral("noticePage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);
    m_busy = new BusyIndicator(32);
    m_stack->addWidget(centred(m_busy));
    m_errorView = new ContentErrorView([] { return appLocalizations().loadingFailed(); },
                                       [this] {
                                           // The task is dropped, not awaited: a QCoro coroutine
                                           // starts at once and runs on without its task object.
                                           // Failures still reach the page, as fetchNotices()
                                           // turns them into m_error.
                                           auto fetching = fetchNotices(true);
                                           Q_UNUSED(fetching);
                                       });
    m_stack->addWidget(m_errorView);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("noticeList"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget;
    m_cards = new QVBoxLayout(list);
    m_cards->setSpacing(12);
    m_scroll->setWidget(list);
    m_stack->addWidget(m_scroll);
    new PullToRefresh(m_scroll, [this] { return fetchNotices(true); });
    m_empty = new ContentEmptyView([] { return appLocalizations().noNotice(); },
                                   [] { return appLocalizations().noNoticeDesc(); });
    m_stack->addWidget(m_empty);

    // Must exist before the first rebuild() below, which sets its enabled state.
    m_refresh = new IconButton(Icons::refresh, &AppLocalizations::refresh, this);
    m_refresh->setObjectName(QStringLiteral("noticeRefreshButton"));
    m_refresh->setCursor(Qt::PointingHandCursor);
    connect(m_refresh, &QAbstractButton::clicked, this, [this] {
        auto fetching = fetchNotices(true);
        Q_UNUSED(fetching);
    });
    rebuild();
    // The cards are made with the colours and texts of the moment: they are made again for new ones.
    const auto renew = [this] {
        // While another view is in front there is nothing to renew, because rebuild() makes new
        // cards before it brings the list back.
        if (m_stack->currentWidget() == m_scroll)
            rebuildCards();
    };
    connect(&style::Theme::current(), &style::Theme::changed, this, renew);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, renew);
    // Runs inside the constructor up to its first suspension and calls rebuild() on the way, so it
    // comes after all the widgets are in place.
    auto first = fetchNotices(false);
    Q_UNUSED(first);
}

NoticePage::~NoticePage() = default;

// A card without an entry counts as collapsed, so clearing the map collapses them all.
bool NoticePage::isExpanded(int index) const
{
    const auto it = m_expanded.find(index);
    return it != m_expanded.end() && it->second;
}

void NoticePage::toggleExpanded(int index)
{
    m_expanded[index] = !isExpanded(index);
    rebuildCards();
}

QCoro::Task<> NoticePage::fetchNotices(bool forceRefresh)
{
    // The page can be destroyed while the coroutine waits, so no member may be touched after an
    // await until this pointer has been checked.
    QPointer<NoticePage> self(this);
    const std::chrono::milliseconds now = appClock().now();
    // With a forced refresh at 10000 ms, one at 11500 is refused and one at 12000 goes through, as
    // the gap is then no longer below 2000. A refused try does not move the stamp, and the first
    // forced one has no stamp to fail against.
    if (forceRefresh && m_lastForced && now - *m_lastForced < forcedRefreshGap) {
        globalState().showNotifier(appLocalizations().noRefresh());
        Q_EMIT fetched();
        co_return;
    }
    // Stamped before the outcome is known, so a forced refresh that fails counts towards the gap
    // too, also for Retry.
    if (forceRefresh)
        m_lastForced = now;
    // Only a page without rows counts as loading; otherwise the rows at hand stay in m_notices
    // during the fetch.
    m_loading = m_notices.empty();
    m_error.reset();
    m_refreshing = forceRefresh;
    rebuild();
    // Taken before the first await, so that the steps after it reach the store without going
    // through a page that may be gone.
    store::Store *store = &m_store;
    std::exception_ptr failure;
    NoticeRows kept;
    try {
        if (forceRefresh) {
            auto refreshing = store->notifier(clientNoticesProvider).refresh();
            co_await std::move(refreshing);
            // The container keeps a failure as its value; the page fails with it.
            const ClientNotices::State &refreshed = store->read(clientNoticesProvider);
            if (refreshed.hasError())
                std::rethrow_exception(refreshed.error());
        }
        // Both kinds of fetch take their rows from here; the provider refreshed above is only
        // asked whether it failed.
        auto fetching = apiService().fetchNotices(false);
        const ApiService::NoticeList rows = co_await std::move(fetching);
        kept = filterShownNotices(rows);
    } catch (...) {
        // Kept for later, so the check that the page still exists comes first for success and
        // failure alike.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // The old rows and expanded flags stay as they were; only a success replaces them.
        m_error = withoutExceptionPrefix(exceptionMessage(failure));
    } else {
        m_notices = std::move(kept);
        // The flags belong to positions: kept over a new list, they could open a different notice.
        m_expanded.clear();
    }
    m_loading = false;
    m_refreshing = false;
    rebuild();
    Q_EMIT fetched();
}

void NoticePage::rebuild()
{
    m_refresh->setEnabled(!m_refreshing);
    // A false result means the list is not the view to show, and the cards are left as they are.
    if (!showFetchState(*m_stack, m_loading, m_error, *m_errorView, m_notices.empty(), *m_empty))
        return;
    rebuildCards();
    m_stack->setCurrentWidget(m_scroll);
}

void NoticePage::rebuildCards()
{
    // The keyboard keeps its place: the focus on a row of a card goes to the header of the same card in
    // the new list, before the old one goes out of sight (which would hand the focus on along the chain).
    int focusedCard = -1;
    // Climbs from the focused widget to the card that holds it. Focus outside the cards leaves -1,
    // which matches no row.
    for (QWidget *up = QApplication::focusWidget(); up && up != m_scroll; up = up->parentWidget()) {
        if (up->objectName() == QLatin1String("noticeCard")) {
            focusedCard = up->property("noticeIndex").toInt();
            break;
        }
    }
    QList<QWidget *> old;
    // takeAt() hands over the layout item but not its widget, so the item is deleted here and the
    // widget collected for later. The stretch at the end has no widget.
    while (QLayoutItem *item = m_cards->takeAt(0)) {
        if (QWidget *widget = item->widget())
            old.append(widget);
        delete item;
    }
    const QWidget *host = window();
    // A window 600 wide gets side margins of 16, one of 599 gets 12.
    const int side = host && host->width() >= 600 ? 16 : 12;
    m_cards->setContentsMargins(side, 8, side, 16);
    for (int i = 0; i < int(m_notices.size()); ++i) {
        Notice notice;
        try {
            notice = fromJson<Notice>(m_notices.at(i));
        } catch (...) {
            // A row that cannot be read gets no card but keeps its number: if row 1 of three
            // fails, the cards carry 0 and 2, still matching m_notices and m_expanded.
            continue;
        }
        QWidget *card = buildCard(i, notice);
        m_cards->addWidget(card);
        if (i == focusedCard)
            card->findChild<ClickRow *>(QStringLiteral("noticeCardHeader"))->setFocus(Qt::OtherFocusReason);
    }
    m_cards->addStretch(1);
    for (QWidget *widget : old) {
        // Out of sight at once: it goes only once the event loop runs again.
        widget->hide();
        // Deleting at once would be too early: a click on a card's own row arrives here through
        // toggleExpanded(), with that row's handler still running.
        widget->deleteLater();
    }
}

QWidget *NoticePage::buildCard(int index, const Notice &notice)
{
    const ColorScheme &c = style::Theme::current().colors();
    const bool expanded = isExpanded(index);
    constexpr int headerHeight = 48;
    auto *card = new HeaderCard(headerHeight);
    card->setObjectName(QStringLiteral("noticeCard"));
    // Read back by rebuildCards() to find which card had the focus.
    card->setProperty("noticeIndex", index);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new ClickRow([this, index] { toggleExpanded(index); }, card);
    header->setObjectName(QStringLiteral("noticeCardHeader"));
    header->setFixedHeight(headerHeight);
    header->setExpanded(expanded);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(14, 0, 12, 0);
    row->setSpacing(8);
    row->addWidget(new IconView(Icons::campaign, 18, &ColorScheme::primary, header));
    const Json &raw = m_notices.at(index);
    // A title that is missing or not a string is replaced by the notice centre's own name.
    const bool hasTitle = raw.contains("title") && raw["title"].is_string();
    // Cut at 240 pixels, and further on a card narrower than that.
    auto *title = new ElidedLabel(QString(), header);
    // Set before the text is cut below, since the cut is measured with this font.
    title->setFont(style::Theme::current().font(style::TextRole::titleSmall));
    title->setObjectName(QStringLiteral("noticeCardTitle"));
    title->setMinimumWidth(20);
    const QString titleText = hasTitle ? oneLineText(notice.title) : appLocalizations().noticeCenter();
    title->setText(title->fontMetrics().elidedText(titleText, Qt::ElideRight, 240));
    // The bus reads the whole title, not the cut one.
    header->setAccessibleName(titleText);
    row->addWidget(title, 1);
    if (raw.contains("created_at") && !raw["created_at"].is_null()) {
        // The day is the viewer's: a notice made at 23:30 UTC shows the next day's date at UTC+1.
        auto *date = plainLabel(
            dateTimeFromUnixEpoch(notice.createdAt).toLocalTime().toString(QStringLiteral("yyyy-MM-dd")),
            style::TextRole::labelSmall, header);
        date->setObjectName(QStringLiteral("noticeCardDate"));
        header->setAccessibleDescription(date->text());
        row->addWidget(new IconView(Icons::calendar_today, 12, &ColorScheme::onSurfaceVariant, header));
        row->addWidget(date);
    }
    row->addWidget(new IconView(expanded ? Icons::expand_less : Icons::expand_more, 22, &ColorScheme::onSurfaceVariant,
                                header));
    column->addWidget(header);

    if (notice.imgUrl && !notice.imgUrl->isEmpty()) {
        auto *cover = new NetworkImage(card);
        cover->setObjectName(QStringLiteral("noticeCardCover"));
        cover->setFixedHeight(coverHeight);
        cover->setFit(NetworkImage::Fit::cover);
        auto *fallback = new QWidget;
        fallback->setObjectName(QStringLiteral("noticeCardCoverFallback"));
        fallback->setAttribute(Qt::WA_StyledBackground, true);
        fallback->setStyleSheet(QStringLiteral("#noticeCardCoverFallback { background: %1; }")
                                    .arg(c.surfaceContainerHighest.name()));
        auto *mark = new IconView(Icons::image_not_supported, 32, &ColorScheme::onSurface, fallback);
        mark->setRole(&ColorScheme::onSurface, 0.5);
        (new QVBoxLayout(fallback))->addWidget(mark, 0, Qt::AlignCenter);
        cover->setFallback(fallback);
        cover->setSource(*notice.imgUrl);
        column->addWidget(cover);
    }

    // Only a collapsed card with content has this second row to click. Without content the header
    // alone toggles the card.
    if (!expanded && !notice.content.isEmpty()) {
        auto *details = new ClickRow([this, index] { toggleExpanded(index); }, card);
        details->setObjectName(QStringLiteral("noticeCardDetails"));
        // Named by its notice: a list of cards is a list of these.
        applyWithLanguage(details, [details, titleText] {
            details->setAccessibleName(appLocalizations().clickToViewDetailsOf(titleText));
        });
        details->setExpanded(false);
        auto *line = new QHBoxLayout(details);
        line->setContentsMargins(14, 10, 14, 12);
        auto *text = plainLabel(appLocalizations().clickToViewDetails(), style::TextRole::bodySmall, details);
        // HexArgb keeps the opacity in the colour's name; the default format would drop it and
        // give the full colour.
        text->setStyleSheet(
            QStringLiteral("color: %1;").arg(style::withOpacity(c.onSurface, 0.6).name(QColor::HexArgb)));
        line->addWidget(new IconView(
            Icons::info_outline, 16, [] { return style::withOpacity(style::Theme::current().colors().onSurface, 0.6); },
            details));
        line->addWidget(text);
        line->addStretch(1);
        column->addWidget(details);
    }
    if (expanded) {
        auto *box = new QWidget(card);
        box->setObjectName(QStringLiteral("noticeCardBody"));
        auto *inner = new QVBoxLayout(box);
        inner->setContentsMargins(14, 12, 14, 14);
        if (!notice.content.isEmpty()) {
            // The title is captured by value, as the view may ask for it after this function has
            // returned.
            auto *body = new RichHtmlView(RichHtmlView::Flavor::notice, [titleText] { return titleText; }, box);
            body->setObjectName(QStringLiteral("noticeCardContent"));
            body->setContent(notice.content);
            inner->addWidget(body);
        }
        column->addWidget(box);
    }
    return card;
}

QWidget *buildNoticeCenter(store::Store &store, SheetType type)
{
    auto *page = new NoticePage(store, type);
    // The page comes first because its constructor makes the refresh button that the frame takes
    // as its action.
    auto *frame = new AdaptiveSheetScaffold(type, page, [] { return appLocalizations().noticeCenter(); },
                                            {page->refreshButton()});
    // A page-filling sheet: it takes the whole width it may have.
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return frame;
}

QCoro::Task<> openNoticeCenter(QWidget *anchor, store::Store &store)
{
    // The builder holds a copy of this pointer and nothing of the coroutine's own frame; the store
    // has to outlive the sheet.
    store::Store *at = &store;
    auto showing = showExtend(
        anchor, store, [at](SheetType type) { return buildNoticeCenter(*at, type); },
        ExtendProps{.maxWidth = noticeCenterWidth, .blur = true, .forceFull = false});
    co_await std::move(showing);
}
