/*
 * Shows the remote links and banners as one page that switches between loading, error, empty and
 * content views. loadMoreConfig and loadCarouselData fill the link configuration, the error, the
 * banners and the loading flags, then call showState, which derives the view from them and puts it
 * on the stack. Reads are coroutines that can overlap or outlive the page, so a generation number
 * and a QPointer decide whether a result may still be written. Content is rebuilt only when its
 * data differs from m_builtFrom; theme and language changes clear that to force it.
 */
#include "pages/home/more_page.h"

#include "api/api_service.h"
#include "common/clock.h"
#include "common/common_print.h"
#include "l10n/app_localizations.h"
#include "manager/navigation.h"
#include "pages/home/carousel_banner.h"
#include "pages/home/more_links.h"
#include "pages/home/user_subscription_card_kit.h"
#include "pages/support/support_kit.h"
#include "state.h"
#include "widgets/elided_label.h"
#include "widgets/icon.h"
#include "widgets/icon_button.h"
#include "widgets/liquid_tab_bar.h"
#include "widgets/network_image.h"
#include "widgets/pull_to_refresh.h"
#include "widgets/scaffold.h"
#include "widgets/sized_text.h"
#include "widgets/style_tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

// Named, not anonymous: the folder compiles in batches.
namespace morepage {

using PaintIcon = std::function<void(QPainter &, const QRectF &)>;

// A drawn symbol of a fixed size, optionally on a filled circle.
class SymbolView : public QWidget
{
  public:
    // The circle's colour and the symbol are callbacks run at each paint, so they follow the theme
    // without a rebuild. An empty circle function means no disc.
    SymbolView(int size, int iconSize, std::function<QColor()> circle, PaintIcon paint, QWidget *parent = nullptr)
        : QWidget(parent), m_iconSize(iconSize), m_circle(std::move(circle)), m_paint(std::move(paint))
    {
        setFixedSize(size, size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_circle) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_circle());
            painter.drawEllipse(QRectF(rect()));
        }
        // One offset serves both axes because the widget is a fixed square.
        const qreal offset = (width() - m_iconSize) / 2.0;
        m_paint(painter, QRectF(offset, offset, m_iconSize, m_iconSize));
    }

  private:
    int m_iconSize;
    std::function<QColor()> m_circle;
    PaintIcon m_paint;
};

// Plain text format shows markup in a configured name literally. The colour goes into the palette
// as a value, so a label keeps it until it is styled or built again.
QLabel *styledText(QLabel *label, qreal pixelSize, int weight, const QColor &color)
{
    label->setTextFormat(Qt::PlainText);
    QFont font = style::Theme::current().font(style::TextRole::bodyMedium);
    style::setTextPixelSize(font, pixelSize);
    style::setTextWeight(font, weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// Without a parent the label belongs to nobody until a layout installed on a widget takes it in.
QLabel *textLabel(const QString &text, qreal pixelSize, int weight, const QColor &color, QWidget *parent = nullptr)
{
    return styledText(new QLabel(text, parent), pixelSize, weight, color);
}

// Equal stretches above and below centre the content vertically. The box is returned without a
// parent; the stack adopts it when it is added.
QWidget *centredColumn(QWidget *content, int sidePadding)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(sidePadding, 0, sidePadding, 0);
    column->addStretch(1);
    column->addWidget(content);
    column->addStretch(1);
    return box;
}

QColor shade(const QColor &color, qreal opacity)
{
    return style::withOpacity(color, opacity);
}

bool isDark()
{
    return style::Theme::current().isDark();
}

// The column of the error and empty views: the state badge (a symbol on a tinted circle) and the gap
// under it; the texts go below.
QVBoxLayout *badgedColumn(QWidget *content, std::function<QColor()> circle, PaintIcon paint)
{
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(
        new SymbolView(style::more::stateBadge, style::more::stateIcon, std::move(circle), std::move(paint)),
        0, Qt::AlignHCenter);
    column->addSpacing(20);
    return column;
}

} // namespace morepage


// ---- MoreLinkTile ----

