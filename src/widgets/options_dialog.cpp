/*
 * Lays out and paints a column of radio rows and turns input on it into a dialog result.
 * OptionsList measures its wrapped labels into the cached row tops, and hit testing, painting and
 * the accessible items read their rectangles from that cache. Clicks, keys and accessible presses
 * end in rowChosen or radioToggledOff, which OptionsDialog answers by closing with the row's index
 * or with an empty value. The selection is fixed when the list is built; what moves is the current
 * row, and the dialog scrolls to follow it. Opening or resizing it queues a scroll to the selected
 * row.
 */
#include "widgets/options_dialog.h"

#include "widgets/ink.h"
#include "widgets/style_tokens.h"

#include <QAccessibleActionInterface>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kPaddingLeft = 12;
constexpr int kPaddingRight = 16;
constexpr int kTitleGap = 8;
constexpr int kMinVerticalPadding = 12;
constexpr int kMinRowHeight = 56;
// A compact radio with a shrink-wrapped tap target.
constexpr int kRadioTarget = 32;
constexpr qreal kRadioOuterRadius = 8;
constexpr qreal kRadioInnerRadius = 4.5;
constexpr qreal kRadioStroke = 2;
constexpr qreal kRadioReactionRadius = 16;
// 12 + 32 + 8 = 52: where labels start, and the width that relayoutRows takes off the row on the
// left.
constexpr int kTitleLeft = kPaddingLeft + kRadioTarget + kTitleGap;
constexpr int kOptionsDialogDefaultWidth = 300;

const QMargins kContentPadding{8, 16, 8, 16};

// Labels wrap between words, and inside a word only when it is longer than the line.
QTextOption labelOption()
{
    QTextOption option(Qt::AlignLeft | Qt::AlignVCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

int wrappedLines(const QString &text, const QFont &font, qreal width)
{
    QTextLayout layout(text, font);
    layout.setTextOption(labelOption());
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how much text the line takes, so it must be set before the next
        // createLine. The floor of 1 covers a width of zero or less.
        line.setLineWidth(std::max<qreal>(1, width));
        ++lines;
    }
    layout.endLayout();
    return std::max(1, lines);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// OptionsList

OptionsList::OptionsList(QStringList labels, QList<int> selectedRows, QWidget *parent)
    : KeyboardFocusShown(parent), labels_(std::move(labels)), selected_(std::move(selectedRows))
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ink_ = new Ink(this);
    if (!selected_.isEmpty())
        current_ = selected_.first();
    // A new theme may bring another font at the same width, so the cached layout has to be dropped
    // by hand.
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        laidOutWidth_ = -1;
        updateGeometry();
        update();
    });
}

void OptionsList::relayoutRows(int width) const
{
    // tops_ starts empty, so the size test forces the first layout; afterwards the cache holds for
    // one width at a time.
    if (width == laidOutWidth_ && tops_.size() == size_t(labels_.size()) + 1)
        return;
    laidOutWidth_ = width;
    const style::Theme &theme = style::Theme::current();
    const QFont font = theme.font(style::TextRole::bodyLarge);
    const QFontMetricsF metrics(font);
    const qreal line = std::max(theme.lineHeight(style::TextRole::bodyLarge), metrics.height());
    const qreal textWidth = std::max(1, width - kTitleLeft - kPaddingRight);
    // One entry more than there are labels, so even an empty list has a valid back() of 0.
    tops_.assign(size_t(labels_.size()) + 1, 0);
    int y = 0;
    for (int i = 0; i < labels_.size(); ++i) {
        tops_[size_t(i)] = y;
        const int lines = wrappedLines(labels_[i], font, textWidth);
        // With a 24-high line, one line gives max(56, 24 + 24) = 56 and three lines give 72 + 24 =
        // 96; two such rows have the tops 0, 56 and 152.
        const int height = std::max(kMinRowHeight, int(std::ceil(lines * line)) + 2 * kMinVerticalPadding);
        y += height;
    }
    tops_.back() = y;
}

int OptionsList::heightForWidth(int width) const
{
    // This may replace the cached tops by those of another width, which is why the readers of
    // tops_ lay out for width() again first.
    relayoutRows(width);
    return tops_.back();
}

QSize OptionsList::sizeHint() const
{
    const int w = width() > 0 ? width() : kOptionsDialogDefaultWidth;
    return {kOptionsDialogDefaultWidth, heightForWidth(w)};
}

QRect OptionsList::rowRect(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    relayoutRows(width());
    return QRect(0, tops_[size_t(row)], width(), tops_[size_t(row) + 1] - tops_[size_t(row)]);
}

QRect OptionsList::radioRect(int row) const
{
    const QRect r = rowRect(row);
    if (r.isNull())
        return {};
    // QRect::center() rounds down, hence the + 1: a row from 0, 56 high, has its centre at 27, and
    // 27 - 16 + 1 = 12 leaves 12 above and below the target.
    return QRect(kPaddingLeft, r.center().y() - kRadioTarget / 2 + 1, kRadioTarget, kRadioTarget);
}

