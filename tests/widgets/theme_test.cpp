/*
 * Follows a theme from its settings to what is drawn. A ThemeInputs value, holding the settings,
 * desktop brightness and accent, remote colour and language, goes through themeDataFor() to become
 * a style::ThemeData, and a ThemeManager puts such data into style::Theme::current(). Some tests
 * call the functions directly with hand-made inputs, while the manager tests change the store, the
 * language or the desktop and read the shared theme afterwards. That theme, the loaded
 * localization and SystemAppearance::instance() are shared by the whole process, so a test that
 * changes them affects what later code reads. The face and weight tests measure real glyphs and
 * depend on the installed fonts.
 */
#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "providers/config.h"
#include "widget_fixture.h"
#include "widgets/common_theme.h"
#include "widgets/measure.h"
#include "widgets/system_appearance.h"
#include "support_ui/drawn_weight.h"
#include "widgets/theme_manager.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>
#include <array>
#include <functional>

namespace {

using ThemeTest = WidgetTest;

TEST_F(ThemeTest, TextScaleFollowsTheSettingWithinBounds)
{
    struct Case
    {
        TextScale setting;
        double platform;
        double expected;
    };
    const std::array<Case, 6> cases{{
        {{false, 1.0}, 2.0, 1.4},
        {{false, 1.0}, 0.5, 0.8},
        {{false, 1.7}, 1.1, 1.1},
        {{true, 1.2}, 2.0, 1.2},
        {{true, 3.0}, 1.0, 1.4},
        {{true, 0.1}, 1.0, 0.8},
    }};
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(effectiveTextScale(c.setting, c.platform), c.expected)
            << c.setting.scale << " " << c.platform;
}

// The limit itself is still accepted: 90 of 300 is exactly thirty percent and stays 90, while 91
// is over it and is replaced by 20. The result is thus not monotonic, as a larger inset can give a
// smaller padding. Zero stays zero and is not raised to 20.
TEST_F(ThemeTest, TopInsetAboveThirtyPercentBecomesTwenty)
{
    EXPECT_EQ(adjustedTopPadding(90, 300), 90);
    EXPECT_EQ(adjustedTopPadding(91, 300), 20);
    EXPECT_EQ(adjustedTopPadding(0, 300), 0);
}

// One ThemeInputs is changed step by step, so each check also carries what the earlier ones set.
// The remote colour in particular stays in place to the end, which shows that the later results
// win over it. The remote text has no alpha, yet the seed comes out opaque: #FFFF00 becomes
// 0xFFFFFF00.
TEST_F(ThemeTest, SeedComesFromSettingsRemoteColourOrAccent)
{
    ThemeInputs inputs;
    // Untouched theme: the remote colour wins.
    inputs.remotePrimaryColor = QStringLiteral("#FFFF00");
    EXPECT_EQ(themeSeedColor(inputs), 0xFFFFFF00u);
    // A touched theme keeps its own colour whatever the remote says.
    inputs.props.primaryColor = 0xFF795548;
    EXPECT_EQ(themeSeedColor(inputs), 0xFF795548u);
    // A touched theme without a colour takes the desktop accent, else the default.
    inputs.props.primaryColor.reset();
    // Clearing the colour alone could leave the settings equal to the untouched ones, and the
    // remote colour would win again. Another scheme variant keeps them touched, so the result can
    // show the fallback instead.
    inputs.props.schemeVariant = SchemeVariant::vibrant;
    EXPECT_EQ(themeSeedColor(inputs), fallbackSeedColor);
    inputs.accentColor = 0xFF00AA00;
    EXPECT_EQ(themeSeedColor(inputs), 0xFF00AA00u);
}

// Brightness is settled before pure black is applied: the same pureBlack flag leaves a light
// surface alone and turns a dark one to black. With ThemeMode::system the desktop's brightness
// decides. ThemeMode::light then gives a light theme although the desktop is still dark.
TEST_F(ThemeTest, ThemeDataHonoursModePureBlackAndScale)
{
    ThemeInputs inputs;
    inputs.props.pureBlack = true;
    inputs.systemBrightness = Brightness::light;
    // Pure black only concerns the dark theme.
    EXPECT_NE(themeDataFor(inputs).colors.surface, QColor(Qt::black));
    inputs.props.themeMode = ThemeMode::system;
    inputs.systemBrightness = Brightness::dark;
    const style::ThemeData dark = themeDataFor(inputs);
    EXPECT_TRUE(dark.isDark());
    EXPECT_EQ(dark.colors.surface, QColor(Qt::black));
    inputs.props.themeMode = ThemeMode::light;
    EXPECT_FALSE(themeDataFor(inputs).isDark());
    inputs.props.textScale = {true, 1.3};
    EXPECT_DOUBLE_EQ(themeDataFor(inputs).textScale, 1.3);
}

// The faces `text` is drawn in with `font`, sorted.
QStringList facesOf(const QString &text, const QFont &font)
{
    // Glyph runs exist only after the text has been laid out, hence the begin, create and end
    // calls in this order. No line width is set, so the text stays on one line.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList faces;
    for (const QGlyphRun &run : layout.glyphRuns())
        faces.append(run.rawFont().familyName());
    // Several runs can share a face, for instance Latin text on both sides of a Chinese word.
    // Dropping duplicates and sorting makes the result a set that callers can compare with a list,
    // whatever the order of the runs.
    faces.removeDuplicates();
    faces.sort();
    return faces;
}

// The locale picks the Chinese face by region or script: plain zh and zh_SG get the simplified
// one, while TW, HK and an explicit Hant get the traditional one. Languages outside the table's
// Chinese, Japanese and Korean rows add no face, and neither does an empty locale name.
TEST_F(ThemeTest, CjkLanguagesBackTheLatinFaceWithTheirOwn)
{
    struct Case
    {
        const char *localeName;
        QStringList families;
    };
    const Case cases[] = {
        {"zh_CN", {"Noto Sans CJK SC"}},
        {"zh", {"Noto Sans CJK SC"}},
        {"zh_SG", {"Noto Sans CJK SC"}},
        {"zh_TW", {"Noto Sans CJK TC"}},
        {"zh_Hant_TW", {"Noto Sans CJK TC"}},
        {"zh_HK", {"Noto Sans CJK TC"}},
        {"ja", {"Noto Sans CJK JP"}},
        {"ko_KR", {"Noto Sans CJK KR"}},
        {"en_US", {}},
        {"ru", {}},
        {"", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.localeName);
        ThemeInputs inputs;
        inputs.localeName = QString::fromLatin1(c.localeName);
        const style::ThemeData data = themeDataFor(inputs);
        EXPECT_EQ(data.scriptFamilies, c.families);
        // Every role's font puts the program's Latin face first, the language's face behind it and the
        // desktop's own last.
        const QFont font = data.font(style::TextRole::titleMedium);
        // The order matters because Qt looks for a glyph in the families from first to last. For
        // zh_CN the list is the Latin face, Noto Sans CJK SC, then the desktop's family. With the
        // Chinese face in front, Latin letters and digits would be drawn from it too.
        EXPECT_EQ(font.families(), QStringList{QString::fromLatin1(style::fontFamily::latin)} + c.families +
                                       QStringList{style::desktopFont().family()});
    }
}

TEST_F(ThemeTest, LatinTextKeepsOneFaceInEveryLanguageAndCjkTextItsOwn)
{
    // Prices, addresses and units: in the Latin face, as an English window draws them.
    const QString latin = QStringLiteral("\u00A512.00 demo@mail.example.com 25.4 MB");
    ThemeInputs english;
    english.localeName = QStringLiteral("en");
    const QStringList latinFace = facesOf(latin, themeDataFor(english).font(style::TextRole::bodyMedium));
    // An ASSERT, since the comparisons below use this list as their reference. If the Latin face
    // were not installed, they would compare one substitute face with another and could pass for
    // no reason.
    ASSERT_EQ(latinFace, QStringList{QString::fromLatin1(style::fontFamily::latin)});
    const struct
    {
        const char *localeName;
        QString cjk;
        const char *face;
    } cases[] = {
        {"zh_CN", QStringLiteral("\u8BA2\u9605\u5957\u9910"), style::fontFamily::simplifiedChinese},
        {"zh_TW", QStringLiteral("\u8A02\u95B1\u65B9\u6848"), style::fontFamily::traditionalChinese},
        {"ja", QStringLiteral("\u30D7\u30E9\u30F3\u8CFC\u5165"), style::fontFamily::japanese},
        {"ko", QStringLiteral("\uAD6C\uB3C5\uD50C\uB79C"), style::fontFamily::korean},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.localeName);
        ThemeInputs inputs;
        inputs.localeName = QString::fromLatin1(c.localeName);
        for (const style::TextRole role : {style::TextRole::bodyMedium, style::TextRole::titleLarge}) {
            QFont font = themeDataFor(inputs).font(role);
            EXPECT_EQ(facesOf(latin, font), latinFace);
            EXPECT_EQ(facesOf(c.cjk, font), QStringList{QString::fromLatin1(c.face)});
            // Mixed in one line, each run keeps its face.
            QStringList both = latinFace + QStringList{QString::fromLatin1(c.face)};
            // facesOf() returns its names sorted, so the expected pair has to be sorted as well
            // before the two lists can be equal.
            both.sort();
            EXPECT_EQ(facesOf(latin + c.cjk, font), both);
        }
    }
}

