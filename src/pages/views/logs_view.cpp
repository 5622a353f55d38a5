/*
 * Shows the store's log lines as a live list that can be filtered, newest at the top, with a
 * detail dialog and an export. A new buffer from the store is first kept as a handle. The
 * throttler then calls refreshNow(), which queues takeBuffer(), and that updates the state and
 * passes the row changes on to render(). Logs are held oldest first in the state, in the shown
 * list and in the model, and only the model's row numbers are turned round. LogRowDelegate owns
 * the row geometry, which painting, hit testing and scroll correction share.
 */
#include "pages/views/logs_view.h"

#include "common/app_path.h"
#include "common/clock.h"
#include "common/throttler.h"
#include "common/utils.h"
#include "l10n/app_localizations.h"
#include "pages/views/view_controls.h"
#include "state.h"
#include "widgets/card_list_view.h"
#include "widgets/common_scroll_bar.h"
#include "widgets/dialog_text_button.h"
#include "widgets/elided_text.h"
#include "widgets/empty_state.h"
#include "widgets/fade_box.h"
#include "widgets/icon.h"
#include "widgets/list_section.h"
#include "widgets/modal_route.h"
#include "widgets/picker.h"
#include "widgets/scroll_to_end_box.h"
#include "widgets/style_tokens.h"
#include "widgets/theme_follow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

using namespace std::chrono_literals;

namespace {

// These four values feed rowHeight(), chipRect() and paint() alike, so the drawn chip and the area
// that reacts to a tap move together when one is changed.
constexpr int rowPaddingX = 16;
constexpr int rowPaddingY = 12;
constexpr int chipHeight = 32;
constexpr int lineGap = 8;

// A level may have no colour of its own; the caller then decides what stands in, onSurface for row
// text and primary for the badge.
QColor levelColorOr(LogLevel level, const QColor &fallback)
{
    const std::optional<QColor> color = LogLevelExt::color(level);
    return color ? *color : fallback;
}

// The floating button: a tap toggles following, a long press (or a right click) exports.
class FollowButton : public ViewButton
{
  public:
    // The icon and the checked state are fixed here for one value of `following`; render() builds
    // another button when that value changes.
    FollowButton(bool following, std::function<void()> onTap, std::function<void()> onLongPress)
        : ViewButton(Kind::tonal, QString(), following ? Icons::block : Icons::arrow_upward),
          m_onTap(std::move(onTap)), m_onLongPress(std::move(onLongPress))
    {
        setObjectName(QStringLiteral("logsFollowButton"));
        setFixedSize(56, 56);
        // Made anew for each state; to assistive technology a toggle of one name, checked while following.
        setCheckable(true);
        setChecked(following);
        applyWithLanguage(this, [this] { setAccessibleName(appLocalizations().followLogs()); });
        // The keys (Space, Enter) press it as a button; the pointer's own handling below tells a tap from
        // a long press.
        connect(this, &QAbstractButton::clicked, this, [this] { m_onTap(); });
    }

    QSize sizeHint() const override { return {56, 56}; }

    static constexpr std::chrono::milliseconds longPressTimeout{500};

  protected:
    // The base handler is not called, so the pointer does not go through QAbstractButton's own
    // click handling. Otherwise a tap would reach m_onTap twice, from `clicked` and from the
    // release below.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::RightButton) {
            m_onLongPress();
            return;
        }
        if (event->button() != Qt::LeftButton)
            return;
        m_long = false;
        setDown(true);
        // Fires while the button is still held. Setting m_long makes the later release skip the
        // tap, so one long press exports without also toggling following.
        m_timer = appClock().start(longPressTimeout, [this] {
            m_long = true;
            setDown(false);
            m_onLongPress();
        });
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        setDown(false);
        // A release within the 500 ms stops the pending export before the tap is judged. Letting
        // go outside the button after that does neither.
        m_timer.cancel();
        if (!m_long && rect().contains(event->position().toPoint()))
            m_onTap();
        m_long = false;
    }

  private:
    std::function<void()> m_onTap;
    std::function<void()> m_onLongPress;
    Timer m_timer;
    bool m_long = false;
};

