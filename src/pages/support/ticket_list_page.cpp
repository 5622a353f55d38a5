#include "pages/support/ticket_list_page.h"

#include "api/api_service.h"
#include "l10n/app_localizations.h"
#include "manager/app_state_manager.h"
#include "pages/auth/auth_page_kit.h"
#include "pages/support/support_hooks.h"
#include "pages/support/support_kit.h"
#include "pages/support/ticket_create_dialog.h"
#include "pages/support/ticket_detail_page.h"
#include "providers/ticket_unread_state.h"
#include "state.h"
#include "widgets/card_list_view.h"
#include "widgets/elided_label.h"
#include "widgets/pull_to_refresh.h"
#include "widgets/icon_button.h"
#include "widgets/modal_route.h"
#include "widgets/sheet.h"
#include "widgets/sheet_scaffold.h"
#include "widgets/style_tokens.h"
#include "widgets/theme_follow.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedLayout>
#include <array>
#include <optional>
#include <utility>

using namespace std::chrono_literals;

namespace {

constexpr int sideMargin = 16;
constexpr int rowGap = 12;
constexpr int bandHeight = 36;
// The priority band is its colour at half strength over the card.
constexpr qreal bandOpacity = 0.5;
// How much deeper than the error container's tone the bands are in a light scheme.
constexpr double lightBandDeepening = 10;
// The least hue distance between two bands, and the least chroma low shows its hue with.
constexpr double bandHueGap = 60;
constexpr double bandLeastChroma = 36;
// How far apart (CIELAB) two bands are as painted where their families leave the room: seven times what a
// person sees side by side; and three times, where they do not (low and medium of one hue, pale in a light
// scheme).
constexpr double bandLeastDistance = 14;
constexpr double bandLeastVisible = 6;
constexpr int subjectRowHeight = 48;
constexpr int messageBlockHeight = 48;


QString priorityLabel(qint64 level)
{
    return appLocalizations().priority() + QStringLiteral(":") + ticketLevelText(level);
}

QList<qint64> unreadIdsOf(const QList<Ticket> &tickets)
{
    QList<qint64> ids;
    for (const Ticket &ticket : tickets) {
        if (ticket.hasUnreadReply())
            ids.append(ticket.id);
    }
    return ids;
}

} // namespace

// ---- TicketListModel ----

int TicketListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_tickets.size());
}

QVariant TicketListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_tickets.size())
        return {};
    const Ticket &ticket = m_tickets[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return ticket.subject;
    case Qt::AccessibleTextRole: {
        // What the card shows beside its subject: the dot of an unread reply, and a status chip in
        // place of the close button.
        QStringList parts{oneLineText(ticket.subject)};
        if (m_unread.contains(ticket.id))
            parts << appLocalizations().ticketNewReply();
        if (!ticket.isOpen())
            parts << ticketStatusText(ticket.status);
        return parts.join(QStringLiteral(", "));
    }
    case Qt::AccessibleDescriptionRole: {
        QStringList parts{priorityLabel(ticket.level), formatTicketDateTime(ticket.createdAt)};
        if (ticket.messageCount() > 0) {
            const TicketMessage &last = ticket.messages->constLast();
            parts << (last.isImage ? appLocalizations().ticketPicture()
                                   : oneLineText(last.message.left(4 * oneLineChars).simplified()));
        }
        return parts.join(QStringLiteral(", "));
    }
    case CardListRole::key:
        return ticket.id;
    case CardListRole::tappable:
        return true;
    default:
        return {};
    }
}

void TicketListModel::setTickets(QList<Ticket> tickets)
{
    if (tickets == m_tickets)
        return;
    const bool sameShape = tickets.size() == m_tickets.size();
    const bool messages =
        std::any_of(tickets.cbegin(), tickets.cend(), [](const Ticket &t) { return t.messageCount() > 0; });
    if (sameShape && messages == m_showsMessages) {
        // A poll that changed a few rows: repaint in place, no relayout of the whole list.
        m_tickets = std::move(tickets);
        repaintAll();
        return;
    }
    beginResetModel();
    m_tickets = std::move(tickets);
    m_showsMessages = messages;
    endResetModel();
}

