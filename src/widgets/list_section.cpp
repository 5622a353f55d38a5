/*
 * Draws section headers and the lines between rows, and assembles rows into lists and columns.
 * ListHeader measures and paints from the same text layouts, so heightForWidth, titleRect and
 * paintEvent must agree on fonts and text width. ListDivider and paintRowDivider both end in
 * paintDividerLine, which puts the line on whole device pixels. The builders at the end return
 * widgets without a parent, so the caller has to put them into a layout or window of its own.
 */
#include "widgets/list_section.h"

#include "common/color_ext.h"
#include "common/constant.h"
#include "widgets/card.h"
#include "widgets/elided_text.h"
#include "widgets/style_tokens.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int kHeaderTitleWeight = 600;
constexpr int kActionsSpacing = 4;
constexpr int kActionsEndGap = 8;
constexpr qreal kSectionV2Radius = 18;
constexpr qreal kSectionV2ItemRadius = 4;
constexpr int kSectionV2Gap = 2;
constexpr int kListViewBottom = 16;

} // namespace

// ---- ListHeader ----

ListHeader::ListHeader(const QString &title, std::optional<QString> subtitle, QList<QWidget *> actions,
                       std::optional<QMarginsF> padding, QWidget *parent)
    : QWidget(parent), title_(title), subtitle_(std::move(subtitle)), padding_(padding)
{
    // With a fixed vertical policy a layout gives the header just the height that heightForWidth()
    // returns, never spare space.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (!actions.isEmpty()) {
        actionsBox_ = new QWidget(this);
        auto *row = new QHBoxLayout(actionsBox_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        for (int i = 0; i < actions.size(); ++i) {
            if (i > 0)
                row->addSpacing(kActionsSpacing);
            // Adding an action to this row makes actionsBox_ its parent, so the header owns it
            // from here on.
            row->addWidget(actions[i]);
        }
        // This gap is part of the box's size hint, so actionsWidth() already includes it: one
        // action 40 wide reserves 48.
        row->addSpacing(kActionsEndGap);
    }
    // A new theme can change the padding and fonts while the header keeps its size. No resize
    // event comes then, so the actions are placed here as well.
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] {
        updateGeometry();
        placeActions();
        update();
    });
}

void ListHeader::setTitle(const QString &title)
{
    if (title == title_)
        return;
    title_ = title;
    updateGeometry();
    update();
    accessibleNameChanged();
}

QMarginsF ListHeader::effectivePadding() const
{
    // Without a padding of its own the header works it out at every call, so a new text scale
    // leaves no stored value to refresh.
    return padding_.value_or(listHeaderPadding(style::Theme::current().textScale()));
}

QFont ListHeader::titleFont() const
{
    QFont font = style::Theme::current().font(style::TextRole::labelLarge);
    style::setTextWeight(font, kHeaderTitleWeight);
    return font;
}

qreal ListHeader::actionsWidth() const
{
    return actionsBox_ ? actionsBox_->sizeHint().width() : 0;
}

QRectF ListHeader::titleRect() const
{
    const QMarginsF padding = effectivePadding();
    // The text gets what the padding and the actions leave. At 300 wide, with 16 and 8 of padding
    // and 48 of actions, that is 228; a header too narrow for them gets 0, not a negative width.
    const qreal textWidth = std::max<qreal>(0, width() - padding.left() - padding.right() - actionsWidth());
    const TextBlock block =
        layoutTextBlock(title_, titleFont(), textLineHeight(style::TextRole::labelLarge), textWidth, 0);
    return {padding.left(), padding.top(), textWidth, block.height()};
}

int ListHeader::heightForWidth(int width) const
{
    // Repeats the width calculation of titleRect() for a width not yet applied, so a change to one
    // belongs in both. The texts stack and the actions stand beside them, so the taller side
    // counts: texts of 20 and 16 next to actions of 40 give 40, and 24 and 8 of padding make it
    // 72.
    const QMarginsF padding = effectivePadding();
    const qreal textWidth = std::max<qreal>(0, width - padding.left() - padding.right() - actionsWidth());
    qreal height =
        layoutTextBlock(title_, titleFont(), textLineHeight(style::TextRole::labelLarge), textWidth, 0)
            .height();
    if (subtitle_)
        height += layoutTextBlock(*subtitle_, style::TextRole::bodySmall, textWidth, 0).height();
    if (actionsBox_)
        height = std::max<qreal>(height, actionsBox_->sizeHint().height());
    return int(std::ceil(height + padding.top() + padding.bottom()));
}

