/*
 * Drives the gift card redeem widget by itself against the fake panel. The redemption tests sign
 * in first, because the config handed to the sign-in carries the exchange number that decides
 * where the code is posted. They then fill the field, start the redemption, and judge it by the
 * requests the panel recorded and the toasts shown. The tests of collapsing and of drawing need no
 * account and sign in nowhere.
 */
#include "account_fixture.h"
#include "pages/account/account_kit.h"
#include "pages/account/profile_gift_card.h"
#include "widgets/icon.h"

#include <QImage>
#include <QLineEdit>

namespace accounttest {
namespace {

using GiftCardTest = AccountPageTest;

TEST_F(GiftCardTest, TheExchangeSwitchPicksTheRouteAndItsBody)
{
    // The exchange picks the end of the path and the body's key, the dialect only the prefix:
    // exchange 2 posts {"code": "GIFT-100"} to /api/v1/user/gift-card/redeem on legacy and to
    // /v1/public/user/gift-card/redeem on PPanel.
    const struct
    {
        Dialect dialect;
        int exchange;
        std::string path;
        const char *field;
    } cases[] = {
        {Dialect::legacy, 1, "/api/v1/user/redeemgiftcard", "giftcard"},
        {Dialect::legacy, 2, "/api/v1/user/gift-card/redeem", "code"},
        {Dialect::ppanel, 1, "/v1/public/user/redeemgiftcard", "giftcard"},
        {Dialect::ppanel, 2, "/v1/public/user/gift-card/redeem", "code"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(dialectName(c.dialect)) + " exchange " + std::to_string(c.exchange));
        signIn(c.dialect, [&c](Json &config) { config["exchange"] = c.exchange; });
        panel.clearRequests();
        // Declared before the card, whose callback holds a reference to it, so it outlives the
        // card.
        int redeemed = 0;
        ProfileGiftCardRedeem card([&redeemed] { ++redeemed; }, window.get());
        card.setExpanded(true);
        // The spaces around the code must be gone from the body checked below.
        card.codeField()->setText(QStringLiteral("  GIFT-100 "));
        card.redeemGiftCard();
        // Read before the event loop runs again, so the card has to mark itself as redeeming
        // within the call itself.
        EXPECT_TRUE(card.isRedeeming());
        // Busy, not disabled: the keyboard stays on it.
        EXPECT_TRUE(card.redeemButton()->isBusy());
        EXPECT_TRUE(card.redeemButton()->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return !card.isRedeeming(); }));
        const auto sent = panel.requestsTo("POST", c.path);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].json(), (Json{{c.field, "GIFT-100"}}));
        EXPECT_EQ(redeemed, 1);
        EXPECT_TRUE(card.codeField()->text().isEmpty());
        EXPECT_EQ(toasts.last(), QStringLiteral("Redeem gift card successfully"));

        // The same card again is refused: the code stays for another try and the button comes back.
        card.codeField()->setText(QStringLiteral("GIFT-100"));
        card.redeemGiftCard();
        ASSERT_TRUE(waitUntil([&] { return !card.isRedeeming(); }));
        EXPECT_EQ(redeemed, 1);
        EXPECT_EQ(card.codeField()->text(), QStringLiteral("GIFT-100"));
        EXPECT_TRUE(card.redeemButton()->isEnabled());
        // The success text of the first round stays last until another toast follows it, so this
        // also fails when the refusal shows nothing.
        EXPECT_NE(toasts.last(), QStringLiteral("Redeem gift card successfully"));
        run(api().clearSavedToken());
    }
}

TEST_F(GiftCardTest, ABlankCodeSendsNothing)
{
    signIn(Dialect::legacy, [](Json &config) { config["exchange"] = 1; });
    panel.clearRequests();
    ProfileGiftCardRedeem card({}, window.get());
    card.codeField()->setText(QStringLiteral("   "));
    card.redeemGiftCard();
    // Gives work queued by the call a chance to run before the requests are counted.
    QApplication::processEvents();
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Please input the gift card code")});
    EXPECT_EQ(panel.requestCount(), 0u);
    EXPECT_FALSE(card.isRedeeming());
}

TEST_F(GiftCardTest, TheCodeSurvivesCollapsingAndTheClearActionFollowsTheText)
{
    ProfileGiftCardRedeem card({}, window.get());
    card.show();
    click(card.headerButton());
    EXPECT_TRUE(card.isExpanded());
    EXPECT_FALSE(card.clearAction()->isVisible());
    card.codeField()->setText(QStringLiteral("ABC"));
    EXPECT_TRUE(card.clearAction()->isVisible());
    // Two clicks, closed and open again, with the text left alone in between.
    click(card.headerButton());
    click(card.headerButton());
    EXPECT_EQ(card.codeField()->text(), QStringLiteral("ABC"));
    card.clearAction()->trigger();
    EXPECT_TRUE(card.codeField()->text().isEmpty());
    EXPECT_FALSE(card.clearAction()->isVisible());
}

// The mark at the end of the title row is drawn in the on-surface-variant colour of either theme, as the
// chevrons of the rows around the card are.
TEST_F(GiftCardTest, TheMarkIsDrawnInTheVariantColourOfEitherTheme)
{
    ProfileGiftCardRedeem card({}, window.get());
    card.show();
    IconView *mark = nullptr;
    for (IconView *icon : card.headerButton()->findChildren<IconView *>()) {
        if (icon->icon() == Icons::expand_more)
            mark = icon;
    }
    ASSERT_NE(mark, nullptr);
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        SCOPED_TRACE(brightness == Brightness::dark ? "dark" : "light");
        // The theme changes after the card was built, so a colour fixed at construction would fail
        // in at least one round.
        style::ThemeData theme;
        theme.colors = colorSchemeFromSeed(fallbackSeedColor, SchemeVariant::content, brightness);
        style::Theme::current().setData(theme);
        QImage drawn(mark->size(), QImage::Format_ARGB32);
        drawn.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, whose opaque pixels would otherwise
        // pass for ink.
        mark->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        // The inside of the strokes, where no edge is smoothed: the fullest pixels.
        QColor inked(Qt::transparent);
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                // Strictly greater keeps the first of the fullest pixels: after alphas 0, 120 and
                // 255, a later 255 changes nothing.
                if (drawn.pixelColor(x, y).alpha() > inked.alpha())
                    inked = drawn.pixelColor(x, y);
            }
        }
        const QColor wanted = theme.colors.onSurfaceVariant;
        // Checked apart from the colour because rgb() reports every colour as opaque.
        EXPECT_EQ(inked.alpha(), 255);
        EXPECT_EQ(inked.rgb(), wanted.rgb())
            << inked.name().toStdString() << " for " << wanted.name().toStdString();
    }
}

} // namespace
} // namespace accounttest
