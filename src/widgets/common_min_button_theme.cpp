/*
 * Wraps buttons in host widgets that stand for a compact layout. The two themes work differently:
 * the icon theme sets sizes directly on the icon buttons below it, while the filled theme changes
 * nothing itself and is found by a search up the parent chain. The factory functions build a
 * button, put it in its host and return both.
 */
#include "widgets/common_min_button_theme.h"

#include "widgets/icon.h"
#include "widgets/icon_button.h"
#include "widgets/style_tokens.h"

#include <QVBoxLayout>
#include <cmath>

namespace {

// The least side of a button before density (Material's 40) and the compact shrink.
constexpr int kBaseMinSide = 40;
constexpr int kCompactAdjust = -8;

// Starts at `widget` itself and climbs the parents, so the nearest theme wins when several are
// nested.
template <class Theme> const Theme *enclosing(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *theme = qobject_cast<const Theme *>(w))
            return theme;
    }
    return nullptr;
}

// Without margins or spacing the host adds nothing to the child's size. Adding the child to the
// layout makes the host its parent and owner.
void wrap(QWidget *host, QWidget *child)
{
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
}

} // namespace

CommonMinFilledButtonTheme::CommonMinFilledButtonTheme(QWidget *child, QWidget *parent)
    : QWidget(parent), child_(child)
{
    wrap(this, child);
}

ButtonDensity CommonMinFilledButtonTheme::density()
{
    return {8, 0, kCompactAdjust, 0};
}

const CommonMinFilledButtonTheme *CommonMinFilledButtonTheme::of(const QWidget *widget)
{
    return enclosing<CommonMinFilledButtonTheme>(widget);
}

CommonMinIconButtonTheme::CommonMinIconButtonTheme(QWidget *child, QWidget *parent)
    : QWidget(parent), child_(child)
{
    wrap(this, child);
    // Must follow wrap(): findChildren() sees the button only once it is below this widget.
    apply();
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { apply(); });
}

ButtonDensity CommonMinIconButtonTheme::density()
{
    return {4, 0, kCompactAdjust, int(std::lround(style::ap(20)))};
}

const CommonMinIconButtonTheme *CommonMinIconButtonTheme::of(const QWidget *widget)
{
    return enclosing<CommonMinIconButtonTheme>(widget);
}

void CommonMinIconButtonTheme::apply()
{
    const ButtonDensity d = density();
    const int least = kBaseMinSide + d.densityAdjust;
    // Searches at any depth, but only among buttons present now; one added later is sized at the
    // next theme change.
    for (IconButton *button : findChildren<IconButton *>()) {
        button->setIconPixelSize(d.iconSize);
        // With an icon of 20 the width is max(32, 20 + 8) = 32; an icon of 30 would widen it to
        // 38, while the height stays 32.
        button->setFixedSize(std::max(least, d.iconSize + 2 * d.horizontalPadding),
                             std::max(least, d.iconSize + 2 * d.verticalPadding));
    }
}

CompactFilledButton makeCompactFilledButton(const QString &label, DialogTextButton::Look look,
                                            const QString &objectName)
{
    auto *button = new DialogTextButton(label, look);
    button->setObjectName(objectName);
    return {new CommonMinFilledButtonTheme(button), button};
}

CompactIconButton makeCompactTonalIconButton(IconName glyph, IconButton::Label label, const QString &objectName)
{
    auto *button = new IconButton(materialIcon(glyph), std::move(label));
    button->setObjectName(objectName);
    button->setFilledTonal(true);
    // The host has no parent yet, so the caller has to place it in a layout or under a widget that
    // will own it.
    return {new CommonMinIconButtonTheme(button), button};
}
