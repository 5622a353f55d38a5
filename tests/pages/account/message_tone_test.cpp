// The card of the short messages the program shows: failures and successes alike on the one plain card,
// but for the few a page paints in a colour of its own, through the roads the pages really take (the
// global state's notifiers, the status manager's own, the support snack bar and the core's event hooks),
// into one status manager.
#include "account_fixture.h"
#include "common/system.h"
#include "core/core_event_manager.h"
#include "pages/account/invite_code_page.h"
#include "pages/account/profile_gift_card.h"
#include "pages/auth/auth_page_kit.h"
#include "pages/auth/change_password_page.h"
#include "pages/home/user_subscription_card.h"
#include "pages/support/ticket_create_dialog.h"
#include "pages/support/ticket_list_page.h"
#include "providers/core_container.h"
#include "providers/status_manager.h"
#include "widgets/outlined_text_field.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

namespace accounttest {
namespace {

// A message as it was shown, copied out of the status manager so that it outlasts its removal
// there.
struct Shown
{
    QString text;
    MessageTone tone;
};

// Turns a tone into words, so that a failed comparison prints a name instead of a number.
const char *toneName(MessageTone tone)
{
    switch (tone) {
    case MessageTone::plain:
        return "plain";
    case MessageTone::success:
        return "success";
    case MessageTone::error:
        return "error";
    case MessageTone::themeError:
        return "theme error";
    case MessageTone::themePrimary:
        return "theme primary";
    }
    return "?";
}

// Joins the global notifiers to a status manager of the test's own and keeps a record of what it
// shows. A test empties the record with drain(), takes one road and drains again to read what that
// road told.
class MessageToneTest : public AccountPageTest
{
  protected:
    void SetUp() override
    {
        AccountPageTest::SetUp();
        // As the application frame wires them.
        global.presenter().notify = [](const QString &text) { showNotifier(text); };
        global.presenter().notifyToned = [](const QString &text, MessageTone tone) {
            showNotifier(text, std::nullopt, StatusManager::messageDuration, tone);
        };
        // The signal says only that the shown list has changed, so the list is walked each time
        // and the ids already seen are left out. Going by id and not by text keeps two messages
        // with the same words apart.
        QObject::connect(&status, &StatusManager::shownChanged, &status, [this] {
            for (const CommonMessage &message : status.shown())
                if (!seen.contains(message.id)) {
                    seen.insert(message.id);
                    shown.push_back({message.text, message.tone});
                }
        });
    }

    // Puts back the core and sudo paths that the TUN case changes. Here it happens even when that
    // case stops early.
    void TearDown() override
    {
        systemService().setCorePath(std::nullopt);
        systemService().setSudoPath(System::defaultSudoPath());
        AccountPageTest::TearDown();
    }

    // Everything shown since the last call, the waiting messages included.
    std::vector<Shown> drain()
    {
        // Cancelling the first message lets a waiting one take its place, which fires shownChanged
        // and records it. The loop therefore ends only when the queue is empty too.
        while (!status.shown().isEmpty())
            status.cancelMessage(status.shown().first().id);
        // Hands over the record and leaves an empty one. The seen ids stay, so an old message
        // cannot be recorded again.
        return std::exchange(shown, {});
    }

    // The account's gift card, redeemed with `code` until the answer is in.
    void redeem(const QString &code)
    {
        ProfileGiftCardRedeem card({}, window.get());
        card.codeField()->setText(code);
        card.redeemGiftCard();
        // The card is local and must outlive its request, hence the wait. A blank code is refused
        // without one, so the wait ends at once.
        ASSERT_TRUE(waitUntil([&] { return !card.isRedeeming(); }));
    }

