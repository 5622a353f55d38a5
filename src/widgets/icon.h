/*
 * Declares how the program's widgets get and draw their icons: a table of glyph names, free
 * functions that paint a name or turn it into a QIcon, and a small widget that shows one. A single
 * macro list yields the name constants, and each constant's text is what the drawing functions
 * receive. A widget that paints itself, such as IconButton, passes paintIcon() its own painter,
 * square and colour from its paintEvent(). IconView is for an icon that stands alone: it keeps a
 * name and a source of colour rather than a finished colour. Calling prepareIcons() first is
 * optional and only moves work ahead of the first paint.
 */
#pragma once

#include "common/color_scheme.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QRectF>
#include <QStringView>
#include <QWidget>
#include <cstddef>
#include <functional>

// A forward declaration is enough here, because paintIcon() takes the painter by reference. A
// source file that creates a QPainter or calls its methods has to include <QPainter> itself, as
// icon_button.cpp does.
class QPainter;

// Every icon of the program is a glyph of the Material Icons font, named by the font's own ligature
// ("refresh", "arrow_back"). The font is read once, on first use, from the system's font folder; a
// name the font lacks (or a missing font) draws a plain box, so nothing breaks without it.
//
//     paintIcon(painter, Icons::refresh, QRectF(8, 8, 20, 20), theme.colors().primary);
//     auto *mark = new IconView(Icons::check_circle, 24, &ColorScheme::primary, this);
//
// The names below are those the views use; they are static texts, so an IconName never dangles.
using IconName = QStringView;

// Applies the macro given as X to each name, so one list can serve several expansions. An entry
// becomes both a C++ identifier and the ligature text, so it must be a legal identifier and the
// font's exact spelling; a C++ keyword cannot go in, and code that expands this list alone does
// not see Icons::public_. Listing a name twice defines its constant twice and stops the build.
// Order does not matter to the constants, but every line except the last needs its trailing
// backslash: to add a name after wifi_off, give wifi_off a backslash first.
#define MORVANE_MATERIAL_ICONS(X)                                                                                      \
    X(account_balance)                                                                                                 \
    X(account_balance_wallet)                                                                                          \
    X(account_circle)                                                                                                  \
    X(add)                                                                                                             \
    X(adjust)                                                                                                          \
    X(apps)                                                                                                            \
    X(arrow_back)                                                                                                      \
    X(arrow_downward)                                                                                                  \
    X(arrow_drop_down)                                                                                                 \
    X(arrow_forward)                                                                                                   \
    X(arrow_upward)                                                                                                    \
    X(article)                                                                                                         \
    X(auto_awesome)                                                                                                    \
    X(autorenew)                                                                                                       \
    X(block)                                                                                                           \
    X(bolt)                                                                                                            \
    X(brightness_6)                                                                                                    \
    X(brightness_auto)                                                                                                 \
    X(broken_image)                                                                                                    \
    X(bug_report)                                                                                                      \
    X(build)                                                                                                           \
    X(calendar_today)                                                                                                  \
    X(campaign)                                                                                                        \
    X(cancel)                                                                                                          \
    X(check)                                                                                                           \
    X(check_circle)                                                                                                    \
    X(check_circle_outline)                                                                                            \
    X(chevron_right)                                                                                                   \
    X(close)                                                                                                           \
    X(cloud_off)                                                                                                       \
    X(code)                                                                                                            \
    X(code_off)                                                                                                        \
    X(colorize)                                                                                                        \
    X(compress)                                                                                                        \
    X(computer)                                                                                                        \
    X(content_copy)                                                                                                    \
    X(contrast)                                                                                                        \
    X(credit_card)                                                                                                     \
    X(crop_square)                                                                                                     \
    X(dark_mode)                                                                                                       \
    X(data_usage)                                                                                                      \
    X(delete_outline)                                                                                                  \
    X(developer_board)                                                                                                 \
    X(devices)                                                                                                         \
    X(dns)                                                                                                             \
    X(double_arrow)                                                                                                    \
    X(downloading)                                                                                                     \
    X(drag_handle)                                                                                                     \
    X(edit)                                                                                                            \
    X(emergency)                                                                                                       \
    X(error_outline)                                                                                                   \
    X(event)                                                                                                           \
    X(event_repeat)                                                                                                    \
    X(expand_less)                                                                                                     \
    X(expand_more)                                                                                                     \
    X(explore)                                                                                                         \
    X(filter_none)                                                                                                     \
    X(folder)                                                                                                          \
    X(headset_mic)                                                                                                     \
    X(help_outline)                                                                                                    \
    X(highlight_off)                                                                                                   \
    X(hub)                                                                                                             \
    X(image_not_supported)                                                                                             \
    X(info)                                                                                                            \
    X(info_outline)                                                                                                    \
    X(inventory)                                                                                                       \
    X(key)                                                                                                             \
    X(language)                                                                                                        \
    X(library_books)                                                                                                   \
    X(light_mode)                                                                                                      \
    X(link)                                                                                                            \
    X(link_off)                                                                                                        \
    X(list)                                                                                                            \
    X(local_offer)                                                                                                     \
    X(lock_reset)                                                                                                      \
    X(login)                                                                                                           \
    X(logout)                                                                                                          \
    X(memory)                                                                                                          \
    X(menu)                                                                                                            \
    X(menu_book)                                                                                                       \
    X(menu_open)                                                                                                       \
    X(messenger_outline)                                                                                               \
    X(more_vert)                                                                                                       \
    X(network_ping)                                                                                                    \
    X(notifications_none)                                                                                              \
    X(palette)                                                                                                         \
    X(payment)                                                                                                         \
    X(payments)                                                                                                        \
    X(people)                                                                                                          \
    X(person)                                                                                                          \
    X(person_add)                                                                                                      \
    X(polymer)                                                                                                         \
    X(published_with_changes)                                                                                          \
    X(push_pin)                                                                                                        \
    X(push_pin_outlined)                                                                                               \
    X(qr_code)                                                                                                         \
    X(radio_button_unchecked)                                                                                          \
    X(receipt_long)                                                                                                    \
    X(redeem)                                                                                                          \
    X(redo)                                                                                                            \
    X(refresh)                                                                                                         \
    X(remove)                                                                                                          \
    X(replay)                                                                                                          \
    X(rocket)                                                                                                          \
    X(rocket_launch)                                                                                                   \
    X(save)                                                                                                            \
    X(schedule)                                                                                                        \
    X(school)                                                                                                          \
    X(search)                                                                                                          \
    X(search_off)                                                                                                      \
    X(security)                                                                                                        \
    X(send)                                                                                                            \
    X(settings)                                                                                                        \
    X(settings_suggest)                                                                                                \
    X(shield)                                                                                                          \
    X(shopping_cart)                                                                                                   \
    X(shuffle)                                                                                                         \
    X(stacked_line_chart)                                                                                              \
    X(storage)                                                                                                         \
    X(storefront)                                                                                                      \
    X(style)                                                                                                           \
    X(support_agent)                                                                                                   \
    X(swap_calls)                                                                                                      \
    X(swap_horiz)                                                                                                      \
    X(sync)                                                                                                            \
    X(system_update)                                                                                                   \
    X(text_fields)                                                                                                     \
    X(timeline)                                                                                                        \
    X(timer)                                                                                                           \
    X(touch_app)                                                                                                       \
    X(translate)                                                                                                       \
    X(tune)                                                                                                            \
    X(undo)                                                                                                            \
    X(verified)                                                                                                        \
    X(visibility)                                                                                                      \
    X(visibility_off)                                                                                                  \
    X(warning_amber)                                                                                                   \
    X(water)                                                                                                           \
    X(wifi_off)