// ThemeData::fontFor() takes the text into account where font() knows only the role. The two may
// differ in weight, but the families, size, spacing and style strategy must agree, and the given
// text must come out the same when drawn. The cases cover Latin text with accents and a dash, pure
// Japanese, and a mix of Latin and Chinese.
TEST_F(ThemeTest, AFontForOneTextDrawsItAsTheRolesFontDoes)
{
    const struct
    {
        const char *localeName;
        QString text;
        // Whether the Latin face writes all of it.
        bool latinAlone;
    } cases[] = {
        {"zh_CN", QStringLiteral("Morvane"), true},
        {"zh_CN", QStringLiteral("\u00A512.00 \u2014 caf\u00E9 25.4 MB"), true},
        {"zh_CN", QStringLiteral("Morvane \u767B\u5F55"), false},
        {"zh_TW", QStringLiteral("Morvane"), true},
        {"ja", QStringLiteral("\u30D7\u30E9\u30F3"), false},
        {"en_US", QStringLiteral("Morvane"), true},
        {"en_US", QStringLiteral("\u767B\u5F55"), false},
    };
    for (const auto &c : cases) {
        ThemeInputs inputs;
        inputs.localeName = QString::fromLatin1(c.localeName);
        const style::ThemeData data = themeDataFor(inputs);
        for (const style::TextRole role :
             {style::TextRole::titleSmall, style::TextRole::bodySmall, style::TextRole::labelLarge}) {
            SCOPED_TRACE(testing::Message()
                         << c.localeName << ", " << c.text.toStdString() << ", role " << int(role));
            const QFont font = data.font(role);
            const QFont forText = data.fontFor(role, c.text);
            EXPECT_EQ(forText.families(), font.families());
            EXPECT_EQ(forText.styleStrategy(), font.styleStrategy());
            EXPECT_EQ(forText.pixelSize(), font.pixelSize());
            EXPECT_EQ(forText.letterSpacing(), font.letterSpacing());
            // Unless the Latin face writes it all in a language with faces of its own, it is the role's
            // font; when it does, the Latin face's weight stands, whatever the faces behind it want.
            if (c.latinAlone && !data.scriptFamilies.isEmpty())
                EXPECT_EQ(forText.weight(), style::textWeight(style::textStyle(role).weight));
            else
                EXPECT_EQ(forText, font);
            // This holds in both branches above: even where the two fonts carry different weights,
            // that difference must not show in this text.
            EXPECT_EQ(drawnText(forText, c.text), drawnText(font, c.text));
        }
    }
}

