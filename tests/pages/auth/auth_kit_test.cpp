/*
 * Checks the parts that the sign-in pages share: the colour maths of the header band, the wording
 * of errors, the filter on the user name, the password field and the width of the form card. Where
 * a rule is a plain function, a test feeds it a small table of inputs and compares the results, so
 * neither a page nor a panel is needed. The password field is tested as a real widget, read
 * through its line edit, its eye button and the accessibility interface. Locale and theme are
 * shared state, so tests load or restore them themselves.
 */
#include "auth_fixture.h"
#include "pages/auth/auth_page_kit.h"
#include "widgets/icon_button.h"
#include "widgets/style_tokens.h"

#include <QAccessible>
#include <QLineEdit>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace authtest {
namespace {

TEST(AuthPageColors, HeaderBandIsAlwaysDeepAndSaturatedEnoughForWhite)
{
    struct Case
    {
        const char *name;
        QColor seed;
        bool dark;
    };
    const Case cases[] = {
        {"grey", QColor(128, 128, 128), false},
        {"light yellow, light theme", QColor(255, 245, 157), false},
        {"light yellow, dark theme", QColor(255, 245, 157), true},
        {"deep blue", QColor(21, 101, 192), false},
        {"white", QColor(Qt::white), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QColor band = AuthPageColors::headerBackground(c.seed, c.dark);
        const QColor hsl = band.toHsl();
        // Grey has no saturation of its own, so its row passes only if headerBackground raises the
        // saturation.
        EXPECT_GE(hsl.hslSaturationF(), 0.549);
        // The lightness steps down by 0.03 until the band is dark enough or the floor is reached.
        EXPECT_TRUE(AuthPageColors::relativeLuminance(band) <= 0.18 || hsl.lightnessF() <= 0.121)
            << AuthPageColors::relativeLuminance(band);
        // This also covers a band that stopped at the lightness floor with a luminance still above
        // 0.18.
        EXPECT_TRUE(AuthPageColors::needsLightForeground(band));
    }
    // A light seed starts at 0.26 and has to step down at least once.
    const QColor yellow = AuthPageColors::headerBackground(QColor(255, 245, 157), false);
    // One step takes 0.26 to 0.23, which is below the bound of 0.24; a band left at its start
    // would fail.
    EXPECT_LT(yellow.toHsl().lightnessF(), 0.26 - 0.02);
}

TEST(AuthPageColors, ForegroundFollowsLuminanceAndSeedFallsBackToThePrimary)
{
    EXPECT_TRUE(AuthPageColors::needsLightForeground(Qt::black));
    EXPECT_FALSE(AuthPageColors::needsLightForeground(Qt::white));
    EXPECT_NEAR(AuthPageColors::relativeLuminance(Qt::white), 1.0, 1e-9);
    // 0.45 itself needs a dark foreground: a grey just above and one just below.
    EXPECT_FALSE(AuthPageColors::needsLightForeground(QColor(180, 180, 180)));
    // By the sRGB luminance formula grey 180 comes to about 0.456 and grey 177 to about 0.440, so
    // the two checks hold the switch between those values.
    EXPECT_TRUE(AuthPageColors::needsLightForeground(QColor(177, 177, 177)));

    const ColorScheme &scheme = style::defaultColorScheme();
    EXPECT_EQ(AuthPageColors::resolveSeedColor(scheme, std::nullopt), scheme.primary);
    // The stored seed is read as 0xAARRGGBB: 0xFF112233 is opaque with red 0x11, green 0x22 and
    // blue 0x33.
    EXPECT_EQ(AuthPageColors::resolveSeedColor(scheme, qint64(0xFF112233)), QColor(0x11, 0x22, 0x33));
}

TEST(FormatPanelError, StripsRuntimePrefixesAndHidesParseFailures)
{
    // The expected texts are English, so the locale is set here and not left to what an earlier
    // test loaded.
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
    const QString format = QStringLiteral("Invalid server response format, please try again later");
    struct Case
    {
        QString raw;
        QString shown;
    };
    // A known prefix is cut off, a text with nothing left after that becomes the general login
    // failure, and a text that speaks of a parse or type failure is replaced as a whole. The last
    // row fits none of these and passes unchanged.
    const Case cases[] = {
        {QStringLiteral("Exception: Wrong password"), QStringLiteral("Wrong password")},
        {QStringLiteral("Exception: "), QStringLiteral("Login failed, please retry")},
        {QStringLiteral("  Instance of  "), QStringLiteral("Login failed, please retry")},
        {QStringLiteral("FormatException: Unexpected character"), format},
        {QStringLiteral("type 'int' is not a subtype of type 'String'"), format},
        {QStringLiteral("Cannot connect to API, all hosts are unavailable"),
         QStringLiteral("Cannot connect to API, all hosts are unavailable")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(formatPanelError(c.raw), c.shown) << c.raw.toStdString();
        // The same text carried by an exception has to give the same wording as the plain string.
        EXPECT_EQ(formatPanelError(std::make_exception_ptr(std::runtime_error(c.raw.toStdString()))), c.shown);
    }
    // Failures of reading a reply never reach the user as they are.
    std::exception_ptr typeError;
    try {
        // The JSON library throws a type error when a number is read as a string, which gives a
        // real misread reply to format.
        const nlohmann::json number = 1;
        (void)number.get<std::string>();
    } catch (...) {
        // The exception has to be picked up inside the handler; after it, current_exception()
        // would return null.
        typeError = std::current_exception();
    }
    EXPECT_EQ(formatPanelError(typeError), format);
    EXPECT_EQ(formatPanelError(std::make_exception_ptr(JsonReadError("data.token", "expected a string"))), format);
}

TEST(UsernameInputFormatter, KeepsOnlyWhatComesBeforeTheFirstAtSign)
{
    const TextInputFormatter formatter = usernameInputFormatter();
    struct Case
    {
        QString typed;
        QString kept;
    };
    const Case cases[] = {
        {QStringLiteral("alice"), QStringLiteral("alice")},
        {QStringLiteral("alice@example.com"), QStringLiteral("alice")},
        {QStringLiteral("a@b@c"), QStringLiteral("a")},
        {QStringLiteral("@x"), QString()},
    };
    for (const Case &c : cases) {
        // The cursor is put at 2, so the checks below can tell whether the formatter moved it.
        const TextEditingValue next{c.typed, 2, 2};
        const TextEditingValue out = formatter(TextEditingValue{}, next);
        EXPECT_EQ(out.text, c.kept);
        if (c.typed.contains(u'@')) {
            // The old offset may lie past the end of what is kept: "a@b@c" shrinks to one
            // character while the cursor stood at 2. It therefore moves to the end of the kept
            // text.
            EXPECT_EQ(out.selectionStart, c.kept.size());
            EXPECT_EQ(out.selectionEnd, c.kept.size());
        } else {
            // The cursor has to come back untouched too, or it would jump when a name is edited in
            // the middle.
            EXPECT_EQ(out, next);
        }
    }
}

TEST(AuthPasswordField, ValidationAndTheEyeToggle)
{
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
    using Options = AuthPasswordField::Options;
    const QString tooShort = QStringLiteral("Password must be at least 8 characters");
    EXPECT_EQ(AuthPasswordField::validatePassword(QString(), Options{}), QStringLiteral("Please input password"));
    EXPECT_EQ(AuthPasswordField::validatePassword(QString(), Options{.emptyMessage = QStringLiteral("Needed")}),
              QStringLiteral("Needed"));
    // The minimum itself is allowed: seven characters fail against 8 and eight pass. With default
    // options a single character is enough.
    EXPECT_EQ(AuthPasswordField::validatePassword(QStringLiteral("1234567"), Options{.minLength = 8}), tooShort);
    EXPECT_EQ(AuthPasswordField::validatePassword(QStringLiteral("12345678"), Options{.minLength = 8}), std::nullopt);
    EXPECT_EQ(AuthPasswordField::validatePassword(QStringLiteral("1"), Options{}), std::nullopt);

    AuthPasswordField field;
    field.resize(320, field.heightForWidth(320));
    ASSERT_NE(field.lineEdit(), nullptr);
    EXPECT_TRUE(field.isObscured());
    EXPECT_EQ(field.lineEdit()->echoMode(), QLineEdit::Password);
    // To assistive technology the eye is a toggle that keeps its name: checked while the text shows.
    QAccessibleInterface *eye = QAccessible::queryAccessibleInterface(field.toggle());
    ASSERT_NE(eye, nullptr);
    const QString name = eye->text(QAccessible::Name);
    EXPECT_EQ(name, QStringLiteral("Show password"));
    EXPECT_TRUE(eye->state().checkable);
    EXPECT_FALSE(eye->state().checked);
    click(field.toggle());
    EXPECT_FALSE(field.isObscured());
    EXPECT_EQ(field.lineEdit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(eye->text(QAccessible::Name), name);
    EXPECT_TRUE(eye->state().checked);
    click(field.toggle());
    EXPECT_TRUE(field.isObscured());
    EXPECT_FALSE(eye->state().checked);
    // Nothing was typed, so validate() fails, and it also has to leave its message on the field.
    EXPECT_FALSE(field.validate());
    EXPECT_EQ(field.field()->errorText(), QStringLiteral("Please input password"));
}

// The eye takes the primary colour of the theme in force, also after a switch while the page is open.
TEST(AuthPasswordField, TheEyeFollowsAThemeSwitch)
{
    // Kept to be set back on the last line. The checks in between are EXPECT, which carry on after
    // a failure and so still reach it.
    const style::ThemeData saved = style::Theme::current().data();
    style::ThemeData light = saved;
    light.colors = colorSchemeFromSeed(0xFF6750A4, SchemeVariant::tonalSpot, Brightness::light);
    style::Theme::current().setData(light);
    AuthPasswordField field;

    // Renders the icon anew at each call and tells whether its solid pixels all have the expected
    // colour.
    const auto inkIs = [&](const QColor &expected) {
        const QImage image = field.toggle()->icon().pixmap(44, 44).toImage();
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Pixels on the edge of the drawing are blended and can be off by rounding, so
                // they are not compared.
                if (c.alpha() < 250)
                    continue;
                ++opaque;
                if (c.rgb() != expected.rgb())
                    return false;
            }
        // An icon that drew nothing has no pixel to disagree and would pass without this.
        return opaque > 0;
    };
    EXPECT_TRUE(inkIs(light.colors.primary));

    style::ThemeData dark = light;
    dark.colors = colorSchemeFromSeed(0xFF6750A4, SchemeVariant::tonalSpot, Brightness::dark);
    style::Theme::current().setData(dark);
    // The field was built under the light theme, so this passes only if the existing button takes
    // up the new colour.
    EXPECT_TRUE(inkIs(dark.colors.primary));
    style::Theme::current().setData(saved);
}

TEST(AuthFormCard, WidthIsNinetyPercentOfTheWindowAtMost400)
{
    // 90 percent of 500 is 450, cut to 400; 90 percent of 400 is 360, which stays under the limit.
    EXPECT_EQ(AuthFormCard::cardWidth(500), 400);
    EXPECT_EQ(AuthFormCard::cardWidth(400), 360);
}

} // namespace
} // namespace authtest