void TicketListModel::setUnread(QSet<qint64> ids)
{
    if (ids == m_unread)
        return;
    m_unread = std::move(ids);
    repaintAll();
}

void TicketListModel::setClosing(bool closing)
{
    if (closing == m_closing)
        return;
    m_closing = closing;
    repaintAll();
}

void TicketListModel::repaintAll()
{
    if (!m_tickets.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_tickets.size()) - 1));
}

// ---- TicketCardDelegate ----

namespace {

// A colour family's hue and the most chroma its colours carry (a container of a light scheme is too pale
// to hold the family's chroma, its main colour too dark, so the stronger of the two tells it).
Hct familyOf(const QColor &container, const QColor &main)
{
    Hct family = Hct::fromArgb(container.rgb());
    family.chroma = std::max(family.chroma, Hct::fromArgb(main.rgb()).chroma);
    return family;
}

// How far apart two hues are, in degrees (0 … 180).
double hueDistance(double a, double b)
{
    const double d = std::fmod(std::abs(a - b), 360.0);
    return d > 180 ? 360 - d : d;
}

// `hue`, or where it lies nearer `taken` than the bands' least hue gap, the hue that gap away from `taken`
// on its own side.
double awayFrom(double hue, double taken)
{
    if (hueDistance(hue, taken) >= bandHueGap)
        return hue;
    const double side = std::fmod(hue - taken + 540.0, 360.0) - 180 >= 0 ? 1 : -1;
    return std::fmod(taken + side * bandHueGap + 360.0, 360.0);
}

// The hue farthest from both `a` and `b`: the middle of the longer way round between them.
double farthestHue(double a, double b)
{
    const double up = std::fmod(b - a + 360.0, 360.0);
    const double middle = up >= 180 ? a + up / 2 : a - (360 - up) / 2;
    return std::fmod(middle + 360.0, 360.0);
}

// The bands of a scheme, low, medium and high.
std::array<QRgb, 3> computePriorityBands(const ColorScheme &colors)
{
    // The three bands at one tone, so none is louder than another: the error container's, a step deeper
    // in a light scheme, where the pale container tone leaves a hue too little chroma to be seen at half
    // strength. High takes the error family's hue and all the chroma it reaches there; low (the primary
    // family) and medium (the secondary family) no more than high, and enough to show their hue. A seed
    // may give the secondary family the primary's hue, or the primary the error's: a family too near a
    // band already chosen gives way to a hue of its own, so that the three are always told apart.
    const double tone =
        Hct::fromArgb(colors.errorContainer.rgb()).tone - (colors.isDark() ? 0 : lightBandDeepening);
    const Hct error = familyOf(colors.errorContainer, colors.error);
    const QRgb high = Hct::solve(error.hue, error.chroma, tone);
    const double highChroma = Hct::fromArgb(high).chroma;
    // As painted, at half strength over the card: no hue there more colourful than high's.
    const auto shownChroma = [&colors](QRgb band) {
        return Hct::fromArgb(
                   style::blend(colors.surfaceContainerLow, QColor::fromRgb(band), bandOpacity).rgb())
            .chroma;
    };
    const double highShown = shownChroma(high);
    const Hct primary = familyOf(colors.primaryContainer, colors.primary);
    const auto bandOf = [&](double hue, double chroma) {
        if (const QRgb full = Hct::solve(hue, chroma, tone); shownChroma(full) <= highShown)
            return full;
        double quiet = 0;
        double loud = chroma;
        for (int i = 0; i < 16; ++i) {
            const double middle = (quiet + loud) / 2;
            (shownChroma(Hct::solve(hue, middle, tone)) <= highShown ? quiet : loud) = middle;
        }
        return Hct::solve(hue, quiet, tone);
    };
    const double lowHue = awayFrom(primary.hue, error.hue);
    const QRgb low = bandOf(lowHue, std::min(std::max(primary.chroma, bandLeastChroma), highChroma));
    // Medium keeps the secondary family's hue. Where that hue is near low's or high's (a seed gives the
    // secondary family the primary's hue), the two are told apart by strength: of the chromas no louder
    // than high, medium takes the one nearest its family's own that lies far enough from both as painted,
    // or, where none does (pale bands in a light scheme leave one hue little room), the one farthest from
    // them.
    const auto shown = [&colors](QRgb band) {
        return style::blend(colors.surfaceContainerLow, QColor::fromRgb(band), bandOpacity).rgb();
    };
    const auto apart = [&](QRgb band) {
        return std::min(labDistance(shown(band), shown(low)), labDistance(shown(band), shown(high)));
    };
    const Hct secondary = familyOf(colors.secondaryContainer, colors.secondary);
    const double own = std::min(secondary.chroma, highChroma);
    QRgb medium = bandOf(secondary.hue, own);
    double mediumApart = apart(medium);
    bool found = mediumApart >= bandLeastDistance;
    for (double step = 1; step <= highChroma && !found; ++step) {
        for (const double chroma : {own - step, own + step}) {
            if (chroma < 0 || chroma > highChroma)
                continue;
            const QRgb band = bandOf(secondary.hue, chroma);
            const double distance = apart(band);
            if (distance > mediumApart) {
                medium = band;
                mediumApart = distance;
            }
            if (distance >= bandLeastDistance) {
                found = true;
                break;
            }
        }
    }
    // A family that cannot be told apart from the others at all (a grey seed's) leaves medium a hue of
    // its own.
    if (mediumApart < bandLeastVisible)
        medium = bandOf(farthestHue(lowHue, error.hue), std::min(std::max(primary.chroma, bandLeastChroma), highChroma));
    return {low, medium, high};
}

// computePriorityBands of the scheme the cards are painted in, kept from the card before: they take dozens
// of colour solves, and every card asks for them each time it is painted.
std::array<QRgb, 3> priorityBands(const ColorScheme &colors)
{
    static std::optional<std::pair<ColorScheme, std::array<QRgb, 3>>> last;
    if (!last || last->first != colors)
        last.emplace(colors, computePriorityBands(colors));
    return last->second;
}

} // namespace

