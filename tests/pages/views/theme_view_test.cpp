#include "common/json_read.h"
#include "models/plan.h"
#include "pages/auth/auth_page_kit.h"
#include "pages/auth/login_toolbar.h"
#include "pages/home/more_page.h"
#include "pages/shop/plan_detail_page.h"
#include "pages/shop/plans_filter_bar.h"
#include "pages/views/about_view.h"
#include "pages/views/theme_rules.h"
#include "pages/views/theme_view.h"
#include "pages/views/update_dialog.h"
#include "pages/views/view_controls.h"
#include "support_ui/drawn_weight.h"
#include "support_ui/focus_look.h"
#include "support_ui/paint_log.h"
#include "views_fixture.h"
#include "widgets/card.h"
#include "widgets/color_scheme_box.h"
#include "widgets/disabled_mask.h"
#include "widgets/icon.h"
#include "widgets/liquid_tab_bar.h"
#include "widgets/list_item.h"
#include "widgets/list_item_controls.h"
#include "widgets/options_dialog.h"
#include "widgets/palette.h"

#include <QAccessibleValueInterface>
#include <QKeyEvent>
#include <QLabel>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

constexpr qint64 blue = defaultPrimaryColor;
constexpr qint64 brown = 0xFF795548;

TEST(ThemeRules, ColourGridColumnsAndTiles)
{
    struct Case
    {
        double width;
        int columns;
        double tile;
    };
    for (const Case &c : {Case{500, 6, 70}, Case{200, 3, (200 - 32) / 3.0}, Case{96, 3, (96 - 32) / 3.0},
                          Case{577, 7, (577 - 96) / 7.0}, Case{288, 3, (288 - 32) / 3.0}, Case{0, 3, 0}}) {
        EXPECT_EQ(ThemeRules::gridColumns(c.width), c.columns) << c.width;
        EXPECT_NEAR(ThemeRules::gridTileSide(c.width), c.tile, 1e-9) << c.width;
    }
}

TEST(ThemeRules, DeletingAndResettingColours)
{
    ThemeProps props;
    props.primaryColor = brown;
    struct Case
    {
        const char *what;
        std::optional<qint64> chosen;
        QList<qint64> colors;
        qint64 deleted;
        std::optional<qint64> chosenAfter;
        QList<qint64> colorsAfter;
    };
    const QList<Case> cases{
        {"the chosen colour: the blue", brown, {brown, blue}, brown, blue, {blue}},
        {"the chosen blue: no fixed colour", blue, {brown, blue}, blue, std::nullopt, {brown}},
        {"the chosen colour without the blue", brown, {brown, 0xFF665390}, brown, std::nullopt, {0xFF665390}},
        {"another colour: the choice stays", brown, {brown, blue, 0xFF665390}, 0xFF665390, brown, {brown, blue}},
        {"only the first of two equal colours", std::nullopt, {brown, brown}, brown, std::nullopt, {brown}},
    };
    for (const Case &c : cases) {
        ThemeProps before;
        before.primaryColor = c.chosen;
        before.primaryColors = c.colors;
        const ThemeProps after = ThemeRules::deleteColor(before, c.deleted);
        EXPECT_EQ(after.primaryColor, c.chosenAfter) << c.what;
        EXPECT_EQ(after.primaryColors, c.colorsAfter) << c.what;
    }

    ThemeProps touched;
    touched.primaryColor = std::nullopt;
    touched.primaryColors = {0};
    touched.schemeVariant = SchemeVariant::rainbow;
    touched.themeMode = ThemeMode::dark;
    touched.pureBlack = true;
    touched.textScale = TextScale{true, 1.2};
    const ThemeProps reset = ThemeRules::resetColors(touched);
    EXPECT_TRUE(isFactoryTheme(reset));
    EXPECT_EQ(reset.primaryColor, blue);
    EXPECT_EQ(reset.themeMode, ThemeMode::dark);
    EXPECT_TRUE(reset.pureBlack);
    EXPECT_EQ(reset.textScale, (TextScale{true, 1.2}));

    // An untouched palette confirmed adds the colour 0, once.
    const std::optional<ThemeProps> added = ThemeRules::addColor(ThemeProps{}, 0);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->primaryColors.last(), 0);
    EXPECT_EQ(added->primaryColor, blue);
    EXPECT_FALSE(ThemeRules::addColor(*added, 0));
    EXPECT_EQ(ThemeRules::textScalePercent(1.0), QStringLiteral("100%"));
    EXPECT_EQ(ThemeRules::textScalePercent(0.856), QStringLiteral("86%"));
}