TEST_F(ThemeTest, TheChineseFaceHasRealMediumAndBoldWeights)
{
    // Without them Chinese text has no bold: a face of one weight cannot be made bolder.
    const QString family = QString::fromLatin1(style::fontFamily::simplifiedChinese);
    // An ASSERT, because without the family the style list would be empty and the failures below
    // would point at weights instead of a missing font package.
    ASSERT_TRUE(QFontDatabase::families().contains(family)) << "the fonts-noto-cjk packages are missing";
    const QStringList styles = QFontDatabase::styles(family);
    EXPECT_TRUE(styles.contains(QStringLiteral("Bold"))) << styles.join(',').toStdString();
    EXPECT_TRUE(styles.contains(QStringLiteral("Medium"))) << styles.join(',').toStdString();
    ThemeInputs inputs;
    inputs.localeName = QStringLiteral("zh_CN");
    QFont bold = themeDataFor(inputs).font(style::TextRole::bodyLarge);
    bold.setBold(true);
    QTextLayout layout(QStringLiteral("\u8BA2\u9605"), bold);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // Exactly one run means that one face drew both characters. It also guards the first() calls
    // below, which need a list that is not empty.
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs.first().rawFont().familyName(), family);
    // The weight is read from the face that drew the glyphs, not from the QFont that asked for
    // bold. A request answered with the regular face would fail here.
    EXPECT_GE(runs.first().rawFont().weight(), int(QFont::Bold));
}