namespace Icons {
// Turns an entry into one constant: X(refresh) becomes inline constexpr IconName
// refresh{u"refresh"};. The # operator makes a plain literal of the name, and joining it to the
// empty u"" makes the whole literal UTF-16, which a QStringView can point at without conversion.
// The terminating zero is not part of the view, so the text of add has length 3. With inline, the
// source files that include this header share one definition of each constant. The semicolon is
// part of the macro, which is why the entries in the list carry none.
#define MORVANE_ICON_CONSTANT(name) inline constexpr IconName name{u"" #name};
// Expands the whole list inside the namespace, so a misspelt Icons:: name is a compile error,
// while a misspelt text written by hand would compile and show up only as the plain box. The
// helper macro is dropped right afterwards, since macros ignore namespaces and would otherwise
// reach each file that includes this header. The list macro stays defined, so another file can
// expand it with an X of its own.
MORVANE_MATERIAL_ICONS(MORVANE_ICON_CONSTANT)
#undef MORVANE_ICON_CONSTANT
// The globe: its ligature is a C++ word.
inline constexpr IconName public_{u"public"};
} // namespace Icons

// Every name of Icons, as the font knows it.
QList<IconName> allIconNames();

// Whether the Material Icons font could be read.
bool iconFontLoaded();
// Whether `name` is drawn from the font's outlines (false for a name it lacks and without the font). A
// name ending in "_outlined" that the font lacks is traced from its filled form.
bool iconFontHas(IconName name);

// Reads the font and works out the outlines of `names` now, on whichever thread calls: their first paint
// then only draws them. Start-up has a worker prepare the ones the first frame shows.
void prepareIcons(const QList<IconName> &names);

// Paints the icon filling the square `rect` (centred in it when it is not square) in `color`.
void paintIcon(QPainter &painter, IconName name, const QRectF &rect, const QColor &color);