// Returns a label without a parent; the layout it is added to gives it one. The background's alpha
// goes into the style sheet as a fraction with three decimals, so 0.15 is written as 0.150.
QWidget *badge(const Log &log)
{
    auto *label = new QLabel(qName(log.logLevel).toUpper());
    label->setObjectName(QStringLiteral("logLevelBadge"));
    label->setTextFormat(Qt::PlainText);
    QFont font = style::Theme::current().font(style::TextRole::labelSmall);
    style::setTextWeight(font, QFont::Bold);
    label->setFont(font);
    const QColor background = LogDetailDialog::badgeBackground(log.logLevel);
    const QColor text = LogDetailDialog::badgeText(log.logLevel);
    label->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1,%2,%3,%4); color: %5; border-radius: 4px;"
                                        " padding: 2px 6px; }")
                             .arg(background.red())
                             .arg(background.green())
                             .arg(background.blue())
                             .arg(background.alphaF(), 0, 'f', 3)
                             .arg(text.name()));
    return label;
}

} // namespace

// ---- LogListModel -----------------------------------------------------------------------------------

LogListModel::LogListModel(QObject *parent) : QAbstractListModel(parent) {}

// Replaces everything through a model reset, for changes that cannot be told as rows leaving at
// the foot and arriving at the top.
void LogListModel::setLogs(const QList<Log> &logs)
{
    beginResetModel();
    m_logs = logs;
    // One empty slot per log, at the same index as in m_logs; maskedPayload() fills a slot when
    // its row is first asked for.
    m_masked.assign(std::size_t(logs.size()), std::nullopt);
    endResetModel();
}

// Drops the `count` oldest logs and adds `newer`, itself oldest first. With 5 logs, a count of 2
// removes rows 3 to 4, the foot of the list; one newer log then becomes row 0 and the others shift
// down by one.
void LogListModel::dropAndAdd(int count, const QList<Log> &newer)
{
    count = std::min(count, int(m_logs.size()));
    // Qt's begin calls need a range of at least one row, so an empty removal or insertion is
    // skipped altogether.
    if (count > 0) {
        const int rows = int(m_logs.size());
        beginRemoveRows({}, rows - count, rows - 1);
        m_logs.remove(0, count);
        // The cache is cut at the same end as m_logs; otherwise the remaining logs would show the
        // masked text of others.
        m_masked.erase(m_masked.begin(), m_masked.begin() + count);
        endRemoveRows();
    }
    if (!newer.isEmpty()) {
        beginInsertRows({}, 0, int(newer.size()) - 1);
        m_logs.append(newer);
        // The added slots start empty, so new lines cost no masking until they are asked for.
        m_masked.resize(m_masked.size() + std::size_t(newer.size()));
        endInsertRows();
    }
}

// Turns a row into an index from the other end: with 5 logs, row 0 is index 4 and row 4 is index
// 0. The row must lie between 0 and the size less one.
const Log &LogListModel::logAt(int row) const
{
    return m_logs.at(m_logs.size() - 1 - row);
}

// Masks a payload on first use and keeps the result, since painting asks for the same rows again
// and again. The slot uses the same turned index as logAt().
QString LogListModel::maskedPayload(int row) const
{
    std::optional<QString> &slot = m_masked[std::size_t(m_logs.size() - 1 - row)];
    if (!slot)
        slot = Utils::filterSensitiveDomains(logAt(row).payload);
    return *slot;
}

// The list is flat: a valid parent is a row, and rows have no children.
int LogListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_logs.size());
}

QVariant LogListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_logs.size())
        return {};
    if (role == Qt::DisplayRole)
        return maskedPayload(index.row());
    // Gives the level's name without the caller knowing the model's type; LogsListView builds the
    // chip button's rectangle and label from it.
    if (role == logRole)
        return qName(logAt(index.row()).logLevel);
    if (role == Qt::AccessibleDescriptionRole)
        return qName(logAt(index.row()).logLevel) + QStringLiteral(", ") + logAt(index.row()).dateTime;
    // A tap on a line shows it whole.
    if (role == CardListRole::tappable)
        return true;
    return {};
}

// ---- LogRowDelegate ---------------------------------------------------------------------------------

