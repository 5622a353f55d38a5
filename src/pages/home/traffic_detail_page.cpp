#include "pages/home/traffic_detail_page.h"

#include "api/api_service.h"
#include "common/clock.h"
#include "common/date_time_ext.h"
#include "common/exception_text.h"
#include "l10n/app_localizations.h"
#include "pages/content/content_states.h"
#include "pages/home/user_subscription_card_kit.h"
#include "pages/shop/shop_view_kit.h"
#include "pages/support/support_kit.h"
#include "widgets/icon.h"
#include "widgets/icon_button.h"
#include "widgets/liquid_tab_bar.h"
#include "widgets/list_section.h"
#include "widgets/pull_to_refresh.h"
#include "widgets/sheet_scaffold.h"
#include "widgets/style_tokens.h"

#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <functional>

// Named, not anonymous: the folder compiles in batches.
namespace trafficdetail {

// A drawn symbol above a text, both centred, with an optional button below: the page's stand-ins.
class StateView : public QWidget
{
  public:
    // The symbol is not a widget: the layout leaves a gap of stateIcon + 16 above the label, and
    // paintEvent draws into it. Colours and font are fixed here, so a theme change needs a new
    // view, which the page's redraw makes.
    StateView(std::function<void(QPainter &, const QRectF &)> icon, const QString &text, bool isError,
              QAbstractButton *action, QWidget *parent = nullptr)
        : QWidget(parent), m_icon(std::move(icon))
    {
        const style::Theme &theme = style::Theme::current();
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(0);
        column->addStretch(1);
        column->addSpacing(style::traffic::stateIcon + 16);
        m_label = new QLabel(text, this);
        m_label->setObjectName(QStringLiteral("trafficStateText"));
        // The text may be an error message from outside, so anything in it that looks like markup
        // is shown as it stands.
        m_label->setTextFormat(Qt::PlainText);
        m_label->setWordWrap(true);
        m_label->setAlignment(Qt::AlignCenter);
        m_label->setFont(theme.font(style::TextRole::bodyLarge));
        QPalette palette = m_label->palette();
        palette.setColor(QPalette::WindowText, isError ? theme.colors().error : theme.colors().onSurface);
        m_label->setPalette(palette);
        column->addWidget(m_label);
        if (action) {
            // The view becomes the button's owner, and the button goes when the view is deleted.
            action->setParent(this);
            column->addSpacing(24);
            column->addWidget(action, 0, Qt::AlignHCenter);
        }
        column->addStretch(1);
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const int size = style::traffic::stateIcon;
        // Measured up from the label, because the stretches move it with the height and the word
        // wrap. The 16 must match the one in the constructor's spacing: with the label at 200, the
        // symbol ends at 184.
        const qreal top = m_label->geometry().top() - 16 - size;
        m_icon(painter, QRectF((width() - size) / 2.0, top, size, size));
    }