std::pair<QColor, QColor> TicketCardDelegate::priorityColors(qint64 level, const ColorScheme &colors)
{
    QColor text = colors.onPrimaryContainer;
    if (level == 2)
        text = colors.onErrorContainer;
    else if (level == 1)
        text = colors.onSecondaryContainer;
    const std::array<QRgb, 3> bands = priorityBands(colors);
    const QColor band = QColor::fromRgb(bands[level == 2 ? 2 : level == 1 ? 1 : 0]);
    // A strong container turns to a middle tone at half strength, where its own "on" colour may no longer
    // read: the surface's text colour or its inverse, the one that reads best, is taken then.
    const QColor shown = style::blend(colors.surfaceContainerLow, band, bandOpacity);
    double best = contrastRatio(text.rgb(), shown.rgb());
    if (best < style::textContrast::body) {
        for (const QColor &other : {colors.onSurface, colors.onInverseSurface}) {
            const double contrast = contrastRatio(other.rgb(), shown.rgb());
            if (contrast > best) {
                best = contrast;
                text = other;
            }
        }
    }
    return {band, text};
}

int TicketCardDelegate::cardHeight(bool withMessage)
{
    return bandHeight + subjectRowHeight + (withMessage ? messageBlockHeight : 4);
}

QRect TicketCardDelegate::cardRect(const QRect &row)
{
    return row.adjusted(sideMargin, rowGap / 2, -sideMargin, -rowGap / 2);
}

