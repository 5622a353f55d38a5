// Every page, sheet and dialog the navigation reaches, opened and closed one after another against the
// fake panel, in both dialects and both layouts (side sheets on a wide window, pushed pages on a narrow
// one). A page that reads a widget another one owns after it went, in its destructor or after a wait,
// ends this program; the walk also checks that each pushed page offers its back arrow and that no label
// or button uses a text character in place of an icon.
#include "pages/account/account_centre_wiring.h"
#include "pages/account/account_fixture.h"
#include "pages/account/account_kit.h"
#include "pages/account/invite_code_page.h"
#include "pages/account/profile_fragment.h"
#include "pages/account/profile_gift_card.h"
#include "pages/content/knowledge_pages.h"
#include "pages/content/notice_page.h"
#include "pages/shop/payment_page.h"
#include "pages/shop/plan_detail_page.h"
#include "pages/shop/plans_page.h"
#include "pages/shop/shop_view_kit.h"
#include "pages/tools/tools_view.h"
#include "pages/views/tool_pages.h"
#include "support/fake_panel_account.h"
#include "widgets/base_navigator.h"
#include "widgets/icon_button.h"
#include "widgets/scaffold.h"

#include <QApplication>
#include <QPointer>
#include <memory>

namespace accounttest {
namespace {

// A text character drawn where an icon belongs: arrows, technical signs, geometric shapes, ticks, crosses
// and stars, the empty-set sign, an icon font's private code points, and the short texts that play a
// symbol ("%", "Aa", ".*", "×").
bool standsInForAnIcon(const QString &text)
{
    const QString trimmed = text.trimmed();
    for (const char16_t *symbol : {u"%", u"Aa", u".*", u"\u00D7"}) {
        if (trimmed == QStringView(symbol))
            return true;
    }
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x2190 && u <= 0x21FF) || u == 0x2205 || (u >= 0x2300 && u <= 0x23FF) ||
            (u >= 0x25A0 && u <= 0x25FF) || (u >= 0x2600 && u <= 0x27BF) || (u >= 0x2B00 && u <= 0x2BFF) ||
            (u >= 0xE000 && u <= 0xF8FF))
            return true;
    }
    return false;
}

class NavigationWalkTest : public AccountPageTest
{
  protected:
    void SetUp() override
    {
        AccountPageTest::SetUp();
        installAccountCentreLinks(store);
        installSettingsOpeners(store);
        // Links to other programs are never followed here.
        accountCentreLinks().openUrl = [](const QUrl &) { return true; };
        navigator = new BaseNavigator(window.get());
        navigator->resize(window->size());
        navigator->show();
    }

    void TearDown() override
    {
        closeEverything();
        AccountPageTest::TearDown();
    }

    // Whatever is open over the root: sheets and dialogs first, then pushed pages.
    bool somethingOpen() const { return topRoute() != nullptr || navigator->depth() > 0; }

