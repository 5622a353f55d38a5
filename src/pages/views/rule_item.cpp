/*
 * Shows Clash rules as rows with a title, a detail, a target and, for an invalid rule, an info
 * button. RulesModel holds the rules and the selected ids and answers the roles the list asks for.
 * RuleItemDelegate does not go through those roles for its own drawing: ruleOf() takes the Rule
 * straight from the model. One function, partsOfColumn(), splits the row, and painting, mouse
 * handling, buttons and tooltips all use its rectangles, so what is drawn and what reacts stay in
 * step. checkRule() decides both the target's colour and whether the info button exists.
 */
#include "pages/views/rule_item.h"

#include "common/color_scheme.h"
#include "enums/enums.h"
#include "l10n/app_localizations.h"
#include "widgets/card_paint.h"
#include "widgets/elided_label.h"
#include "widgets/elided_text.h"
#include "widgets/icon.h"
#include "widgets/style_tokens.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace {

// The design colours of the two built-in targets before they are matched to the scheme.
constexpr QRgb kDirectGreen = 0xFF4CAF50;
// Like the green above, this passes through harmonize() with the scheme's primary colour before
// use, so the drawn colour differs from the constant.
constexpr QRgb kRejectOrange = 0xFFFF9800;
constexpr qreal kInfoIconSize = 16;
constexpr qreal kEndGap = 8;
constexpr qreal kDetailOpacity = 0.6;

// Keeps the size and weight the theme gives the role and swaps only the family. The style hint
// lets Qt look for another fixed-width font when neither family is installed.
QFont monospace(style::TextRole role)
{
    QFont font = style::Theme::current().font(role);
    font.setFamilies({QStringLiteral("JetBrainsMono"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    return font;
}

// Painting and the tooltip test both lay out text here, so the tooltip's idea of an elided detail
// matches what the row shows.
TextBlock oneLine(const QString &text, const QFont &font, style::TextRole role, qreal width)
{
    return layoutTextBlock(text, font, textLineHeight(role), width, 1, false);
}

// Gives null for a model of another type, such as a proxy, and for a row out of range. The pointer
// leads into the model's own list, so it must not be kept past the next setRules().
const Rule *ruleOf(const QModelIndex &index)
{
    const auto *model = qobject_cast<const RulesModel *>(index.model());
    if (!model || index.row() < 0 || index.row() >= model->rules().size())
        return nullptr;
    return &model->rules()[index.row()];
}

} // namespace

RuleCheck checkRule(const Rule &rule, const ColorScheme &colors)
{
    // This test comes before the target is looked at, so a SUB_RULE rule whose target happens to
    // be DIRECT is still reported as invalid.
    if (rule.ruleAction == RuleAction::SUB_RULE)
        return {true, colors.error};
    // An absent target becomes an empty string, matches none of the names below and falls through
    // to the invalid result.
    const QString target = rule.ruleTarget.value_or(QString()).toUpper();
    const QRgb primary = colors.primary.rgba();
    if (target == QLatin1String("DIRECT"))
        return {false, QColor::fromRgba(harmonize(kDirectGreen, primary))};
    if (target == QLatin1String("REJECT"))
        return {false, QColor::fromRgba(harmonize(kRejectOrange, primary))};
    if (target == QLatin1String("MATCH"))
        return {false, colors.tertiary};
    return {true, colors.error};
}

QString ruleInfoMessage(const Rule &rule)
{
    if (rule.ruleAction == RuleAction::SUB_RULE)
        return appLocalizations().invalidSubRule(rule.subRule.value_or(QString()));
    return appLocalizations().invalidPolicy(rule.ruleTarget.value_or(QString()));
}

QString ruleDetail(const Rule &rule)
{
    const std::optional<QString> &detail =
        rule.ruleAction == RuleAction::RULE_SET ? rule.ruleProvider : rule.content;
    return detail.value_or(QString());
}

std::optional<QString> ruleTargetText(const Rule &rule)
{
    return rule.ruleAction == RuleAction::SUB_RULE ? rule.subRule : rule.ruleTarget;
}

// ---- the model ----

void RulesModel::setRules(QList<Rule> rules)
{
    // The reset makes views drop their indexes into the old list. The selection is left as it is,
    // so ids of rules that are gone may remain in it until setSelection() is called.
    beginResetModel();
    rules_ = std::move(rules);
    endResetModel();
}

void RulesModel::setSelection(QSet<qint64> selection)
{
    // An equal set returns early and spares the views a repaint of every row.
    if (selection == selection_)
        return;
    selection_ = std::move(selection);
    // The whole range is announced with the selected role alone, without working out which rows
    // changed. With no rows there is no valid index to announce, hence the test.
    if (!rules_.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(rules_.size()) - 1), {ListItemRole::selected});
}

int RulesModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(rules_.size());
}