namespace {

constexpr int closeButtonHeight = 30;

QFont subjectFont()
{
    QFont font = style::Theme::current().font(style::TextRole::titleMedium);
    style::setTextWeight(font, QFont::Bold);
    return font;
}

int labelledCloseButtonWidth()
{
    const QFont font = style::Theme::current().font(style::TextRole::labelMedium);
    return 12 + 16 + 6 + QFontMetrics(font).horizontalAdvance(appLocalizations().closeTicket()) + 12;
}

} // namespace

QRect TicketCardDelegate::closeButtonRect(const QRect &row, const Ticket &ticket)
{
    if (!ticket.isOpen())
        return {};
    const QRect card = cardRect(row);
    // Always labelled: the subject beside it gives way.
    const int width = labelledCloseButtonWidth();
    const int top = card.top() + bandHeight + (subjectRowHeight - closeButtonHeight) / 2;
    return QRect(card.right() - 12 - width, top, width, closeButtonHeight);
}

QSize TicketCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const TicketListModel *>(index.model());
    const bool messages = model && model->showsMessages();
    // No width of its own: the view stretches each row across its viewport, which the vertical bar
    // narrows while it shows (the whole view's width would reach under the bar and scroll sideways).
    return {0, cardHeight(messages) + rowGap};
}

void TicketCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const TicketListModel *>(index.model());
    if (!model)
        return;
    const Ticket &ticket = model->ticketAt(index.row());
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &colors = theme.colors();
    const QRect card = cardRect(option.rect);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(card), style::radius::medium, style::radius::medium);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colors.surfaceContainerLow);
    painter->drawPath(shape);
    if (option.state & QStyle::State_MouseOver) {
        painter->setBrush(style::withOpacity(colors.onSurface, 0.04));
        painter->drawPath(shape);
    }
    painter->setClipPath(shape);

    // The priority band.
    const auto [band, onBand] = TicketCardDelegate::priorityColors(ticket.level, colors);
    const QRect bandRect(card.left(), card.top(), card.width(), bandHeight);
    painter->fillRect(bandRect, style::withOpacity(band, bandOpacity));
    paintIcon(*painter, Icons::support_agent, QRectF(bandRect.left() + 12, bandRect.top() + 9, 18, 18), onBand);
    painter->setPen(onBand);
    painter->setFont(theme.font(style::TextRole::labelMedium));
    const QString time = formatTicketDateTime(ticket.createdAt);
    const int timeWidth = painter->fontMetrics().horizontalAdvance(time);
    painter->drawText(QRect(bandRect.right() - 12 - timeWidth, bandRect.top(), timeWidth, bandHeight),
                      Qt::AlignVCenter | Qt::AlignRight, time);
    const QRect priorityText(bandRect.left() + 38, bandRect.top(), bandRect.width() - 38 - 24 - timeWidth, bandHeight);
    painter->drawText(priorityText, Qt::AlignVCenter | Qt::AlignLeft,
                      painter->fontMetrics().elidedText(priorityLabel(ticket.level), Qt::ElideRight, priorityText.width()));

    // The subject row with its trailing chip or button.
    const int rowTop = card.top() + bandHeight;
    int trailingLeft = card.right() - 12;
    if (ticket.isOpen()) {
        const QRect button = closeButtonRect(option.rect, ticket);
        trailingLeft = button.left();
        if (model->isClosing()) {
            painter->setPen(QPen(colors.primary, 2.5, Qt::SolidLine, Qt::RoundCap));
            painter->setBrush(Qt::NoBrush);
            painter->drawArc(QRectF(button.right() - 24, button.center().y() - 9, 18, 18), 90 * 16, -270 * 16);
        } else {
            painter->setPen(QPen(colors.outline, 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), 15, 15);
            paintIcon(*painter, Icons::check_circle, QRectF(button.left() + 12, button.top() + 7, 16, 16),
                      colors.primary);
            painter->setPen(colors.primary);
            painter->setFont(theme.font(style::TextRole::labelMedium));
            painter->drawText(button.adjusted(34, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft,
                              appLocalizations().closeTicket());
        }
    } else {
        painter->setFont(theme.font(style::TextRole::labelMedium));
        const QString status = ticketStatusText(ticket.status);
        const int width = 10 + 14 + 6 + painter->fontMetrics().horizontalAdvance(status) + 12;
        const QRect chip(card.right() - 12 - width, rowTop + (subjectRowHeight - 28) / 2, width, 28);
        painter->setPen(QPen(colors.outlineVariant, 1));
        painter->setBrush(colors.surfaceContainerHighest);
        painter->drawRoundedRect(QRectF(chip).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        paintIcon(*painter, Icons::check, QRectF(chip.left() + 10, chip.top() + 7, 14, 14),
                         colors.onSurfaceVariant);
        painter->setPen(colors.onSurfaceVariant);
        painter->drawText(chip.adjusted(30, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, status);
        trailingLeft = chip.left();
    }
    painter->setFont(subjectFont());
    painter->setPen(colors.onSurface);
    const bool unread = model->isUnread(ticket.id);
    const int subjectMax = trailingLeft - 12 - (card.left() + 14) - (unread ? 16 : 0);
    // (Eliding measures all of the text it is given, at every paint.)
    const QString subject =
        painter->fontMetrics().elidedText(oneLineText(ticket.subject), Qt::ElideRight, qMax(0, subjectMax));
    const QRect subjectRect(card.left() + 14, rowTop, qMax(0, subjectMax), subjectRowHeight);
    painter->drawText(subjectRect, Qt::AlignVCenter | Qt::AlignLeft, subject);
    if (unread) {
        const int x = card.left() + 14 + painter->fontMetrics().horizontalAdvance(subject) + 8;
        painter->setPen(Qt::NoPen);
        painter->setBrush(colors.error);
        painter->drawEllipse(QPointF(x + 4, rowTop + subjectRowHeight / 2.0), 4, 4);
    }

    // The last message, two lines at most.
    if (model->showsMessages() && ticket.messageCount() > 0) {
        painter->setFont(theme.font(style::TextRole::bodyMedium));
        painter->setPen(colors.onSurfaceVariant);
        const QRect text(card.left() + 14, rowTop + subjectRowHeight - 6, card.width() - 28, messageBlockHeight - 4);
        const QFontMetrics metrics = painter->fontMetrics();
        // Two lines: the first as much as fits on a word boundary, the second elided.
        const TicketMessage &lastMessage = ticket.messages->constLast();
        // A picture's address is no text to show; two lines take no more than two lines' worth of the
        // text (the cut below measures it over and over).
        const QString last = lastMessage.isImage
                                 ? appLocalizations().ticketPicture()
                                 : oneLineText(lastMessage.message.left(4 * oneLineChars).simplified());
        QString first = last;
        QString rest;
        if (metrics.horizontalAdvance(last) > text.width()) {
            int cut = last.size();
            while (cut > 0 && metrics.horizontalAdvance(last.left(cut)) > text.width())
                cut = last.lastIndexOf(QLatin1Char(' '), cut - 1) > 0 ? last.lastIndexOf(QLatin1Char(' '), cut - 1) : cut - 1;
            first = last.left(cut);
            rest = last.mid(cut).trimmed();
        }
        const int line = metrics.lineSpacing();
        painter->drawText(QRect(text.left(), text.top(), text.width(), line), Qt::AlignLeft | Qt::AlignVCenter, first);
        if (!rest.isEmpty())
            painter->drawText(QRect(text.left(), text.top() + line, text.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                              metrics.elidedText(rest, Qt::ElideRight, text.width()));
    }
    painter->restore();
}

bool TicketCardDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                     const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto *list = qobject_cast<TicketListModel *>(model);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (!list || mouse->button() != Qt::LeftButton || !cardRect(option.rect).contains(mouse->position().toPoint()))
        return false;
    const Ticket &ticket = list->ticketAt(index.row());
    if (closeButtonRect(option.rect, ticket).contains(mouse->position().toPoint())) {
        if (!list->isClosing())
            Q_EMIT closePressed(index.row());
        return true;
    }
    Q_EMIT cardPressed(index.row());
    return true;
}

// ---- TicketListPage ----

TicketListPage::TicketListPage(store::Store &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("ticketListPage"));
    m_model = new TicketListModel(this);
    m_delegate = new TicketCardDelegate(this);
    auto *list = new CardListView;
    m_list = list;
    m_list->setObjectName(QStringLiteral("ticketList"));
    applyWithLanguage(m_list, [list = m_list] { list->setAccessibleName(appLocalizations().myTickets()); });
    new PullToRefresh(m_list, [this] { return fetchTickets(); });
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setContentsMargins(0, 0, 0, 0);
    // Enter and Space open the current ticket, as a tap on its card does; its Close ticket button is a
    // control of its own, the next Tab stop.
    list->setCardShape(&TicketCardDelegate::cardRect, style::radius::medium);
    list->setCardButtons([this](const QModelIndex &index, const QRect &row) {
        QList<CardListView::CardButton> buttons;
        const Ticket &ticket = m_model->ticketAt(index.row());
        if (const QRect close = TicketCardDelegate::closeButtonRect(row, ticket); !close.isEmpty())
            buttons.append({.id = 0,
                            .label = appLocalizations().closeTicket(),
                            .rect = close,
                            .radius = close.height() / 2.0,
                            .busy = m_model->isClosing()});
        return buttons;
    });
    connect(list, &CardListView::cardActivated, this, [this](const QModelIndex &index) {
        auto opening = openTicket(m_model->ticketAt(index.row()));
        Q_UNUSED(opening);
    });
    connect(list, &CardListView::cardButtonPressed, this, [this](const QModelIndex &index, int) {
        auto closing = closeTicket(m_model->ticketAt(index.row()));
        Q_UNUSED(closing);
    });
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Room under the last card for the floating button.
    list->setRoom(sideMargin - rowGap / 2, 72);
    connect(m_delegate, &TicketCardDelegate::cardPressed, this, [this](int row) {
        auto opening = openTicket(m_model->ticketAt(row));
        Q_UNUSED(opening);
    });
    connect(m_delegate, &TicketCardDelegate::closePressed, this, [this](int row) {
        auto closing = closeTicket(m_model->ticketAt(row));
        Q_UNUSED(closing);
    });

    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_list);

    m_fab = new SupportButton(SupportButton::Kind::tonal, appLocalizations().createTicket(), Icons::add, this);
    m_fab->setObjectName(QStringLiteral("createTicketButton"));
    applyWithLanguage(m_fab, [this] {
        m_fab->setText(appLocalizations().createTicket());
        placeFab();
    });
    m_fab->setMinimumHeight(48);
    connect(m_fab, &QAbstractButton::clicked, this, [this] {
        auto creating = createTicket();
        Q_UNUSED(creating);
    });

    m_refreshBox = new QWidget(this);
    auto *refreshRow = new QHBoxLayout(m_refreshBox);
    refreshRow->setContentsMargins(0, 0, 0, 0);
    m_refreshButton = new IconButton(materialIcon(Icons::refresh), &AppLocalizations::refresh, m_refreshBox);
    m_refreshButton->setObjectName(QStringLiteral("ticketListRefresh"));
    connect(m_refreshButton, &QAbstractButton::clicked, this, [this] {
        auto loading = fetchTickets();
        Q_UNUSED(loading);
    });
    m_refreshSpinner = new AuthSpinner(20, style::Theme::current().colors().primary, m_refreshBox);
    applyWithTheme(m_refreshSpinner,
                   [this] { m_refreshSpinner->setColor(style::Theme::current().colors().primary); });
    m_refreshSpinner->hide();
    refreshRow->addWidget(m_refreshButton);
    refreshRow->addWidget(m_refreshSpinner);

    followApplicationState(this, [this](AppLifecycleState state) { onLifecycleStateChanged(state); });
    redraw();
    // The state shown in place of the list says what it says in the language of the moment; the cards read
    // theirs as they are painted.
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] {
        redraw();
        m_list->viewport()->update();
    });
    auto loading = fetchTickets(true);
    Q_UNUSED(loading);
}

