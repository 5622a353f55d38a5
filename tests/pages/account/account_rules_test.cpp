/*
 * Checks the rules behind the account pages, mostly as tables of inputs and expected results
 * passed to plain functions. They cover invite links and file names, masked addresses, badges,
 * usage tones, the list of support entries, and commission amounts and times. One test lays out
 * and paints a real row instead and measures its pixels. The support entry cases take their JSON
 * from the fake panel and read it as a configuration, so defaults for missing keys are part of
 * what they check.
 */
#include "account_fixture.h"
#include "pages/account/invite_code_page.h"
#include "pages/account/invite_link.h"
#include "pages/account/profile_fragment.h"
#include "pages/account/support_entry_row.h"

#include <QVBoxLayout>

namespace accounttest {
namespace {

// The type selects the dialect, and an empty link counts as none configured. The other fields keep
// their defaults.
RemoteConfig config(const QString &type, const QString &inviteLink)
{
    RemoteConfig remote;
    remote.type = type;
    remote.inviteLink = inviteLink;
    return remote;
}

TEST(InviteLinkTest, TheLinkOfACodeFollowsTheConfigurationAndTheBaseUrl)
{
    const QString legacy = QStringLiteral("v2board");
    const QString ppanel = QStringLiteral("ppanel");
    const struct
    {
        std::optional<RemoteConfig> config;
        // An absent base and an empty one lead to the same result: with no configured link either,
        // the bare code is returned. Where a base is used, its path is dropped and its port kept
        // unless it is the scheme's default, so 8443 stays and 443 goes.
        std::optional<QString> base;
        QString code;
        QString link;
    } cases[] = {
        // A configured link that already names the parameter, or ends with "=", gets the code.
        {config(legacy, "https://r.example/register?ref="), std::nullopt, "ABC",
         "https://r.example/register?ref=ABC"},
        {config(legacy, "https://r.example/?code=x&"), std::nullopt, "ABC", "https://r.example/?code=x&ABC"},
        {config(ppanel, "https://r.example/a?invite=1"), std::nullopt, "ABC",
         "https://r.example/a?invite=1ABC"},
        // Otherwise the parameter of the dialect after "?" or "&".
        {config(legacy, "https://r.example/register"), std::nullopt, "ABC",
         "https://r.example/register?code=ABC"},
        {config(ppanel, "https://r.example/reg?x=1"), std::nullopt, "ABC",
         "https://r.example/reg?x=1&invite=ABC"},
        // Without a configured link: the base URL's origin with the front end's route.
        {config(ppanel, ""), "https://panel.example:8443/v1/", "ABC",
         "https://panel.example:8443/#/auth?invite=ABC"},
        {config(ppanel, ""), "https://panel.example:443/v1/", "ABC",
         "https://panel.example/#/auth?invite=ABC"},
        {config(legacy, ""), "http://panel.example/api/v1", "ABC",
         "http://panel.example/#/register?code=ABC"},
        {config(legacy, ""), std::nullopt, "ABC", "ABC"},
        {config(legacy, ""), "", "ABC", "ABC"},
        // No configuration: the legacy parameter and route.
        {std::nullopt, "https://panel.example/api/v1", "ABC", "https://panel.example/#/register?code=ABC"},
        // The code is a query value: it cannot add parameters or leave the address.
        {config(legacy, "https://r.example/register"), std::nullopt, "A&b=c #d",
         "https://r.example/register?code=A%26b%3Dc%20%23d"},
        {config(ppanel, ""), "https://panel.example/v1/", "x/../y",
         "https://panel.example/#/auth?invite=x%2F..%2Fy"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(inviteLinkFor(c.code, c.config, c.base), c.link)
            << c.code.toStdString() << " " << c.base.value_or("-").toStdString();
}

TEST(InviteLinkTest, TheSavedFileNameKeepsNoPathOrControlCharacters)
{
    EXPECT_EQ(inviteQrFileName(QStringLiteral("ABC123")), QStringLiteral("invite_code_ABC123.png"));
    // Separators are removed, not replaced, and dots stay: "../..\etc/x" becomes "....etcx", which
    // can no longer name another folder.
    EXPECT_EQ(inviteQrFileName(QStringLiteral("../..\\etc/x")), QStringLiteral("invite_code_....etcx.png"));
    EXPECT_EQ(inviteQrFileName(QStringLiteral("a") + QChar(0) + QStringLiteral("b\n\tc")),
              QStringLiteral("invite_code_abc.png"));
}

TEST(ProfileRulesTest, MaskedAddresses)
{
    const struct
    {
        const char *address;
        const char *masked;
    } cases[] = {
        {"alice@mail.example.com", "a****l.example.com"},
        {"bob@localhost", "b****"},
        {"@mail.example.com", "****l.example.com"},
        {"no-at-sign", "no-at-sign"},
        {"a@b@c.com", "a@b@c.com"},
        {"", ""},
        {"carol@.com", "c****.com"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(maskEmail(QString::fromUtf8(c.address)), QString::fromUtf8(c.masked)) << c.address;
}

TEST(ProfileRulesTest, BadgesShowCountsUpTo99)
{
    // Absent, negative and zero counts give no text at all rather than "0", so the caller can
    // leave the badge out.
    EXPECT_EQ(badgeText(std::nullopt), std::nullopt);
    EXPECT_EQ(badgeText(-1), std::nullopt);
    EXPECT_EQ(badgeText(0), std::nullopt);
    EXPECT_EQ(badgeText(5), QStringLiteral("5"));
    EXPECT_EQ(badgeText(99), QStringLiteral("99"));
    EXPECT_EQ(badgeText(120), QStringLiteral("99+"));
}

// A support row is one line whatever its width: the trailing text stays beside the title, which gives way.
TEST(ProfileRulesTest, ATrailingTextStaysOnTheTitlesLine)
{
    // The layout and the row become children of this widget and are deleted with it.
    QWidget column;
    auto *layout = new QVBoxLayout(&column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *row = new SupportEntryRow(SupportEntry::inviteManagement, QStringLiteral("Invite management"));
    row->setTrailingText(QStringLiteral("Commission balance: \u00a51,234.56"));
    layout->addWidget(row);
    // The stretch takes up the spare height of the column, so the row is not pulled taller than it
    // asks to be.
    layout->addStretch(1);
    column.resize(300, 200);
    column.show();
    // Applies the layout now instead of on a later event, so the height below is the final one.
    layout->activate();
    EXPECT_EQ(row->height(), SupportEntryRow::rowHeight);
    const QImage painted = row->grab().toImage();
    // The trailing text is located by its exact colour. Blended edge pixels do not match, and
    // anything else in the row painted in this colour would widen the range found.
    const QRgb trailing = style::Theme::current().colors().secondary.rgb();
    // Starting values that cross over: if no pixel matches, bottom stays -1 below top and the
    // assertion after the loop fails.
    int top = painted.height();
    int bottom = -1;
    for (int y = 0; y < painted.height(); ++y) {
        for (int x = 0; x < painted.width(); ++x) {
            if (painted.pixel(x, y) == trailing) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_GE(bottom, top);
    // The middle of the text must lie within 4 pixels of the middle of the row; text pushed onto a
    // second line would sit lower.
    EXPECT_NEAR((top + bottom) / 2.0, row->height() / 2.0, 4);
}

TEST(ProfileRulesTest, UsageTonesByRatio)
{
    // The samples bracket the limits without fixing them: accent gives way to warning after 0.7
    // and by 0.75, and warning to error after 0.9 and by 0.95.
    EXPECT_EQ(usageToneOf(0.0), FigureTone::accent);
    EXPECT_EQ(usageToneOf(0.7), FigureTone::accent);
    EXPECT_EQ(usageToneOf(0.75), FigureTone::warning);
    EXPECT_EQ(usageToneOf(0.9), FigureTone::warning);
    EXPECT_EQ(usageToneOf(0.95), FigureTone::error);
}

TEST(ProfileRulesTest, SupportEntriesFollowTheConfigurationSwitches)
{
    using E = SupportEntry;
    // A configuration without the three integer keys reads TrafficDetails and OnlineTicket as 0 and
    // KnowledgeCenter as 1.
    testpanel::FakePanel panel;
    Json missing = panel.remoteConfigFor(Dialect::legacy);
    missing.erase("TrafficDetails");
    missing.erase("OnlineTicket");
    missing.erase("KnowledgeCenter");
    Json all = panel.remoteConfigFor(Dialect::legacy);
    testpanel::addAccountSupportSwitches(panel, all);
    // Copied from the full configuration so that the keys stay present but switched off. That
    // differs from leaving them out: KnowledgeCenter at 0 hides its entry, while a missing key
    // shows it.
    Json off = all;
    off["TrafficDetails"] = 0;
    off["OnlineTicket"] = 0;
    off["KnowledgeCenter"] = 0;
    off["exchange"] = 0;
    off["crisp"] = "";
    off["host_source"] = "";
    off["Customer"] = "";
    const struct
    {
        // No configuration at all is a case of its own: traffic details and tickets are listed
        // then, though a configuration that merely lacks their keys hides them.
        std::optional<Json> config;
        bool mobile;
        // Lists compare in order, so the position of an entry matters as well as its presence. The
        // mobile view adds the tools entry at the end.
        QList<SupportEntry> entries;
    } cases[] = {
        {std::nullopt,
         false,
         {E::orders, E::trafficDetail, E::myTickets, E::inviteManagement, E::knowledgeCenter,
          E::changePassword}},
        {missing, false, {E::orders, E::inviteManagement, E::knowledgeCenter, E::changePassword}},
        {all,
         false,
         {E::orders, E::trafficDetail, E::myTickets, E::customerService, E::officialWebsite, E::joinGroup,
          E::inviteManagement, E::knowledgeCenter, E::giftCard, E::changePassword}},
        {all,
         true,
         {E::orders, E::trafficDetail, E::myTickets, E::customerService, E::officialWebsite, E::joinGroup,
          E::inviteManagement, E::knowledgeCenter, E::giftCard, E::changePassword, E::tools}},
        {off, false, {E::orders, E::inviteManagement, E::changePassword}},
    };
    for (const auto &c : cases) {
        const std::optional<RemoteConfig> config =
            c.config ? std::optional<RemoteConfig>(fromJson<RemoteConfig>(*c.config)) : std::nullopt;
        EXPECT_EQ(supportEntriesFor(config, c.mobile), c.entries) << (c.config ? c.config->dump() : "none");
    }
}

TEST(CommissionRulesTest, TransferAmountsInCents)
{
    // Amounts are rounded to the nearest cent: 12.345 is 1234.5 cents and gives 1235. Cutting off
    // would also spoil 19.99, which times 100 falls just under 1999 in floating point. The amount
    // must be above zero before rounding, so "0.004" is accepted as 0 cents while "0" is refused.
    // "nan" needs refusing in its own right, since Qt can parse it as a number.
    const struct
    {
        const char *input;
        std::optional<qint64> cents;
    } cases[] = {
        {"12.345", 1235},   {"19.99", 1999},       {"1.5", 150},        {" 2 ", 200},
        {"0.004", 0},       {"abc", std::nullopt}, {"0", std::nullopt}, {"-3", std::nullopt},
        {"", std::nullopt}, {"nan", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(transferAmountCents(QString::fromUtf8(c.input)), c.cents) << c.input;
}

TEST(CommissionRulesTest, RecordTimesReadSecondsAndMillisecondsAlike)
{
    // The expected text is built in local time, so the test holds in whatever time zone it runs. A
    // time of 0 is shown as the epoch and not left blank.
    const QString epoch = QDateTime::fromSecsSinceEpoch(0).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    EXPECT_EQ(commissionTimeText(0), epoch);
    // The second value is the first times 1000, the same moment in milliseconds, so the unit has
    // to be told from the size of the number.
    EXPECT_EQ(commissionTimeText(1714521600), commissionTimeText(1714521600000));
}

} // namespace
} // namespace accounttest