int OptionsList::rowAt(const QPoint &pos) const
{
    if (!rect().contains(pos))
        return -1;
    relayoutRows(width());
    // Finds the first top below the point and steps back one. With tops 0, 56, 112, y = 55 gives
    // row 0 and y = 56 row 1; the last entry is left out, being a bottom and not a row.
    const auto it = std::upper_bound(tops_.begin(), tops_.end() - 1, pos.y());
    const int row = int(it - tops_.begin()) - 1;
    return row >= 0 && row < rowCount() ? row : -1;
}

void OptionsList::setCurrentRow(int row)
{
    row = rowCount() == 0 ? -1 : std::clamp(row, -1, rowCount() - 1);
    // Stops repeats: Down on the last row asks for the same row and must not signal a change.
    if (row == current_)
        return;
    current_ = row;
    update();
    Q_EMIT currentRowChanged(row);
    accessibleCurrentItemChanged();
}

AccessibleItem OptionsList::accessibleItem(int index) const
{
    AccessibleItem item;
    item.role = QAccessible::RadioButton;
    item.text = labels_.value(index);
    item.rect = rowRect(index);
    item.state.checkable = true;
    item.state.checked = isSelected(index);
    item.actions = {QAccessibleActionInterface::pressAction()};
    return item;
}

void OptionsList::doAccessibleItemAction(int index, const QString &)
{
    if (index < 0 || index >= rowCount())
        return;
    // The action's name is not looked at, as press is the one offered. A selected row is chosen
    // again here, whereas a click on its radio toggles it off.
    setCurrentRow(index);
    Q_EMIT rowChosen(index);
}

void OptionsList::focusInEvent(QFocusEvent *event)
{
    KeyboardFocusShown::focusInEvent(event);
    accessibleFocusEntered();
}

int OptionsList::nextRow(int from, int step) const
{
    if (rowCount() == 0)
        return -1;
    // With no current row yet, moving down enters at the first row and moving up at the last.
    // Otherwise the step stops at the ends and does not wrap: from row 8 of 10, a step of 5 gives
    // 9.
    if (from < 0)
        return step > 0 ? 0 : rowCount() - 1;
    return std::clamp(from + step, 0, rowCount() - 1);
}

void OptionsList::setHover(int row, bool onRadio)
{
    if (row == hoverRow_ && onRadio == hoverRadio_)
        return;
    hoverRow_ = row;
    hoverRadio_ = onRadio;
    update();
}

void OptionsList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayoutRows(width());
}

void OptionsList::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos);
    setHover(row, row >= 0 && radioRect(row).contains(pos));
    QWidget::mouseMoveEvent(event);
}

void OptionsList::leaveEvent(QEvent *event)
{
    setHover(-1, false);
    QWidget::leaveEvent(event);
}

void OptionsList::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    pressRow_ = rowAt(pos);
    pressRadio_ = pressRow_ >= 0 && radioRect(pressRow_).contains(pos);
    if (pressRow_ >= 0) {
        // Kept apart from pressRow_, which the release clears while paintEvent still draws the ink
        // in this row.
        inkRow_ = pressRow_;
        ink_->press(event->position());
    }
    event->accept();
}

void OptionsList::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    ink_->release();
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos);
    const bool onRadio = row >= 0 && radioRect(row).contains(pos);
    // Cleared at once, so a release without a press of its own matches no row.
    const int pressed = std::exchange(pressRow_, -1);
    event->accept();
    // A tap counts where it started and ended on the same target.
    if (row < 0 || row != pressed || onRadio != pressRadio_)
        return;
    setCurrentRow(row);
    if (onRadio && isSelected(row))
        Q_EMIT radioToggledOff(row);
    else
        Q_EMIT rowChosen(row);
}