TEST(PaletteGeometry, TheDialogsPickerMeasures)
{
    const PaletteGeometry g(QSizeF(250, 250));
    EXPECT_DOUBLE_EQ(g.innerRadius, 105);
    EXPECT_DOUBLE_EQ(g.trackRadius, 115);
    EXPECT_NEAR(2 * g.squareHalf, 137.2, 0.05);
    EXPECT_NEAR(g.squareHalf, 97 / std::sqrt(2.0), 1e-9);
    // Hue 0 at the right, growing clockwise (screen y downwards).
    EXPECT_NEAR(PaletteGeometry::vectorToHue({1, 0}), 0, 1e-9);
    EXPECT_NEAR(PaletteGeometry::vectorToHue({0, 1}), 90, 1e-9);
    EXPECT_NEAR(PaletteGeometry::vectorToHue({-1, 0}), 180, 1e-9);
    EXPECT_NEAR(PaletteGeometry::vectorToHue({0, -1}), 270, 1e-9);
    const QPointF thumb = g.trackThumb(90);
    EXPECT_NEAR(thumb.x(), 125, 1e-9);
    EXPECT_NEAR(thumb.y(), 240, 1e-9);
}

class PaletteTest : public ViewsTest
{
  protected:
    Palette palette{qRgba(200, 40, 40, 128)};
    PaletteTest() { palette.resize(250, 250); }
};

TEST_F(PaletteTest, DragsKeepToThePartTheyStartedOn)
{
    const double hue = palette.hue();
    palette.onStart({125, 125});
    palette.onEnd();
    EXPECT_NEAR(palette.saturation(), 0.5, 1e-9);
    EXPECT_NEAR(palette.value(), 0.5, 1e-9);
    EXPECT_NEAR(palette.hue(), hue, 1e-9);
    EXPECT_EQ(qAlpha(palette.color()), 128);

    // Between the square and the ring, and outside the ring: nothing, also while dragging on.
    const QRgb before = palette.color();
    for (const QPointF start : {QPointF(125 + 100, 125), QPointF(2, 2)}) {
        palette.onStart(start);
        palette.onUpdate({125, 125});
        palette.onEnd();
        EXPECT_EQ(palette.color(), before);
    }

    // Started on the ring, a drag into the square moves only the hue.
    palette.onStart({125 + 115, 125});
    EXPECT_NEAR(palette.hue(), 0, 1e-6);
    palette.onUpdate({125, 125 + 30});
    palette.onEnd();
    EXPECT_NEAR(palette.hue(), 90, 1e-6);
    EXPECT_NEAR(palette.saturation(), 0.5, 1e-9);

    // Started on the square, a drag far outside pins to its edge.
    palette.onStart({130, 130});
    palette.onUpdate({1000, -1000});
    EXPECT_DOUBLE_EQ(palette.saturation(), 1.0);
    EXPECT_DOUBLE_EQ(palette.value(), 1.0);
    EXPECT_EQ(qAlpha(palette.color()), 128);
}

class ThemeViewTest : public ViewsTest
{
  protected:
    ThemeViewTest() { layOut(view); }

