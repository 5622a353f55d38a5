/*
 * Draws the invitation codes as cards and turns clicks on them into requests for the QR dialog or
 * the clipboard. The model holds the codes, the delegate paints each card straight from it, and
 * the list view owns both. The two round buttons are only pictures in the delegate, so painting,
 * hit testing, cursor and tooltips share one geometry function and must keep using it to agree.
 * Mouse clicks and presses on the base view's card buttons end in the same two signals, which
 * carry the code's text.
 */
#include "pages/account/invite_codes_list.h"

#include "l10n/app_localizations.h"
#include "pages/account/account_kit.h"
#include "pages/account/commission_records_list.h"
#include "widgets/theme_follow.h"

#include <QCursor>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

// Replaces the whole list in a model reset, so the view drops its selection and current row even
// when the new codes equal the old ones.
void InviteCodesModel::setCodes(QList<InviteCode> codes)
{
    beginResetModel();
    m_codes = std::move(codes);
    endResetModel();
}

// A valid parent would ask for children of a code; the list is flat, so it has none.
int InviteCodesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_codes.size());
}

QVariant InviteCodesModel::data(const QModelIndex &index, int role) const
{
    // A row past the end gives an empty value, which keeps `at` below within its bounds.
    if (!index.isValid() || index.row() >= m_codes.size())
        return {};
    const InviteCode &code = m_codes.at(index.row());
    // The visible text, the accessible text and the card key are all the bare code; the time is
    // exposed only as the accessible description, in the same wording the delegate paints.
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case CardListRole::key:
        return code.code;
    case Qt::AccessibleDescriptionRole:
        return commissionTimeText(code.createdAt);
    default:
        return {};
    }
}

namespace {

QFont inviteCodeFont()
{
    // Only the family is replaced, so size and weight still come from the account font. The
    // generic family is the fallback where the first one is not installed.
    QFont mono = accountFont(style::TextRole::titleMedium, 600);
    mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    return mono;
}

// One code: the card, the code in a monospaced face, the clock and the time, the QR and copy buttons.
class InviteCodeDelegate : public QStyledItemDelegate
{
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // No width of its own: the view stretches each row across its viewport, which the vertical bar
        // narrows while it shows (the whole view's width would reach under the bar and scroll sideways).
        return {0, InviteCodesList::rowHeight + InviteCodesList::rowGap};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The cast is unchecked: the delegate works only on an index that comes straight from an
        // InviteCodesModel, so a proxy model put between them would break it.
        const auto *model = static_cast<const InviteCodesModel *>(index.model());
        const InviteCode &code = model->codes().at(index.row());
        const ColorScheme &c = style::Theme::current().colors();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The row's rectangle includes the gap below the card. Cutting it off here matches what
        // the hit test, the card shape and the card buttons do.
        const QRect row = option.rect.adjusted(0, 0, 0, -InviteCodesList::rowGap);
        // Half a pixel inwards puts a 1-pixel pen on whole pixels; on the bare rectangle the
        // outline would straddle two and look blurred.
        const QRectF box = QRectF(row).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->setPen(QPen(style::withOpacity(c.outlineVariant, 0.6), style::size::outlineWidth));
        painter->setBrush(c.surfaceContainerLow);
        painter->drawRoundedRect(box, style::radius::large, style::radius::large);

        const QRect qr = InviteCodesList::partRect(row, InviteCodesList::Part::qr);
        // Text ends 4 pixels before the QR button. In a card 400 wide starting at 0 that button
        // begins at 314, so the code has from 12 to 310 and is elided beyond that.
        const qreal textRight = qr.left() - 4;
        const QFont codeFont = inviteCodeFont();
        const QFontMetrics codeMetrics(codeFont);
        painter->setFont(codeFont);
        painter->setPen(c.onSurface);
        const QRectF codeLine(row.left() + 12, row.top() + 8, textRight - row.left() - 12, codeMetrics.height());
        painter->drawText(codeLine, Qt::AlignLeft | Qt::AlignVCenter,
                          codeMetrics.elidedText(code.code, Qt::ElideRight, int(codeLine.width())));
        const QFont timeFont = style::Theme::current().font(style::TextRole::bodySmall);
        const QFontMetrics timeMetrics(timeFont);
        const qreal timeTop = codeLine.bottom() + 2;
        paintIcon(*painter, Icons::schedule,
                  QRectF(row.left() + 12, timeTop + (timeMetrics.height() - 12) / 2.0, 12, 12), c.onSurfaceVariant);
        painter->setFont(timeFont);
        painter->setPen(c.onSurfaceVariant);
        painter->drawText(QRectF(row.left() + 28, timeTop, textRight - row.left() - 28, timeMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, commissionTimeText(code.createdAt));

        // The rows are drawn on the view's viewport: the pointer is read in its coordinates.
        const QWidget *surface = option.widget;
        if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
            surface = view->viewport();
        const QPoint pointer = surface ? surface->mapFromGlobal(QCursor::pos()) : QPoint(-1, -1);
        for (const auto part : {InviteCodesList::Part::qr, InviteCodesList::Part::copy}) {
            const QRectF button = InviteCodesList::partRect(row, part);
            // The mouse-over state holds for the whole row, so the pointer's own position decides
            // which of the two buttons is highlighted.
            const bool hovered = (option.state & QStyle::State_MouseOver) && button.contains(pointer);
            if (hovered) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(style::withOpacity(c.onSurfaceVariant, style::stateLayer::hover));
                painter->drawEllipse(button);
            }
            const QRectF icon(button.center().x() - 12, button.center().y() - 12, 24, 24);
            paintIcon(*painter, part == InviteCodesList::Part::qr ? Icons::qr_code : Icons::content_copy, icon,
                      c.onSurfaceVariant);
        }
        painter->restore();
    }
};

} // namespace