// The manager is made after the first load, so it has to pick up the language already in force as
// well as follow later changes. Animation is off so the shared theme can be read right after each
// load, with no time advanced. The return to English shows that the Chinese face is removed again,
// not merely added.
TEST_F(ThemeTest, ManagerFollowsTheLanguageInForce)
{
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
    ThemeManager manager;
    manager.setAnimated(false);
    EXPECT_TRUE(style::Theme::current().data().scriptFamilies.isEmpty());
    AppLocalizations::load(AppLocale{QStringLiteral("zh"), {}, QStringLiteral("CN")});
    EXPECT_EQ(style::Theme::current().data().scriptFamilies, QStringList{QStringLiteral("Noto Sans CJK SC")});
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
    EXPECT_TRUE(style::Theme::current().data().scriptFamilies.isEmpty());
}

TEST_F(ThemeTest, ManagerFollowsTheSettingsSliceAndTheDesktop)
{
    // Declared before the manager so that it outlives the manager bound to it; locals are
    // destroyed in reverse order.
    store::Store store;
    ThemeManager manager;
    manager.bindTo(store);
    // Set before the recorder starts, so that this change is not counted, and set explicitly
    // because the desktop's appearance is shared by the process.
    SystemAppearance::instance().setBrightness(Brightness::light);
    Recorder<> changed(&style::Theme::current(), &style::Theme::changed);

    ThemeProps props;
    props.themeMode = ThemeMode::dark;
    props.textScale = {true, 1.2};
    store.notifier(themeSettingProvider).setValue(props);
    EXPECT_TRUE(style::Theme::current().isDark());
    EXPECT_DOUBLE_EQ(style::Theme::current().textScale(), 1.2);
    EXPECT_DOUBLE_EQ(manager.measure().textScale(), 1.2);
    // A lower bound, not an exact count: the theme may announce itself more than once while a
    // change is applied. What matters is that listeners heard of it.
    EXPECT_GE(changed.count(), 1);

    // Following the desktop: its brightness decides.
    props.themeMode = ThemeMode::system;
    store.notifier(themeSettingProvider).setValue(props);
    EXPECT_FALSE(style::Theme::current().isDark());
    SystemAppearance::instance().setBrightness(Brightness::dark);
    EXPECT_TRUE(style::Theme::current().isDark());
    // Puts the shared desktop brightness back to light, and does so before the count is taken so
    // that its own announcement is not mistaken for one from the equal setting.
    SystemAppearance::instance().setBrightness(Brightness::light);

    // An equal setting announces nothing.
    const int before = changed.count();
    // Both ways in are tried: the store with equal settings, and the manager with its own inputs.
    // No time is advanced before the count is read again, so a colour fade still running cannot
    // add to it.
    store.notifier(themeSettingProvider).setValue(props);
    manager.setInputs(manager.inputs());
    EXPECT_EQ(changed.count(), before);
}

// A switch has two speeds. isDark() answers for the new theme at once, while the colours start
// from the old ones and move to the new ones over time. Code that reads both during the fade
// therefore sees a dark theme with colours that are still light.
TEST_F(ThemeTest, NewColoursFadeInWhileBrightnessSwitchesAtOnce)
{
    ThemeManager manager;
    ThemeInputs inputs = manager.inputs();
    inputs.props.themeMode = ThemeMode::light;
    manager.setInputs(inputs);
    // Lets a fade started by this first switch finish, so that the surface kept below is the
    // settled light one.
    advance(300ms);
    const QColor lightSurface = style::Theme::current().colors().surface;

    inputs.props.themeMode = ThemeMode::dark;
    manager.setInputs(inputs);
    // Computed straight from the inputs, without the manager, so the end of the fade is compared
    // with an independent value.
    const QColor darkSurface = themeDataFor(inputs).colors.surface;
    EXPECT_TRUE(style::Theme::current().isDark());
    EXPECT_EQ(style::Theme::current().colors().surface, lightSurface);
    // The surface must be strictly between both ends after 96 ms and have arrived after 246 ms in
    // all. A change of the fade's duration has to stay within these two limits.
    advance(96ms);
    const int midway = style::Theme::current().colors().surface.lightness();
    EXPECT_LT(midway, lightSurface.lightness());
    EXPECT_GT(midway, darkSurface.lightness());
    advance(150ms);
    EXPECT_EQ(style::Theme::current().colors(), themeDataFor(inputs).colors);

    // Without animation the theme switches at once.
    manager.setAnimated(false);
    inputs.props.themeMode = ThemeMode::light;
    manager.setInputs(inputs);
    EXPECT_EQ(style::Theme::current().colors().surface, lightSurface);
}