int LogRowDelegate::rowHeight()
{
    const style::Theme &theme = style::Theme::current();
    // With two payload lines of 24 each this makes 24 + 48 + 8 + 32 = 112, plus 1 = 113. The chip
    // hangs from the row's bottom, so the extra pixel widens the gap above it from 8 to 9.
    return int(std::ceil(2 * rowPaddingY + payloadLines * theme.lineHeight(style::TextRole::bodyLarge) + lineGap +
                         chipHeight)) +
           1;
}

// The one source for the chip's place: paint() draws it here, onRowClicked() tests taps against it
// and the list's card button takes its rectangle from it.
QRectF LogRowDelegate::chipRect(const QRect &rect, const QString &level)
{
    const QFontMetricsF metrics(style::Theme::current().font(style::TextRole::labelLarge));
    const qreal width = metrics.horizontalAdvance(level) + 2 * 12;
    // QRect::bottom() is the last pixel inside, hence the + 1. For a row 113 high starting at 0,
    // bottom() is 112 and the chip's top is 112 + 1 - 12 - 32 = 69.
    return QRectF(rect.left() + rowPaddingX, rect.bottom() + 1 - rowPaddingY - chipHeight, width, chipHeight);
}

QSize LogRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // No width of its own: the view stretches each row across its viewport, which the vertical bar
    // narrows while it shows (the whole view's width would reach under the bar and scroll sideways).
    return {0, rowHeight()};
}

void LogRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Painting needs the whole log and the cached masked text, which only LogListModel offers;
    // with another model the row stays blank.
    const auto *model = qobject_cast<const LogListModel *>(index.model());
    if (!model)
        return;
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &colors = theme.colors();
    const Log &log = model->logAt(index.row());
    const QRect rect = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver)
        painter->fillRect(rect, style::withOpacity(colors.onSurface, style::stateLayer::hover));

    const QFont payloadFont = theme.font(style::TextRole::bodyLarge);
    const qreal lineHeight = theme.lineHeight(style::TextRole::bodyLarge);
    const QRectF payloadRect(rect.left() + rowPaddingX, rect.top() + rowPaddingY, rect.width() - 2 * rowPaddingX,
                             payloadLines * lineHeight);
    painter->setFont(payloadFont);
    painter->setPen(levelColorOr(log.logLevel, colors.onSurface));
    // Two lines at most, wrapped at spaces (never inside a token: "i/o", a host, an address), a token
    // longer than the line cut where the line ends; the second ends in "…" when the payload goes on.
    QString text = model->maskedPayload(index.row());
    // A payload with line breaks runs on as one text, so both drawn lines are used before anything
    // is cut.
    text.replace(u'\n', u' ');
    const qreal width = payloadRect.width();
    const QFontMetricsF metrics(payloadFont);
    const TextAdvance advance = [&metrics](const QString &part) { return metrics.horizontalAdvance(part); };
    qsizetype firstLength = lineEndAtSpace(text, width, advance);
    if (firstLength == 0)
        firstLength = longestFittingPrefix(text, width, advance);
    const QString firstText = text.left(firstLength);
    // Trimming removes the space at which the first line broke, so the second starts flush left.
    // Nothing is left here when the payload fits on one line.
    const QString rest = text.mid(firstLength).trimmed();
    painter->drawText(QRectF(payloadRect.topLeft(), QSizeF(width, lineHeight)), Qt::AlignLeft | Qt::AlignVCenter,
                      firstText);
    if (!rest.isEmpty())
        painter->drawText(QRectF(payloadRect.left(), payloadRect.top() + lineHeight, width, lineHeight),
                          Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(rest, Qt::ElideRight, width));

    const QString level = qName(log.logLevel);
    const QRectF chip = chipRect(rect, level);
    painter->setPen(QPen(colors.outlineVariant, 1));
    painter->setBrush(Qt::NoBrush);
    // Half a pixel inwards on each side, so that the outline, 1 wide, stays inside the rectangle
    // that taps are tested against.
    painter->drawRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter->setFont(theme.font(style::TextRole::labelLarge));
    painter->setPen(colors.onSurfaceVariant);
    painter->drawText(chip, Qt::AlignCenter, level);

    painter->setFont(theme.font(style::TextRole::bodySmall));
    painter->setPen(style::withOpacity(colors.onSurface, 0.8));
    // The time gets what remains between 8 past the chip and the right padding, so a longer level
    // name leaves it less room.
    painter->drawText(QRectF(chip.right() + 8, chip.top(), rect.right() - rowPaddingX - chip.right() - 8, chipHeight),
                      Qt::AlignRight | Qt::AlignVCenter, log.dateTime);
    // Rows are parted by a line along the bottom of every row but the oldest, at the list's foot.
    if (index.row() + 1 < model->rowCount())
        paintRowDivider(*painter, QRectF(rect));
    painter->restore();
}