MoreLinkTile::MoreLinkTile(MoreLink link, QWidget *parent)
    : KeyboardFocusShown(parent), m_link(std::move(link))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The label is painted from m_link, not from the button's text; the text is there for
    // accessibility, which reads a button's name from it.
    setText(m_link.text);
    setPlainToolTip(this, m_link.text);
    // With no icon address m_image stays null, and paintEvent draws the link symbol instead.
    if (!m_link.icon.isEmpty()) {
        m_image = new NetworkImage(this);
        m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_image->setFit(NetworkImage::Fit::cover);
        m_image->setCornerRadius(style::more::tileBoxRadius);
        // What the tile paints in the box depends on the image's state. Connected before
        // setSource, so a state change raised during that call is not missed.
        connect(m_image, &NetworkImage::stateChanged, this, qOverload<>(&QWidget::update));
        m_image->setSource(m_link.icon);
    }
    connect(this, &QAbstractButton::clicked, this, [this] { openMoreLink(m_link.link, this); });
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
}

// Room for two label lines is reserved even when the label needs one, so the tiles of a row and
// the grid's row positions are uniform.
int MoreLinkTile::tileHeight()
{
    // Rounded up so the second line is not cut: a size of 11 at line height 1.3 would need 28.6
    // and get 29.
    const int lines = int(std::ceil(2 * style::more::tileLabelSize * style::more::tileLabelLineHeight));
    return 2 * style::more::tilePaddingY + style::more::tileBox + style::more::tileLabelGap + lines;
}

QSize MoreLinkTile::sizeHint() const
{
    return {style::more::tileBox + 2 * style::more::tilePaddingX, tileHeight()};
}

QRectF MoreLinkTile::boxRect() const
{
    return QRectF((width() - style::more::tileBox) / 2.0, style::more::tilePaddingY, style::more::tileBox,
                  style::more::tileBox);
}

void MoreLinkTile::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MoreLinkTile::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Painted from back to front: highlight, shadow, box, then a placeholder that depends on the
// image, and the label. A loaded image gets no placeholder, as the child widget covers the box
// itself.
void MoreLinkTile::paintEvent(QPaintEvent *)
{
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &colors = theme.colors();
    const bool dark = theme.isDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // The tap highlight over the whole tile.
    if (isDown() || m_hovered || focusShown()) {
        QPainterPath ink;
        ink.addRoundedRect(QRectF(rect()), style::more::tileInkRadius, style::more::tileInkRadius);
        painter.fillPath(ink, morepage::shade(colors.primary, isDown() ? 0.10 : 0.05));
    }

    const QRectF box = boxRect();
    // The shadow comes before the box, which covers the part of it lying underneath.
    paintSoftShadow(painter, box, style::more::tileBoxRadius, morepage::shade(Qt::black, dark ? 0.18 : 0.10), 10, 3, 0);
    QPainterPath shape;
    shape.addRoundedRect(box, style::more::tileBoxRadius, style::more::tileBoxRadius);
    painter.fillPath(shape, dark ? colors.surfaceContainerHigh : colors.surfaceContainerLowest);
    const QRectF mark(box.center().x() - 14, box.center().y() - 14, 28, 28);
    if (!m_image) {
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, morepage::shade(colors.primaryContainer, dark ? 0.7 : 0.9));
        gradient.setColorAt(1, morepage::shade(colors.primary, dark ? 0.25 : 0.15));
        painter.fillPath(shape, gradient);
        paintIcon(painter, Icons::link, mark, colors.primary);
    } else if (m_image->state() == NetworkImage::State::loading) {
        painter.fillPath(shape, morepage::shade(colors.surfaceContainerHighest, 0.4));
        const QRectF ring(box.center().x() - 9, box.center().y() - 9, 18, 18);
        painter.setPen(QPen(morepage::shade(colors.primary, 0.45), 1.5, Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree and a negative span runs clockwise: three quarters
        // of a ring, from twelve o'clock round to nine. The 0.75 inset is half the pen's width.
        painter.drawArc(ring.adjusted(0.75, 0.75, -0.75, -0.75), 90 * 16, -270 * 16);
    } else if (m_image->state() != NetworkImage::State::loaded) {
        // Reached for every state other than loading and loaded: a fainter link symbol marks an
        // image that is not there.
        painter.fillPath(shape, morepage::shade(colors.primaryContainer, dark ? 0.35 : 0.25));
        paintIcon(painter, Icons::link, mark, morepage::shade(colors.primary, 0.6));
    }
    if (m_image)
        m_image->setGeometry(box.toRect());

    // The label: centred, two lines at most, the second elided.
    QFont font = theme.font(style::TextRole::bodySmall);
    style::setTextPixelSize(font, style::more::tileLabelSize);
    style::setTextWeight(font, QFont::Medium);
    painter.setFont(font);
    painter.setPen(colors.onSurface);
    const qreal lineHeight = style::more::tileLabelSize * style::more::tileLabelLineHeight;
    const qreal textWidth = width() - 2.0 * style::more::tilePaddingX;
    const qreal top = box.bottom() + style::more::tileLabelGap;
    const SizedFontMetrics metrics(font);
    // Broken into lines as the faces are made, at the width the label has at the size it is drawn.
    QTextLayout layout(m_link.text, font);
    QTextOption option(Qt::AlignHCenter);
    // Breaks at words where it can, but also inside a word too long for the line, such as a name
    // without spaces.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The layout measures in unscaled font units while textWidth is in drawn pixels. At a
        // scale of 0.8, 80 drawn pixels hold 100 layout units.
        line.setLineWidth(textWidth / metrics.scale());
        // The second entry takes all the remaining text, not just what fits on that line. The
        // elision below then sees the overflow and ends it with an ellipsis; with only the fitted
        // part, the rest would vanish without a sign.
        lines.append(m_link.text.mid(line.textStart(), i == 0 ? line.textLength() : -1));
    }
    layout.endLayout();
    for (int i = 0; i < lines.size(); ++i) {
        // The space at a line break belongs to the first line and would push its centred text off
        // the middle.
        QString text = lines.at(i).trimmed();
        if (i == 1)
            text = metrics.elidedText(text, Qt::ElideRight, textWidth);
        drawSizedText(painter, QRectF(style::more::tilePaddingX, top + i * lineHeight, textWidth, lineHeight),
                      Qt::AlignHCenter | Qt::AlignVCenter, text);
    }
}

