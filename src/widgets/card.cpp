/*
 * Draws a rounded card that doubles as a button, its optional header row and a ready-made card
 * around one text. Pointer and keyboard events settle into a few flags (hovered, pressed,
 * selected, warning), state() gathers them, and resolveCardColors() turns that state into the
 * colours used for painting and for the palette handed down to the child. The mouse, the
 * activation keys and assistive technology meet in press(), and whether a handler is set decides
 * if the card reacts to them. A theme change runs through the same refresh methods as the setters.
 */
#include "widgets/card.h"

#include "common/constant.h"
#include "widgets/fade_box.h"
#include "widgets/ink.h"
#include "widgets/keyboard_focus.h"
#include "widgets/list_item_controls.h"
#include "widgets/measure.h"
#include "widgets/style_tokens.h"
#include "widgets/tooltip_text.h"

#include <QAccessibleActionInterface>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <stdexcept>

namespace {

constexpr int kHeaderIconSize = 20;
constexpr int kHeaderGap = 8;
constexpr int kSettingTextPadding = 12;

QMargins rounded(const QMarginsF &margins)
{
    return {int(std::lround(margins.left())), int(std::lround(margins.top())),
            int(std::lround(margins.right())), int(std::lround(margins.bottom()))};
}

} // namespace

bool Info::operator==(const Info &other) const
{
    // Comparing the variant's index first makes the std::get calls below valid: from there on both
    // sides hold the same alternative.
    if (label != other.label || icon.index() != other.icon.index())
        return false;
    if (const auto *glyph = std::get_if<IconName>(&icon))
        return *glyph == std::get<IconName>(other.icon);
    // Icons are compared by cache key, not by picture: copies of one QIcon are equal, while two
    // icons loaded separately from the same image are not.
    if (const auto *image = std::get_if<QIcon>(&icon))
        return image->cacheKey() == std::get<QIcon>(other.icon).cacheKey();
    return true;
}

// ---- InfoHeader ----

class InfoHeader::IconView : public QWidget
{
  public:
    IconView(IconSource icon, QWidget *parent) : QWidget(parent), icon_(std::move(icon))
    {
        setFixedSize(kHeaderIconSize, kHeaderIconSize);
        // Presses on the icon fall through to the widgets below it, so a card can be clicked there
        // too.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The colour is read from the theme at paint time, which is why applyTheme() has nothing
        // more to do for the icon than ask for a repaint.
        paintIconSource(painter, icon_, rect(), style::Theme::current().colors().onSurfaceVariant);
    }

  private:
    IconSource icon_;
};

InfoHeader::InfoHeader(Info info, QList<QWidget *> actions, std::optional<QMarginsF> padding, QWidget *parent)
    : QWidget(parent), info_(std::move(info)), padding_(padding), hasActions_(!actions.isEmpty())
{
    auto *row = new QHBoxLayout(this);
    row->setSpacing(0);
    if (hasIcon(info_.icon)) {
        icon_ = new IconView(info_.icon, this);
        row->addWidget(icon_, 0, Qt::AlignVCenter);
        row->addSpacing(kHeaderGap);
    }
    label_ = new TooltipText(info_.label, style::TextRole::titleSmall, 1, this);
    row->addWidget(label_, 1, Qt::AlignVCenter);
    row->addSpacing(kHeaderGap);
    if (hasActions_) {
        actionsBox_ = new QWidget(this);
        auto *actionsRow = new QHBoxLayout(actionsBox_);
        actionsRow->setContentsMargins(0, 0, 0, 0);
        actionsRow->setSpacing(0);
        // The stretch pushes the actions to the far end of their box when the box is wider than
        // they need.
        actionsRow->addStretch(1);
        for (QWidget *action : actions)
            actionsRow->addWidget(action, 0, Qt::AlignVCenter);
        row->addWidget(actionsBox_, 0, Qt::AlignVCenter);
    }
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { applyTheme(); });
    // Has to come last: applyTheme() uses the layout and the label without checking them, and
    // finds the icon and the actions box only once they are made.
    applyTheme();
}

// The shrink applies to a padding given by the caller as well as to the default one. With a top of
// 16 and mAp(8) giving 8, a header with actions starts at 8.
QMarginsF InfoHeader::effectivePadding() const
{
    const double scale = style::Theme::current().textScale();
    QMarginsF padding = padding_.value_or(baseInfoEdgeInsets(scale));
    if (hasActions_) {
        const qreal shrink = style::mAp(8);
        padding.setTop(padding.top() - shrink);
        padding.setBottom(padding.bottom() - shrink);
    }
    return padding;
}

void InfoHeader::applyTheme()
{
    layout()->setContentsMargins(rounded(effectivePadding()));
    label_->setColor(style::Theme::current().colors().onSurfaceVariant);
    if (actionsBox_) {
        // The 16 added to the line height matches the 8 that effectivePadding() takes off at the
        // top and at the bottom, as long as neither is scaled. The sum is rounded up so that a
        // fraction of a pixel doesn't cut the row.
        const qreal height = Measure(style::Theme::current().data()).titleSmallHeight() + style::ap(16);
        actionsBox_->setFixedHeight(int(std::ceil(height)));
    }
    if (icon_)
        icon_->update();
}