// ---- LogDetailDialog --------------------------------------------------------------------------------

QColor LogDetailDialog::badgeBackground(LogLevel level)
{
    return style::withOpacity(levelColorOr(level, style::Theme::current().colors().primary), 0.15);
}

// The level's own colour is used for text only when it is dark by both measures. (200, 0, 0) has a
// lightness of about 0.39 and a qGray of 68, so it stays. (200, 200, 0) has the same lightness but
// a qGray of 168, so onSurface replaces it.
QColor LogDetailDialog::badgeText(LogLevel level)
{
    const std::optional<QColor> color = LogLevelExt::color(level);
    if (color && color->lightnessF() <= 0.5 && qGray(color->rgb()) <= 128)
        return *color;
    return style::Theme::current().colors().onSurface;
}

// The base class needs these widgets as constructor arguments, so they are made first and carried
// in here; the constructor can then still reach the confirm button to connect it.
struct LogDetailDialog::Parts
{
    QWidget *content;
    DialogTextButton *confirm;
};

namespace {

// Numbers the pages' refresh windows apart.
quint64 nextRefreshSerial()
{
    static quint64 serial = 0;
    // The first page gets 1, the next 2. As the number is part of the throttler tag, a page that
    // closes cancels its own pending refresh and not that of another page.
    return ++serial;
}

LogDetailDialog::Parts makeDetailParts(const Log &log)
{
    const ColorScheme &colors = style::Theme::current().colors();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(style::spacing::m);
    auto *top = new QHBoxLayout;
    top->setSpacing(style::spacing::m);
    top->addWidget(badge(log));
    auto *time = new QLabel(log.dateTime);
    time->setTextFormat(Qt::PlainText);
    time->setFont(style::Theme::current().font(style::TextRole::bodySmall));
    QPalette timePalette = time->palette();
    timePalette.setColor(QPalette::WindowText, colors.onSurfaceVariant);
    time->setPalette(timePalette);
    top->addWidget(time);
    top->addStretch(1);
    column->addLayout(top);
    // Masked here again because the dialog receives the raw log, not the model's cached text. Text
    // selected and copied from the dialog is therefore masked too.
    auto *payload = new QLabel(Utils::filterSensitiveDomains(log.payload));
    payload->setObjectName(QStringLiteral("logDetailPayload"));
    // Plain text keeps a payload that happens to contain markup from being rendered as rich text.
    payload->setTextFormat(Qt::PlainText);
    payload->setWordWrap(true);
    payload->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = style::Theme::current().font(style::TextRole::bodyLarge);
    mono.setFamilies({QStringLiteral("monospace")});
    mono.setStyleHint(QFont::Monospace);
    payload->setFont(mono);
    column->addWidget(payload);
    return {content, new DialogTextButton(appLocalizations().confirm())};
}

} // namespace

// Delegates so that the widgets exist before the base is built. `log` is read only while they are
// made and is not passed on.
LogDetailDialog::LogDetailDialog(const Log &log, QWidget *parent) : LogDetailDialog(makeDetailParts(log), parent) {}

LogDetailDialog::LogDetailDialog(Parts parts, QWidget *parent)
    : FittedDialog(appLocalizations().details(appLocalizations().log()), parts.content, {parts.confirm},
                   QMargins(20, 20, 20, 20), parent)
{
    setObjectName(QStringLiteral("logDetailDialog"));
    connect(parts.confirm, &QAbstractButton::clicked, this, [this] { closeWith(QVariant()); });
}