    StatusManager status;
    QSet<QString> seen;
    std::vector<Shown> shown;
    QTemporaryDir dir;
};

TEST_F(MessageToneTest, FailuresAndSuccessesShowOnThePlainCardButWhereTheirPageColoursThem)
{
    // One sign-in serves all the cases, which run in the order of the table on the same account.
    signIn(Dialect::legacy, [](Json &config) { config["exchange"] = 1; });
    const struct
    {
        const char *road;
        std::function<void()> run;
        QString text;
        // Plain unless a case names another tone, so the table shows at a glance which roads have
        // a colour of their own.
        MessageTone tone = MessageTone::plain;
    } cases[] = {
        {"gift card code empty", [&] { redeem(QStringLiteral("  ")); },
         QStringLiteral("Please input the gift card code")},
        {"gift card refused", [&] { redeem(QStringLiteral("NO-SUCH-CARD")); },
         QStringLiteral("Failed to redeem gift card: The gift card is invalid or has been used")},
        {"gift card redeemed", [&] { redeem(QStringLiteral("GIFT-100")); },
         QStringLiteral("Redeem gift card successfully")},
        {"transfer above the commission balance",
         [&] {
             std::unique_ptr<InviteCodePage> page(new InviteCodePage(store, window.get()));
             page->show();
             ASSERT_TRUE(waitUntil([&] { return page->view() == InviteCodePage::View::content; }));
             click(page->transferButton());
             ASSERT_TRUE(waitUntil([&] { return topRoute() != nullptr; }));
             topRoute()
                 ->findChild<QLineEdit *>(QStringLiteral("formInput"))
                 ->setText(QStringLiteral("99999"));
             click(topRoute()->findChild<QAbstractButton *>(QStringLiteral("formConfirm")));
             // A refused amount leaves the dialog open, so the case has to close it before the
             // page goes.
             topRoute()->pop();
             ASSERT_TRUE(waitUntil([&] { return topRoute() == nullptr; }));
         },
         QStringLiteral("Amount to transfer cannot be greater than the current commission balance")},
        {"wrong current password",
         [&] {
             ChangePasswordPage page(store);
             page.currentField()->setText(QStringLiteral("not-the-password"));
             page.newField()->setText(QStringLiteral("changed-1"));
             page.confirmField()->setText(QStringLiteral("changed-1"));
             run(page.submit());
         },
         QStringLiteral("Failed to change password: The old password is wrong")},
        {"ticket created",
         [&] {
             auto *page = new TicketListPage(store, window.get());
             std::unique_ptr<TicketListPage> owner(page);
             page->show();
             ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
             // The task is kept while the dialog is filled in; it becomes ready only when the
             // dialog has finished.
             auto creating = page->createTicket();
             TicketCreateDialog *dialog = nullptr;
             // The dialog is found as the content of the top route and may take a few turns of the
             // event loop to appear, so an absent route just means waiting on.
             ASSERT_TRUE(waitUntil([&] {
                 ModalRoute *route = topRoute();
                 dialog = route ? qobject_cast<TicketCreateDialog *>(route->content()) : nullptr;
                 return dialog != nullptr;
             }));
             dialog->subjectField()->setText(QStringLiteral("New problem"));
             dialog->contentField()->setText(QStringLiteral("Body"));
             auto submitting = dialog->create();
             ASSERT_TRUE(waitUntil([&] { return creating.isReady(); }));
         },
         QStringLiteral("Ticket created successfully")},
        {"TUN without sudo",
         [&] {
             const QString core = dir.filePath(QStringLiteral("tarvoCore"));
             QFile file(core);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.close();
             systemService().setCorePath(core);
             // The core is an empty file that does exist, while this path does not, so the
             // authorization gets as far as looking for sudo and stops there.
             systemService().setSudoPath(dir.filePath(QStringLiteral("no-sudo")));
             run(systemService().authorizeCore());
         },
         appLocalizations().sudoNotFound(dir.filePath(QStringLiteral("no-sudo")))},
        {"geodata host unreachable",
         [&] {
             CoreEventConsumer consumer(store, CoreContainer::makeHooks(store, [] { return true; }));
             // A reason in the last argument makes this a failed update; the next case passes
             // nullopt for a successful one. Both go through the hooks that the container makes.
             consumer.onGeoUpdate(QStringLiteral("MMDB"), false, false,
                                  QStringLiteral("dial tcp: lookup geodata.example: no such host"));
         },
         qName(GeoResource::MMDB) + QStringLiteral(": dial tcp: lookup geodata.example: no such host")},
        {"geodata updated",
         [&] {
             CoreEventConsumer consumer(store, CoreContainer::makeHooks(store, [] { return true; }));
             consumer.onGeoUpdate(QStringLiteral("MMDB"), false, false, std::nullopt);
         },
         appLocalizations().geoUpdated(qName(GeoResource::MMDB))},
        {"plan that cannot be fetched for its purchase page",
         [&] {
             // The services are shared by the program, so they are copied here and put back after
             // the run for whatever opens a plan later.
             const SubscriptionCardServices saved = subscriptionCardServices();
             // With the fetch function empty no plan can be had. The expected text has the same
             // words twice: once as the heading and once as the reason.
             subscriptionCardServices().fetchPlanDetail = {};
             run(openPlanDetail(window.get(), store, 7, {}, true));
             subscriptionCardServices() = saved;
         },
         QStringLiteral("Failed to get plan info: Failed to get plan info"), MessageTone::themeError},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.road);
        // Throws away what an earlier case or the sign-in left, so that only this case's messages
        // are judged.
        drain();
        c.run();
        // A failed ASSERT inside a case leaves only its lambda. Without this check the loop would
        // go on with a half-finished page or dialog.
        if (HasFatalFailure())
            return;
        const std::vector<Shown> told = drain();
        ASSERT_FALSE(told.empty()) << "nothing shown";
        // The last message counts; a road may tell something else before it.
        EXPECT_EQ(told.back().text, c.text);
        EXPECT_STREQ(toneName(told.back().tone), toneName(c.tone));
    }
}

} // namespace
} // namespace accounttest