// Data equal to the current data is dropped without a signal, which keeps listeners from restyling
// for nothing. A scale of 5 is one real change, and it is stored as the maximum, not as given.
TEST_F(ThemeTest, ThemeAnnouncesOnlyRealChangesAndClampsTheScale)
{
    style::Theme &theme = style::Theme::current();
    Recorder<> changed(&theme, &style::Theme::changed);
    style::ThemeData data = theme.data();
    theme.setData(data);
    EXPECT_EQ(changed.count(), 0);
    data.textScale = 5;
    theme.setData(data);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_DOUBLE_EQ(theme.textScale(), style::maxTextScale);
    EXPECT_EQ(theme.font(style::TextRole::bodyMedium).pixelSize(), 20); // 14 × 1.4
}

// One weight per control in every language: the Chinese letters of a text are drawn with strokes as
// thick on average as its Latin ones, as near as the Chinese faces allow, at every size a role asks for
// (where the Chinese face of the Latin face's own weight draws a fifth thicker at a label's size), and for
// a size or weight given after the font was made, bold included.
TEST_F(ThemeTest, LatinAndChineseLettersOfATextDrawInOneWeight)
{
    // The shared theme is replaced for this test and put back at the end. The checks in the loop
    // are EXPECTs, which do not return early, so a failing role still reaches the line that
    // restores it.
    const style::ThemeData saved = style::Theme::current().data();
    style::ThemeData data = saved;
    data.scriptFamilies = style::scriptFontFamilies(QStringLiteral("zh_CN"));
    style::Theme::current().setData(data);
    struct Change
    {
        const char *name;
        std::function<void(QFont &)> apply;
    };
    const Change changes[] = {
        {"as the role has it", [](QFont &) {}},
        // A floating field label: the resting label's font taken down to a label's size.
        {"resized to 12 px", [](QFont &font) { style::setTextPixelSize(font, 12); }},
        {"resized, then medium",
         [](QFont &font) {
             // One pixel more than the role's own size is a real change for each role, where a
             // fixed size could be the one it already has.
             style::setTextPixelSize(font, font.pixelSize() + 1);
             style::setTextWeight(font, QFont::Medium);
         }},
        {"resized, then bold",
         [](QFont &font) {
             style::setTextPixelSize(font, font.pixelSize() + 1);
             style::setTextWeight(font, QFont::Bold);
         }},
    };
    // The roles are walked by number up to labelSmall, so a role placed after it in the enum would
    // not be checked.
    for (int role = 0; role <= int(style::TextRole::labelSmall); ++role) {
        for (const Change &change : changes) {
            QFont font = data.font(style::TextRole(role));
            change.apply(font);
            SCOPED_TRACE(testing::Message() << "role " << role << ", " << change.name << ", " << font.pixelSize()
                                            << " px");
            EXPECT_TRUE(drawsChineseAsHeavyAsLatin(font))
                << "Chinese strokes " << chineseToLatinStroke(font) << " of the Latin ones, the nearest face "
                << nearestChineseToLatinStroke(font);
        }
    }
    style::Theme::current().setData(saved);
}

// The ends are exact for these curves, so an animation starts and stops in place. Between them the
// value may leave the range from 0 to 1: easeOutBack is above 1 at 0.7 and easeInBack below 0 at
// 0.2. A caller that needs a bounded value, such as an opacity, has to clamp it.
TEST_F(ThemeTest, CurvesStartAndEndInPlaceAndBackCurvesOvershoot)
{
    using style::motion::Curve;
    for (Curve curve :
         {Curve::linear, Curve::easeOut, Curve::fastOutSlowIn, Curve::easeOutBack, Curve::easeInBack}) {
        EXPECT_NEAR(style::motion::transform(curve, 0), 0, 1e-6);
        EXPECT_NEAR(style::motion::transform(curve, 1), 1, 1e-6);
    }
    EXPECT_GT(style::motion::transform(Curve::easeOutBack, 0.7), 1.0);
    EXPECT_LT(style::motion::transform(Curve::easeInBack, 0.2), 0.0);
}