// ---- LogsView ---------------------------------------------------------------------------------------

struct LogsView::Parts
{
    QStackedWidget *stack;
    NullStatus *empty;
    QListView *list;
    ScrollToEndBox *follow;
    LogListModel *model;
    QWidget *fabHost;
};

namespace {

// The rows' view, with room kept free under its rows. Enter and Space show the current line whole, as a
// tap does; its level chip, which filters by its level, is a button of its own after the list.
class LogsListView : public CardListView
{
  public:
    LogsListView()
    {
        setCardShape([](const QRect &row) { return row; }, 0);
        // Uses chipRect() so that the button's area matches the painted chip; toAlignedRect()
        // rounds outwards, so no part of the chip falls outside. Each row has this single button,
        // which is why the press handler ignores the id.
        setCardButtons([](const QModelIndex &index, const QRect &row) {
            const QString level = index.data(LogListModel::logRole).toString();
            const QRect chip = LogRowDelegate::chipRect(row, level).toAlignedRect();
            return QList<CardButton>{{.id = 0,
                                      .label = appLocalizations().filterByLevel(level),
                                      .rect = chip,
                                      .radius = 8}};
        });
    }
    void reserveBottom(int height) { setViewportMargins(0, 0, 0, height); }
};

// Builds the widgets before the scaffold base, which takes some of them in its options. `stack`
// holds the empty state and the follow box, and that box is given the list.
LogsView::Parts makeLogsParts()
{
    auto *stack = new QStackedWidget;
    auto *empty = logsNullStatus();
    auto *list = new LogsListView;
    list->setObjectName(QStringLiteral("logsList"));
    applyWithLanguage(list, [list] { list->setAccessibleName(appLocalizations().logs()); });
    list->setFrameShape(QFrame::NoFrame);
    // Holds because each row has the height of rowHeight(). Rows of differing heights would break
    // this and also the scroll correction in render(), which multiplies by that height.
    list->setUniformItemSizes(true);
    list->setMouseTracking(true);
    // Makes the scroll bar count in pixels, the unit render() uses when it moves the bar by whole
    // row heights.
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    // The model is a child of the list, as is the delegate below: the view's setters take no
    // ownership, so the parent is what frees them.
    auto *model = new LogListModel(list);
    list->setModel(model);
    list->setItemDelegate(new LogRowDelegate(list));
    BaseScrollBehavior::apply(list);
    // Newest first: the list's end, where following keeps it, is its top.
    auto *follow = new ScrollToEndBox(list, ScrollToEndBox::End::top);
    stack->addWidget(empty);
    stack->addWidget(follow);
    auto *fabHost = new FadeRotationScaleBox;
    fabHost->setFixedSize(56, 56);
    // The floating button sits 16 above the page's bottom edge: the rows end above it, so it never
    // covers the last row's time.
    list->reserveBottom(fabHost->height() + 2 * style::spacing::l);
    return {stack, empty, list, follow, model, fabHost};
}

} // namespace

// One function shared by all pages, returned by reference so that it can be assigned. While it is
// empty, handleExport() saves through the Picker.
LogsAction::SaveFile &LogsView::saveFileOverride()
{
    static LogsAction::SaveFile save;
    return save;
}

LogsView::LogsView(store::Store &store, QWidget *parent) : LogsView(store, makeLogsParts(), parent) {}

