#pragma once

#include "common/color_scheme.h"
#include "l10n/app_localizations.h"

#include <QColor>
#include <QObject>
#include <functional>
#include <type_traits>
#include <utility>

// A colour of the theme in force, read again each time it is asked: a role of the current scheme (at an
// opacity), any function of the theme, or one colour kept in every theme. A view that keeps a colour
// once it is set (a palette, a style sheet) takes one of these and sets it again when the theme changes.
//
//     ThemeColor text = &ColorScheme::onSurfaceVariant;
//     ThemeColor tint{&ColorScheme::primary, 0.6};
//     applyWithTheme(label, [label, text] { label->setStyleSheet(cssFor(text())); });
class ThemeColor
{
  public:
    // No colour (an invalid QColor): a frame without a border.
    ThemeColor() = default;
    ThemeColor(QColor ColorScheme::*role, qreal opacity = 1.0);
    template <class Function>
        requires(!std::is_same_v<std::decay_t<Function>, ThemeColor> &&
                 std::is_invocable_r_v<QColor, const Function &>)
    ThemeColor(Function color) : m_color(std::move(color))
    {
    }
    // The same colour in every theme (a signal colour, white on a picture).
    static ThemeColor fixed(const QColor &color);

    QColor operator()() const { return m_color ? m_color() : QColor(); }

  private:
    std::function<QColor()> m_color;
};

// Runs `apply` now and again after every change of the theme, for as long as `owner` lives: for a look
// made from the theme that a widget keeps once it is set (a palette, a style sheet, a font, an icon's
// picture). A look set again under the same `name` replaces the one before (a frame drawn focused, then
// not), so only the latest is applied.
void applyWithTheme(QObject *owner, std::function<void()> apply, const char *name = nullptr);
// The same after every change of the language, for texts a widget keeps once they are set.
void applyWithLanguage(QObject *owner, std::function<void()> apply, const char *name = nullptr);

// Shows the catalogue text `text` on `widget` (a label, a button) now and in every language chosen later.
template <class Widget>
void setTranslatedText(Widget *widget, QString (MessageAccessors::*text)() const)
{
    applyWithLanguage(widget, [widget, text] { widget->setText((appLocalizations().*text)()); }, "text");
}
