/*
 * Draws an input dialog and a popup menu over a small window, once per brightness, and checks that
 * each picture contains the surface colour its theme gives that layer. A pass sets the shared
 * theme, builds a new window, opens each layer, advances the test clock past the transition, takes
 * the picture and closes the layer again. The fixture around it collects painter warnings for the
 * whole test and can write the pictures to disk.
 */
#include "common/color_scheme.h"
#include "dialog_harness.h"
#include "widgets/icon_button.h"
#include "widgets/input_dialog.h"
#include "widgets/popup_box.h"
#include "widgets/popup_menu.h"

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

class DialogGalleryTest : public WidgetTest
{
  protected:
    // The theme is shared state, so the dark one left by the last pass is cleared here. This body
    // runs before `painting` is destroyed, and it is that destruction which reports the collected
    // warnings.
    ~DialogGalleryTest() override { style::Theme::current().setData({}); }

    // Writes nothing when the variable is unset or empty. The directory must already exist, as
    // QImage::save does not create it.
    static void save(const QImage &image, const QString &name)
    {
        if (const QString dir = qEnvironmentVariable("MORVANE_SCREENSHOT_DIR"); !dir.isEmpty())
            image.save(QDir(dir).filePath(name));
    }

    PainterWarningGuard painting;
};

// An input dialog with a validation message, and a menu whose sub-entries are open, over a page in the
// light and the dark theme. With MORVANE_SCREENSHOT_DIR set the windows are saved there as
// components_dialogs_<theme>.png and components_menu_<theme>.png for a look by eye.
TEST_F(DialogGalleryTest, DialogsAndMenusDrawOnTheirSurfacesInBothThemes)
{
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        style::ThemeData theme;
        theme.colors = colorSchemeFromSeed(fallbackSeedColor, SchemeVariant::tonalSpot, brightness);
        style::Theme::current().setData(theme);
        const QString suffix = brightness == Brightness::light ? QStringLiteral("light") : QStringLiteral("dark");

        TestWindow window({420, 420});
        window.widget.setAutoFillBackground(true);
        // A plain QWidget takes nothing from the theme, so its ground is set by hand to the
        // theme's surface.
        QPalette palette = window.widget.palette();
        palette.setColor(QPalette::Window, theme.colors.surface);
        window.widget.setPalette(palette);

        InputDialogProps props;
        props.title = QStringLiteral("Mixed port");
        // Left empty so that submitting it makes the validator return its message.
        props.value = QString();
        props.suffixText = QStringLiteral("s");
        props.resetValue = QStringLiteral("7890");
        props.validator = [](const QString &text) -> std::optional<QString> {
            if (text.isEmpty())
                return QStringLiteral("Port cannot be empty");
            return std::nullopt;
        };
        Pending<QString> pending = track(showInputDialog(&window.widget, props));
        advance(300ms);
        ModalRoute *route = ModalRoute::topmost(&window.widget);
        ASSERT_NE(route, nullptr);
        auto *input = qobject_cast<InputDialog *>(route->content());
        ASSERT_NE(input, nullptr);
        input->submit();
        // Showing the message can post layout events that post more in turn, hence several rounds
        // before the picture.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        const QImage dialogShot = render(window.widget);
        EXPECT_TRUE(contains(dialogShot, theme.colors.surfaceContainerHigh, 3));
        // With the message shown, the dialog's bottom edge may lie at 396 at the lowest.
        EXPECT_LE(input->geometry().bottom(), 420 - 24);
        save(dialogShot, QStringLiteral("components_dialogs_%1.png").arg(suffix));
        route->pop();
        advance(300ms);
        // True even for a dialog closed without a value, since only the outer optional has to be
        // set.
        EXPECT_TRUE(pending.finished());

        PopupMenuItemData search{QStringLiteral("Search"), [] {}, Icons::search, {}, {}};
        PopupMenuItemData undo{QStringLiteral("Undo"), {}, Icons::arrow_back, {}, {}};
        PopupMenuItemData fromUrl{QStringLiteral("Import from URL"), [] {}, std::nullopt, {}, {}};
        PopupMenuItemData fromFile{QStringLiteral("Import from file"), [] {}, std::nullopt, {}, {}};
        PopupMenuItemData fetch{QStringLiteral("External fetch"), {}, std::nullopt, {}, {fromUrl, fromFile}};
        auto *box = new CommonPopupBox(
            [](CommonPopupBox::OpenAction open) {
                auto *button = new IconButton(Icons::menu, &AppLocalizations::more);
                QObject::connect(button, &QAbstractButton::clicked, button, [open] { open({}); });
                return static_cast<QWidget *>(button);
            },
            [&] { return new CommonPopupMenu({search, undo, fetch}); }, &window.widget);
        box->setGeometry(QRect(QPoint(300, 40), QSize(40, 40)));
        // A child added to a window already on screen stays hidden until shown.
        box->show();
        input::click(box->target());
        advance(300ms);
        ASSERT_TRUE(box->isOpen());
        auto *menu = qobject_cast<CommonPopupMenu *>(box->routes().last()->content());
        ASSERT_NE(menu, nullptr);
        const QImage mainShot = render(window.widget);
        // Index 2 is `fetch`, the entry with sub-entries, so this unfolds them.
        menu->items()->activate(2);
        advance(300ms);
        const QImage subShot = render(window.widget);
        EXPECT_TRUE(contains(subShot, theme.colors.surfaceContainer, 3));
        QImage both(mainShot.width() * 2, mainShot.height(), mainShot.format());
        both.fill(Qt::transparent);
        {
            // The block ends the painter before the joined picture is saved.
            QPainter painter(&both);
            painter.drawImage(0, 0, mainShot);
            painter.drawImage(mainShot.width(), 0, subShot);
        }
        save(both, QStringLiteral("components_menu_%1.png").arg(suffix));
        box->routes().last()->pop();
        advance(300ms);
    }
}

} // namespace
