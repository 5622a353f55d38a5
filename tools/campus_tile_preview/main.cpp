// Shows the campus-network tile on its own, as the Feature panel lays it out, opens one of its dialogs and
// saves the window as a PNG. Used for the screenshots while the tile has no panel to live in.
//
//   campus_tile_preview output.png picker|confirm WIDTHxHEIGHT en|zh_CN light|dark
#include "common/color_scheme.h"
#include "l10n/app_locale.h"
#include "l10n/app_localizations.h"
#include "models/theme_props.h"
#include "pages/home/campus_network_tile.h"
#include "widgets/style_tokens.h"

#include <QApplication>
#include <QPalette>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

// Exits with 2 for unusable arguments, 1 when the picture cannot be saved and 0 on success.
// Everything visual happens on timers once the event loop runs.
int main(int argc, char **argv)
{
    // Built before the argument count is checked, because QApplication removes the options Qt
    // itself understands from argc and argv.
    QApplication app(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s output.png picker|confirm WIDTHxHEIGHT en|zh_CN light|dark\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString screen = QString::fromLatin1(argv[2]);
    // A size such as 800x600 splits into exactly two parts; any other number of parts is rejected
    // below.
    const QStringList size = QString::fromLatin1(argv[3]).split(QLatin1Char('x'));
    const std::optional<AppLocale> locale = appLocaleForString(QString::fromLatin1(argv[4]));
    const bool dark = QString::fromLatin1(argv[5]) == QLatin1String("dark");
    if (size.size() != 2 || !locale)
        return 2;

    // Language and theme are put in place before any widget exists, so the tile is constructed
    // with both already set.
    AppLocalizations::load(*locale);
    style::ThemeData theme;
    theme.colors = colorSchemeFromSeed(QRgb(defaultPrimaryColor), SchemeVariant::content,
                                       dark ? Brightness::dark : Brightness::light);
    theme.scriptFamilies = style::scriptFontFamilies(locale->name());
    style::Theme::current().setData(theme);

    // Declared before the window and so destroyed after it, which means the tile using this store
    // is gone first.
    store::Store store;
    store.notifier(campusOperatorProvider).setValue(CampusOperator::telecom);

    QWidget window;
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, theme.colors.surface);
    window.setPalette(palette);
    window.resize(size[0].toInt(), size[1].toInt());
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(16, 16, 16, 16);
    auto *row = new QWidget;
    auto *tiles = new QHBoxLayout(row);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(8);
    // The tile and the empty stretch after it have equal factors, so the tile gets about half the
    // row instead of its full width.
    tiles->addWidget(new CampusNetworkTile(store), 1);
    tiles->addStretch(1);
    column->addWidget(row);
    column->addStretch(1);
    window.show();

    // The dialog opens only after the window has had time to appear. Any screen name other than
    // confirm opens the picker, and neither dialog's answer is waited for.
    QTimer::singleShot(300, &window, [&window, screen] {
        if (screen == QLatin1String("confirm")) {
            auto asking = CampusNetworkTile::confirmEnabling(&window);
            Q_UNUSED(asking);
        } else {
            auto choosing = CampusNetworkTile::chooseOperator(&window, CampusOperator::telecom);
            Q_UNUSED(choosing);
        }
    });
    // Both timers start together, so the dialog has about 1200 ms to open and settle before the
    // grab.
    QTimer::singleShot(1500, &window, [&window, out] {
        const bool saved = window.grab().save(out);
        QCoreApplication::exit(saved ? 0 : 1);
    });
    return app.exec();
}