TicketListPage::~TicketListPage()
{
    stopPolling();
}

void TicketListPage::redraw()
{
    m_refreshButton->setVisible(!m_refreshing);
    m_refreshSpinner->setVisible(m_refreshing);
    m_fab->setBusy(m_creating);
    m_model->setClosing(m_closing);
    m_model->setUnread(m_unread);

    QWidget *state = nullptr;
    if (m_loading) {
        state = supportSpinnerState();
    } else if (m_error) {
        auto *retry = new SupportButton(SupportButton::Kind::filled, appLocalizations().retry(), Icons::refresh);
        retry->setObjectName(QStringLiteral("ticketListRetry"));
        connect(retry, &QAbstractButton::clicked, this, [this] {
            auto loading = fetchTickets();
            Q_UNUSED(loading);
        });
        state = supportMessageState(*m_error, true, retry);
    } else if (m_model->rowCount() == 0) {
        state = supportMessageState(appLocalizations().noTicket(), false, nullptr);
    }
    if (m_stateBox) {
        m_stack->removeWidget(m_stateBox);
        m_stateBox->deleteLater();
        m_stateBox = nullptr;
    }
    if (state) {
        m_stateBox = state;
        m_stack->addWidget(state);
        m_stack->setCurrentWidget(state);
    } else {
        m_stack->setCurrentWidget(m_list);
    }
    m_fab->raise();
}

void TicketListPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFab();
}

void TicketListPage::placeFab()
{
    const QSize size = m_fab->sizeHint().expandedTo(QSize(0, 48));
    m_fab->setGeometry(width() - 16 - size.width(), height() - 16 - size.height(), size.width(), size.height());
    m_fab->raise();
}

void TicketListPage::applyTickets(QList<Ticket> tickets, bool clearUnread)
{
    if (clearUnread)
        m_unread.clear();
    for (qint64 id : unreadIdsOf(tickets))
        m_unread.insert(id);
    m_model->setTickets(std::move(tickets));
}

QCoro::Task<> TicketListPage::fetchTickets(bool initial)
{
    if (m_refreshing || m_fetchInFlight)
        co_return;
    QPointer<TicketListPage> self(this);
    m_fetchInFlight = true;
    if (initial)
        m_loading = true;
    else
        m_refreshing = true;
    m_error.reset();
    redraw();
    std::exception_ptr failure;
    QList<Ticket> tickets;
    try {
        auto fetching = apiService().fetchTickets();
        tickets = co_await std::move(fetching);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        m_error = supportFailureText(failure);
    } else {
        applyTickets(tickets, initial);
        TicketUnreadState::instance().update(tickets);
    }
    m_loading = false;
    m_refreshing = false;
    m_fetchInFlight = false;
    redraw();
    if (!failure && initial)
        startPolling();
}

QCoro::Task<> TicketListPage::silentPoll()
{
    if (m_pollInFlight || m_fetchInFlight)
        co_return;
    QPointer<TicketListPage> self(this);
    m_pollInFlight = true;
    try {
        auto fetching = apiService().fetchTickets();
        QList<Ticket> tickets = co_await std::move(fetching);
        if (!self)
            co_return;
        applyTickets(tickets, false);
        m_model->setUnread(m_unread);
        TicketUnreadState::instance().update(tickets);
        if (!m_loading && !m_error && m_stack->currentWidget() != m_list)
            redraw();
    } catch (...) {
        // A failed poll changes nothing on screen.
    }
    if (!self)
        co_return;
    m_pollInFlight = false;
    if (!ticketPollsMayRun())
        stopPolling();
}