QSize ListHeader::sizeHint() const
{
    const QMarginsF padding = effectivePadding();
    // A width of 1e6 keeps ordinary text from wrapping, which gives the natural width of the
    // longer of the two texts.
    qreal text =
        layoutTextBlock(title_, titleFont(), textLineHeight(style::TextRole::labelLarge), 1e6, 0).width;
    if (subtitle_)
        text = std::max(text, layoutTextBlock(*subtitle_, style::TextRole::bodySmall, 1e6, 0).width);
    const int width = int(std::ceil(padding.left() + text + actionsWidth() + padding.right()));
    return {width, heightForWidth(width)};
}

QSize ListHeader::minimumSizeHint() const
{
    // A minimum width of 0 lets a layout squeeze the header and wrap its texts. The height belongs
    // to the current width, taken as at least 1 when the header has none yet.
    return {0, heightForWidth(std::max(width(), 1))};
}

void ListHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ColorScheme &colors = style::Theme::current().colors();
    const QRectF titleArea = titleRect();
    const TextBlock title = layoutTextBlock(title_, titleFont(), textLineHeight(style::TextRole::labelLarge),
                                            titleArea.width(), 0);
    paintTextBlock(painter, title, titleArea, ColorExtension::opacity80(colors.onSurfaceVariant));
    if (subtitle_) {
        const TextBlock subtitle =
            layoutTextBlock(*subtitle_, style::TextRole::bodySmall, titleArea.width(), 0);
        paintTextBlock(painter, subtitle,
                       QRectF(titleArea.left(), titleArea.bottom(), titleArea.width(), subtitle.height()),
                       colors.outline);
    }
}

void ListHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeActions();
}

void ListHeader::placeActions()
{
    if (!actionsBox_)
        return;
    const QMarginsF padding = effectivePadding();
    const QSize hint = actionsBox_->sizeHint();
    // Centres the actions between the paddings, not in the whole header. At 72 high with 24 above
    // and 8 below, inner is 40, so a box 24 high starts at 24 + 8 = 32.
    const qreal inner = height() - padding.top() - padding.bottom();
    actionsBox_->setGeometry(int(width() - padding.right() - hint.width()),
                             int(padding.top() + (inner - hint.height()) / 2.0), hint.width(), hint.height());
}

// ---- ListDivider ----

ListDivider::ListDivider(qreal indent, QColor color, QWidget *parent)
    : QWidget(parent), left_(indent), right_(indent), color_(color)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The theme's colour is looked up while painting and the height is fixed, so a repaint is
    // enough here.
    connect(&style::Theme::current(), &style::Theme::changed, this, qOverload<>(&QWidget::update));
}

void ListDivider::setInsets(qreal left, qreal right)
{
    left_ = left;
    right_ = right;
    update();
}

void ListDivider::setOpacity(qreal opacity)
{
    opacity_ = opacity;
    update();
}

QSize ListDivider::sizeHint() const
{
    return {0, 1};
}

void ListDivider::follow(QWidget *row)
{
    // A row hidden before this call sends no hide event any more, so its state is read once.
    // isHidden() is also true for a widget that was never shown; without the explicit flag the
    // lines of fresh rows would be hidden too.
    if (row->isHidden() && row->testAttribute(Qt::WA_WState_ExplicitShowHide))
        hide();
    row->installEventFilter(this);
}

bool ListDivider::eventFilter(QObject *watched, QEvent *event)
{
    // These events tell of the row's own hiding and showing, not of an ancestor's, so hiding a
    // whole page leaves the line's state alone. Clearing the explicit flag below takes back an
    // earlier hide(), which would otherwise keep the line hidden once it has a parent.
    if (event->type() == QEvent::HideToParent) {
        hide();
    } else if (event->type() == QEvent::ShowToParent && isHidden()) {
        // Not in a column yet: shown by the layout it is put in, never as a window of its own.
        if (parentWidget())
            show();
        else
            setAttribute(Qt::WA_WState_ExplicitShowHide, false);
    }
    return QWidget::eventFilter(watched, event);
}

void ListDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The opacity multiplies the colour's own alpha: a colour at 0.5 with opacity_ 0.5 is drawn at
    // 0.25.
    const QColor color = color_.isValid() ? color_ : style::Theme::current().colors().outlineVariant;
    paintDividerLine(painter, QRectF(left_, 0, std::max<qreal>(0, width() - left_ - right_), 1),
                     style::withOpacity(color, color.alphaF() * opacity_));
}

