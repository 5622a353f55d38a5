/*
 * Checks the login toolbar in both directions. A test writes the app setting, the theme setting or
 * the remote configuration and expects an already built LoginPageToolbar to show it on its buttons
 * and menu entries; then it makes a choice through the toolbar and reads the store back. The
 * remote configuration source and the toolbar hooks are reached through free functions instead of
 * the fixture's store, so the last test sets both back to empty before it ends.
 */
#include "auth_fixture.h"
#include "pages/auth/auth_page_kit.h"
#include "pages/auth/login_toolbar.h"
#include "providers/config.h"
#include "widgets/modal_route.h"

namespace authtest {
namespace {

class LoginToolbarTest : public AuthPageTest
{
  protected:
    void setLocale(std::optional<QString> locale)
    {
        store.notifier(appSettingProvider).update([locale](AppSettingProps props) {
            props.locale = locale;
            return props;
        });
    }
    void setThemeMode(ThemeMode mode)
    {
        store.notifier(themeSettingProvider).update([mode](ThemeProps props) {
            props.themeMode = mode;
            return props;
        });
    }
    // Gathers the value of every marked entry instead of stopping at the first, so comparing with
    // a one-element list also proves that no second entry is marked.
    static QStringList marked(const std::vector<AuthMenuEntry> &entries)
    {
        QStringList values;
        for (const AuthMenuEntry &entry : entries) {
            if (entry.marked)
                values.append(entry.value);
        }
        return values;
    }
};

TEST_F(LoginToolbarTest, LanguageFaceAndMenuFollowTheStoredLocale)
{
    LoginPageToolbar toolbar(store, true);
    struct Case
    {
        std::optional<QString> locale;
        QString face;
        QStringList marked;
    };
    // A stored locale that the menu does not list, here "fr", shows its raw code on the button and
    // marks nothing. With no locale the face is empty, yet "system" is marked.
    const Case cases[] = {
        {std::nullopt, QString(), {QStringLiteral("system")}},
        {QStringLiteral("zh_CN"), QStringLiteral("中文简体"), {QStringLiteral("zh_CN")}},
        {QStringLiteral("fr"), QStringLiteral("fr"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale.value_or(QStringLiteral("none")).toStdString());
        setLocale(c.locale);
        EXPECT_EQ(toolbar.languageButton()->label(), c.face);
        EXPECT_EQ(marked(toolbar.languageEntries()), c.marked);
    }
    QStringList order;
    for (const AuthMenuEntry &entry : toolbar.languageEntries())
        order.append(entry.value);
    EXPECT_EQ(order, (QStringList{"system", "en", "ja", "ko", "ru", "vi", "zh_CN", "zh_TW"}));

    toolbar.chooseLanguage(QStringLiteral("ja"));
    EXPECT_EQ(store.read(appSettingProvider).locale, QStringLiteral("ja"));
    // "Default" follows the system: no locale, not the text "system".
    toolbar.chooseLanguage(QStringLiteral("system"));
    EXPECT_EQ(store.read(appSettingProvider).locale, std::nullopt);
}

TEST_F(LoginToolbarTest, ThemeDotMenuAndPureBlack)
{
    LoginPageToolbar toolbar(store, true);
    toolbar.resize(200, 50);
    toolbar.show();
    struct Case
    {
        ThemeMode mode;
        std::optional<QColor> dot;
        QString marked;
    };
    // The QRgb constructor of QColor ignores the alpha byte, so 0xFFFFC107 compares as opaque red
    // 255, green 193, blue 7. System mode expects no dot at all.
    const Case cases[] = {
        {ThemeMode::system, std::nullopt, QStringLiteral("system")},
        {ThemeMode::light, QColor(0xFFFFC107), QStringLiteral("light")},
        {ThemeMode::dark, QColor(0xFF3F51B5), QStringLiteral("dark")},
    };
    for (const Case &c : cases) {
        setThemeMode(c.mode);
        EXPECT_EQ(toolbar.themeButton()->dot(), c.dot);
        EXPECT_EQ(marked(toolbar.themeEntries()), QStringList{c.marked});
    }
    toolbar.chooseTheme(QStringLiteral("light"));
    EXPECT_EQ(store.read(themeSettingProvider).themeMode, ThemeMode::light);

    // The pure-black switch closes the menu and keeps the mode.
    toolbar.openThemeMenu();
    AuthToolbarMenu *menu = toolbar.openMenu();
    ASSERT_NE(menu, nullptr);
    // The switch is looked up by kind, so its place in the menu may change. Without one, -1
    // remains and the assertion stops the test before activate() gets a bad index.
    int toggle = -1;
    for (int i = 0; i < int(menu->entries().size()); ++i) {
        if (menu->entries()[size_t(i)].kind == AuthMenuEntry::Kind::toggle)
            toggle = i;
    }
    ASSERT_GE(toggle, 0);
    // Fetched before activate(), because activating the switch starts closing the menu.
    ModalRoute *route = ModalRoute::of(menu);
    ASSERT_NE(route, nullptr);
    menu->activate(toggle);
    EXPECT_TRUE(route->isPopping());
    EXPECT_TRUE(store.read(themeSettingProvider).pureBlack);
    EXPECT_EQ(store.read(themeSettingProvider).themeMode, ThemeMode::light);
}

TEST_F(LoginToolbarTest, CustomerServiceButtonFollowsTheRemoteConfiguration)
{
    LoginPageToolbar toolbar(store, false);
    EXPECT_EQ(toolbar.customerServiceButton(), nullptr);
    Json remote = panel.remoteConfigFor(Dialect::legacy);
    remoteConfigSource().setCurrent(fromJson<RemoteConfig>(remote));
    EXPECT_EQ(toolbar.customerServiceButton(), nullptr);
    remote["crisp"] = "crisp-website-id";
    remoteConfigSource().setCurrent(fromJson<RemoteConfig>(remote));
    ASSERT_NE(toolbar.customerServiceButton(), nullptr);
    int opened = 0;
    // The hook holds a reference to the local counter, so it is cleared right after the click,
    // before the counter goes out of scope.
    loginToolbarHooks().openCustomerService = [&opened](QWidget *) { ++opened; };
    click(toolbar.customerServiceButton());
    loginToolbarHooks().openCustomerService = {};
    EXPECT_EQ(opened, 1);
    remoteConfigSource().setCurrent(std::nullopt);
    EXPECT_EQ(toolbar.customerServiceButton(), nullptr);
}

} // namespace
} // namespace authtest