QVariant RulesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rules_.size())
        return {};
    const Rule &rule = rules_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return qName(rule.ruleAction);
    case ListItemRole::subtitle:
        return ruleDetail(rule);
    case ListItemRole::selected:
        // Selection is kept by rule id and not by row, so it follows a rule when the order
        // changes.
        return selection_.contains(rule.id);
    case ListItemRole::warning:
        return checkRule(rule, style::Theme::current().colors()).invalid;
    case ListItemRole::position: {
        // The row check above guarantees at least one rule, so last is 0 or more. With one rule
        // the row is start and end at once; with three, rows 0 and 2 get start and end, and row 1
        // gets an empty value.
        const int last = int(rules_.size()) - 1;
        if (last == 0)
            return int(ItemPosition::startAndEnd);
        if (index.row() == 0)
            return int(ItemPosition::start);
        if (index.row() == last)
            return int(ItemPosition::end);
        return {};
    }
    default:
        return {};
    }
}

// ---- the row ----

RuleItemDelegate::RuleItemDelegate(QObject *parent)
    : ListItemViewDelegate(ListItemViewDelegate::RowStyle::decoration, parent)
{
    // The metrics are read, changed in one field and set again, so the other measures of the base
    // class stay. One subtitle line matches the single line paintContent() draws.
    ListTileMetrics rowMetrics = metrics();
    rowMetrics.subtitleMaxLines = 1;
    setMetrics(rowMetrics);
    setCheckBoxes(true);
}

namespace {

// Works from the right edge inwards: target, then info button, then text in what is left. With a
// column from 0 to 400, a target measuring 60 and an icon size of 16, the target starts at 339,
// the info area covers 307 to 339 and the text ends at 299.
RuleItemDelegate::Parts partsOfColumn(const QRectF &column, const Rule *rule)
{
    RuleItemDelegate::Parts parts;
    // Without a rule the text takes the whole column, and the two null rectangles tell callers
    // that there is no button and no target.
    if (!rule) {
        parts.text = column;
        return parts;
    }
    qreal end = column.right();
    const qreal middle = column.center().y();
    if (const std::optional<QString> target = ruleTargetText(*rule)) {
        const QFont font = monospace(style::TextRole::bodyMedium);
        // The extra 1 gives slack, because the target is later laid out at exactly this width.
        // Half the column is the limit, so a long target is cut before it pushes out the
        // identifier.
        const qreal width = std::min(QFontMetricsF(font).horizontalAdvance(*target) + 1, column.width() / 2);
        const qreal height = textLineHeight(style::TextRole::bodyMedium);
        parts.target = QRectF(end - width, middle - height / 2, width, height);
        end = parts.target.left() - kEndGap;
    }
    if (checkRule(*rule, style::Theme::current().colors()).invalid) {
        const qreal size = style::ap(kInfoIconSize);
        // The tap target is a little larger than the icon.
        parts.info = QRectF(end - size - 8, middle - size / 2 - 8, size + 16, size + 16);
        end = parts.info.left();
    }
    // In a very narrow column the end can lie left of the start; the width is then held at 0 and
    // not negative.
    parts.text = QRectF(column.left(), column.top(), std::max<qreal>(0, end - column.left() - kEndGap),
                        column.height());
    return parts;
}

} // namespace

RuleItemDelegate::Parts RuleItemDelegate::partsOf(const QRect &rect, const QModelIndex &index) const
{
    // Joining the title and subtitle areas gives the same column paintContent() uses, which keeps
    // the hit areas on the painted ones.
    const ListTileLayout layout = rowLayout(rect, index);
    return partsOfColumn(layout.title.united(layout.subtitle), ruleOf(index));
}