// The icon as an image in black at whatever size is asked, for views that tint their icons themselves.
QIcon materialIcon(IconName name);

// One icon as a view of its own: a square of `size` whose colour is a role of the current scheme (or a
// colour asked again on every paint; the on-surface-variant colour when given neither), repainted as soon
// as the theme changes.
class IconView : public QWidget
{
    // A class of its own for the object model, so that looking for icon views among widgets finds only
    // them.
    Q_OBJECT

  public:
    // For a view in the default colour. The third argument here is the parent, so passing a
    // literal nullptr for "no parent" does not select this constructor: it matches the deleted
    // overload exactly and fails to compile. Leave the argument out instead. A parent owns the
    // view and deletes it with itself; without one the view is a top-level widget, and whoever
    // made it must delete it or give it a parent later.
    IconView(IconName name, int size, QWidget *parent = nullptr);
    // The role is a pointer to a member of ColorScheme, so it says which field to read and not
    // which colour to use: &ColorScheme::primary gives one colour under a light scheme and another
    // under a dark one, with no call from the owner. Passing theme.colors().primary would fix the
    // value at the time of the call, and no overload takes a plain QColor. The deleted overload
    // stops a literal nullptr at compile time; a variable of this pointer type is not checked
    // there, so it must point at a member.
    IconView(IconName name, int size, QColor ColorScheme::*role, QWidget *parent = nullptr);
    // For a colour that depends on more than one role, such as the state of the owning widget.
    // Since the function runs on every paint, it should be quick and have no side effects, and
    // whatever it captures must live as long as the view uses it. The view cannot tell when the
    // answer changes for a reason other than the theme, so the owner has to call update() then. A
    // pointer to a role or to a widget cannot be called without arguments, so neither is mistaken
    // for this overload.
    IconView(IconName name, int size, std::function<QColor()> color, QWidget *parent = nullptr);
    // No role is no colour: `{}` or nullptr in a role's place would read the scheme through a null
    // member. The view without a colour is the one above without the argument.
    IconView(IconName name, int size, std::nullptr_t, QWidget *parent = nullptr) = delete;

    // Returns the view by value, which copies a pointer and a length and no text. Comparing the
    // result with == compares characters, so icon() == Icons::refresh holds for any name spelt
    // that way, wherever its text is stored.
    IconName icon() const { return m_name; }
    // Accepts any text, not just the constants of Icons; iconFontHas() tells beforehand whether a
    // name will be drawn from the font. The characters must stay alive for as long as the view
    // shows them. A constant of Icons or a u"" literal meets this, while a name taken from a
    // temporary QString does not.
    void setIcon(IconName name);
    // A null role gives the on-surface-variant colour.
    void setRole(QColor ColorScheme::*role, qreal opacity = 1.0);
    // The class has one colour source and no separate field for a role, so this and setRole()
    // replace each other and the later call wins. Unlike setRole() it has no opacity argument: a
    // faded colour has to come back from the function with its alpha already lowered. The function
    // is taken by value, so a caller can move a large one in.
    void setColor(std::function<QColor()> color);
    // Takes one number because the icon is square. It counts logical pixels, as widget sizes do in
    // Qt: 24 covers 48 physical pixels on a screen with a device pixel ratio of 2. The class has
    // no field for the size, so the widget's own geometry has to carry it. A layout that stretches
    // the view does not distort the glyph, as paintIcon() centres it in a rectangle that is not
    // square.
    void setIconSize(int size);
    // Works the colour out when asked, since the class stores a source and no QColor. Two calls
    // can differ if the theme changed between them, so a caller that wants to match the icon
    // should ask again on each paint of its own and not keep the result.
    QColor currentColor() const;

  protected:
    // Qt calls this when the view needs drawing; to ask for a repaint, call update(). Qt merges
    // update() requests made before control returns to the event loop, so changing the icon,
    // colour and size in a row costs one paint. A QPainter may be opened on the widget only while
    // this runs.
    void paintEvent(QPaintEvent *event) override;

  private:
    // Takes the size as an argument because there is no field it could be read from. The name and
    // the colour source do have fields, so a constructor can fill them in its initializer list
    // before calling this.
    void init(int size);

    // Only a pointer and a length: the view does not own the characters. Switching icons therefore
    // allocates nothing, but the text has to outlive this field's use of it. Should names ever be
    // read from a file or a server, this would have to become a QString.
    IconName m_name;
    // Holds the way to get the colour and not the colour itself, which is why a theme change needs
    // a repaint and no new value here. Anything the function captured is kept until another source
    // replaces it or the view is destroyed, so a captured shared pointer keeps its object alive
    // that long.
    std::function<QColor()> m_color;
};