void TicketListPage::startPolling()
{
    if (!ticketPollsMayRun())
        return;
    m_pollTimer = appClock().startRepeating(pollInterval, [this] {
        auto polling = silentPoll();
        Q_UNUSED(polling);
    });
}

void TicketListPage::stopPolling()
{
    m_pollTimer.cancel();
}

void TicketListPage::onLifecycleStateChanged(AppLifecycleState state)
{
    if (state == AppLifecycleState::resumed) {
        if (!m_error && !m_model->tickets().isEmpty())
            startPolling();
    } else if (state == AppLifecycleState::paused || state == AppLifecycleState::inactive) {
        stopPolling();
    }
}

bool TicketListPage::checkDebounce()
{
    return !m_actionGuard.call(SupportAction::ticketAction, [] {}, {.duration = actionDebounce, .fire = true});
}

QCoro::Task<> TicketListPage::createTicket()
{
    if (m_creating || !checkDebounce())
        co_return;
    QPointer<TicketListPage> self(this);
    m_creating = true;
    redraw();
    auto *dialog = new TicketCreateDialog([](TicketDraft draft) -> QCoro::Task<bool> {
        std::exception_ptr failure;
        bool created = false;
        try {
            auto creating = apiService().createTicket(draft.subject, draft.level, draft.content);
            created = co_await std::move(creating);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            showSupportSnack(supportFailureText(failure));
        else if (!created)
            showSupportSnack(appLocalizations().createTicketFailed());
        co_return created && !failure;
    });
    auto showing = showCommonDialog(this, dialog);
    const QVariant result = co_await std::move(showing);
    if (!self)
        co_return;
    if (result.toBool()) {
        auto loading = fetchTickets();
        co_await std::move(loading);
        if (!self)
            co_return;
        showSupportSnack(appLocalizations().ticketCreatedSuccessfully());
    }
    m_creating = false;
    redraw();
}

QCoro::Task<> TicketListPage::closeTicket(Ticket ticket)
{
    if (!checkDebounce() || m_closing)
        co_return;
    QPointer<TicketListPage> self(this);
    auto asking = globalState().showMessage(appLocalizations().confirmCloseTicket(), appLocalizations().closeTicket());
    const std::optional<bool> confirmed = co_await std::move(asking);
    if (!self || confirmed != true)
        co_return;
    m_closing = true;
    redraw();
    std::exception_ptr failure;
    bool closed = false;
    try {
        auto closing = apiService().closeTicket(ticket.id);
        closed = co_await std::move(closing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        showSupportSnack(supportFailureText(failure));
    } else if (closed) {
        m_unread.remove(ticket.id);
        auto loading = fetchTickets();
        co_await std::move(loading);
        if (!self)
            co_return;
        showSupportSnack(appLocalizations().ticketClosed());
    } else {
        showSupportSnack(appLocalizations().closeTicketFailed());
    }
    m_closing = false;
    redraw();
}

QCoro::Task<> TicketListPage::openTicket(Ticket ticket)
{
    QPointer<TicketListPage> self(this);
    if (m_unread.remove(ticket.id))
        m_model->setUnread(m_unread);
    auto showing = showTicketDetail(this, m_store, ticket.id);
    co_await std::move(showing);
    if (!self)
        co_return;
    auto loading = fetchTickets();
    co_await std::move(loading);
}

QWidget *buildTicketList(store::Store &store, SheetType type)
{
    auto *page = new TicketListPage(store);
    return new AdaptiveSheetScaffold(type, page, [] { return appLocalizations().myTickets(); },
                                     {page->refreshAction()});
}

QCoro::Task<> openTicketList(QWidget *anchor, store::Store &store)
{
    TicketUnreadState::instance().clearGlobal();
    auto showing = showExtend(
        anchor, store, [&store](SheetType type) { return buildTicketList(store, type); },
        ExtendProps{.maxWidth = 450, .blur = true});
    co_await std::move(showing);
}
