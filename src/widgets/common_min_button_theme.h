#pragma once

#include "widgets/dialog_text_button.h"
#include "widgets/icon_button.h"

#include <QWidget>

// Compact button themes for the tool bars of list pages and the status overlay. A theme wraps its child
// and holds for every button below it, as an inherited theme would: painted buttons look the values up
// with of(), and the shared IconButton is set up directly.

// How a compact button is laid out: padding around its content, the visual-density shrink of its least
// size (compact: 8 less in each direction) and, for icon buttons, the icon size.
struct ButtonDensity
{
    int horizontalPadding = 0;
    int verticalPadding = 0;
    int densityAdjust = 0;
    int iconSize = 0;

    bool operator==(const ButtonDensity &) const = default;
};

// Filled buttons: 8 left and right, 0 above and below, compact.
class CommonMinFilledButtonTheme : public QWidget
{
    Q_OBJECT

  public:
    explicit CommonMinFilledButtonTheme(QWidget *child, QWidget *parent = nullptr);

    static ButtonDensity density();
    // The density of the nearest enclosing filled-button theme, or null outside one.
    static const CommonMinFilledButtonTheme *of(const QWidget *widget);

    QWidget *child() const { return child_; }

  private:
    QWidget *child_;
};

// Icon buttons: 4 left and right, 0 above and below, compact, icon 20 (following half of the text-scale
// change). Icon buttons inside the child get that icon size and a 32-high compact box.
class CommonMinIconButtonTheme : public QWidget
{
    Q_OBJECT

  public:
    explicit CommonMinIconButtonTheme(QWidget *child, QWidget *parent = nullptr);

    static ButtonDensity density();
    static const CommonMinIconButtonTheme *of(const QWidget *widget);

    QWidget *child() const { return child_; }

  private:
    void apply();

    QWidget *child_;
};

// A tool bar's compact filled button ("Add" in the tonal look, "Select all" filled), the one look every
// such button has: a dialog text button of the label role inside the compact filled-button theme (a pill
// at least 56 × 32 with 8 of padding left and right). The host is what goes into the bar.
struct CompactFilledButton
{
    CommonMinFilledButtonTheme *host = nullptr;
    DialogTextButton *button = nullptr;
};
CompactFilledButton makeCompactFilledButton(const QString &label, DialogTextButton::Look look,
                                            const QString &objectName);

// A tool bar's compact icon button (delete, reset), the one look every such button has: filled tonal, the
// icon on a disc in the secondary container colour, inside the compact icon-button theme. The host is what
// goes into the bar.
struct CompactIconButton
{
    CommonMinIconButtonTheme *host = nullptr;
    IconButton *button = nullptr;
};
CompactIconButton makeCompactTonalIconButton(IconName glyph, IconButton::Label label, const QString &objectName);