    // Lets what was started run for a moment: some pages are still loading when they are left, some
    // have finished.
    static void settle(std::chrono::milliseconds time)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < time.count())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // Takes down everything the walk left behind, the deferred deletions included.
    void drain()
    {
        for (int pass = 0; pass < 5; ++pass) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Leaves the top sheet or page the way a user does: the back action of the page on top, or the
    // dialog's dismissal; answers a question that guards the leaving with its first (keeping) choice.
    void closeTop()
    {
        if (ModalRoute *route = topRoute()) {
            // Leaving a waiting order asks first: "Return" leaves it waiting.
            if (auto *keep = route->findChild<QAbstractButton *>(QStringLiteral("cancelOrderQuestionCancel")))
                keep->click();
            else
                route->pop();
        } else if (navigator->depth() > 0) {
            QWidget *page = navigator->topPage();
            auto *frame = page ? page->findChild<CommonScaffold *>() : nullptr;
            if (auto *own = qobject_cast<CommonScaffold *>(page))
                frame = own;
            if (frame && frame->backButton() && frame->backButton()->isVisibleTo(frame))
                frame->backButton()->click();
            else
                navigator->back();
        }
        settle(50ms);
    }

    void closeEverything()
    {
        for (int i = 0; i < 20 && somethingOpen(); ++i) {
            closeTop();
            waitUntil([&] { return !somethingOpen(); }, 2s);
        }
        drain();
    }

    // Every label and button text on screen that stands in for an icon.
    static QStringList standInTexts()
    {
        QStringList found;
        for (QWidget *widget : QApplication::allWidgets()) {
            if (!widget->isVisible())
                continue;
            QString text;
            if (auto *label = qobject_cast<QLabel *>(widget))
                text = label->text();
            else if (auto *button = qobject_cast<QAbstractButton *>(widget))
                text = button->text();
            if (standsInForAnIcon(text))
                found.append(widget->objectName() + QStringLiteral(": ") + text);
        }
        return found;
    }

    // Opens with `open`, checks that something shows and that a pushed page can be left by its arrow,
    // lets it run for `dwell`, then closes everything again.
    void visit(const QString &name, const std::function<void()> &open, std::chrono::milliseconds dwell = 150ms)
    {
        SCOPED_TRACE(name.toStdString());
        open();
        EXPECT_TRUE(waitUntil([&] { return somethingOpen(); }, 10s)) << "nothing opened";
        settle(dwell);
        const QStringList standIns = standInTexts();
        EXPECT_TRUE(standIns.isEmpty()) << standIns.join(u'\n').toStdString();
        if (topRoute() == nullptr && navigator->depth() > 0) {
            QWidget *page = navigator->topPage();
            auto *frame = qobject_cast<CommonScaffold *>(page);
            if (!frame && page)
                frame = page->findChild<CommonScaffold *>();
            if (frame && frame->backButton())
                EXPECT_TRUE(frame->backButton()->isVisibleTo(frame)) << "a pushed page without its back arrow";
        }
        closeEverything();
        EXPECT_FALSE(somethingOpen()) << "could not be left";
        names.append(name);
    }

    // An opener runs on by itself once started, as the program's own clicks leave it.
    template <class Task>
    static void start(Task task)
    {
        Q_UNUSED(task);
    }

    void walk(Dialect dialect, QSizeF size)
    {
        SCOPED_TRACE(std::string(dialectName(dialect)) + (size.width() > 600 ? " wide" : " narrow"));
        store.notifier(viewSizeProvider).setValue(size);
        window->resize(size.toSize());
        navigator->resize(size.toSize());
        store.notifier(userInfoProvider)
            .updateUserInfo(UserInfo{.email = QStringLiteral("walk@mail.example.com"), .balance = 1200,
                                     .commissionBalance = 300});
        SubscribeInfo subscription;
        subscription.plan.id = 1;
        subscription.plan.name = QStringLiteral("Pro");
        subscription.transferEnable = 1073741824;
        subscription.expiredAt = QDateTime::currentSecsSinceEpoch() + 30 * 86400;
        store.notifier(subscribeInfoProvider).updateSubscribeInfo(subscription);
        subscriptionCardServices().refreshPanelData = [](store::Store &, bool, bool, bool) -> QCoro::Task<> {
            co_return;
        };
        auto *profile = new ProfileFragment(store);
        navigator->setRoot(profile);
        profile->resize(navigator->size());
        profile->show();
        ASSERT_TRUE(waitUntil([&] { return profile->view() == ProfileFragment::View::content; }, 15s));

        for (const SupportEntry entry : profile->shownEntries()) {
            // Other programs, the chat's web engine and the inline gift card open nothing here.
            if (entry == SupportEntry::officialWebsite || entry == SupportEntry::joinGroup ||
                entry == SupportEntry::customerService || entry == SupportEntry::giftCard)
                continue;
            const QString name = QStringLiteral("entry %1").arg(int(entry));
            visit(name, [&] { click(profile->entryRow(entry)); });
            // The same again, left before anything had time to arrive.
            visit(name + QStringLiteral(" at once"), [&] { click(profile->entryRow(entry)); }, 0ms);
        }

        // The invitation page's own dialogs.
        visit(QStringLiteral("invitations and their dialogs"), [&] {
            click(profile->entryRow(SupportEntry::inviteManagement));
            ASSERT_TRUE(waitUntil([&] {
                auto *page = navigator->window()->findChild<InviteCodePage *>();
                return page && page->view() != InviteCodePage::View::loading;
            }, 10s));
            auto *page = navigator->window()->findChild<InviteCodePage *>();
            if (!page->codeTexts().isEmpty()) {
                page->showQRCodeDialog(page->codeTexts().first());
                settle(100ms);
                ASSERT_NE(topRoute(), nullptr);
                topRoute()->pop();
                settle(50ms);
            }
            if (page->transferButton() && page->transferButton()->isEnabled()) {
                start(page->handleTransferButtonClick());
                settle(100ms);
                if (topRoute() && topRoute()->findChild<QWidget *>(QStringLiteral("transferForm")))
                    topRoute()->pop();
                settle(50ms);
            }
        });

        // An article of the knowledge base, over its list.
        if (profile->shownEntries().contains(SupportEntry::knowledgeCenter)) {
            visit(QStringLiteral("knowledge article"), [&] {
                click(profile->entryRow(SupportEntry::knowledgeCenter));
                KnowledgeCenterPage *centre = nullptr;
                ASSERT_TRUE(waitUntil(
                    [&] {
                        centre = navigator->window()->findChild<KnowledgeCenterPage *>();
                        return centre && centre->list() && !centre->isLoading();
                    },
                    10s));
                ASSERT_FALSE(centre->list()->categories.empty());
                const QStringList onList = standInTexts();
                EXPECT_TRUE(onList.isEmpty()) << onList.join(u'\n').toStdString();
                start(centre->openArticle(centre->list()->categories.front().items.front()));
                ASSERT_TRUE(waitUntil(
                    [&] {
                        auto *article = navigator->window()->findChild<KnowledgeDetailPage *>();
                        return article && article->detail() && !article->isLoading();
                    },
                    10s));
            });
        }
        visit(QStringLiteral("balance recharge"), [&] { start(profile->openBalanceRecharge()); });
        visit(QStringLiteral("notice centre"), [&] { start(openNoticeCenter(profile, store)); });
        visit(QStringLiteral("tools"), [&] { start(openToolsView(profile, store)); });
        visit(QStringLiteral("theme"), [&] { start(ToolPages::openThemeView(profile, store)); });
        visit(QStringLiteral("application"), [&] { start(ToolPages::openApplicationSettingView(profile, store)); });
        visit(QStringLiteral("about"), [&] { start(ToolPages::openAboutView(profile, store)); });
        visit(QStringLiteral("developer"), [&] { start(ToolPages::openDeveloperView(profile, store)); });
        visit(QStringLiteral("resources"), [&] { start(ToolPages::openResourcesView(profile, store)); });
        visit(QStringLiteral("logs"), [&] { start(ToolPages::openLogsView(profile, store)); });

        // The shop: a plan's detail, and its order's payment page, both pushed, both left by their arrow.
        auto *plans = new PlansPage(store);
        navigator->setRoot(plans);
        plans->resize(navigator->size());
        plans->show();
        drain();
        ASSERT_TRUE(waitUntil([&] { return !plans->isLoading(); }, 15s));
        PlanCard *card = nullptr;
        for (PlanCard *candidate : plans->cards(PlansPage::Filter::all)) {
            if (candidate->buyButton()->isEnabled()) {
                card = candidate;
                break;
            }
        }
        ASSERT_NE(card, nullptr);
        visit(QStringLiteral("plan detail"), [&] { card->buyButton()->click(); });
        visit(QStringLiteral("payment page"), [&] {
            card->buyButton()->click();
            ASSERT_TRUE(waitUntil([&] { return qobject_cast<PlanDetailPage *>(navigator->topPage()); }, 10s));
            auto *detail = qobject_cast<PlanDetailPage *>(navigator->topPage());
            ASSERT_TRUE(waitUntil([&] { return detail->buyButton()->isEnabled(); }, 10s));
            detail->buyButton()->click();
            // The legacy demo account holds an unpaid order, which the panel answers with its orders
            // instead of a new payment page: whatever comes is walked out of as well.
            waitUntil([&] { return qobject_cast<PaymentPage *>(navigator->topPage()) || topRoute(); }, 10s);
            if (dialect == Dialect::ppanel)
                EXPECT_NE(qobject_cast<PaymentPage *>(navigator->topPage()), nullptr);
        }, 500ms);
        navigator->setRoot(nullptr);
        drain();
    }

    BaseNavigator *navigator = nullptr;
    QStringList names;
};

TEST_F(NavigationWalkTest, EveryPageSheetAndDialogOpensAndClosesInBothDialectsAndLayouts)
{
    for (const Dialect dialect : {Dialect::legacy, Dialect::ppanel}) {
        signIn(dialect, [this](Json &config) { testpanel::addAccountSupportSwitches(panel, config); });
        if (dialect == Dialect::legacy)
            testpanel::serveAccountInvitations(panel, 3, 4);
        for (const QSizeF size : {QSizeF(1000, 700), QSizeF(400, 700)}) {
            walk(dialect, size);
            if (HasFatalFailure())
                return;
        }
        run(api().clearSavedToken());
    }
    // A walk that silently skipped most of its stops would prove nothing.
    EXPECT_GE(names.size(), 60) << names.join(u',').toStdString();
}

} // namespace
} // namespace accounttest