// ---- MoreLinkGrid ----

MoreLinkGrid::MoreLinkGrid(const QList<MoreLink> &links, QWidget *parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts call heightForWidth only when the size policy carries this flag; without it the rows
    // would not follow the width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The tiles are children without a layout; resizeEvent gives them their places.
    for (const MoreLink &link : links)
        m_tiles.append(new MoreLinkTile(link, this));
}

int MoreLinkGrid::columns() const
{
    return moreLinkColumns(width());
}

// Rows are tiles divided by columns, rounded up: nine tiles at width 400 make (9 + 3) / 4 = 3 rows
// with two gaps. An empty grid returns 0 early, as its count of gaps would be -1.
int MoreLinkGrid::heightForWidth(int width) const
{
    const int columns = moreLinkColumns(width);
    const int rows = int((m_tiles.size() + columns - 1) / columns);
    if (rows == 0)
        return 0;
    return rows * MoreLinkTile::tileHeight() + (rows - 1) * style::more::tileRowGap;
}

// The floor of 360 widens the hint but does not alter its height, since widths up to 380 all give
// three columns.
QSize MoreLinkGrid::sizeHint() const
{
    const int w = std::max(width(), 360);
    return {w, heightForWidth(w)};
}

// The width may shrink freely, but the height is the one the present width needs, so a layout
// cannot squeeze the rows into each other.
QSize MoreLinkGrid::minimumSizeHint() const
{
    return {0, heightForWidth(std::max(width(), 1))};
}

void MoreLinkGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int columns = moreLinkColumns(width());
    const double tileWidth = moreLinkTileWidth(width(), columns);
    const int tileHeight = MoreLinkTile::tileHeight();
    for (int i = 0; i < m_tiles.size(); ++i) {
        const int row = i / columns;
        const int column = i % columns;
        const double x = column * (tileWidth + style::more::tileGap);
        // Both edges are rounded, not the width, so rounding errors do not add up along the row.
        // At width 401 a tile is 94.25 wide: the second runs from 102 to 197, the fourth from 307
        // to exactly 401.
        const int left = int(std::lround(x));
        const int right = int(std::lround(x + tileWidth));
        m_tiles.at(i)->setGeometry(left, row * (tileHeight + style::more::tileRowGap), right - left, tileHeight);
    }
    // A new width can change the number of rows. The layout is asked again only while the height
    // is off, which ends the exchange once it fits.
    if (heightForWidth(width()) != height())
        updateGeometry();
}

// ---- MorePage ----

MorePage::MorePage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("morePage"));
    const AppLocalizations &l10n = appLocalizations();
    m_stack = new QStackedWidget;
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("moreContent"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area stretches the column to the viewport's width, on which the grids base their
    // columns.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_stack->addWidget(m_scroll);
    new PullToRefresh(m_scroll, [this] { return pullToRefresh(); });

    m_refreshButton = new IconButton(materialIcon(Icons::refresh), &AppLocalizations::refresh);
    m_refreshButton->setObjectName(QStringLiteral("moreRefresh"));
    connect(m_refreshButton, &QAbstractButton::clicked, this, [this] {
        // A QCoro task starts at once and runs on after its handle is dropped, so the click
        // handler need not wait for it.
        auto refreshing = refreshWithDebounce();
        Q_UNUSED(refreshing);
    });

    ScaffoldOptions frame;
    frame.body = m_stack;
    frame.title = l10n.more();
    frame.actions = {m_refreshButton};
    m_scaffold = new CommonScaffold(std::move(frame), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scaffold);

    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        // Labels hold the colours they were built with, so the content must count as out of date
        // for showState to build it again.
        m_builtFrom.reset();
        showState();
    });
    // The states are built with their texts: a new language builds them again.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] {
        m_scaffold->setTitle(appLocalizations().more());
        // The loading view is built once and kept, so its text is replaced in place.
        if (m_loadingView) {
            if (auto *text = m_loadingView->findChild<QLabel *>(QStringLiteral("moreLoadingText")))
                text->setText(appLocalizations().loading());
        }
        m_builtFrom.reset();
        showState();
    });

    // With an address to read, this returns at its wait for the answer with m_loading set. The
    // banners are then read, but the page stays on the loading view until the links arrive or
    // fail.
    auto loading = loadMoreConfig();
    Q_UNUSED(loading);
    loadCarouselData();
}

MorePage::~MorePage() = default;