    PrimaryColorItem &item() { return *view.colorItem(); }
    int selectedTile()
    {
        int selected = -1;
        for (int i = 0; i < item().tiles().size(); ++i) {
            if (item().tiles()[i]->isSelected()) {
                EXPECT_EQ(selected, -1) << "two tiles selected";
                selected = i;
            }
        }
        return selected;
    }

    ThemeView view{store};
};

TEST_F(ThemeViewTest, FactoryThemeSelectsTheBlueAndOffersNoReset)
{
    const int blueTile = int(defaultPrimaryColors().indexOf(blue)) + 1;
    EXPECT_EQ(selectedTile(), blueTile);
    EXPECT_FALSE(item().resetButton());
    ASSERT_TRUE(item().variantButton());
    EXPECT_EQ(item().variantButton()->text(), QStringLiteral("Content"));
    EXPECT_TRUE(item().tiles().first()->isAccent());
    EXPECT_TRUE(item().addButton());

    // Choosing another colour makes the theme one of the user's: the reset button shows.
    item().tapEntry(1);
    EXPECT_EQ(theme().primaryColor, brown);
    EXPECT_EQ(selectedTile(), 1);
    ASSERT_TRUE(item().resetButton());

    answer = false;
    run(item().handleReset());
    EXPECT_EQ(theme().primaryColor, brown);
    answer = true;
    run(item().handleReset());
    EXPECT_EQ(asked.last(), QStringLiteral("Make sure to reset"));
    EXPECT_TRUE(isFactoryTheme(theme()));
    EXPECT_FALSE(item().resetButton());

    // No fixed colour on a theme the user changed: the accent tile. (Without a colour an otherwise
    // untouched theme still counts as factory and shows the colour in effect, the blue.)
    item().tapEntry(0);
    EXPECT_EQ(theme().primaryColor, std::nullopt);
    EXPECT_EQ(selectedTile(), blueTile);
    ThemeProps changed = theme();
    changed.schemeVariant = SchemeVariant::vibrant;
    setTheme(changed);
    EXPECT_EQ(selectedTile(), 0);
}

TEST_F(ThemeViewTest, TheGridFollowsItsWidth)
{
    view.resize(500 + 32, 900);
    QCoreApplication::processEvents();
    ASSERT_EQ(item().gridColumns(), 6);
    EXPECT_EQ(item().tileRect(0), QRect(0, 0, 70, 70));
    EXPECT_EQ(item().tileRect(6), QRect(0, 86, 70, 70));
}

TEST_F(ThemeViewTest, LongPressMarksAColourAndDeletionAsksFirst)
{
    item().longPressEntry(0);
    EXPECT_FALSE(item().deleteButton()) << "no fixed colour cannot be deleted";

    item().longPressEntry(1);
    ASSERT_EQ(item().deleteMark(), brown);
    EXPECT_TRUE(item().deleteButton());
    EXPECT_TRUE(item().cancelButton());
    EXPECT_FALSE(item().variantButton());
    EXPECT_FALSE(item().addButton());

    answer = false;
    run(item().handleDel());
    EXPECT_EQ(asked.last(), QStringLiteral("Are you sure you want to delete the current Color schemes?"));
    EXPECT_TRUE(theme().primaryColors.contains(brown));
    EXPECT_EQ(item().deleteMark(), brown);

    answer = true;
    run(item().handleDel());
    EXPECT_FALSE(theme().primaryColors.contains(brown));
    EXPECT_FALSE(item().deleteMark());
    EXPECT_TRUE(item().resetButton());

    // A back request ends delete mode and is taken; outside it, it is not.
    item().longPressEntry(1);
    EXPECT_TRUE(item().handleBack());
    EXPECT_FALSE(item().deleteMark());
    EXPECT_FALSE(item().handleBack());
}