void RuleItemDelegate::paintContent(QPainter &painter, const ListTileLayout &layout, const QModelIndex &index,
                                    const QColor &) const
{
    const Rule *rule = ruleOf(index);
    if (!rule)
        return;
    const ColorScheme &colors = style::Theme::current().colors();
    const Parts parts = partsOfColumn(layout.title.united(layout.subtitle), rule);
    const RuleCheck check = checkRule(*rule, colors);

    const TextBlock identifier = oneLine(qName(rule->ruleAction), monospace(style::TextRole::bodyLarge),
                                         style::TextRole::bodyLarge, parts.text.width());
    const TextBlock detail =
        oneLine(ruleDetail(*rule), style::Theme::current().font(style::TextRole::bodyMedium),
                style::TextRole::bodyMedium, parts.text.width());
    // The two lines are centred as one block. With heights of 24 and 20 around a centre of 30, the
    // identifier starts at 8 and the detail at 32.
    const qreal top = parts.text.center().y() - (identifier.height() + detail.height()) / 2;
    paintTextBlock(painter, identifier,
                   QRectF(parts.text.left(), top, parts.text.width(), identifier.height()), colors.onSurface);
    paintTextBlock(painter, detail,
                   QRectF(parts.text.left(), top + identifier.height(), parts.text.width(), detail.height()),
                   style::withOpacity(colors.onSurface, kDetailOpacity));

    if (!parts.info.isNull()) {
        const qreal size = style::ap(kInfoIconSize);
        // The icon is drawn in the middle of the larger tap area, which leaves 8 free on each
        // side.
        const QRectF icon(parts.info.center().x() - size / 2, parts.info.center().y() - size / 2, size, size);
        paintIconSource(painter, IconSource(materialIcon(Icons::info)), icon, colors.error);
    }
    if (!parts.target.isNull()) {
        const TextBlock target =
            oneLine(ruleTargetText(*rule).value_or(QString()), monospace(style::TextRole::bodyMedium),
                    style::TextRole::bodyMedium, parts.target.width());
        paintTextBlock(painter, target, parts.target, check.color, Qt::AlignRight);
    }
}

namespace {
// Must differ from the ids the base class gives its own buttons, since pressRowButton() tells them
// apart by this number alone.
constexpr int infoButton = 1;
} // namespace

QList<CardListView::CardButton> RuleItemDelegate::rowButtons(const QRect &rect, const QModelIndex &index) const
{
    QList<CardListView::CardButton> buttons;
    // The null rectangle of a valid rule becomes an empty one here, so no button is added.
    if (const QRect info = partsOf(rect, index).info.toAlignedRect(); !info.isEmpty())
        buttons.append({.id = infoButton,
                        .label = appLocalizations().ruleInvalidInfo(),
                        .iconOnly = true,
                        .rect = info,
                        .radius = info.height() / 2.0});
    buttons.append(ListItemViewDelegate::rowButtons(rect, index));
    return buttons;
}

void RuleItemDelegate::pressRowButton(const QModelIndex &index, int id)
{
    if (id == infoButton)
        Q_EMIT infoRequested(index);
    else
        ListItemViewDelegate::pressRowButton(index, id);
}

bool RuleItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                   const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // A double click replaces the second press, so it has to be treated as one or it would reach
    // the row underneath.
    const bool press =
        event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    if (press || event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const Parts parts = partsOf(option.rect, index);
        if (mouse->button() == Qt::LeftButton && !parts.info.isNull() &&
            parts.info.contains(mouse->position())) {
            // The info button answers on its own; the row underneath is not tapped.
            cancelPress();
            // The signal waits for the release; the press is only consumed, which keeps it from
            // the base class.
            if (!press)
                Q_EMIT infoRequested(index);
            return true;
        }
    }
    return ListItemViewDelegate::editorEvent(event, model, option, index);
}

bool RuleItemDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                 const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Other help events and indexes without a rule go to the base class.
    const Rule *rule = ruleOf(index);
    if (!event || event->type() != QEvent::ToolTip || !rule)
        return ListItemViewDelegate::helpEvent(event, view, option, index);
    const Parts parts = partsOf(option.rect, index);
    const QString detail = ruleDetail(*rule);
    // Laid out with the font and width paintContent() uses for the detail, because only a detail
    // that is cut off there needs a tooltip.
    const TextBlock shown = oneLine(detail, style::Theme::current().font(style::TextRole::bodyMedium),
                                    style::TextRole::bodyMedium, parts.text.width());
    if (parts.text.contains(event->pos()) && shown.elided) {
        QToolTip::showText(event->globalPos(), plainToolTip(detail), view);
        return true;
    }
    // Hides a tooltip left over from another place and reports the event as handled, so the base
    // class shows none of its own.
    QToolTip::hideText();
    return true;
}
