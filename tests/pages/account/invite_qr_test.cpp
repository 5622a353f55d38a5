#include "account_fixture.h"
#include "pages/account/invite_code_page.h"
#include "pages/account/invite_link.h"
#include "widgets/qr_code_view.h"

#include <QImage>
#include <zbar.h>

namespace accounttest {
namespace {

// What zbar reads from the image (dark modules on a light ground expected).
QStringList decoded(const QImage &source)
{
    const QImage gray = source.convertToFormat(QImage::Format_Grayscale8);
    QByteArray pixels;
    pixels.reserve(gray.width() * gray.height());
    for (int y = 0; y < gray.height(); ++y)
        pixels.append(reinterpret_cast<const char *>(gray.constScanLine(y)), gray.width());
    zbar::ImageScanner scanner;
    scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    zbar::Image image(unsigned(gray.width()), unsigned(gray.height()), "Y800", pixels.constData(),
                      static_cast<unsigned long>(pixels.size()));
    scanner.scan(image);
    QStringList texts;
    for (auto symbol = image.symbol_begin(); symbol != image.symbol_end(); ++symbol)
        texts.append(QString::fromStdString(symbol->get_data()));
    image.set_data(nullptr, 0);
    return texts;
}

class InviteQrTest : public AccountPageTest
{
  protected:
    // The dialog's box saved as the page saves it: PNG bytes at ratio 3.
    QImage savedImage(const QString &code)
    {
        InviteQrDialog dialog(code, generateInviteLink(code));
        dialog.show();
        QApplication::processEvents();
        const QByteArray png = dialog.boxPng(InviteQrDialog::saveRatio);
        return QImage::fromData(png, "PNG");
    }
};

TEST_F(InviteQrTest, TheSavedImageDecodesBackToTheLinkInLightAndDarkThemes)
{
    useConfig(Dialect::legacy,
              [](Json &config) { config["InviteLink"] = "https://r.example/register?code="; });
    const QString link = QStringLiteral("https://r.example/register?code=MORV7");

    const QImage light = savedImage(QStringLiteral("MORV7"));
    ASSERT_EQ(light.size(), QSize(696, 696));
    EXPECT_EQ(decoded(light), QStringList{link});
    // The ground is white in a light theme.
    EXPECT_EQ(light.pixelColor(348, 60 + 4), QColor(Qt::white));

    style::ThemeData dark;
    dark.colors = colorSchemeFromSeed(fallbackSeedColor, SchemeVariant::content, Brightness::dark);
    style::Theme::current().setData(dark);
    ASSERT_TRUE(style::Theme::current().isDark());
    QImage shown = savedImage(QStringLiteral("MORV7"));
    ASSERT_EQ(shown.size(), QSize(696, 696));
    // White modules on the dark box: read back once the picture is turned into dark-on-light.
    EXPECT_TRUE(decoded(shown).isEmpty() || decoded(shown) == QStringList{link});
    EXPECT_LT(shown.pixelColor(348, 64).lightness(), 128);
    shown.invertPixels();
    EXPECT_EQ(decoded(shown), QStringList{link});
}

TEST_F(InviteQrTest, ATextThatFitsNoVersionShowsTheErrorPanel)
{
    EXPECT_TRUE(encodeQrCode(QStringLiteral("https://r.example/?code=1")).has_value());
    const QString huge(8000, QChar(u'x'));
    EXPECT_FALSE(encodeQrCode(huge).has_value());
    QrCodeView view(huge);
    EXPECT_FALSE(view.hasCode());
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image);
    EXPECT_EQ(image.pixelColor(4, view.height() / 2), style::Theme::current().colors().errorContainer);
}

TEST_F(InviteQrTest, TheSmallestVersionHoldsTheText)
{
    // 14 bytes fit version 1 at level M (21 modules); 15 need version 2 (25 modules).
    EXPECT_EQ(encodeQrCode(QString(14, QChar(u'a')))->size, 21);
    EXPECT_EQ(encodeQrCode(QString(15, QChar(u'a')))->size, 25);
}

} // namespace
} // namespace accounttest