LogsView::LogsView(store::Store &store, Parts parts, QWidget *parent)
    : CommonScaffold(
          [&parts, this] {
              // Runs before the members below are initialised, so it may read `parts` but no
              // member. The callbacks only keep the view's address for later.
              ScaffoldOptions options;
              options.body = parts.stack;
              options.title = appLocalizations().logs();
              options.floatingActionButton = parts.fabHost;
              // The scaffold is this view: it holds these callbacks no longer than the view lives.
              LogsView *view = this;
              options.searchState = AppBarSearchState::make([view](const QString &query) { view->onSearch(query); });
              options.onKeywordsUpdate = [view](const QStringList &keywords) { view->onKeywordsUpdate(keywords); };
              return options;
          }(),
          parent),
      m_store(store), m_stack(parts.stack), m_empty(parts.empty), m_list(parts.list), m_follow(parts.follow),
      m_model(parts.model), m_fabHost(parts.fabHost),
      m_refreshTag(FunctionTag::logs, QString::number(nextRefreshSerial()))
{
    setObjectName(QStringLiteral("logsView"));
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { setTitle(appLocalizations().logs()); });

    // Every line the store takes passes through here, so this keeps to handles: the entries are
    // copied only when the list takes them, at most once per refresh.
    m_buffer = m_store.read(logsProvider);
    // m_buffer is the newest list heard of, and m_taken the one whose entries m_state.logs holds.
    // They start equal; takeBuffer() relies on this pairing when it works out what changed.
    m_taken = m_buffer;
    m_state.logs = QList<Log>(m_taken.begin(), m_taken.end());

    QPointer<LogsView> self(this);
    store::tieTo(this, m_store.listen(logsProvider, [self](const FixedList<Log> *previous, const FixedList<Log> &next) {
                     if (!self)
                         return;
                     // The store can report a list with the same items; that starts no refresh
                     // window.
                     if (previous && (*previous == next || previous->sameItems(next)))
                         return;
                     // Only the handle is replaced here. The refresh reads m_buffer when it runs,
                     // so lines that arrive during one window are taken together.
                     self->m_buffer = next;
                     self->updateLogsThrottler();
                 }));

    m_list->viewport()->installEventFilter(this);
    if (auto *cards = qobject_cast<CardListView *>(m_list)) {
        connect(cards, &CardListView::cardActivated, this, [this](const QModelIndex &index) {
            if (index.isValid())
                showLogDetail(m_model->logAt(index.row()));
        });
        connect(cards, &CardListView::cardButtonPressed, this, [this](const QModelIndex &index, int) {
            if (index.isValid())
                addKeyword(qName(m_model->logAt(index.row()).logLevel));
        });
    }
    connect(m_follow, &ScrollToEndBox::cancelToEnd, this, [this] { cancelFollow(); });
    // Row height and chip width come from the theme's fonts, so a theme change needs a new layout
    // as well as a repaint.
    connect(&style::Theme::current(), &style::Theme::changed, m_list, [this] {
        m_list->doItemsLayout();
        m_list->viewport()->update();
    });
    // Fills the model, picks the page and makes the first floating button, so it has to follow the
    // set-up of the members above.
    render(std::nullopt);
}

LogsView::~LogsView()
{
    // Withdraws a refresh still waiting under this page's own tag.
    throttler().cancel(m_refreshTag);
}

QAbstractButton *LogsView::followButton() const
{
    return m_fab;
}

QList<Log> LogsView::shownLogs() const
{
    return m_shown;
}

bool LogsView::isShowingEmpty() const
{
    return m_stack->currentWidget() == m_empty;
}

// `rows` tells how the shown rows differ from those of the old state; without it render() filters
// the whole list. Equal states have equal rows, so `rows` can go unused on the early return.
void LogsView::setState(LogsState state, std::optional<RowChange> rows)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    render(rows);
}

// A new keyword can affect any row, so no RowChange is passed and the whole list is filtered
// again; onSearch() works the same way.
void LogsView::onKeywordsUpdate(const QStringList &keywords)
{
    LogsState next = m_state;
    next.keywords = QList<QString>(keywords.begin(), keywords.end());
    setState(std::move(next));
}

void LogsView::onSearch(const QString &query)
{
    LogsState next = m_state;
    next.query = query;
    setState(std::move(next));
}

void LogsView::toggleFollow()
{
    LogsState next = m_state;
    next.autoScrollToEnd = !next.autoScrollToEnd;
    setState(std::move(next));
}

// Only switches following off, so repeated calls from the follow box do no more, whereas
// toggleFollow() would switch it on again.
void LogsView::cancelFollow()
{
    if (!m_state.autoScrollToEnd)
        return;
    LogsState next = m_state;
    next.autoScrollToEnd = false;
    setState(std::move(next));
}