  private:
    std::function<void(QPainter &, const QRectF &)> m_icon;
    QLabel *m_label = nullptr;
};

// Takes the gap between cards off the bottom of the row only. sizeHint adds the same cardGap, so
// what is left is exactly cardHeight().
QRectF cardRectOf(const QRect &row)
{
    return QRectF(row).adjusted(style::traffic::listPadding, 0, -style::traffic::listPadding,
                                -style::traffic::cardGap);
}

// One third of a card's body. The colour is used for the icon and the value, while the label keeps
// the theme's muted text colour.
struct TrafficColumn
{
    std::function<void(QPainter &, const QRectF &, const QColor &)> icon;
    QString label;
    QString value;
    QColor color;
};

// Centres two lines as one block: icon with label, then the value 8 below. With a label row of 18
// and a value 20 high the block is 46, so around a centre of 50 it starts at 27 and the value at
// 53.
void paintColumn(QPainter &painter, const QRectF &box, const TrafficColumn &column)
{
    const style::Theme &theme = style::Theme::current();
    QFont labelFont = theme.font(style::TextRole::bodySmall);
    style::setTextPixelSize(labelFont, 12);
    QFont valueFont = theme.font(style::TextRole::titleMedium);
    style::setTextPixelSize(valueFont, 15);
    style::setTextWeight(valueFont, QFont::DemiBold);
    const QFontMetricsF labelMetrics(labelFont);
    const QFontMetricsF valueMetrics(valueFont);
    const qreal rowHeight = std::max<qreal>(18, labelMetrics.height());
    const qreal block = rowHeight + 8 + valueMetrics.height();
    const qreal top = box.center().y() - block / 2;
    // The 24 is the 18-pixel icon plus its 6-pixel gap, so icon and label together never exceed
    // the box. In a box 100 wide a 90-pixel label is cut to 76.
    const qreal labelWidth = std::min(labelMetrics.horizontalAdvance(column.label), box.width() - 24);
    const qreal rowWidth = 18 + 6 + labelWidth;
    const qreal left = box.center().x() - rowWidth / 2;
    column.icon(painter, QRectF(left, top + (rowHeight - 18) / 2, 18, 18), column.color);
    painter.setFont(labelFont);
    painter.setPen(theme.colors().onSurfaceVariant);
    painter.drawText(QRectF(left + 24, top, labelWidth, rowHeight), Qt::AlignVCenter | Qt::AlignLeft,
                     labelMetrics.elidedText(column.label, Qt::ElideRight, labelWidth));
    painter.setFont(valueFont);
    painter.setPen(column.color);
    painter.drawText(QRectF(box.left(), top + rowHeight + 8, box.width(), valueMetrics.height()), Qt::AlignCenter,
                     valueMetrics.elidedText(column.value, Qt::ElideRight, box.width()));
}

} // namespace trafficdetail

// Picks the unit by powers of 1024 and only then rounds to two decimals: 1023 gives "1023 B", 1536
// gives "1.50 KB", and 1048575 still counts as kilobytes and reads "1024.00 KB".
QString trafficLogBytesText(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1048576)
        return QString::number(double(bytes) / 1024, 'f', 2) + QStringLiteral(" KB");
    // For whole bytes this is the same as at least 1073741824, so exactly one gigabyte already
    // reads "1.00 GB". It has to come before the megabyte line, which takes whatever is left.
    if (bytes > 1073741823)
        return QString::number(double(bytes) / 1073741824, 'f', 2) + QStringLiteral(" GB");
    return QString::number(double(bytes) / 1048576, 'f', 2) + QStringLiteral(" MB");
}

QString trafficLogDateText(qint64 recordAt)
{
    // The day is that of the computer's time zone: a record at 23:30 UTC appears under the next
    // day at UTC+1.
    return dateTimeFromUnixEpoch(recordAt).toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

QString trafficLogRateText(const QString &serverRate)
{
    // The rate is put in as the text it arrived as, without parsing or rounding, so "1.5" ends as
    // "1.5x".
    return appLocalizations().magnification() + QStringLiteral(":") + serverRate + QStringLiteral("x");
}

// ---- TrafficLogModel ----

int TrafficLogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_logs.size());
}

QVariant TrafficLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_logs.size())
        return {};
    // Only the date is offered through roles, for plain display and for screen readers. The
    // delegate takes the other figures from logs() directly.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return trafficLogDateText(m_logs.at(index.row()).recordAt);
    return {};
}

void TrafficLogModel::setLogs(QList<TrafficLog> logs)
{
    // The whole list is replaced, so views have to be told that their indexes are void before the
    // old records go.
    beginResetModel();
    m_logs = std::move(logs);
    endResetModel();
}

// ---- TrafficLogCardDelegate ----

int TrafficLogCardDelegate::cardHeight()
{
    // The same for each card, whatever its content; the list's uniform item sizes depend on that.
    return style::traffic::headerHeight + style::traffic::bodyHeight;
}

QSize TrafficLogCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // No width of its own: the view stretches each row across its viewport, which the vertical bar
    // narrows while it shows (the whole view's width would reach under the bar and scroll sideways).
    return {0, cardHeight() + style::traffic::cardGap};
}

void TrafficLogCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    // Works only when the view sits directly on a TrafficLogModel. With a proxy model in between,
    // the cast gives null and the row stays blank.
    const auto *model = qobject_cast<const TrafficLogModel *>(index.model());
    if (!model || index.row() >= model->logs().size())
        return;
    const TrafficLog &log = model->logs().at(index.row());
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &colors = theme.colors();
    const bool dark = theme.isDark();
    const QRectF card = trafficdetail::cardRectOf(option.rect);
    const qreal radius = style::traffic::cardRadius;

    // The painter is shared with the other rows, so clip, pen and font must be put back at the
    // end. The early return above comes before the save and keeps the two balanced.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Drawn before the clip is set, because the shadow lies outside the card's outline and would
    // be cut away. The clip then gives the square-cornered band below the card's rounded corners.
    paintSoftShadow(*painter, card, radius, style::withOpacity(Qt::black, dark ? 0.3 : 0.12), 4, 1, 0);
    QPainterPath shape;
    shape.addRoundedRect(card, radius, radius);
    painter->fillPath(shape, colors.surfaceContainerLow);
    painter->setClipPath(shape);

    // The band: the day and the rate chip.
    const QRectF band(card.left(), card.top(), card.width(), style::traffic::headerHeight);
    painter->fillRect(band, style::withOpacity(colors.primaryContainer, dark ? 0.3 : 0.5));
    const qreal padX = style::traffic::headerPaddingX;
    paintIcon(*painter, Icons::event, QRectF(band.left() + padX, band.center().y() - 9, 18, 18),
                      colors.onPrimaryContainer);
    QFont chipFont = theme.font(style::TextRole::bodySmall);
    style::setTextWeight(chipFont, QFont::DemiBold);
    const QFontMetricsF chipMetrics(chipFont);
    const QString rate = trafficLogRateText(log.serverRate);
    // The rate takes at most half of the band, which leaves room for the date. On a band 300 wide
    // a 200-pixel text is shortened to 150, and the chip adds 10 on either side, making 170.
    const qreal chipTextWidth = std::min(chipMetrics.horizontalAdvance(rate), band.width() / 2);
    const QRectF chip(band.right() - padX - chipTextWidth - 20, band.center().y() - chipMetrics.height() / 2 - 4,
                      chipTextWidth + 20, chipMetrics.height() + 8);
    QPainterPath chipShape;
    chipShape.addRoundedRect(chip, 12, 12);
    painter->fillPath(chipShape, style::withOpacity(colors.primary, 0.15));
    painter->setFont(chipFont);
    painter->setPen(colors.onPrimaryContainer);
    painter->drawText(chip, Qt::AlignCenter, chipMetrics.elidedText(rate, Qt::ElideRight, chipTextWidth));
    QFont dateFont = theme.font(style::TextRole::titleMedium);
    style::setTextWeight(dateFont, QFont::DemiBold);
    painter->setFont(dateFont);
    // Starts 26 after the padding, past the 18-pixel icon and a gap of 8, and stops 8 short of the
    // chip. The chip must therefore be laid out first.
    const QRectF dateBox(band.left() + padX + 26, band.top(), chip.left() - 8 - (band.left() + padX + 26),
                         band.height());
    painter->drawText(dateBox, Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetricsF(dateFont).elidedText(trafficLogDateText(log.recordAt), Qt::ElideRight,
                                                         dateBox.width()));

    // The body: three equal columns between dividers.
    const qreal pad = style::traffic::bodyPadding;
    const QRectF body(card.left() + pad, band.bottom() + pad, card.width() - 2 * pad,
                      style::traffic::bodyHeight - 2 * pad);
    // The 2 stands for the two one-pixel dividers. A body 302 wide gives columns of 100 that start
    // at 0, 101 and 202, with the dividers at 100 and 201.
    const qreal columnWidth = (body.width() - 2) / 3;
    // A colour scheme may come without a tertiary colour, and an invalid one would not give the
    // total its own tint.
    const QColor tertiary = colors.tertiary.isValid() ? colors.tertiary : colors.secondary;
    // The total is the plain sum of the two byte counts; the rate in the chip is not multiplied in
    // here.
    const trafficdetail::TrafficColumn columns[] = {
        {[](QPainter &p, const QRectF &r, const QColor &c) { paintIcon(p, Icons::arrow_upward, r, c); },
         appLocalizations().upload(), trafficLogBytesText(log.u), colors.primary},
        {[](QPainter &p, const QRectF &r, const QColor &c) {
             paintIcon(p, Icons::arrow_downward, r, c);
         },
         appLocalizations().download(), trafficLogBytesText(log.d), colors.secondary},
        {[](QPainter &p, const QRectF &r, const QColor &c) { paintIcon(p, Icons::data_usage, r, c); },
         appLocalizations().total(), trafficLogBytesText(log.u + log.d), tertiary},
    };
    for (int i = 0; i < 3; ++i) {
        const qreal left = body.left() + i * (columnWidth + 1);
        trafficdetail::paintColumn(*painter, QRectF(left, body.top(), columnWidth, body.height()), columns[i]);
        if (i < 2) {
            const qreal divider = style::traffic::dividerHeight;
            paintDividerLine(*painter, QRectF(left + columnWidth, body.center().y() - divider / 2, 1, divider),
                             colors.surfaceContainerHighest);
        }
    }
    painter->restore();
}