void OptionsList::keyPressEvent(QKeyEvent *event)
{
    // One row less than the parent can show at the minimum height: 400 / 56 = 7, so a page is 6
    // rows. Taller rows make a page longer than the view.
    const int page = std::max(1, (parentWidget() ? parentWidget()->height() : height()) / kMinRowHeight - 1);
    int target = current_;
    switch (event->key()) {
    case Qt::Key_Up:
        target = nextRow(current_, -1);
        break;
    case Qt::Key_Down:
        target = nextRow(current_, 1);
        break;
    case Qt::Key_PageUp:
        target = nextRow(current_, -page);
        break;
    case Qt::Key_PageDown:
        target = nextRow(current_, page);
        break;
    case Qt::Key_Home:
        target = rowCount() > 0 ? 0 : -1;
        break;
    case Qt::Key_End:
        target = rowCount() - 1;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Holding the key down must not choose again and again; the repeats are still accepted
        // below.
        if (current_ >= 0 && !event->isAutoRepeat())
            Q_EMIT rowChosen(current_);
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Done even when the target is the current row: setCurrentRow then returns early, and the
    // update below is what draws the focus.
    showKeyboardFocus();
    setCurrentRow(target);
    update();
    event->accept();
}

void OptionsList::paintEvent(QPaintEvent *event)
{
    if (rowCount() == 0)
        return;
    relayoutRows(width());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const style::Theme &theme = style::Theme::current();
    const ColorScheme &colors = theme.colors();
    const QFont font = theme.font(style::TextRole::bodyLarge);
    painter.setFont(font);

    // Only the rows that meet the area to draw.
    const QRect area = event->rect();
    const auto first = std::upper_bound(tops_.begin(), tops_.end() - 1, area.top());
    int row = std::max(0, int(first - tops_.begin()) - 1);
    for (; row < rowCount() && tops_[size_t(row)] <= area.bottom(); ++row) {
        const QRect bounds = rowRect(row);
        QPainterPath rowShape;
        rowShape.addRect(QRectF(bounds));
        if (row == hoverRow_ && !hoverRadio_)
            painter.fillRect(bounds, style::withOpacity(colors.onSurface, style::stateLayer::hover));
        if (row == current_ && focusShown())
            painter.fillRect(bounds, style::withOpacity(colors.onSurface, style::stateLayer::focus));
        if (row == inkRow_)
            ink_->paint(painter, rowShape, colors.onSurface);

        const bool selected = isSelected(row);
        const QPointF centre = QRectF(radioRect(row)).center();
        if (row == hoverRow_ && hoverRadio_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(
                style::withOpacity(selected ? colors.primary : colors.onSurface, style::stateLayer::hover));
            painter.drawEllipse(centre, kRadioReactionRadius, kRadioReactionRadius);
        }
        const QColor radio = selected ? colors.primary : colors.onSurfaceVariant;
        painter.setPen(QPen(radio, kRadioStroke));
        painter.setBrush(Qt::NoBrush);
        // A stroke is centred on its path: at radius 8 - 2 / 2 = 7 its outer edge lies at 8.
        const qreal ring = kRadioOuterRadius - kRadioStroke / 2;
        painter.drawEllipse(centre, ring, ring);
        if (selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(radio);
            painter.drawEllipse(centre, kRadioInnerRadius, kRadioInnerRadius);
        }

        const QRect text =
            bounds.adjusted(kTitleLeft, kMinVerticalPadding, -kPaddingRight, -kMinVerticalPadding);
        painter.setPen(colors.onSurface);
        painter.drawText(QRectF(text), labels_[row], labelOption());
    }
}

// ---------------------------------------------------------------------------------------------
// OptionsDialog

OptionsDialog::OptionsDialog(const QString &title, QStringList labels, QList<int> selectedRows,
                             QWidget *parent)
    : FittedDialog(title, new OptionsList(std::move(labels), std::move(selectedRows)), {}, kContentPadding,
                   parent)
{
    // The cast relies on child() being the list handed to FittedDialog above.
    list_ = static_cast<OptionsList *>(child());
    list_->setAccessibleName(title);
    setFocusProxy(list_);
    connect(list_, &OptionsList::rowChosen, this, [this](int row) { closeWith(QVariant(row)); });
    // The selected row's radio toggles it off: the dialog closes with none.
    connect(list_, &OptionsList::radioToggledOff, this, [this] { closeWith(QVariant()); });
    connect(list_, &OptionsList::currentRowChanged, this, &OptionsDialog::ensureRowVisible);
}

void OptionsDialog::showEvent(QShowEvent *event)
{
    FittedDialog::showEvent(event);
    scheduleScrollToSelected();
}

void OptionsDialog::resizeEvent(QResizeEvent *event)
{
    FittedDialog::resizeEvent(event);
    // Laid out anew (the window changed size): the current value is brought into view again.
    if (isVisible())
        scheduleScrollToSelected();
}

void OptionsDialog::scheduleScrollToSelected()
{
    if (scrollPending_ || list_->selectedRows().isEmpty())
        return;
    scrollPending_ = true;
    // Queued, so it runs after the show or resize event has been handled. With the dialog as
    // context, the call is dropped if the dialog is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            scrollPending_ = false;
            scrollToSelected();
        },
        Qt::QueuedConnection);
}

void OptionsDialog::scrollToSelected()
{
    QScrollArea *area = scrollArea();
    QWidget *holder = area->widget();
    if (!holder || list_->selectedRows().isEmpty())
        return;
    // Every selected row asks in turn; the last one's request stands, as rows are visited in order.
    const int row = list_->selectedRows().last();
    const QRect rect = list_->rowRect(row);
    if (rect.isNull())
        return;
    // The scroll bar limits the value to its range, so a row near the end shows as high as the
    // list allows and not at the top.
    area->verticalScrollBar()->setValue(list_->mapTo(holder, rect.topLeft()).y());
}

void OptionsDialog::ensureRowVisible(int row)
{
    const QRect rect = list_->rowRect(row);
    if (rect.isNull())
        return;
    // Half the row's height above and below its centre asks for the whole row; a row already in
    // view causes no scrolling.
    const QPoint centre = list_->mapTo(scrollArea()->widget(), rect.center());
    scrollArea()->ensureVisible(centre.x(), centre.y(), 0, rect.height() / 2);
}
