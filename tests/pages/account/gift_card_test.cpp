#include "account_fixture.h"
#include "pages/account/account_kit.h"
#include "pages/account/profile_gift_card.h"

#include <QLineEdit>

namespace accounttest {
namespace {

using GiftCardTest = AccountPageTest;

TEST_F(GiftCardTest, TheExchangeSwitchPicksTheRouteAndItsBody)
{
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
        int redeemed = 0;
        ProfileGiftCardRedeem card([&redeemed] { ++redeemed; }, window.get());
        card.setExpanded(true);
        card.codeField()->setText(QStringLiteral("  GIFT-100 "));
        card.redeemGiftCard();
        EXPECT_TRUE(card.isRedeeming());
        EXPECT_FALSE(card.redeemButton()->isEnabled());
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
    click(card.headerButton());
    click(card.headerButton());
    EXPECT_EQ(card.codeField()->text(), QStringLiteral("ABC"));
    card.clearAction()->trigger();
    EXPECT_TRUE(card.codeField()->text().isEmpty());
    EXPECT_FALSE(card.clearAction()->isVisible());
}

} // namespace
} // namespace accounttest