// Reads the link configuration and shows the outcome. Each call takes a new generation number, so
// if a second read starts while the first waits, the first finds 1 where the page now has 2 and
// leaves without touching anything, including the loading flag that the second still needs.
QCoro::Task<> MorePage::loadMoreConfig()
{
    // The page can be destroyed during the wait. After it, self has to be tested before any member
    // is read, which is why it stands first in the condition.
    QPointer<MorePage> self(this);
    const quint64 generation = ++m_generation;
    m_loading = true;
    m_error.reset();
    showState();
    const std::optional<RemoteConfig> &config = currentRemoteConfig();
    // No address to read is not an error: old links are dropped, and the banners alone decide
    // between content and empty.
    if (!config || config->more.isEmpty()) {
        m_loading = false;
        m_linkConfig.reset();
        showState();
        co_return;
    }
    // The outcome is held in locals until the page is known to exist and the read to be current.
    std::optional<MoreLinkConfig> fetched;
    QString failure;
    try {
        auto fetching = apiService().fetchMoreLinkConfig(config->more);
        fetched = co_await std::move(fetching);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // A later read owns the page now.
    if (!self || generation != m_generation)
        co_return;
    m_loading = false;
    if (fetched) {
        m_linkConfig = std::move(fetched);
    } else {
        // Also reached when the call returns nothing without throwing; the log then carries the
        // message shown on the page. The old links stay in m_linkConfig, but view puts the error
        // first.
        m_error = appLocalizations().cannotGetConfigError();
        commonPrint().log(QStringLiteral("加载更多链接配置异常: ") + (failure.isEmpty() ? *m_error : failure));
    }
    showState();
}

// Needs no wait: the banners come from the remote configuration already held, so a refresh picks
// up whatever that holds at the time.
void MorePage::loadCarouselData()
{
    m_carouselItems = carouselItemsOf(currentRemoteConfig());
    m_carouselLoading = false;
    showState();
}

// The refresh behind the toolbar button and the retry button. One that comes sooner than
// refreshSpacing after the last accepted one is answered with a message and reads nothing.
QCoro::Task<> MorePage::refreshWithDebounce()
{
    QPointer<MorePage> self(this);
    const std::chrono::milliseconds now = appClock().now();
    if (m_lastRefreshAt && now - *m_lastRefreshAt < style::more::refreshSpacing) {
        globalState().showNotifier(appLocalizations().refreshTooFrequent());
        commonPrint().log(QStringLiteral("刷新操作被防抖限制，距离上次刷新仅 ") +
                          QString::number((now - *m_lastRefreshAt).count()) + QStringLiteral("ms"));
        co_return;
    }
    // Set only for an accepted refresh, so repeated early taps do not prolong the wait. Set before
    // the read, so the spacing counts from its start and a failed read counts too.
    m_lastRefreshAt = now;
    auto loading = loadMoreConfig();
    co_await std::move(loading);
    if (self)
        loadCarouselData();
}

QCoro::Task<> MorePage::pullToRefresh()
{
    // Unlike the button, a pull is not held back by the spacing between refreshes.
    QPointer<MorePage> self(this);
    // m_lastRefreshAt is neither read nor set here, so a pull does not delay the button either.
    auto loading = loadMoreConfig();
    co_await std::move(loading);
    if (self)
        loadCarouselData();
}

// The order is the priority: loading hides everything else, and an error hides banners that could
// be shown. Banners or link groups alone are enough for content.
MorePage::View MorePage::view() const
{
    if (m_loading || m_carouselLoading)
        return View::loading;
    if (m_error)
        return View::error;
    if (!m_carouselItems.isEmpty() || (m_linkConfig && !m_linkConfig->groups.isEmpty()))
        return View::content;
    return View::empty;
}

QWidget *MorePage::currentView() const
{
    return m_stack->currentWidget();
}

QList<MoreLinkGrid *> MorePage::grids() const
{
    // The column is kept while another view is shown, so its existence alone does not mean that
    // its grids are on screen.
    if (!m_column || view() != View::content)
        return {};
    // The column's layout makes the grids direct children of the column, so a shallow search finds
    // them.
    return m_column->findChildren<MoreLinkGrid *>(Qt::FindDirectChildrenOnly);
}

QList<QLabel *> MorePage::groupTitles() const
{
    QList<QLabel *> titles;
    if (!m_column || view() != View::content)
        return titles;
    for (QLabel *label : m_column->findChildren<QLabel *>()) {
        // The counts beside the titles are labels too; the object name set in rebuildContent tells
        // them apart.
        if (label->objectName() == QStringLiteral("moreGroupTitle"))
            titles.append(label);
    }
    return titles;
}

// Call this after changing anything view depends on; the page does not change its view by itself.
void MorePage::showState()
{
    // The error and empty views show the texts of the moment, so each showing builds them afresh.
    const auto rebuilt = [this](QWidget *&slot, QWidget *(MorePage::*build)()) {
        if (slot) {
            // Removing a widget from the stack does not delete it. Deletion is deferred because
            // the call may come from a signal of a button inside that same view.
            m_stack->removeWidget(slot);
            slot->deleteLater();
        }
        slot = (this->*build)();
        return slot;
    };
    const View shown = view();
    QWidget *next = nullptr;
    switch (shown) {
    case View::loading:
        if (!m_loadingView)
            m_loadingView = buildLoadingView();
        next = m_loadingView;
        break;
    case View::error:
        next = rebuilt(m_errorView, &MorePage::buildErrorView);
        break;
    case View::empty:
        next = rebuilt(m_emptyView, &MorePage::buildEmptyView);
        break;
    case View::content:
        rebuildContent();
        next = m_scroll;
        break;
    }
    // The scroll area has been in the stack since construction and the loading view stays after
    // its first showing, so this adds only newly built views.
    if (m_stack->indexOf(next) < 0)
        m_stack->addWidget(next);
    m_stack->setCurrentWidget(next);
}

QWidget *MorePage::buildLoadingView()
{
    const ColorScheme &colors = style::Theme::current().colors();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    auto *spinner = new HomeCardSpinner(36, 2.5);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    QLabel *loadingText = morepage::textLabel(appLocalizations().loading(), 14, 400, colors.onSurfaceVariant);
    // The language handler in the constructor finds the label by this name; rename both together.
    loadingText->setObjectName(QStringLiteral("moreLoadingText"));
    column->addWidget(loadingText, 0, Qt::AlignHCenter);
    QWidget *view = morepage::centredColumn(content, 0);
    view->setObjectName(QStringLiteral("moreLoading"));
    return view;
}

// The badge reads its colours at each paint, the texts take theirs now. m_errorLabel and
// m_retryButton point into the newest error view, since an earlier one is on its way to deletion.
QWidget *MorePage::buildErrorView()
{
    const ColorScheme &colors = style::Theme::current().colors();
    auto *content = new QWidget;
    QVBoxLayout *column = morepage::badgedColumn(
        content,
        [] {
            return morepage::shade(style::Theme::current().colors().errorContainer,
                                   morepage::isDark() ? 0.35 : 0.25);
        },
        [](QPainter &painter, const QRectF &rect) {
            paintIcon(painter, Icons::wifi_off, rect, style::Theme::current().colors().error);
        });
    m_errorLabel = morepage::textLabel(m_error.value_or(QString()), 14, 400, colors.onSurface);
    m_errorLabel->setObjectName(QStringLiteral("moreErrorText"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(m_errorLabel);
    column->addSpacing(24);
    auto *retry = new SupportButton(SupportButton::Kind::filled, appLocalizations().retry(), Icons::refresh);
    retry->setObjectName(QStringLiteral("moreRetry"));
    // Goes through the spaced refresh, so a retry too soon after the last one only brings up the
    // message.
    connect(retry, &QAbstractButton::clicked, this, [this] {
        auto refreshing = refreshWithDebounce();
        Q_UNUSED(refreshing);
    });
    m_retryButton = retry;
    column->addWidget(retry, 0, Qt::AlignHCenter);
    QWidget *view = morepage::centredColumn(content, 40);
    view->setObjectName(QStringLiteral("moreError"));
    return view;
}

QWidget *MorePage::buildEmptyView()
{
    const ColorScheme &colors = style::Theme::current().colors();
    auto *content = new QWidget;
    QVBoxLayout *column = morepage::badgedColumn(
        content,
        [] {
            return morepage::shade(style::Theme::current().colors().surfaceContainerHighest,
                                   morepage::isDark() ? 0.5 : 0.4);
        },
        [](QPainter &painter, const QRectF &rect) {
            paintIcon(painter, Icons::apps, rect, morepage::shade(style::Theme::current().colors().onSurfaceVariant, 0.5));
        });
    QLabel *title = morepage::textLabel(appLocalizations().noContent(), 16, 600, colors.onSurface);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addSpacing(6);
    QLabel *hint = morepage::textLabel(appLocalizations().pleaseCheckConfiguration(), 13, 400, colors.onSurfaceVariant);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    column->addWidget(hint);
    QWidget *view = morepage::centredColumn(content, 24);
    view->setObjectName(QStringLiteral("moreEmpty"));
    return view;
}

// Builds the column of banners, groups and hint. The data is compared by value, so a refresh that
// brings the same data keeps the present column and its scroll position.
void MorePage::rebuildContent()
{
    auto source = std::make_pair(m_carouselItems, m_linkConfig);
    if (m_builtFrom == source && m_column)
        return;
    m_builtFrom = source;
    const ColorScheme &colors = style::Theme::current().colors();

    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("moreColumn"));
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setSpacing(0);
    // These point into the old column, which setWidget deletes at the end, and the new one may
    // have neither a banner nor a hint.
    m_banner = nullptr;
    m_hint = nullptr;
    if (!m_carouselItems.isEmpty()) {
        m_banner = new CarouselBanner(m_carouselItems);
        m_columnLayout->addWidget(m_banner);
        // The banner's shadow room counts towards the gap: room and spacing together make 20.
        m_columnLayout->addSpacing(20 - style::more::bannerShadowRoom);
    }
    // Groups without a shown link are already left out here, so no heading stands over an empty
    // grid.
    const QList<MoreLinkGroup> groups = m_linkConfig ? shownMoreGroups(*m_linkConfig) : QList<MoreLinkGroup>{};
    for (const MoreLinkGroup &group : groups) {
        auto *header = new QHBoxLayout;
        header->setContentsMargins(0, 0, 0, 0);
        header->setSpacing(6);
        // However long, the name keeps to the row and leaves its count in sight: it is cut with "…" (and
        // told whole in its tool tip).
        auto *name = new ElidedLabel(group.name);
        morepage::styledText(name, 15, 700, colors.onSurface);
        name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        name->setObjectName(QStringLiteral("moreGroupTitle"));
        // styledText replaces the whole font, so the letter spacing has to be added after it.
        QFont font = name->font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.1);
        name->setFont(font);
        // Name and count differ in size, 15 against 13, and are lined up on the baseline to read
        // as one line.
        header->addWidget(name, 0, Qt::AlignBaseline);
        // Counts the links shown, not those configured: a group of five with three marked
        // needConnected reads 3.
        QLabel *count = morepage::textLabel(QString::number(group.list.size()), 13, 500, morepage::shade(colors.primary, 0.7));
        count->setObjectName(QStringLiteral("moreGroupCount"));
        header->addWidget(count, 0, Qt::AlignBaseline);
        header->addStretch(1);
        m_columnLayout->addLayout(header);
        m_columnLayout->addSpacing(style::more::groupHeaderGap);
        m_columnLayout->addWidget(new MoreLinkGrid(group.list));
        m_columnLayout->addSpacing(style::more::groupGap);
    }
    // Banners without link groups: a line beneath them says that no links are configured. With no
    // banners either, view would have chosen the empty view.
    if (!m_carouselItems.isEmpty() && (!m_linkConfig || m_linkConfig->groups.isEmpty())) {
        auto *hint = new QWidget;
        hint->setObjectName(QStringLiteral("moreNoLinksHint"));
        auto *row = new QHBoxLayout(hint);
        row->setContentsMargins(0, 20, 0, 0);
        row->setSpacing(6);
        row->addStretch(1);
        row->addWidget(new morepage::SymbolView(15, 15, {}, [](QPainter &painter, const QRectF &rect) {
            paintIcon(painter, Icons::info, rect,
                              morepage::shade(style::Theme::current().colors().onSurfaceVariant, 0.5));
        }));
        row->addWidget(morepage::textLabel(appLocalizations().noMoreLinksConfigured(), 13, 400,
                                 morepage::shade(colors.onSurfaceVariant, 0.5)));
        row->addStretch(1);
        m_columnLayout->addWidget(hint);
        m_hint = hint;
    }
    // Takes up the spare height, so the groups stay at the top instead of spreading over a tall
    // window.
    m_columnLayout->addStretch(1);
    applyContentPadding();
    // The old column goes with the swap.
    m_scroll->setWidget(m_column);
}

// The page can be resized before any content is built, when there is no layout yet. A viewport
// exactly at the breakpoint still gets the narrow 16.
void MorePage::applyContentPadding()
{
    if (!m_columnLayout)
        return;
    const int side = m_scroll->viewport()->width() > style::more::widePaddingBreakpoint ? 20 : 16;
    m_columnLayout->setContentsMargins(side, 12, side, 24);
}

void MorePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyContentPadding();
}

// Registers only the builder; a page, and with it the first read, comes into being when Navigation
// calls it.
void registerMorePage()
{
    Navigation::setPageBuilder(PageLabel::more, [](QWidget *parent) -> QWidget * { return new MorePage(parent); });
}