// ---- TrafficDetailPage ----

TrafficDetailPage::TrafficDetailPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("trafficDetailPage"));
    m_model = new TrafficLogModel(this);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("trafficLogList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new TrafficLogCardDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    // Lets the view measure one row and reuse the result for the rest. This must go if a card's
    // height ever depends on its record.
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->viewport()->setAutoFillBackground(false);
    // The last row already ends in its own cardGap, so the bottom padding is smaller by that much
    // and the space below the last card equals the space above the first.
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; padding-top: %1px; padding-bottom: %2px; }")
                              .arg(style::traffic::listPadding)
                              .arg(style::traffic::listPadding - style::traffic::cardGap));

    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_list);
    // A pull loads directly and does not pass through handleRefresh, so the header button does not
    // turn into its spinner for it.
    new PullToRefresh(m_list, [this] { return fetchTrafficLogs(); });

    const ShopRefreshAction action = makeShopRefreshAction(QStringLiteral("trafficDetail"), this, [this] {
        auto refreshing = handleRefresh();
        Q_UNUSED(refreshing);
    });
    m_refreshBox = action.widget;
    m_refreshBox->setParent(this);
    m_refreshButton = action.button;
    m_refreshSpinner = action.spinner;

    // The rows and the state shown in place of the list take their colours and texts as they are drawn.
    const auto renew = [this] {
        m_list->viewport()->update();
        redraw();
    };
    connect(&style::Theme::current(), &style::Theme::changed, this, renew);
    connect(&localeNotifier(), &LocaleNotifier::changed, this, renew);
    // redraw touches the list, the stack and both refresh widgets, so it can first run only when
    // all of them exist.
    redraw();
    auto loading = fetchTrafficLogs();
    Q_UNUSED(loading);
}

TrafficDetailPage::~TrafficDetailPage() = default;

const QList<TrafficLog> &TrafficDetailPage::logs() const
{
    return m_model->logs();
}

// The order matters. Loading hides whatever was there before, and an error wins over the rows of
// an earlier load, which stay in the model after a failure.
TrafficDetailPage::View TrafficDetailPage::view() const
{
    if (m_loading)
        return View::loading;
    if (m_error)
        return View::error;
    if (m_model->logs().isEmpty())
        return View::empty;
    return View::list;
}

QCoro::Task<> TrafficDetailPage::fetchTrafficLogs()
{
    QPointer<TrafficDetailPage> self(this);
    // Each load takes the next number. If load 1 answers after load 2 has started, 1 no longer
    // equals 2 and its result is dropped; load 2 ends the loading state.
    const quint64 generation = ++m_generation;
    m_loading = true;
    m_error.reset();
    redraw();
    QList<TrafficLog> logs;
    // Kept for later instead of being handled in the catch, so that the check for a closed page or
    // a newer load covers failures as well as results.
    std::exception_ptr failure;
    try {
        auto fetching = apiService().fetchTrafficLogs();
        logs = co_await std::move(fetching);
    } catch (...) {
        failure = std::current_exception();
    }
    // A later load owns the page now.
    if (!self || generation != m_generation)
        co_return;
    if (failure) {
        const QString text = withoutExceptionPrefix(exceptionMessage(failure, QString())).trimmed();
        // A message that is blank once its prefix and spaces are gone falls back to a general
        // text, so the error view is never without words.
        m_error = text.isEmpty() ? appLocalizations().getTrafficLogFailed() : text;
    } else {
        m_model->setLogs(std::move(logs));
    }
    m_loading = false;
    redraw();
}