// A Measure keeps the scale it was made with: normal still gives a height of 20 after data has
// moved on to 1.4. Heights are line height times scale times lines, so one line is 20 or 28 and
// three are 60. The last argument caps the lines, which makes 40 of the same three.
TEST_F(ThemeTest, MeasureScalesLinesAndCachesStyleHeights)
{
    style::ThemeData data;
    data.textScale = 1.0;
    Measure normal(data);
    data.textScale = 1.4;
    Measure large(data);

    const QSizeF one = normal.computeTextSize(QStringLiteral("Morvane"), style::TextRole::bodyMedium);
    const QSizeF big = large.computeTextSize(QStringLiteral("Morvane"), style::TextRole::bodyMedium);
    EXPECT_GT(big.width(), one.width());
    EXPECT_DOUBLE_EQ(big.height(), 28.0);
    EXPECT_DOUBLE_EQ(one.height(), 20.0);
    EXPECT_DOUBLE_EQ(normal.computeTextSize(QStringLiteral("a\nb\nc"), style::TextRole::bodyMedium).height(),
                     60.0);
    EXPECT_DOUBLE_EQ(
        normal.computeTextSize(QStringLiteral("a\nb\nc"), style::TextRole::bodyMedium, 2).height(), 40.0);

    // Two calls may add only one layout, so the second height comes from the cache. The count is
    // taken after the text sizes above, which may have added layouts of their own.
    const int before = normal.layoutCount();
    const qreal height = normal.labelSmallHeight();
    EXPECT_EQ(normal.labelSmallHeight(), height);
    EXPECT_EQ(normal.layoutCount(), before + 1);
    EXPECT_DOUBLE_EQ(large.titleSmallHeight(), 28.0);
}

// The direction depends on the theme, despite the word in the method names: the shade is darker
// than its container in the light theme and lighter in the dark one.
TEST_F(ThemeTest, SharedShadesBlendTowardsTheBackground)
{
    const ColorScheme light = colorSchemeFromSeed(0xFF1976D2, SchemeVariant::content, Brightness::light);
    const ColorScheme dark = colorSchemeFromSeed(0xFF1976D2, SchemeVariant::content, Brightness::dark);
    const CommonTheme lightTheme(light, 1.0);
    const CommonTheme darkTheme(dark, 1.0);
    EXPECT_LT(lightTheme.darken3PrimaryContainer().lightness(), light.primaryContainer.lightness());
    EXPECT_GT(darkTheme.darken3PrimaryContainer().lightness(), dark.primaryContainer.lightness());
    EXPECT_LT(lightTheme.darken2SecondaryContainer().lightness(), light.secondaryContainer.lightness());
    EXPECT_EQ(lightTheme.darken2SecondaryContainer(), lightTheme.darken2SecondaryContainer());
}

// Of the values tried, only 1 means dark; 0 and 2 both give light. Accent channels run from 0 to 1
// and are rounded to bytes, so 0.5 becomes 127.5 and then 128. A single channel outside that
// range, below or above, rejects the whole colour instead of being clamped.
TEST_F(ThemeTest, PortalValuesMapToBrightnessAndAccent)
{
    EXPECT_EQ(brightnessFromPortalValue(1), Brightness::dark);
    EXPECT_EQ(brightnessFromPortalValue(2), Brightness::light);
    EXPECT_EQ(brightnessFromPortalValue(0), Brightness::light);
    EXPECT_EQ(accentFromPortalValue(1.0, 0.5, 0.0), qRgb(255, 128, 0));
    EXPECT_EQ(accentFromPortalValue(-1, 0.5, 0.5), std::nullopt);
    EXPECT_EQ(accentFromPortalValue(0.2, 1.5, 0.5), std::nullopt);
    EXPECT_EQ(effectiveBrightness(ThemeMode::dark, Brightness::light), Brightness::dark);
    EXPECT_EQ(effectiveBrightness(ThemeMode::system, Brightness::dark), Brightness::dark);
}

} // namespace