// ---- CommonCard ----

CommonCard::CommonCard(CommonCardOptions options, QWidget *parent)
    : KeyboardFocusShown(parent), options_(std::move(options)), child_(options_.child)
{
    // child_ was read from the member options_, which is declared before it, and not from the
    // moved-from parameter. The throw comes before anything is built on the child.
    if (!child_)
        throw std::invalid_argument("CommonCard needs a child");
    // Made before setOnPressed() runs below, because that uses ink_ without a check.
    ink_ = new Ink(this);
    setAttribute(Qt::WA_Hover);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(options_.padding);
    column->setSpacing(0);
    if (options_.info) {
        QMarginsF headerPadding = baseInfoEdgeInsets(style::Theme::current().textScale());
        // The child follows directly under the header; the space between them is left to the
        // child.
        headerPadding.setBottom(0);
        header_ = new InfoHeader(*options_.info, {}, headerPadding, this);
        column->addWidget(header_);
    }
    child_->setParent(this);
    column->addWidget(child_, 1);

    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { syncLook(); });
    // The handler goes out through the by-value parameter and back into options_, so focus policy,
    // cursor, ink and palette are first set by the same code that handles a later change.
    setOnPressed(std::move(options_.onPressed));
    syncOverlay();
}

QWidget *CommonCard::build(CommonCardOptions options, QWidget *parent)
{
    // Read before the options are moved into the card, since the moved-from object shouldn't be
    // relied on afterwards.
    const bool animated = options.enterAnimated;
    auto *card = new CommonCard(std::move(options));
    if (!animated) {
        card->setParent(parent);
        return card;
    }
    return new FadeScaleEnterBox(card, parent);
}

// Walks up from the widget itself, so with nested cards the innermost one is found.
CommonCard *CommonCard::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *card = qobject_cast<CommonCard *>(const_cast<QWidget *>(w)))
            return card;
    }
    return nullptr;
}

void CommonCard::setSelected(bool selected)
{
    if (options_.isSelected == selected)
        return;
    options_.isSelected = selected;
    syncOverlay();
    syncLook();
    // Reported only for a choice, because addAccessibleState() gives a checked state to no other
    // card. The early return above keeps a repeated call from announcing a change that didn't
    // happen.
    if (options_.choice != CardChoice::none) {
        QAccessible::State changed;
        changed.checked = true;
        accessibleStateChanged(changed);
    }
}

void CommonCard::setWarning(bool warning)
{
    if (options_.isWarning == warning)
        return;
    options_.isWarning = warning;
    syncLook();
}

void CommonCard::setOnPressed(std::function<void()> onPressed)
{
    options_.onPressed = std::move(onPressed);
    const bool pressable = isPressable();
    // Focus comes by Tab and not by a click, so a pointer press leaves the keyboard where it was.
    setFocusPolicy(pressable ? Qt::TabFocus : Qt::NoFocus);
    setCursor(pressable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!pressable) {
        // A handler taken away between press and release ends the press here; the release then
        // finds pressed_ false and is ignored.
        pressed_ = false;
        ink_->cancel();
        ink_->setHovered(false);
    } else {
        // hovered_ is kept up to date on a card without a handler too, so one that gets its
        // handler while the pointer rests on it shows the hover at once.
        ink_->setHovered(hovered_);
    }
    syncLook();
}

void CommonCard::setRadius(std::optional<qreal> radius)
{
    options_.radius = radius;
    update();
}

void CommonCard::setShape(std::optional<CornerRadii> shape)
{
    options_.shape = shape;
    update();
}

bool CommonCard::isActive() const
{
    return isPressable() && (hovered_ || pressed_ || focusShown());
}

CardState CommonCard::state() const
{
    return {options_.type, options_.isSelected, options_.isWarning, isPressable(), isActive()};
}

CardColors CommonCard::colors() const
{
    return resolveCardColors(state(), style::Theme::current().colors());
}

CornerRadii CommonCard::radii() const
{
    // An outline wins over a radius, and a radius over the default: with both a shape and a radius
    // of 20 set, the 20 has no effect.
    return options_.shape.value_or(CornerRadii::all(options_.radius.value_or(defaultCardRadius)));
}

QPainterPath CommonCard::shapePath() const
{
    return continuousRectPath(QRectF(rect()), radii());
}

void CommonCard::press()
{
    if (!options_.onPressed)
        return;
    // Runs a copy, because the handler may replace itself through setOnPressed() or delete the
    // card, and a std::function must not be destroyed while it runs. Nothing of the card is
    // touched after the call.
    auto onPressed = options_.onPressed;
    onPressed();
}

