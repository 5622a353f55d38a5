#include "pages/content/knowledge_pages.h"

#include "api/api_service.h"
#include "common/date_time_ext.h"
#include "common/exception_text.h"
#include "common/knowledge_text.h"
#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "pages/content/content_states.h"
#include "providers/config.h"
#include "widgets/icon.h"
#include "widgets/icon_button.h"
#include "widgets/pull_to_refresh.h"
#include "widgets/rich_html_view.h"
#include "widgets/sheet_scaffold.h"
#include "widgets/style_tokens.h"
#include "widgets/theme_follow.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The widest the two sheets get; the centre page also gives its own as its preferred width.
constexpr int centerWidth = 450;
constexpr int articleWidth = 600;

AgeTexts ageTexts()
{
    // The callbacks look the translation up when they are called, so an age is worded in the
    // language current at that moment. The counts are narrowed because the translations take an
    // int.
    AgeTexts texts;
    texts.daysAgo = [](qint64 n) { return appLocalizations().daysAgo(int(n)); };
    texts.hoursAgo = [](qint64 n) { return appLocalizations().hoursAgo(int(n)); };
    texts.minutesAgo = [](qint64 n) { return appLocalizations().minutesAgo(int(n)); };
    return texts;
}

IconButton *refreshButton(QWidget *parent)
{
    auto *button = new IconButton(Icons::refresh, &AppLocalizations::refresh, parent);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The fetch both pages make: the busy state shown while the panel is asked in the stored language, then
// the answer kept through `keep` or the failure's text, and the page shown again and told. Nothing is
// touched once the page has gone.
template <typename Page, typename Ask, typename Keep>
QCoro::Task<> fetchInto(Page *page, store::Store &store, bool &loading, std::optional<QString> &error,
                        Ask ask, Keep keep, std::function<void()> show)
{
    // The references to loading and error belong to the page and die with it, so after the wait
    // the guard has to be tested before they, or the callbacks, are used.
    QPointer<Page> self(page);
    loading = true;
    error.reset();
    // Drawn before the request starts, with the old error already cleared, so a retry replaces the
    // error view with the busy page at once.
    show();
    const QString language = knowledgeLanguage(store);
    std::exception_ptr failure;
    // The type is what the task returned by ask yields, so one template serves both the list and
    // the single article. It stays empty when the request throws.
    std::optional<typename decltype(ask(language))::value_type> answer;
    try {
        auto fetching = ask(language);
        answer = co_await std::move(fetching);
    } catch (...) {
        // The exception is kept rather than handled here, so that the one test below for a
        // vanished page covers success and failure alike.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // A failure leaves the earlier answer in the page, though the error view hides it. The answer
    // is read only without a failure, when it is sure to hold a value.
    if (failure)
        error = withoutExceptionPrefix(exceptionMessage(failure));
    else
        keep(std::move(*answer));
    // Loading has to end before the page is shown, or showFetchState() would pick the busy page
    // again. The signal comes last, so its receivers find the page in its final state.
    loading = false;
    show();
    Q_EMIT page->fetched();
}

} // namespace

QString knowledgeLanguage(store::Store &store)
{
    // Read anew for each fetch, so a changed language setting counts from the next request on.
    return knowledgeRequestLanguage(store.read(appSettingProvider).locale);
}

// ---- Centre
// -------------------------------------------------------------------------------------------------

KnowledgeCenterPage::KnowledgeCenterPage(store::Store &store, QWidget *parent)
    : QWidget(parent), m_store(store), m_now([] { return QDateTime::currentDateTime(); })
{
    setObjectName(QStringLiteral("knowledgeCenterPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);
    // The busy page has to be added first, since showFetchState() reaches it by index 0. The other
    // pages are found by pointer, so their order is free.
    m_stack->addWidget(centred(new BusyIndicator(32)));
    m_errorView = new ContentErrorView({}, [this] {
        auto fetching = refresh();
        Q_UNUSED(fetching);
    });
    m_stack->addWidget(m_errorView);
    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget;
    m_cards = new QVBoxLayout(list);
    m_cards->setContentsMargins(16, 8, 16, 16);
    m_cards->setSpacing(12);
    m_scroll->setWidget(list);
    m_stack->addWidget(m_scroll);
    new PullToRefresh(m_scroll, [this] { return refresh(); });
    m_empty = new ContentEmptyView([] { return appLocalizations().noKnowledge(); });
    m_stack->addWidget(m_empty);
    rebuild();
    // The cards are made with the colours and texts (an article's age) of the moment: they are made again
    // for new ones.
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { rebuild(); });
    // This redraws from the list already held and does not ask the panel again; the articles come
    // in the new language with the next refresh.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { rebuild(); });
    // A QCoro task starts running when it is called, so the busy page is up before the constructor
    // returns. Letting go of the task does not stop it: the fetch finishes by itself.
    auto first = refresh();
    Q_UNUSED(first);
}

QSize KnowledgeCenterPage::sizeHint() const
{
    return {centerWidth, QWidget::sizeHint().height()};
}

QCoro::Task<> KnowledgeCenterPage::refresh()
{
    auto fetching = fetchInto(
        this, m_store, m_loading, m_error,
        [](const QString &language) { return apiService().fetchKnowledgeList(language); },
        [this](KnowledgeListResponse list) { m_list = std::move(list); }, [this] { rebuild(); });
    co_await std::move(fetching);
}

void KnowledgeCenterPage::rebuild()
{
    // A list without categories counts as empty, while a category without articles still gets its
    // card, with a count of 0.
    const bool empty = !m_list || m_list->categories.empty();
    if (!showFetchState(*m_stack, m_loading, m_error, *m_errorView, empty, *m_empty))
        return;
    // An item taken from the layout belongs to the caller and has to be deleted here, while its
    // widget still belongs to the list and is removed separately. The stretch at the end is an
    // item without a widget.
    while (QLayoutItem *item = m_cards->takeAt(0)) {
        // Out of sight at once: it goes only once the event loop runs again.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (const KnowledgeCategory &category : m_list->categories)
        m_cards->addWidget(buildCategory(category));
    m_cards->addStretch(1);
    // Needed because showFetchState() leaves the stack alone when there is content, so the busy
    // page of the fetch would still be in front.
    m_stack->setCurrentWidget(m_scroll);
}

QWidget *KnowledgeCenterPage::buildCategory(const KnowledgeCategory &category)
{
    const ColorScheme &c = style::Theme::current().colors();
    // One height for both the painted band and the header row, so that the name and the count stay
    // on the tint.
    constexpr int headerHeight = 44;
    auto *card = new HeaderCard(headerHeight);
    card->setObjectName(QStringLiteral("knowledgeCategory"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 6);
    column->setSpacing(0);
    auto *header = new QWidget(card);
    header->setFixedHeight(headerHeight);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(10);
    // Like the name beside it: on the band, a light tint in a light theme, the primary colour reads too
    // faintly.
    row->addWidget(new IconView(Icons::folder, 20, &ColorScheme::onSurface, header));
    auto *name = plainLabel(category.name, style::TextRole::titleSmall, header);
    name->setObjectName(QStringLiteral("knowledgeCategoryName"));
    row->addWidget(name, 1);
    auto *badge = plainLabel(QString::number(category.items.size()), style::TextRole::labelMedium, header);
    badge->setObjectName(QStringLiteral("knowledgeCategoryCount"));
    badge->setAlignment(Qt::AlignCenter);
    // A compact pill as high as its line and padding, centred on the title rather than stretched to the
    // header's height, with fully round ends.
    constexpr int badgePaddingY = 1;
    constexpr int badgePaddingX = 7;
    const int badgeHeight = badge->fontMetrics().height() + 2 * badgePaddingY;
    badge->setFixedHeight(badgeHeight);
    badge->setMinimumWidth(std::max(24, badgeHeight));
    badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: %3px; padding: %4px %5px;")
                             .arg(c.primary.name(), c.onPrimary.name())
                             .arg(badgeHeight / 2)
                             .arg(badgePaddingY)
                             .arg(badgePaddingX));
    row->addWidget(badge, 0, Qt::AlignVCenter);
    column->addWidget(header);
    for (const KnowledgeItem &item : category.items) {
        // The row keeps its own copy of the article: a refresh replaces the list while the old
        // rows still exist, and a reference into it would then be dangling.
        auto *line = new ClickRow(
            [this, item] {
                auto opening = openArticle(item);
                Q_UNUSED(opening);
            },
            card, true);
        line->setObjectName(QStringLiteral("knowledgeArticleRow"));
        line->setAccessibleName(item.title);
        auto *rowLayout = new QHBoxLayout(line);
        rowLayout->setContentsMargins(14, 8, 14, 8);
        rowLayout->setSpacing(10);
        rowLayout->addWidget(new IconView(Icons::article, 20, &ColorScheme::onSurfaceVariant, line));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = plainLabel(item.title, style::TextRole::bodyMedium, line);
        title->setObjectName(QStringLiteral("knowledgeArticleTitle"));
        title->setWordWrap(true);
        texts->addWidget(title);
        // Without an update time the row has no age line and gets no accessible description.
        if (item.updatedAt) {
            auto *ageRow = new QHBoxLayout;
            ageRow->setSpacing(4);
            // The secondary text role, not a faded main one: it keeps body contrast on the card.
            auto *clock = new IconView(Icons::schedule, 12, &ColorScheme::onSurfaceVariant, line);
            ageRow->addWidget(clock);
            // The age is worked out once, when the card is made, and does not advance by itself; a
            // refresh or a change of theme or language makes it anew.
            auto *age =
                plainLabel(knowledgeRelativeTime(dateTimeFromUnixEpoch(*item.updatedAt), m_now(), ageTexts()),
                           style::TextRole::labelSmall, line);
            age->setObjectName(QStringLiteral("knowledgeArticleAge"));
            line->setAccessibleDescription(age->text());
            age->setStyleSheet(QStringLiteral("color: %1;").arg(c.onSurfaceVariant.name()));
            ageRow->addWidget(age, 1);
            texts->addLayout(ageRow);
        }
        rowLayout->addLayout(texts, 1);
        rowLayout->addWidget(new IconView(Icons::chevron_right, 24, &ColorScheme::onSurfaceVariant, line));
        column->addWidget(line);
    }
    return card;
}

QCoro::Task<> KnowledgeCenterPage::openArticle(KnowledgeItem item)
{
    // The builder captures the store's address and a copy of the article but not this page, so
    // making the sheet does not depend on the page or its list. The article is taken by value,
    // which keeps it in the coroutine while it is suspended.
    store::Store *store = &m_store;
    auto showing = showExtend(
        this, m_store, [store, item](SheetType type) { return buildKnowledgeArticle(*store, item, type); },
        ExtendProps{.maxWidth = articleWidth, .blur = true, .forceFull = false});
    co_await std::move(showing);
}

QWidget *buildKnowledgeArticle(store::Store &store, const KnowledgeItem &item, SheetType type)
{
    auto *page = new KnowledgeDetailPage(store, item.id);
    // The refresh action: while the article is fetched again the button cannot be pressed and a small
    // ring turns in place of its icon.
    auto *action = new QWidget;
    auto *stack = new QStackedLayout(action);
    stack->setContentsMargins(0, 0, 0, 0);
    IconButton *refresh = refreshButton(nullptr);
    refresh->setObjectName(QStringLiteral("articleRefreshButton"));
    // The first widget added to the stacked layout is the one it shows, so the action starts as
    // the button.
    stack->addWidget(refresh);
    auto *ringBox = new QWidget;
    // As large as the button it stands in for, the ring in its middle.
    ringBox->setMinimumSize(refresh->sizeHint());
    auto *ringRow = new QVBoxLayout(ringBox);
    ringRow->setContentsMargins(0, 0, 0, 0);
    auto *ring = new BusyIndicator(18);
    ring->setObjectName(QStringLiteral("articleRefreshRing"));
    ringRow->addWidget(ring, 0, Qt::AlignCenter);
    stack->addWidget(ringBox);
    QPointer<KnowledgeDetailPage> article(page);
    QObject::connect(refresh, &QAbstractButton::clicked, refresh, [article, refresh, stack, ringBox] {
        if (!article)
            return;
        // This coroutine captures nothing and gets all it needs as parameters, because those are
        // copied into its frame. Captures would live in the lambda object, which is gone when the
        // click handler returns at the first wait.
        auto run = [](QPointer<KnowledgeDetailPage> article, QPointer<IconButton> button,
                      QStackedLayout *stack, QWidget *ringBox) -> QCoro::Task<> {
            button->setEnabled(false);
            stack->setCurrentWidget(ringBox);
            auto refreshing = article->refresh();
            co_await std::move(refreshing);
            // The sheet may have been closed during the wait. The layout and the ring's box belong
            // to the same action widget as the button, so the one guard stands for all three. A
            // failed fetch gets here too, since fetchInto() turns it into the page's error, and
            // the button becomes usable again.
            if (!button)
                co_return;
            button->setEnabled(true);
            stack->setCurrentWidget(button);
        };
        run(article, refresh, stack, ringBox);
    });
    // The sheet keeps the row's title, whatever the article calls itself.
    auto *frame = new AdaptiveSheetScaffold(type, page, item.title, {action});
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return frame;
}

// ---- Article
// ------------------------------------------------------------------------------------------------

KnowledgeDetailPage::KnowledgeDetailPage(store::Store &store, qint64 articleId, QWidget *parent)
    : QWidget(parent), m_store(store), m_id(articleId)
{
    setObjectName(QStringLiteral("knowledgeDetailPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);
    m_stack->addWidget(centred(new BusyIndicator(32)));
    m_errorView = new ContentErrorView({}, [this] {
        auto fetching = refresh();
        Q_UNUSED(fetching);
    });
    m_stack->addWidget(m_errorView);
    m_empty = new ContentEmptyView([] { return appLocalizations().noKnowledge(); });
    m_stack->addWidget(m_empty);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_article = new QWidget;
    auto *column = new QVBoxLayout(m_article);
    column->setContentsMargins(20, 12, 20, 24);
    column->setSpacing(10);
    m_title = plainLabel(QString(), style::TextRole::headlineSmall, m_article);
    m_title->setObjectName(QStringLiteral("articleTitle"));
    // The label's font is copied, made bold and set again, which keeps the size and family of the
    // text role.
    QFont bold = m_title->font();
    style::setTextWeight(bold, QFont::Bold);
    m_title->setFont(bold);
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    // The category in a tinted chip, then the clock and the time of the last update.
    auto *meta = new QHBoxLayout;
    meta->setSpacing(6);
    m_category = plainLabel(QString(), style::TextRole::labelMedium, m_article);
    m_category->setObjectName(QStringLiteral("articleCategory"));
    meta->addWidget(m_category);
    meta->addSpacing(8);
    m_clock = new IconView(Icons::schedule, 14, &ColorScheme::onSurface, m_article);
    m_clock->setRole(&ColorScheme::onSurface, 0.7);
    meta->addWidget(m_clock);
    m_meta = plainLabel(QString(), style::TextRole::labelMedium, m_article);
    m_meta->setObjectName(QStringLiteral("articleMeta"));
    meta->addWidget(m_meta, 1);
    // The colours are set apart from rebuild(), so a new theme does not mean setting the article's
    // text again.
    applyWithTheme(this, [this] {
        const ColorScheme &c = style::Theme::current().colors();
        m_category->setStyleSheet(
            QStringLiteral("background: %1; color: %2; border-radius: %3px; padding: 2px 8px;")
                .arg(c.primaryContainer.name(), c.onPrimaryContainer.name())
                .arg(style::radius::small));
        m_meta->setStyleSheet(
            QStringLiteral("color: %1;").arg(style::withOpacity(c.onSurface, 0.7).name(QColor::HexArgb)));
    });
    column->addLayout(meta);
    // The title is asked for through a callback because the view is made before the first answer;
    // until then it is an empty string.
    m_body = new RichHtmlView(
        RichHtmlView::Flavor::document, [this] { return m_detail ? m_detail->title : QString(); }, m_article);
    m_body->setObjectName(QStringLiteral("articleBody"));
    column->addWidget(m_body);
    column->addStretch(1);
    scroll->setWidget(m_article);
    // This has to stay the last page of the stack, because rebuild() finds it by its position:
    // with four pages it is index 3.
    m_stack->addWidget(scroll);
    // Even an article shorter than the view can be pulled down to load it again.
    new PullToRefresh(scroll, [this] { return refresh(); });
    rebuild();
    auto first = refresh();
    Q_UNUSED(first);
}

QCoro::Task<> KnowledgeDetailPage::refresh()
{
    // The id is copied so that the request does not reach back into the page.
    const qint64 id = m_id;
    auto fetching = fetchInto(
        this, m_store, m_loading, m_error,
        [id](const QString &language) { return apiService().fetchKnowledgeDetail(id, language); },
        [this](KnowledgeDetailResponse response) { m_detail = std::move(response.data); },
        [this] { rebuild(); });
    co_await std::move(fetching);
}

void KnowledgeDetailPage::rebuild()
{
    if (!showFetchState(*m_stack, m_loading, m_error, *m_errorView, !m_detail, *m_empty))
        return;
    m_title->setText(m_detail->title);
    m_category->setText(m_detail->category);
    // An empty chip would still show as a small tinted patch because of its padding, so it is
    // hidden.
    m_category->setVisible(!m_detail->category.isEmpty());
    m_clock->setVisible(m_detail->updatedAt.has_value());
    // The time is shown in the zone of the machine: an epoch value of 0 reads 1970-01-01 00:00
    // where that is UTC. Without a time the label is emptied but not hidden, so it still takes up
    // the rest of the line and the chip stays at the left.
    m_meta->setText(m_detail->updatedAt ? dateTimeFromUnixEpoch(*m_detail->updatedAt)
                                              .toLocalTime()
                                              .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                        : QString());
    m_body->setContent(m_detail->body);
    m_stack->setCurrentIndex(m_stack->count() - 1);
}

// ---- Opening
// ------------------------------------------------------------------------------------------------

QWidget *buildKnowledgeCenter(store::Store &store, SheetType type)
{
    auto *page = new KnowledgeCenterPage(store);
    IconButton *refresh = refreshButton(nullptr);
    refresh->setObjectName(QStringLiteral("knowledgeRefreshButton"));
    QPointer<KnowledgeCenterPage> centre(page);
    QObject::connect(refresh, &QAbstractButton::clicked, refresh, [centre] {
        // A press while a fetch is running is dropped, so the button does not start a second
        // request beside it.
        if (!centre || centre->isLoading())
            return;
        auto fetching = centre->refresh();
        Q_UNUSED(fetching);
    });
    auto *frame =
        new AdaptiveSheetScaffold(type, page, [] { return appLocalizations().knowledgeCenter(); }, {refresh});
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return frame;
}

QCoro::Task<> openKnowledgeCenter(QWidget *anchor, store::Store &store)
{
    // The page reads the store at each refresh, so the store has to outlive the sheet.
    store::Store *at = &store;
    auto showing = showExtend(
        anchor, store, [at](SheetType type) { return buildKnowledgeCenter(*at, type); },
        ExtendProps{.maxWidth = centerWidth, .blur = true, .forceFull = false});
    co_await std::move(showing);
}