TEST_F(ThemeViewTest, LongPressOnATileIsNoTap)
{
    QPointer<ColorSchemeBox> tile = item().tiles()[2];
    input::press(tile);
    advance(600ms);
    // The marked grid replaces the tiles; the release reaches the pressed one only while it lives.
    if (tile)
        input::release(tile);
    EXPECT_TRUE(item().deleteMark());
    EXPECT_EQ(theme().primaryColor, blue);
}

TEST_F(ThemeViewTest, ThePaletteAddsItsColourOnceWithoutChoosingIt)
{
    const auto addThroughPalette = [this] {
        item().handleAdd();
        auto *dialog = dialogIn<PaletteDialog>(view);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->sample()->text(), QStringLiteral("#000000"));
        dialog->confirm();
        advance(400ms);
    };
    addThroughPalette();
    EXPECT_EQ(theme().primaryColors.last(), 0);
    EXPECT_EQ(theme().primaryColor, blue);
    EXPECT_TRUE(toasts.isEmpty());

    addThroughPalette();
    EXPECT_EQ(theme().primaryColors.count(0), 1);
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Current Color schemes already exists")});
}

TEST_F(ThemeViewTest, ThePaletteSampleFollowsThePick)
{
    item().handleAdd();
    auto *dialog = dialogIn<PaletteDialog>(view);
    ASSERT_TRUE(dialog);
    dialog->palette()->onStart({125 + 115, 125});
    dialog->palette()->onEnd();
    dialog->palette()->onStart({125 + 60, 125 - 60});
    dialog->palette()->onEnd();
    const QRgb picked = dialog->color();
    EXPECT_EQ(qAlpha(picked), 0);
    EXPECT_EQ(dialog->sample()->text(), QColor::fromRgb(picked).name().toUpper());
    dialog->cancel();
    advance(400ms);
    EXPECT_EQ(theme().primaryColors, defaultPrimaryColors());
}

TEST_F(ThemeViewTest, VariantDialogWritesTheChoiceAndADismissalNothing)
{
    item().handleChangeSchemeVariant();
    auto *dialog = dialogIn<OptionsDialog>(view);
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->list()->rowCount(), 9);
    EXPECT_TRUE(dialog->list()->isSelected(6));
    Q_EMIT dialog->list()->rowChosen(7);
    advance(400ms);
    EXPECT_EQ(theme().schemeVariant, SchemeVariant::rainbow);
    ASSERT_TRUE(item().variantButton());
    EXPECT_EQ(item().variantButton()->text(), QStringLiteral("Rainbow"));
    EXPECT_TRUE(item().resetButton());
}

TEST_F(ThemeViewTest, ModesPureBlackAndTextScale)
{
    view.modeCards()[2]->press();
    EXPECT_EQ(theme().themeMode, ThemeMode::dark);
    EXPECT_TRUE(view.modeCards()[2]->isSelected());
    EXPECT_FALSE(view.modeCards()[0]->isSelected());

    view.pureBlackRow()->tap();
    EXPECT_TRUE(theme().pureBlack);

    ThemeProps props = theme();
    props.textScale = TextScale{false, 1.2};
    setTheme(props);
    EXPECT_FALSE(view.textScaleSlider()->isEnabled());
    // Greyed out as well as blocked, and drawn through the grey mask.
    ASSERT_NE(view.textScaleMask(), nullptr);
    EXPECT_TRUE(view.textScaleMask()->hasDisabledLook());
    EXPECT_NE(view.textScaleSlider()->graphicsEffect(), nullptr);
    EXPECT_EQ(view.textScaleLabel()->text(), QStringLiteral("120%"));
    input::press(view.textScaleSlider(), QPoint(2, 20));
    EXPECT_DOUBLE_EQ(theme().textScale.scale, 1.2);

    view.textScaleRow()->tap();
    EXPECT_TRUE(theme().textScale.enable);
    EXPECT_DOUBLE_EQ(theme().textScale.scale, 1.2);
    ASSERT_TRUE(view.textScaleSlider()->isEnabled());
    EXPECT_FALSE(view.textScaleMask()->hasDisabledLook());
    EXPECT_EQ(view.textScaleSlider()->graphicsEffect(), nullptr);
    input::press(view.textScaleSlider(), QPoint(0, 20));
    input::release(view.textScaleSlider(), QPoint(0, 20));
    EXPECT_DOUBLE_EQ(theme().textScale.scale, 0.8);
    EXPECT_EQ(view.textScaleLabel()->text(), QStringLiteral("80%"));
}

