#pragma once

#include "models/clash_config_rule.h"
#include "widgets/list_item_view.h"

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QSet>

struct ColorScheme;

// Whether a row's target is one the program knows, and the colour its target text is drawn in: DIRECT
// green and REJECT orange (both turned toward the scheme's primary), MATCH in the tertiary colour,
// anything else (no target included) and every SUB_RULE rule invalid, in the error colour. The target
// is compared without regard to case.
struct RuleCheck
{
    bool invalid = false;
    QColor color;

    bool operator==(const RuleCheck &) const = default;
};
RuleCheck checkRule(const Rule &rule, const ColorScheme &colors);

// What the info button of an invalid row says: the sub-rule of a SUB_RULE rule, the target of any
// other, each followed by its tail (an absent one leaves the tail alone).
QString ruleInfoMessage(const Rule &rule);

// The text under the identifier: the provider of a RULE_SET rule, the content of any other.
QString ruleDetail(const Rule &rule);
// The text at the end of the row: the sub-rule of a SUB_RULE rule, the target of any other.
std::optional<QString> ruleTargetText(const Rule &rule);

// The rules of the added-rules view for ListItemView: the title is the action's identifier, the
// subtitle ruleDetail(), selection and warning follow the rule; the rows form one run of cards.
class RulesModel : public QAbstractListModel
{
    Q_OBJECT

  public:
    using QAbstractListModel::QAbstractListModel;

    const QList<Rule> &rules() const { return rules_; }
    void setRules(QList<Rule> rules);
    const QSet<qint64> &selection() const { return selection_; }
    void setSelection(QSet<qint64> selection);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

  private:
    QList<Rule> rules_;
    QSet<qint64> selection_;
};

// Paints a rule row: the identifier in the monospace font, the detail below it at 60 % of the text
// colour, and at the end the info button (invalid rows) and the target in the colour of checkRule().
class RuleItemDelegate : public ListItemViewDelegate
{
    Q_OBJECT

  public:
    explicit RuleItemDelegate(QObject *parent = nullptr);

    struct Parts
    {
        // The identifier and the detail.
        QRectF text;
        // Empty for a valid rule.
        QRectF info;
        // Empty without a target.
        QRectF target;
    };
    Parts partsOf(const QRect &rect, const QModelIndex &index) const;

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    // The check box and, on an invalid rule, its info button.
    QList<CardListView::CardButton> rowButtons(const QRect &rect, const QModelIndex &index) const override;
    void pressRowButton(const QModelIndex &index, int id) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

  Q_SIGNALS:
    // The info button of an invalid row was tapped.
    void infoRequested(const QModelIndex &index);

  protected:
    void paintContent(QPainter &painter, const ListTileLayout &layout, const QModelIndex &index,
                      const QColor &titleColor) const override;
};
