/*
 * Checks the invitation QR code from its pixels: the dialog's box is drawn on screen and as a PNG,
 * and a reader decodes both back to the text that went in. The other tests take the encoder and
 * its view by themselves, at the text lengths where the symbol grows or no longer exists.
 */
#include "account_fixture.h"
#include "pages/account/invite_code_page.h"
#include "pages/account/invite_link.h"
#include "support_ui/qr_reader.h"
#include "widgets/qr_code_view.h"

#include <QImage>

namespace accounttest {
namespace {

using InviteQrTest = AccountPageTest;

TEST_F(InviteQrTest, TheCodeOnScreenAndSavedDecodesToTheLinkInLightAndDarkThemes)
{
    // This link already ends in ?code=, so only the code is put behind it and no second query is
    // added.
    useConfig(Dialect::legacy,
              [](Json &config) { config["InviteLink"] = "https://r.example/register?code="; });
    const QString link = QStringLiteral("https://r.example/register?code=MORV7");
    ASSERT_EQ(generateInviteLink(QStringLiteral("MORV7")), link);
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        const bool dark = brightness == Brightness::dark;
        // The link, and a bare code: a code of few modules, each of them wide.
        for (const QString &text : {link, QStringLiteral("MORV7")}) {
            SCOPED_TRACE((dark ? "dark, " : "light, ") + text.toStdString());
            style::ThemeData theme;
            theme.colors = colorSchemeFromSeed(fallbackSeedColor, SchemeVariant::content, brightness);
            // The theme is shared by the whole program and has to be set before the dialog is made
            // and drawn.
            style::Theme::current().setData(theme);
            // Needed to turn the measured white border from pixels into modules.
            const int modules = encodeQrCode(text)->size;

            InviteQrDialog dialog(QStringLiteral("MORV7"), text);
            dialog.show();
            QApplication::processEvents();
            const QImage shown = dialog.box()->grab().toImage();
            EXPECT_EQ(decodedQrCodes(shown), QStringList{text});
            // The QR standard's quiet zone: four modules of white on every side.
            EXPECT_GE(qrQuietModules(shown, modules), 3.9);

            const QImage saved = QImage::fromData(dialog.boxPng(InviteQrDialog::saveRatio), "PNG");
            ASSERT_EQ(saved.size(), QSize(696, 696));
            EXPECT_EQ(decodedQrCodes(saved), QStringList{text});
            EXPECT_GE(qrQuietModules(saved, modules), 3.9);
            // Dark modules on a white quiet zone; the frame around it follows the theme.
            const int ratio = int(InviteQrDialog::saveRatio);
            // Both points are given in the box's own units and scaled to the saved image. This one
            // stays white in the dark theme too, since readers expect a light border.
            EXPECT_EQ(saved.pixelColor(116 * ratio, 21 * ratio), QColor(Qt::white));
            EXPECT_EQ(saved.pixelColor(116 * ratio, 8 * ratio).lightness() < 128, dark);
        }
    }
}

TEST_F(InviteQrTest, ATextThatFitsNoVersionShowsTheErrorPanel)
{
    EXPECT_TRUE(encodeQrCode(QStringLiteral("https://r.example/?code=1")).has_value());
    // Even the largest QR symbol holds fewer than 3,000 bytes, so 8,000 cannot fit.
    const QString huge(8000, QChar(u'x'));
    EXPECT_FALSE(encodeQrCode(huge).has_value());
    QrCodeView view(huge);
    EXPECT_FALSE(view.hasCode());
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    // Starts from a transparent image, so the colour read below can only come from the view.
    image.fill(Qt::transparent);
    view.render(&image);
    EXPECT_EQ(image.pixelColor(4, view.height() / 2), style::Theme::current().colors().errorContainer);
}

TEST_F(InviteQrTest, TheSmallestVersionHoldsTheText)
{
    // 14 bytes fit version 1 at level M (21 modules); 15 need version 2 (25 modules).
    EXPECT_EQ(encodeQrCode(QString(14, QChar(u'a')))->size, 21);
    // At version 1, level M holds 128 data bits. Mode and length take 12, so 14 bytes need 124 and
    // fit, while 15 need 132.
    EXPECT_EQ(encodeQrCode(QString(15, QChar(u'a')))->size, 25);
}

} // namespace
} // namespace accounttest