// The keyboard reaches the colour tiles and the text scale, and shows where its focus is on each (a click
// shows none); the bus reads the slider as one, named by its row, with the percentage beside it, and the
// keys move it as a drag does, within its bounds.
TEST_F(ThemeViewTest, TheKeyboardReachesTheTilesAndTheTextScaleSlider)
{
    view.textScaleRow()->tap();
    ASSERT_TRUE(view.textScaleSlider()->isEnabled());
    EXPECT_TRUE(focuslook::onlyTheKeyboardShowsTheFocus(&view));

    ValueSlider *slider = view.textScaleSlider();
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(slider);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Slider);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Text Scaling"));
    EXPECT_EQ(face->text(QAccessible::Value), QStringLiteral("100%"));
    QAccessibleValueInterface *figure = face->valueInterface();
    ASSERT_NE(figure, nullptr);
    EXPECT_DOUBLE_EQ(figure->minimumValue().toDouble(), style::minTextScale);
    EXPECT_DOUBLE_EQ(figure->maximumValue().toDouble(), style::maxTextScale);

    const auto key = [slider](Qt::Key k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QCoreApplication::sendEvent(slider, &press);
    };
    const double step = (style::maxTextScale - style::minTextScale) / ValueSlider::keySteps;
    key(Qt::Key_Right);
    EXPECT_NEAR(theme().textScale.scale, 1 + step, 1e-9);
    key(Qt::Key_Down);
    EXPECT_NEAR(theme().textScale.scale, 1, 1e-9);
    key(Qt::Key_End);
    key(Qt::Key_PageUp);
    EXPECT_DOUBLE_EQ(theme().textScale.scale, style::maxTextScale);
    EXPECT_EQ(face->text(QAccessible::Value), view.textScaleLabel()->text());
    key(Qt::Key_Home);
    EXPECT_DOUBLE_EQ(theme().textScale.scale, style::minTextScale);
    figure->setCurrentValue(1.2);
    EXPECT_DOUBLE_EQ(theme().textScale.scale, 1.2);
    EXPECT_EQ(face->text(QAccessible::Value), QStringLiteral("120%"));

    // Off, the keys leave the scale as it is.
    view.textScaleRow()->tap();
    ASSERT_FALSE(slider->isEnabled());
    key(Qt::Key_Right);
    EXPECT_DOUBLE_EQ(theme().textScale.scale, 1.2);
}

// A colour chosen by the keys leaves the keyboard on its tile, drawn anew chosen, not at the top of the
// page.
TEST_F(ThemeViewTest, ChoosingAColourByTheKeysKeepsTheKeyboardOnItsTile)
{
    QApplication::setActiveWindow(&view);
    item().tiles().at(2)->setFocus(Qt::TabFocusReason);
    const QString name = item().tiles().at(2)->objectName();
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(QApplication::focusWidget(), &press);
        EXPECT_TRUE(focuslook::waitFor([&] { return selectedTile() == 2; }));
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), item().tiles().at(2));
        EXPECT_EQ(QApplication::focusWidget()->objectName(), name);
    }
}