// Goes through the scaffold instead of writing m_state, whose keywords are set in
// onKeywordsUpdate(), the callback given to the scaffold.
void LogsView::addKeyword(const QString &keyword)
{
    if (CommonScaffold *scaffold = CommonScaffold::of(m_list))
        scaffold->addKeyword(keyword);
}

// Calls share one window of refreshInterval under the page's tag, so a burst of lines does not
// redraw the list line by line.
void LogsView::updateLogsThrottler()
{
    QPointer<LogsView> self(this);
    throttler().call(
        m_refreshTag,
        [self] {
            if (self)
                self->refreshNow();
        },
        ThrottleOptions{.duration = refreshInterval});
}

void LogsView::refreshNow()
{
    // The logs of the state are those of m_taken.
    if (m_buffer.sameItems(m_taken))
        return;
    // The list changes after the frame being drawn; the newest buffer wins.
    QPointer<LogsView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->takeBuffer();
        },
        Qt::QueuedConnection);
}

void LogsView::takeBuffer()
{
    // An earlier queued call may already have taken this buffer. The logs are then up to date and
    // only the handle is renewed.
    if (m_buffer.sameItems(m_taken)) {
        m_taken = m_buffer;
        return;
    }
    LogsState next = m_state;
    std::optional<RowChange> rows;
    if (const auto change = m_buffer.changeSince(m_taken)) {
        // Only the ends moved: the rows in between stay, and only the new entries meet the filter.
        const qsizetype dropped = qsizetype(change->dropped);
        // Correct only while m_state.logs holds exactly the entries of m_taken, the list the
        // change was counted against.
        const qsizetype kept = m_state.logs.size() - dropped;
        QList<Log> added(m_buffer.end() - change->added, m_buffer.end());
        // The shown rows that go are the dropped entries that pass the filter: counted on the smaller
        // side of the cut.
        const auto passing = [this](QList<Log> logs) {
            // Filters a part of the logs by the current keywords and query. This relies on the
            // filter judging each entry by itself, so that the parts add up to the whole.
            return LogsStateExt::list(
                LogsState{.logs = std::move(logs), .keywords = m_state.keywords, .query = m_state.query});
        };
        // With 10 logs and 2 dropped, the 2 are filtered and those that pass are counted. With 8
        // dropped and 2 kept, the 2 kept are filtered instead: if 5 rows are shown and 1 of the
        // kept passes, 5 - 1 = 4 rows go.
        const qsizetype droppedRows = dropped <= kept
                                          ? passing(m_state.logs.first(dropped)).size()
                                          : m_shown.size() - passing(m_state.logs.last(kept)).size();
        rows = RowChange{.dropped = int(droppedRows), .added = passing(added)};
        next.logs.remove(0, dropped);
        next.logs.append(std::move(added));
    } else {
        // The change cannot be told by the ends alone, so everything is copied; `rows` stays empty
        // and render() filters from scratch.
        next.logs = QList<Log>(m_buffer.begin(), m_buffer.end());
    }
    // Has to come after changeSince(), which compares against the old handle, and before
    // setState(), so that handle and logs match again once the state is set.
    m_taken = m_buffer;
    setState(std::move(next), std::move(rows));
    // Sent even when the filter hid every new line and no row changed, but not when the buffer had
    // already been taken.
    Q_EMIT logsRefreshed();
}