QCoro::Task<> TrafficDetailPage::handleRefresh()
{
    // Presses while a refresh is under way are ignored.
    if (m_refreshing)
        co_return;
    QPointer<TrafficDetailPage> self(this);
    m_refreshing = true;
    redraw();
    // fetchTrafficLogs keeps a failed load in m_error instead of passing it on, so the indicator
    // is also taken down after a failure. The minimum time is added after the answer, not counted
    // from the press.
    auto fetching = fetchTrafficLogs();
    co_await std::move(fetching);
    if (!self)
        co_return;
    // The indicator stays long enough to be seen even when the panel answers at once.
    co_await appClock().delay(style::traffic::refreshIndicatorMinimum);
    if (!self)
        co_return;
    m_refreshing = false;
    redraw();
}

void TrafficDetailPage::redraw()
{
    m_refreshButton->setVisible(!m_refreshing);
    m_refreshSpinner->setVisible(m_refreshing);

    const ColorScheme &colors = style::Theme::current().colors();
    QWidget *state = nullptr;
    // The old retry button goes with the old state view, so the pointer is cleared first and set
    // again only in the error case.
    m_retryButton = nullptr;
    switch (view()) {
    case View::loading: {
        state = new QWidget;
        auto *column = new QVBoxLayout(state);
        auto *spinner = new HomeCardSpinner(36, 3);
        column->addWidget(spinner, 0, Qt::AlignCenter);
        break;
    }
    case View::error: {
        auto *retry = new SupportButton(SupportButton::Kind::filled, appLocalizations().retry(), Icons::refresh);
        retry->setObjectName(QStringLiteral("trafficDetailRetry"));
        connect(retry, &QAbstractButton::clicked, this, [this] {
            auto loading = fetchTrafficLogs();
            Q_UNUSED(loading);
        });
        m_retryButton = retry;
        const QColor error = colors.error;
        // The drawing function outlives this call, so it holds its own copy of the colour. The
        // error text is certain to be there, because view() reports an error only when m_error is
        // set.
        state = new trafficdetail::StateView(
            [error](QPainter &painter, const QRectF &rect) {
                paintIcon(painter, Icons::error_outline, rect, error);
            },
            *m_error, true, retry);
        break;
    }
    case View::empty: {
        const QColor dim = style::withOpacity(colors.onSurfaceVariant, 0.5);
        state = new trafficdetail::StateView(
            [dim](QPainter &painter, const QRectF &rect) {
                paintIcon(painter, Icons::data_usage, rect, dim);
            },
            appLocalizations().noTrafficRecord(), false, nullptr);
        break;
    }
    case View::list:
        break;
    }
    if (m_stateBox) {
        m_stack->removeWidget(m_stateBox);
        m_stateBox->hide();
        // Deleted later, not at once: redraw can run inside the retry button's own clicked signal,
        // and that button is a child of this widget.
        m_stateBox->deleteLater();
        m_stateBox = nullptr;
    }
    if (state) {
        state->setObjectName(QStringLiteral("trafficDetailState"));
        m_stateBox = state;
        m_stack->addWidget(state);
        m_stack->setCurrentWidget(state);
    } else {
        m_stack->setCurrentWidget(m_list);
    }
}

QWidget *buildTrafficDetail(SheetType type)
{
    auto *page = new TrafficDetailPage;
    // The title is given as a function, so it can be asked for again after the language changes.
    return new AdaptiveSheetScaffold(type, page, [] { return appLocalizations().trafficDetail(); },
                                     {page->refreshAction()});
}