// The faces of Chinese letters have weights the Latin face lacks, and at the sizes of labels and body text
// the one of the Latin face's own weight draws a line of Chinese heavier than the Latin words beside it:
// each text a control paints is set in the weight whose Chinese face comes nearest the Latin strokes, the
// weight a control asks for (medium, semi-bold, bold, regular beside bold) going through the one rule.
TEST_F(ThemeViewTest, ControlsPaintChineseLettersInTheWeightOfLatinOnes)
{
    const style::ThemeData saved = style::Theme::current().data();
    style::ThemeData theme = saved;
    theme.scriptFamilies = style::scriptFontFamilies(QStringLiteral("zh_CN"));
    style::Theme::current().setData(theme);
    AppLocalizations::load(AppLocale{QStringLiteral("zh"), {}, QStringLiteral("CN")});
    struct Case
    {
        const char *name;
        std::function<QWidget *()> make;
        QSize size;
    };
    const QList<Case> cases{
        // The mode cards, the section titles and the variant button.
        {"theme page", [this] { return new ThemeView(store); }, {420, 800}},
        // Its title and text buttons.
        {"update dialog",
         [] { return new UpdateDialog(QStringLiteral("9.9.9"), QStringLiteral("\u4fee\u590d"), false); },
         {360, 400}},
        // Its quiet tabs in medium, the chosen one in semi-bold, weights a label sets for itself.
        {"plans tab bar",
         [] {
             auto *bar = new PlansFilterBar;
             bar->setLabels({QStringLiteral("\u5168\u90e8"), QStringLiteral("\u5468\u671f"),
                             QStringLiteral("\u4e00\u6b21\u6027")});
             return bar;
         },
         {400, 48}},
        // The about card: its description in Chinese beside "Linux", the version and the update row.
        {"about view", [this] { return new AboutView(store); }, {420, 720}},
        // The sign-in page's language menu: the chosen language bold, the others regular, the link medium.
        {"sign-in menu",
         [] {
             using Kind = AuthMenuEntry::Kind;
             return new AuthToolbarMenu(
                 {{Kind::item, QStringLiteral("zh_CN"), QStringLiteral("\u7b80\u4f53\u4e2d\u6587"),
                   std::nullopt, true},
                  {Kind::item, QStringLiteral("zh_TW"), QStringLiteral("\u7e41\u9ad4\u4e2d\u6587")},
                  {Kind::link, QStringLiteral("help"), QStringLiteral("\u8054\u7cfb\u5ba2\u670d")}},
                 true);
         },
         {300, 160}},
        // A tab bar label in medium, 10.5 px.
        {"tab bar item",
         [] {
             auto *item = new IosTabBarItem;
             item->setEntry({materialIcon(Icons::bolt), QStringLiteral("\u4eea\u8868\u76d8 Home")});
             return item;
         },
         {90, 56}},
        // A link of the More page in medium, 11.5 px.
        {"More link",
         [] {
             return new MoreLinkTile(MoreLink{QStringLiteral("\u5e2e\u52a9\u4e2d\u5fc3 FAQ"), QString(),
                                              QStringLiteral("https://help.example")});
         },
         {110, 110}},
        // The plan's header: "流量" beside "100 GB".
        {"plan detail",
         [this] {
             return new PlanDetailPage(
                 store,
                 fromJson<PlanDetail>(Json::parse(R"({"id": 1, "name": "Demo", "transfer_enable": 100})")),
                 {});
         },
         {420, 720}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> control(c.make());
        layOut(*control, c.size);
        PaintLog log;
        log.record(control.get(), QWidget::DrawChildren);
        int chinese = 0;
        for (const PaintLog::Text &text : std::as_const(log.texts)) {
            if (!holdsChineseLetters(text.text))
                continue;
            ++chinese;
            EXPECT_TRUE(drawsChineseAsHeavyAsLatin(text.font))
                << text.text.toStdString() << " at " << style::textPixelSize(text.font) << " px, weight "
                << text.font.weight() << ": Chinese strokes " << chineseToLatinStroke(text.font)
                << " of the Latin ones, the nearest face " << nearestChineseToLatinStroke(text.font);
        }
        EXPECT_GT(chinese, 0);
    }
    style::Theme::current().setData(saved);
}

} // namespace
