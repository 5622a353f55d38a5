/*
 * Checks the font size, in fractional pixels, at which small labels are painted. The helpers build
 * parentless widgets owned by the caller, and a table pairs such a builder with one text and the
 * size expected for it. For a table row the test builds a fresh widget, gives it a size, paints it
 * into a PaintLog and looks up the recorded text there. The delay badge rows also need the
 * fixture's store, which is filled before the card is made.
 */
#include "home_cards_fixture.h"
#include "pages/home/mode_section.h"
#include "pages/home/more_page.h"
#include "pages/home/proxy_selector_card.h"
#include "pages/home/proxy_selector_sheet.h"
#include "pages/home/user_subscription_card_parts.h"
#include "providers/proxies_delay.h"
#include "providers/proxies_state.h"
#include "support_ui/paint_log.h"
#include "widgets/icon.h"
#include "widgets/liquid_tab_bar.h"

#include <functional>

namespace {

// The scale acts on the label's 13 px: at 0.95 the table expects 13 * 0.95 = 12.35, at 1.0 the
// full 13.
std::unique_ptr<QWidget> modeSegment(qreal scale)
{
    auto segment = std::make_unique<ModeToggleSegment>(Icons::public_);
    segment->setText(QStringLiteral("Global"));
    segment->setScale(scale);
    return segment;
}

std::unique_ptr<QWidget> infoTile()
{
    auto tile = std::make_unique<SubscriptionInfoTile>(Icons::event, false);
    tile->setContent(QStringLiteral("Expiration time"), QStringLiteral("2027-01-31"), QColor());
    return tile;
}

std::unique_ptr<QWidget> actionButton(bool compact)
{
    auto button = std::make_unique<SubscriptionActionButton>();
    button->setContent(Icons::refresh, QStringLiteral("Renew"),
                       SubscriptionActionButton::Look::filledPrimary);
    button->setCompact(compact);
    return button;
}

std::unique_ptr<QWidget> sheetAction(bool narrow)
{
    return std::make_unique<ProxySheetHeaderAction>(Icons::bolt, QStringLiteral("Test"), narrow, false);
}

class TextSizesTest : public HomeCardsTest
{
  protected:
    // The card with a measured delay for its chosen proxy.
    std::unique_ptr<QWidget> cardWithDelay(bool narrow)
    {
        // The names must agree: `now` picks the proxy "a" out of `all`, the delay is filed under
        // "a" with the test URL currently in effect, and setInputs asks for the group "Proxies".
        // The badge then reads "86ms".
        Group proxies;
        proxies.name = QStringLiteral("Proxies");
        proxies.now = QStringLiteral("a");
        proxies.all.append(Proxy{QStringLiteral("a"), QStringLiteral("Shadowsocks"), std::nullopt});
        store.notifier(groupsProvider).setValue({proxies});
        store.notifier(delayDataSourceProvider)
            .setDelay(Delay{"a", store.read(effectiveTestUrlProvider), 86});
        auto card = std::make_unique<ProxySelectorCard>(store);
        card->setInputs({QStringLiteral("Proxies"), true, true, std::nullopt, narrow});
        return card;
    }
};

// The small texts of the start page, the tab bar and the More page are drawn at the sizes they are given,
// between whole pixels too: a label of 10.5 px comes out at 10.5, not at 10 or 11.
TEST_F(TextSizesTest, SmallTextsAreDrawnAtTheirOwnSizes)
{
    struct Case
    {
        const char *name;
        // A std::function lets the table mix plain functions such as infoTile with lambdas that
        // capture `this`.
        std::function<std::unique_ptr<QWidget>()> make;
        QString text;
        qreal pixelSize;
    };
    const Case cases[] = {
        {"tab bar label",
         [] {
             auto item = std::make_unique<IosTabBarItem>();
             item->setEntry({materialIcon(Icons::bolt), QStringLiteral("Dashboard")});
             return item;
         },
         QStringLiteral("Dashboard"), 10.5},
        {"mode strip label, narrow", [] { return modeSegment(0.95); }, QStringLiteral("Global"), 12.35},
        {"mode strip label, wide", [] { return modeSegment(1.0); }, QStringLiteral("Global"), 13},
        {"subscription tile label", infoTile, QStringLiteral("Expiration time"), 10.5},
        {"subscription tile value", infoTile, QStringLiteral("2027-01-31"), 12},
        {"compact action label", [] { return actionButton(true); }, QStringLiteral("Renew"), 11.5},
        {"regular action label", [] { return actionButton(false); }, QStringLiteral("Renew"), 12.5},
        {"delay badge, narrow", [this] { return cardWithDelay(true); }, QStringLiteral("86ms"), 10},
        {"delay badge, wide", [this] { return cardWithDelay(false); }, QStringLiteral("86ms"), 10.5},
        {"node sheet action label, narrow", [] { return sheetAction(true); }, QStringLiteral("Test"), 9.5},
        {"node sheet action label, wide", [] { return sheetAction(false); }, QStringLiteral("Test"), 10.5},
        {"More link label",
         [] {
             return std::make_unique<MoreLinkTile>(
                 MoreLink{QStringLiteral("Help"), QString(), QStringLiteral("https://help.example")});
         },
         QStringLiteral("Help"), 11.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> widget = c.make();
        // The widget gets its size by hand, at least 300 x 60, so there is room for the text: a
        // hint of 80 x 70 becomes 300 x 70.
        widget->resize(widget->sizeHint().expandedTo(QSize(300, 60)));
        PaintLog log;
        log.record(widget.get());
        // The match is on the whole string, so a shortened or elided label counts as not found.
        // The assertion after it must come before `drawn` is dereferenced, and it ends the test at
        // that row.
        const auto drawn = std::find_if(log.texts.cbegin(), log.texts.cend(),
                                        [&c](const PaintLog::Text &text) { return text.text == c.text; });
        ASSERT_NE(drawn, log.texts.cend()) << c.text.toStdString();
        // The tolerance absorbs floating-point noise, yet 12.35 rounded to 12 or 12.5 still fails.
        EXPECT_NEAR(drawn->pixelSize, c.pixelSize, 0.01);
    }
}

} // namespace