QAccessible::Role CommonCard::accessibleRole() const
{
    switch (options_.choice) {
    case CardChoice::oneOfSet:
        return QAccessible::RadioButton;
    case CardChoice::toggle:
        return QAccessible::CheckBox;
    case CardChoice::none:
        break;
    }
    return isPressable() ? QAccessible::Button : QAccessible::Grouping;
}

QString CommonCard::accessibleText() const
{
    if (header_ && !header_->label()->text().isEmpty())
        return header_->label()->text();
    return contentText(child_);
}

QString CommonCard::accessibleDetail() const
{
    // Under a header the texts inside describe what it names (the address of an address tile).
    return header_ ? contentText(child_) : QString();
}

void CommonCard::addAccessibleState(QAccessible::State &state) const
{
    if (options_.choice != CardChoice::none) {
        state.checkable = true;
        state.checked = options_.isSelected;
    }
}

QStringList CommonCard::accessibleActions() const
{
    if (!isPressable())
        return {};
    return {QAccessibleActionInterface::pressAction()};
}

void CommonCard::syncLook()
{
    const CardColors look = colors();
    QPalette palette = this->palette();
    // Child widgets inherit the roles they don't set themselves. Three are set because plain
    // labels, text fields and buttons each take their text colour from a different one.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, look.foreground);
    setPalette(palette);
    update();
}

void CommonCard::syncOverlay()
{
    const bool wanted = options_.isSelected && options_.selectWidget;
    if (wanted && !overlay_) {
        overlay_ = options_.selectWidget();
        // The builder may return null; the card then has no overlay and asks again at the next
        // sync.
        if (overlay_) {
            overlay_->setParent(this);
            overlay_->setGeometry(rect());
            overlay_->raise();
            overlay_->show();
        }
    } else if (!wanted && overlay_) {
        // The QPointer turns null by itself on deletion, so the next selection builds a fresh
        // overlay.
        delete overlay_.data();
    }
}

void CommonCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const CardColors look = colors();
    const CornerRadii corners = radii();
    // Painted from the bottom up: the surface, then the ink, then the focus tint. The child and
    // the overlay are child widgets and come on top of all three.
    paintCardSurface(painter, QRectF(rect()), corners, look);
    if (isPressable()) {
        const QPainterPath shape = shapePath();
        ink_->paint(painter, shape, look.foreground);
        if (focusShown()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(shape, style::withOpacity(look.foreground, style::stateLayer::focus));
        }
    }
}

void CommonCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The overlay isn't in the layout, so it has to follow the card's size by hand.
    if (overlay_)
        overlay_->setGeometry(rect());
}

void CommonCard::mousePressEvent(QMouseEvent *event)
{
    if (!isPressable() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = true;
    ink_->press(event->position());
    update();
}

void CommonCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (!pressed_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Cleared before press(), which comes last: the handler may open a dialog or delete the card.
    // A release outside the card ends the press without running it.
    pressed_ = false;
    ink_->release();
    update();
    if (rect().contains(event->position().toPoint()))
        press();
}

void CommonCard::keyPressEvent(QKeyEvent *event)
{
    // A key held down fires once; its repeats go to the base class like any other key.
    if (isPressable() && isActivationKey(event) && !event->isAutoRepeat())
        press();
    else
        QWidget::keyPressEvent(event);
}

void CommonCard::enterEvent(QEnterEvent *event)
{
    hovered_ = true;
    ink_->setHovered(isPressable());
    update();
    QWidget::enterEvent(event);
}

void CommonCard::leaveEvent(QEvent *event)
{
    hovered_ = false;
    ink_->setHovered(false);
    if (pressed_) {
        pressed_ = false;
        ink_->cancel();
    }
    update();
    QWidget::leaveEvent(event);
}

// ---- SettingTextCard ----

namespace {
CommonCardOptions settingTextOptions(const QString &text, bool isSelected, std::function<void()> onPressed)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setContentsMargins(kSettingTextPadding, kSettingTextPadding, kSettingTextPadding,
                              kSettingTextPadding);
    label->setFont(style::Theme::current().font(style::TextRole::bodyMedium));
    // The label lets the mouse through, so a press on the text reaches the card.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    CommonCardOptions options;
    options.type = CommonCardType::plain;
    options.isSelected = isSelected;
    options.onPressed = std::move(onPressed);
    options.child = label;
    options.choice = CardChoice::oneOfSet;
    return options;
}
} // namespace

SettingTextCard::SettingTextCard(const QString &text, bool isSelected, std::function<void()> onPressed,
                                 QWidget *parent)
    : CommonCard(settingTextOptions(text, isSelected, std::move(onPressed)), parent),
      label_(qobject_cast<QLabel *>(child()))
{
    // The label is the connection's context, so the connection goes when the label does, even if
    // the card outlives it.
    connect(&style::Theme::current(), &style::Theme::changed, label_,
            [label = label_] { label->setFont(style::Theme::current().font(style::TextRole::bodyMedium)); });
}