InviteCodesList::InviteCodesList(QWidget *parent) : CardListView(parent)
{
    setObjectName(QStringLiteral("inviteCodesList"));
    applyWithLanguage(this, [this] { setAccessibleName(appLocalizations().inviteCodeList()); });
    m_model = new InviteCodesModel(this);
    setModel(m_model);
    setItemDelegate(new InviteCodeDelegate(this));
    // Every row has the same height, 64 for the card plus 8 for the gap, so the view need not
    // measure each one in a long list.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport()->setAutoFillBackground(false);
    setCardShape([](const QRect &row) { return row.adjusted(0, 0, 0, -rowGap); }, style::radius::large);
    // The rectangles come from the same function as the painted circles, so a card button lies
    // exactly over its picture. The id is the Part value, which the handler below casts back.
    setCardButtons([](const QModelIndex &, const QRect &row) {
        const QRect card = row.adjusted(0, 0, 0, -rowGap);
        const AppLocalizations &l = appLocalizations();
        return QList<CardButton>{
            {.id = int(Part::qr), .label = l.qrcode(), .iconOnly = true, .rect = partRect(card, Part::qr),
             .radius = buttonSide / 2.0},
            {.id = int(Part::copy), .label = l.copy(), .iconOnly = true, .rect = partRect(card, Part::copy),
             .radius = buttonSide / 2.0}};
    });
    connect(this, &CardListView::cardButtonPressed, this, [this](const QModelIndex &index, int part) {
        const QString code = m_model->codes().at(index.row()).code;
        if (Part(part) == Part::qr)
            Q_EMIT qrRequested(code);
        else
            Q_EMIT copyRequested(code);
    });
}

// Works from the right edge: a 6-pixel margin, copy, then QR directly to its left. QRect::right()
// is the last pixel inside, hence the + 1. For a card 400 by 64 at the origin, copy starts at 399
// - 6 - 40 + 1 = 354, QR at 314, both at top 12.
QRect InviteCodesList::partRect(const QRect &row, Part part)
{
    const int top = row.top() + (row.height() - buttonSide) / 2;
    const int copyLeft = row.right() - 6 - buttonSide + 1;
    const int left = part == Part::copy ? copyLeft : copyLeft - buttonSide;
    return {left, top, buttonSide, buttonSide};
}

// Positions are in viewport coordinates, as visualRect gives them. An invalid index yields none,
// so callers may pass the result of indexAt unchecked.
InviteCodesList::Part InviteCodesList::partAt(const QModelIndex &index, const QPoint &pos) const
{
    if (!index.isValid())
        return Part::none;
    const QRect row = visualRect(index).adjusted(0, 0, 0, -rowGap);
    for (const Part part : {Part::qr, Part::copy}) {
        if (partRect(row, part).contains(pos))
            return part;
    }
    return Part::none;
}

// The base view handles the release first; a left release over a painted button then counts as a
// click on it.
void InviteCodesList::mouseReleaseEvent(QMouseEvent *event)
{
    CardListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    const Part part = partAt(index, pos);
    if (part == Part::none)
        return;
    // A copy, not a reference into the model: a slot that replaces the codes while the signal is
    // being delivered leaves this string intact.
    const QString code = m_model->codes().at(index.row()).code;
    if (part == Part::qr)
        Q_EMIT qrRequested(code);
    else
        Q_EMIT copyRequested(code);
}

void InviteCodesList::mouseMoveEvent(QMouseEvent *event)
{
    CardListView::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    const bool onButton = partAt(indexAt(pos), pos) != Part::none;
    viewport()->setCursor(onButton ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Moving from one button to the other stays within one row, which changes no item state, so
    // the highlight needs an explicit repaint.
    viewport()->update();
}

bool InviteCodesList::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const Part part = partAt(indexAt(help->pos()), help->pos());
        if (part == Part::qr) {
            QToolTip::showText(help->globalPos(), appLocalizations().qrcode(), viewport());
            return true;
        }
        if (part == Part::copy) {
            QToolTip::showText(help->globalPos(), appLocalizations().copy(), viewport());
            return true;
        }
        // Off the buttons a tooltip still showing is taken down. The event is consumed here, so
        // the base view never shows one of its own.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // Once the pointer has left, a last repaint removes the highlight circle.
    if (event->type() == QEvent::Leave)
        viewport()->update();
    return CardListView::viewportEvent(event);
}