void paintDividerLine(QPainter &painter, const QRectF &line, const QColor &color)
{
    const QTransform toDevice = painter.deviceTransform();
    // Snapping needs edges parallel to the device's axes and a way back to logical coordinates.
    // Without them the line is filled as it stands.
    if (line.isEmpty() || toDevice.isRotating() || !toDevice.isInvertible()) {
        painter.fillRect(line, color);
        return;
    }
    // From the device pixel its edge rounds to (where a widget a logical pixel high begins on the device),
    // as many whole device pixels as the scale holds whole in its thickness: a widget of that thickness
    // covers at least that many wherever it stands.
    const QRectF device = toDevice.mapRect(line);
    const bool across = line.width() >= line.height();
    const qreal scale = across ? std::abs(toDevice.m22()) : std::abs(toDevice.m11());
    // A scale of 1.5 gives 1 device pixel, 2 gives 2, and 0.8 is raised from 0 to 1 so the line
    // stays visible. The 1e-6 keeps a scale of 1.9999999 from dropping to 1.
    const qreal thickness = std::max<qreal>(1, std::floor(scale * (across ? line.height() : line.width()) + 1e-6));
    // Both ends are rounded separately, but the thickness is never derived from rounded edges, as
    // it would then vary with position. At 150 % a line at y 11 falls on 16.5 and fills device row
    // 17.
    QRectF snapped;
    if (across)
        snapped = QRectF(std::round(device.left()), std::round(device.top()),
                         std::round(device.right()) - std::round(device.left()), thickness);
    else
        snapped = QRectF(std::round(device.left()), std::round(device.top()), thickness,
                         std::round(device.bottom()) - std::round(device.top()));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The painter still applies its transform, so the snapped rectangle is mapped back first.
    painter.fillRect(toDevice.inverted().mapRect(snapped), color);
    painter.restore();
}

void paintRowDivider(QPainter &painter, const QRectF &row, qreal indent, const QColor &color)
{
    // QRectF's bottom is the true edge, so the line lies inside the row: one from 0 to 56 has it
    // from 55 to 56.
    const QRectF line(row.left() + indent, row.bottom() - 1, std::max<qreal>(0, row.width() - 2 * indent), 1);
    paintDividerLine(painter, line, color.isValid() ? color : style::Theme::current().colors().outlineVariant);
}

// ---- section builders ----

QList<QWidget *> withDividers(const QList<QWidget *> &rows)
{
    QList<QWidget *> out;
    // Three rows give five widgets: row, line, row, line, row. A single row comes back alone.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            auto *divider = new ListDivider;
            divider->follow(rows[i]);
            out.append(divider);
        }
        out.append(rows[i]);
    }
    return out;
}

QList<QWidget *> generateSection(const QList<QWidget *> &items, const std::optional<QString> &title,
                                 bool isFirst)
{
    QList<QWidget *> result;
    // Tested before the title, so a section without rows leaves no lone header.
    if (items.isEmpty())
        return result;
    if (title) {
        QMarginsF padding = listHeaderPadding(style::Theme::current().textScale());
        if (isFirst)
            padding.setTop(style::ap(8));
        result.append(new ListHeader(*title, std::nullopt, {}, padding));
    }
    result += withDividers(items);
    return result;
}

QWidget *generateSectionV2(const QList<QWidget *> &items, const QString &title)
{
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (!items.isEmpty())
        layout->addWidget(new ListHeader(title));

    // The box's own rounding shows on the outer corners of the first and last item.
    auto *box = new QWidget(column);
    box->setObjectName(QStringLiteral("sectionBox"));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->setSpacing(kSectionV2Gap);
    for (int i = 0; i < items.size(); ++i) {
        // Of three items the first gets 18 on top, the last 18 at the bottom, and the other
        // corners stay 4. A single item meets both conditions and gets 18 all round.
        CornerRadii radii = CornerRadii::all(kSectionV2ItemRadius);
        if (i == 0)
            radii.topLeft = radii.topRight = kSectionV2Radius;
        if (i == items.size() - 1)
            radii.bottomLeft = radii.bottomRight = kSectionV2Radius;
        CommonCardOptions options;
        options.type = CommonCardType::filled;
        options.radius = 0;
        options.shape = radii;
        options.child = items[i];
        boxLayout->addWidget(new CommonCard(std::move(options)));
    }
    layout->addWidget(box);
    return column;
}

QScrollArea *generateListView(const QList<QWidget *> &items)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so rows wrap or shrink instead of needing the
    // horizontal bar.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, kListViewBottom);
    column->setSpacing(0);
    for (QWidget *item : items)
        column->addWidget(item);
    // Takes the spare height when the rows are shorter than the viewport, so they stay together at
    // the top.
    column->addStretch(1);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget(), which turns the content's background filling on.
    content->setAutoFillBackground(false);
    return scroll;
}