// With `rows`, only the ends of the shown list and the model are changed; without, the state is
// filtered again in full. m_shown and the model must take the same change, as later row counts are
// worked out from m_shown.
void LogsView::render(const std::optional<RowChange> &rows)
{
    bool changed = false;
    if (rows) {
        m_shown.remove(0, rows->dropped);
        m_shown.append(rows->added);
        changed = rows->dropped > 0 || !rows->added.isEmpty();
        if (changed)
            m_model->dropAndAdd(rows->dropped, rows->added);
        if (!rows->added.isEmpty() && m_list->isVisible()) {
            // The new lines come in above: the rows being read stay where they are, and while following
            // the list then scrolls up to the newest line.
            QScrollBar *bar = m_list->verticalScrollBar();
            // Read before the layout, while it still fits the old rows. The layout must then run
            // before setValue(), which would otherwise be clamped to the old maximum. At 300, with
            // 3 new rows of 113, the bar goes to 639.
            const int value = bar->value();
            m_list->doItemsLayout();
            bar->setValue(value + int(rows->added.size()) * LogRowDelegate::rowHeight());
        }
    } else if (QList<Log> shown = LogsStateExt::list(m_state); shown != m_shown) {
        // Reached only when the filtered rows differ, so a change of following alone does not
        // reset the model and disturb the scroll position.
        m_shown = std::move(shown);
        m_model->setLogs(m_shown);
        changed = true;
    }
    // The empty state also appears when there are logs but none passes the filter.
    m_stack->setCurrentWidget(m_shown.isEmpty() ? static_cast<QWidget *>(m_empty) : m_follow);
    // Told on each render, even without new rows, so that the box learns of a change in following.
    m_follow->rebuilt(changed, m_state.autoScrollToEnd);

    const bool following = m_state.autoScrollToEnd;
    const QString key = following ? QStringLiteral("following") : QStringLiteral("free");
    auto *box = static_cast<FadeRotationScaleBox *>(m_fabHost);
    // A new button is made only at the first render or when following flips. Making one at each
    // refresh would replace a button in the middle of a press.
    if (box->key() != key || !m_fab) {
        QPointer<LogsView> self(this);
        auto *fab = new FollowButton(
            following,
            [self] {
                if (self)
                    self->toggleFollow();
            },
            [self] {
                if (self)
                    self->handleExport();
            });
        m_fab = fab;
        box->setChild(fab, key);
    }
}

bool LogsView::eventFilter(QObject *watched, QEvent *event)
{
    // Scrolls by the user reach cancelFollow() through the follow box; here only taps on rows count.
    if (watched == m_list->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            m_pressPosition = mouse->position().toPoint();
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QPoint at = mouse->position().toPoint();
            // A small slip still counts as a tap: 5 across and 3 down is 8 and passes, 5 and 4 is
            // 9 and does not, so a drag opens nothing.
            if (mouse->button() == Qt::LeftButton && (at - m_pressPosition).manhattanLength() <= 8)
                onRowClicked(m_list->indexAt(at), at);
            break;
        }
        default:
            break;
        }
    }
    return CommonScaffold::eventFilter(watched, event);
}

// A tap on the chip filters by its level; anywhere else on the row it opens the details. Below the
// last row the index is invalid and nothing happens.
void LogsView::onRowClicked(const QModelIndex &index, const QPoint &position)
{
    if (!index.isValid())
        return;
    const Log log = m_model->logAt(index.row());
    const QString level = qName(log.logLevel);
    // visualRect() and the mouse position are both in viewport coordinates, so they can be
    // compared however far the list is scrolled.
    if (LogRowDelegate::chipRect(m_list->visualRect(index), level).contains(position)) {
        addKeyword(level);
        return;
    }
    showLogDetail(log);
}

QCoro::Task<> LogsView::showLogDetail(const Log &log)
{
    // A QCoro task runs at once up to its first wait, so `log` is read before the call returns and
    // the reference need not outlive it.
    auto shown = showCommonDialog(this, new LogDetailDialog(log));
    co_await std::move(shown);
}

QCoro::Task<> LogsView::handleExport()
{
    QPointer<LogsView> self(this);
    // The export captures the store's address rather than the view, since the page can close while
    // the file is being saved.
    store::Store *store = &m_store;
    LogsAction::SaveFile save = saveFileOverride();
    if (!save)
        save = [](QString name, QString path) { return Picker::instance().saveFileWithPath(name, path); };
    auto exporting = globalState().safeRunValue<bool>(
        [store, save]() -> QCoro::Task<bool> {
            auto running = store->read(logsActionProvider).exportLogs(appPath().tempFilePath(), save);
            co_return co_await std::move(running);
        },
        SafeRunOptions{.title = appLocalizations().exportLogs()});
    const std::optional<bool> saved = co_await std::move(exporting);
    // Covers both an export that gave no value and one that returned false; success is announced
    // only for true and while the page still exists.
    if (!self || saved != true)
        co_return;
    auto telling = globalState().showMessage(appLocalizations().exportSuccess(), appLocalizations().tip());
    co_await std::move(telling);
}
