#pragma once

#include "widgets/accessible_control.h"
#include "widgets/card_paint.h"
#include "widgets/keyboard_focus.h"

#include <QList>
#include <QMarginsF>
#include <QPainterPath>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class Ink;
class QLabel;
class TooltipText;

// The name of a card: a label and an icon, shown by InfoHeader.
struct Info
{
    QString label{};
    IconSource icon{};

    bool operator==(const Info &other) const;
};

// A card's header row: the icon (on-surface-variant), 8 of gap, the label in title small on one line with
// "…" (its full text on long press when cut), 8 of gap, and the actions at the end when there are any.
// Padding: `padding`, or the shared information-card insets; with actions 8 (only shrinking with the
// text scale) comes off the top and the bottom.
class InfoHeader : public QWidget
{
    Q_OBJECT

  public:
    explicit InfoHeader(Info info, QList<QWidget *> actions = {},
                        std::optional<QMarginsF> padding = std::nullopt, QWidget *parent = nullptr);

    const Info &info() const { return info_; }
    QMarginsF effectivePadding() const;
    TooltipText *label() const { return label_; }
    // The box holding the actions; null without actions.
    QWidget *actionsBox() const { return actionsBox_; }

  private:
    class IconView;
    void applyTheme();

    Info info_;
    std::optional<QMarginsF> padding_{};
    bool hasActions_ = false;
    IconView *icon_ = nullptr;
    TooltipText *label_ = nullptr;
    QWidget *actionsBox_ = nullptr;
};

// What choice a card stands for, if any.
enum class CardChoice {
    none,
    // One of a set, of which one is chosen.
    oneOfSet,
    // On or off by itself.
    toggle,
};

struct CommonCardOptions
{
    // Plays the one-shot fade-and-scale entrance (see CommonCard::build).
    bool enterAnimated = false;
    bool isSelected = false;
    bool isWarning = false;
    // Absent: the card is a disabled button that takes no taps.
    std::function<void()> onPressed{};
    // Builds the overlay laid over the whole card while it is selected; not built otherwise.
    std::function<QWidget *()> selectWidget{};
    // Required; the card takes it over.
    QWidget *child = nullptr;
    QMargins padding{};
    // Shows an InfoHeader above the child.
    std::optional<Info> info{};
    CommonCardType type = CommonCardType::plain;
    // Corner radius; 14 when absent.
    std::optional<qreal> radius{};
    // Full outline; replaces `radius` when given.
    std::optional<CornerRadii> shape{};
    // The card is a choice, chosen or not: it is checked while selected (a plain card's selected look is
    // only a look). One of a set (a theme mode) reads as a radio button, one that turns on and off on its
    // own (a rule's option) as a check box.
    CardChoice choice = CardChoice::none;
};

// A rounded card that is itself a button: filled or outlined (plain), selected and warning looks,
// hover, focus and press feedback, an optional header and a selection overlay. Its content colour is
// handed to the child through the palette's text roles. Assistive technology reads a card that takes
// taps as a button named by its header (else by the texts inside it), one that does not as a group; a
// card that is a choice as a radio button or a check box.
class CommonCard : public KeyboardFocusShown<QWidget>, public AccessibleControl
{
    Q_OBJECT

  public:
    explicit CommonCard(CommonCardOptions options, QWidget *parent = nullptr);

    // The card, or the entrance box holding it when options.enterAnimated.
    static QWidget *build(CommonCardOptions options, QWidget *parent = nullptr);
    // The card holding `widget` (itself included), or null.
    static CommonCard *of(const QWidget *widget);

    void setSelected(bool selected);
    void setWarning(bool warning);
    void setOnPressed(std::function<void()> onPressed);
    void setRadius(std::optional<qreal> radius);
    void setShape(std::optional<CornerRadii> shape);

    bool isSelected() const { return options_.isSelected; }
    bool isWarning() const { return options_.isWarning; }
    bool isPressable() const { return bool(options_.onPressed); }
    CommonCardType type() const { return options_.type; }
    // Hovered, focused or pressed.
    bool isActive() const;
    CardState state() const;
    CardColors colors() const;
    CornerRadii radii() const;
    QPainterPath shapePath() const;

    QWidget *child() const { return child_; }
    InfoHeader *infoHeader() const { return header_; }
    // Null unless the card is selected and has an overlay.
    QWidget *selectOverlay() const { return overlay_; }

    // What a click does: runs onPressed (nothing when absent).
    void press();

    QAccessible::Role accessibleRole() const override;
    QString accessibleText() const override;
    QString accessibleDetail() const override;
    void addAccessibleState(QAccessible::State &state) const override;
    QStringList accessibleActions() const override;
    void doAccessibleAction(const QString &) override { press(); }

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    void syncLook();
    void syncOverlay();

    CommonCardOptions options_;
    QPointer<QWidget> child_;
    InfoHeader *header_ = nullptr;
    QPointer<QWidget> overlay_;
    Ink *ink_ = nullptr;
    bool hovered_ = false;
    bool pressed_ = false;
};

// A one-line selectable text: a plain card around the text in body medium with 12 of padding.
class SettingTextCard : public CommonCard
{
    Q_OBJECT

  public:
    SettingTextCard(const QString &text, bool isSelected, std::function<void()> onPressed,
                    QWidget *parent = nullptr);

    QLabel *label() const { return label_; }

  private:
    QLabel *label_ = nullptr;
};
