/*
 * Tests that icon buttons can be told apart without seeing their icons. Compile-time checks refuse
 * a button built without a label; the fixture's tests then read names through Qt's accessibility
 * interface, as a screen reader would, and compare them across languages and glyphs. The language
 * is shared by the whole process, so each test starts from English and puts it back.
 */
#include "l10n/app_localizations.h"
#include "pages/auth/auth_page_kit.h"
#include "widget_fixture.h"
#include "support_ui/paint_log.h"
#include "widgets/icon_button.h"
#include "widgets/scaffold.h"
#include "widgets/sheet_scaffold.h"
#include "widgets/side_bar.h"
#include "widgets/window_header.h"

#include <QAccessible>
#include <QLabel>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>

namespace {

// An icon tells a screen reader nothing: an icon button is made with its label or not at all.
static_assert(!std::is_constructible_v<IconButton, IconName>);
// A parent in the label's place must not compile either, whether the icon is an IconName or a
// QIcon.
static_assert(!std::is_constructible_v<IconButton, IconName, QWidget *>);
static_assert(!std::is_constructible_v<IconButton, const QIcon &, QWidget *>);
// A null pointer literal converts to a member function pointer, so it could pass for a label
// unless it is ruled out separately.
static_assert(!std::is_constructible_v<IconButton, IconName, std::nullptr_t>);
// The one form that must compile; without it the refusals above would also hold for a class that
// nothing can construct. The label is an accessor, not finished text, so it can be read again in
// another language.
static_assert(std::is_constructible_v<IconButton, IconName, QString (MessageAccessors::*)() const>);

class IconButtonNames : public WidgetTest
{
  protected:
    IconButtonNames() { AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}}); }
    // Runs even when an assertion ends a test early, so a Chinese locale doesn't leak into the
    // tests that follow.
    ~IconButtonNames() override { AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}}); }

    // Gives a marker instead of dereferencing a null interface, so a widget without one fails the
    // comparison with a readable value.
    static QString nameOf(QWidget *widget)
    {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
        return face ? face->text(QAccessible::Name) : QStringLiteral("<no interface>");
    }
};

// A few of the shared frames' icon buttons: each is named by its label, also its tooltip, and the name
// follows a switch of language at once.
TEST_F(IconButtonNames, SitesAreNamedInTheWindowsLanguage)
{
    ScaffoldOptions page;
    page.title = QStringLiteral("Orders");
    page.body = new QLabel;
    CommonScaffold scaffold(page);
    AdaptiveSheetScaffold sheet(SheetType::bottomSheet, new QLabel, QStringLiteral("TUN"));
    SideBar bar;
    AuthPasswordField password;
    struct Site
    {
        const char *name;
        std::function<QAbstractButton *()> button;
        const char *english;
        const char *chinese;
        // Only the password eye overrides this: it is a toggle, announced as a check box.
        QAccessible::Role role = QAccessible::Button;
    };
    const Site sites[] = {
        {"page back", [&] { return scaffold.backButton(); }, "Back", "返回"},
        {"sheet close", [&] { return sheet.closeButton(); }, "Close", "关闭"},
        {"side bar settings", [&] { return bar.settingsButton(); }, "Settings", "设置"},
        {"password eye, hidden", [&] { return password.toggle(); }, "Show password", "显示密码", QAccessible::CheckBox},
    };
    for (const char *locale : {"en", "zh_CN"}) {
        // "zh_CN" splits into "zh" and "CN"; "en" has nothing from position 3 on, so its last part
        // is empty. The widgets were built before this load, so they have to pick up the new
        // language themselves.
        AppLocalizations::load(
            AppLocale{QString::fromLatin1(locale).left(2), {}, QString::fromLatin1(locale).mid(3)});
        for (const Site &site : sites) {
            SCOPED_TRACE(std::string(site.name) + " " + locale);
            QAbstractButton *button = site.button();
            ASSERT_NE(button, nullptr);
            // The std::string makes this compare characters; two bare C strings would compare
            // addresses.
            const QString expected =
                QString::fromUtf8(locale == std::string("en") ? site.english : site.chinese);
            EXPECT_EQ(nameOf(button), expected);
            EXPECT_EQ(button->toolTip(), expected);
            EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->role(), site.role);
        }
    }

    // A toggle keeps its name; its state says what it shows.
    password.setObscured(false);
    // The loop ended on zh_CN, so the Chinese name is expected. Showing the password leaves "show
    // password" as the name and reports checked instead.
    EXPECT_EQ(nameOf(password.toggle()), QStringLiteral("显示密码"));
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(password.toggle())->state().checked);
}

// The window's own buttons are named after what a press does, and change their name with their glyph.
TEST_F(IconButtonNames, TheWindowButtonsAreNamed)
{
    WindowHeader header;
    using Glyph = WindowHeaderButton::Glyph;
    EXPECT_EQ(nameOf(header.pinButton()), QStringLiteral("Pin to top"));
    EXPECT_EQ(nameOf(header.minimizeButton()), QStringLiteral("Minimize"));
    EXPECT_EQ(nameOf(header.maximizeButton()), QStringLiteral("Maximize"));
    EXPECT_EQ(nameOf(header.closeButton()), QStringLiteral("Close"));

    // The glyph is set directly, with no window pinned or maximized: the name has to follow the
    // glyph alone.
    header.pinButton()->setGlyph(Glyph::pinFilled);
    header.maximizeButton()->setGlyph(Glyph::restore);
    EXPECT_EQ(nameOf(header.pinButton()), QStringLiteral("Unpin"));
    EXPECT_EQ(nameOf(header.maximizeButton()), QStringLiteral("Restore"));

    // The glyphs set above must survive the switch: the pin button reads as unpin and the maximize
    // button as restore, not as their first names.
    AppLocalizations::load(AppLocale{QStringLiteral("zh"), {}, QStringLiteral("CN")});
    EXPECT_EQ(nameOf(header.pinButton()), QStringLiteral("取消置顶"));
    EXPECT_EQ(nameOf(header.minimizeButton()), QStringLiteral("最小化"));
    EXPECT_EQ(nameOf(header.maximizeButton()), QStringLiteral("还原"));
    EXPECT_EQ(nameOf(header.closeButton()), QStringLiteral("关闭"));
}

// The title strip is a drag area with the four window buttons: it writes no title.
TEST_F(IconButtonNames, TheTitleStripHoldsTheFourButtonsAndNoTitle)
{
    QWidget window;
    // Gives the strip a title it could draw; with an empty one the check for no text would prove
    // little.
    window.setWindowTitle(QStringLiteral("Morvane"));
    auto *header = new WindowHeader(&window);
    window.resize(600, 400);
    header->setGeometry(0, 0, 600, WindowHeader::headerHeight);
    window.show();
    QCoreApplication::processEvents();
    PaintLog drawn;
    // Draws the children as well, so text painted by a button would be caught too.
    drawn.record(header, QWidget::DrawChildren);
    // The streamed message is evaluated only on failure, when the list has a first entry to show.
    EXPECT_TRUE(drawn.texts.isEmpty()) << drawn.texts.first().text.toStdString();
    // The search is recursive, so a button nested deeper in the strip would count as well.
    EXPECT_EQ(header->findChildren<QAbstractButton *>().size(), 4);
}

} // namespace
