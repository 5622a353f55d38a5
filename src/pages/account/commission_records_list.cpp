/*
 * Shows the commission records as a flat list of painted rows. CommissionRecordsModel holds the
 * records, and the delegate reaches past data() to read the whole record by row number, so the
 * list must keep that model set directly, with no proxy between. Row heights are fixed, which lets
 * the view place rows without measuring them. Replacing the records goes through a model reset,
 * after which the view asks again for what it shows.
 */
#include "pages/account/commission_records_list.h"

#include "common/date_time_ext.h"
#include "l10n/app_localizations.h"
#include "pages/account/account_kit.h"
#include "providers/currency_symbol.h"
#include "widgets/theme_follow.h"

#include <QDateTime>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// The painted box is 92 high and the gap below it 8, so a row takes 100 in the view.
constexpr int kRecordRowHeight = 92;
constexpr int kRecordGap = 8;

// One row of the commission records: the time, and the order amount and the commission side by side.
class CommissionDelegate : public QStyledItemDelegate
{
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // No width of its own: the view stretches each row across its viewport, which the vertical bar
        // narrows while it shows (the whole view's width would reach under the bar and scroll sideways).
        return {0, kRecordRowHeight + kRecordGap};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The cast holds only while this model is the view's own; a sorting or filtering proxy
        // would make it invalid and the row number wrong.
        const auto *model = static_cast<const CommissionRecordsModel *>(index.model());
        const CommissionRecord &record = model->records().at(index.row());
        const ColorScheme &c = style::Theme::current().colors();
        const AppLocalizations &l = appLocalizations();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The gap is taken off the bottom of the row, which leaves the space between one box and
        // the next unpainted.
        const QRectF box = QRectF(option.rect).adjusted(0, 0, 0, -kRecordGap);
        painter->setPen(Qt::NoPen);
        painter->setBrush(c.surfaceContainer);
        painter->drawRoundedRect(box, style::radius::medium, style::radius::medium);
        paintIcon(*painter, Icons::schedule, QRectF(box.left() + 12, box.top() + 10, 14, 14),
                         c.onSurfaceVariant);
        painter->setFont(style::Theme::current().font(style::TextRole::bodySmall));
        painter->setPen(c.onSurfaceVariant);
        painter->drawText(QRectF(box.left() + 32, box.top() + 6, box.width() - 44, 22),
                          Qt::AlignLeft | Qt::AlignVCenter, commissionTimeText(record.createdAt));
        const qreal tileTop = box.top() + 32;
        // Two tiles with 12 at the outer edges and 8 between. A box 400 wide gives (400 - 24 - 8)
        // / 2 = 184 each; the second starts at 204 and ends at 388.
        const qreal tileWidth = (box.width() - 12 * 2 - 8) / 2;
        // Draws one tile, label in the upper half and amount in the lower. Its height is what the
        // box leaves: 92 - 32 - 10 = 50.
        const auto tile = [&](qreal left, const QString &label, qint64 cents, const QColor &color) {
            const QRectF area(left, tileTop, tileWidth, box.bottom() - 10 - tileTop);
            painter->setPen(Qt::NoPen);
            painter->setBrush(style::withOpacity(color, 0.08));
            painter->drawRoundedRect(area, style::radius::small, style::radius::small);
            painter->setFont(style::Theme::current().font(style::TextRole::labelSmall));
            painter->setPen(c.onSurfaceVariant);
            painter->drawText(area.adjusted(10, 4, -10, -area.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                              label);
            painter->setFont(accountFont(style::TextRole::titleSmall, 700));
            painter->setPen(color);
            // The minus is put before the formatted positive amount, so it stands ahead of
            // whatever formatMoney writes first: -250 becomes "-" followed by the text for 250.
            painter->drawText(area.adjusted(10, area.height() / 2 - 2, -10, -4),
                              Qt::AlignLeft | Qt::AlignVCenter,
                              cents < 0 ? QStringLiteral("-") + formatMoney(-cents) : formatMoney(cents));
        };
        tile(box.left() + 12, l.orderAmount(), record.orderAmount, c.primary);
        // Commission that went out (refunded, withdrawn, moved to the balance) reads as a deduction.
        tile(box.left() + 12 + tileWidth + 8, l.commissionAmount(), record.getAmount,
             record.getAmount < 0 ? c.error : c.secondary);
        painter->restore();
    }
};

} // namespace

void CommissionRecordsModel::setRecords(QList<CommissionRecord> records)
{
    // The swap must lie between begin and end of the reset; otherwise the view would go on using
    // indexes into the old list.
    beginResetModel();
    m_records = std::move(records);
    endResetModel();
}

int CommissionRecordsModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row, and rows have no children in a flat list.
    return parent.isValid() ? 0 : int(m_records.size());
}

QVariant CommissionRecordsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_records.size())
        return {};
    // The delegate paints without this text; it serves accessibility and the view's own lookups by
    // text.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return commissionTimeText(m_records.at(index.row()).createdAt);
    return {};
}

CommissionRecordsList::CommissionRecordsList(QWidget *parent) : QListView(parent)
{
    setObjectName(QStringLiteral("commissionList"));
    applyWithLanguage(this, [this] { setAccessibleName(appLocalizations().commissionRecords()); });
    m_model = new CommissionRecordsModel(this);
    setModel(m_model);
    // A view does not take ownership of its delegate, so the list is made its parent. The model is
    // owned the same way.
    setItemDelegate(new CommissionDelegate(this));
    // Every row has one height: the view never measures rows it does not show.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Leaves the viewport unfilled, so the surface behind the list shows in the gaps between rows.
    viewport()->setAutoFillBackground(false);
}

QString commissionTimeText(qint64 timestamp)
{
    return dateTimeFromUnixEpoch(timestamp).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}
