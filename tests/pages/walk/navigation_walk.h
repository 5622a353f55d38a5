// Every page, sheet and dialog the navigation reaches, opened and closed one after another against the
// fake panel, in both dialects and both layouts (side sheets on a wide window, pushed pages on a narrow
// one). A page that reads a widget another one owns after it went, in its destructor or after a wait,
// ends this program. The walk also checks that each page and sheet shows its way back, of the kind its
// place asks for, and is left through it; that no label or button uses a text character in place of an
// icon; and, on the narrow window, that nothing in it is wider than the window in any of the languages.
#pragma once

#include "pages/account/account_fixture.h"

#include "l10n/app_locale.h"
#include "pages/account/account_centre_wiring.h"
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
#include "pages/tools/tools_pages.h"
#include "pages/tools/tools_view.h"
#include "pages/views/tool_pages.h"
#include "support/fake_panel_account.h"
#include "widgets/base_navigator.h"
#include "widgets/icon_button.h"
#include "widgets/list_item.h"
#include "widgets/scaffold.h"
#include "widgets/sheet_scaffold.h"
#include "widgets/side_sheet.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <memory>

namespace accounttest {

// A text character drawn where an icon belongs: arrows, technical signs, geometric shapes, ticks, crosses
// and stars, the empty-set sign, an icon font's private code points, and the short texts that play a
// symbol ("%", "×"). The find bar's "Aa" and ".*" are texts of their own, not stand-ins.
inline bool standsInForAnIcon(const QString &text)
{
    const QString trimmed = text.trimmed();
    for (const char16_t *symbol : {u"%", u"\u00D7"}) {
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
        // The tools sheet opens the program's own tool pages, in the layout of the moment.
        savedToolsPages = toolsPages();
        ToolPages::install(store);
        savedPresenter = listItemPresenter();
        listItemPresenter().isMobileView = [this] { return store.read(isMobileViewProvider); };
        // Links to other programs are never followed here.
        accountCentreLinks().openUrl = [](const QUrl &) { return true; };
        navigator = new BaseNavigator(window.get());
        navigator->resize(window->size());
        navigator->show();
    }

    void TearDown() override
    {
        closeEverything();
        useLanguage(QStringLiteral("en"));
        listItemPresenter() = savedPresenter;
        toolsPages() = savedToolsPages;
        AccountPageTest::TearDown();
    }

    static void useLanguage(const QString &name)
    {
        const std::optional<AppLocale> locale = appLocaleForString(name);
        ASSERT_TRUE(locale);
        AppLocalizations::load(*locale);
        style::ThemeData theme;
        theme.scriptFamilies = style::scriptFontFamilies(locale->name());
        style::Theme::current().setData(theme);
        QApplication::processEvents();
    }

    // What is on top: the content of the top sheet, else the top pushed page; and the way back it
    // should show: the back arrow on a pushed page, the close button on a bottom sheet, and on a side
    // sheet the back arrow unless its sheet frame has no actions, which ends its bar with the close
    // button. Dialogs bring their own buttons.
    struct Top
    {
        QWidget *content = nullptr;
        QString expected;
    };
    Top top() const
    {
        if (ModalRoute *route = topRoute()) {
            if (qobject_cast<DialogRoute *>(route))
                return {};
            if (!qobject_cast<ModalSideSheetRoute *>(route))
                return {route->content(), QStringLiteral("close")};
            auto *frame = route->content()->findChild<AdaptiveSheetScaffold *>();
            const bool closes = frame && frame->actions().isEmpty();
            return {route->content(), closes ? QStringLiteral("close") : QStringLiteral("back")};
        }
        if (navigator->depth() > 0)
            return {navigator->topPage(), QStringLiteral("back")};
        return {};
    }

    // The way back the content shows in its bar ("back", "close"), with its button.
    static std::pair<QString, QAbstractButton *> wayBackShown(QWidget *content)
    {
        auto *frame = qobject_cast<CommonScaffold *>(content);
        if (!frame)
            frame = content->findChild<CommonScaffold *>();
        const auto shown = [content](const QString &name) -> QAbstractButton * {
            for (auto *button : content->findChildren<QAbstractButton *>(name)) {
                if (button->isVisibleTo(content))
                    return button;
            }
            return nullptr;
        };
        // A page frame's back arrow, or that of a page drawing its own bar.
        if (frame && frame->backButton() && frame->backButton()->isVisibleTo(content))
            return {QStringLiteral("back"), frame->backButton()};
        if (QAbstractButton *back = shown(QStringLiteral("backButton")))
            return {QStringLiteral("back"), back};
        if (QAbstractButton *close = shown(QStringLiteral("sheetCloseButton")))
            return {QStringLiteral("close"), close};
        return {QStringLiteral("none"), nullptr};
    }

    // Every shown widget of `content` lies within the window's width: a row, a card or a text wider
    // than its page is cut at the window's edge. Rows that scroll sideways on purpose are left out.
    void expectWithinWindow(QWidget *content, const QString &where)
    {
        const int width = window->width();
        for (QWidget *widget : content->findChildren<QWidget *>()) {
            if (!widget->isVisibleTo(content) || widget->isWindow())
                continue;
            bool scrollsSideways = false;
            for (QWidget *up = widget->parentWidget(); up && up != content; up = up->parentWidget()) {
                auto *area = qobject_cast<QAbstractScrollArea *>(up);
                if (area && area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
                    area->horizontalScrollBar()->maximum() > 0)
                    scrollsSideways = true;
            }
            if (scrollsSideways)
                continue;
            const QRect shown(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
            EXPECT_TRUE(shown.left() >= 0 && shown.right() < width)
                << where.toStdString() << ": " << widget->metaObject()->className() << " "
                << widget->objectName().toStdString() << " spans " << shown.left() << ".." << shown.right()
                << " in a window " << width << " wide (it asks for at least "
                << widget->minimumSizeHint().width() << ")";
        }
    }

    // The same in every language, switched while the page shows.
    void expectWithinWindowInEveryLanguage(const std::function<QWidget *()> &content, const QString &where)
    {
        for (const AppLocale &locale : supportedLocales()) {
            useLanguage(locale.name());
            settle(50ms);
            if (QWidget *shown = content())
                expectWithinWindow(shown, where + u' ' + locale.name());
        }
        useLanguage(QStringLiteral("en"));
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

    // Leaves the top sheet or page the way a user does: the way back its bar shows, or the dialog's
    // dismissal; answers a question that guards the leaving with its first (keeping) choice.
    void closeTop()
    {
        ModalRoute *route = topRoute();
        // Leaving a waiting order asks first: "Return" leaves it waiting.
        QAbstractButton *keep =
            route ? route->findChild<QAbstractButton *>(QStringLiteral("cancelOrderQuestionCancel")) : nullptr;
        const Top shown = top();
        QAbstractButton *way = shown.content ? wayBackShown(shown.content).second : nullptr;
        if (keep)
            keep->click();
        else if (way)
            way->click();
        else if (route)
            route->pop();
        else if (navigator->depth() > 0)
            navigator->back();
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

    // What is checked while a stop of the walk shows: no stand-in characters, the way back of its place,
    // and on the narrow window its width in every language.
    virtual void checkWhileOpen(const QString &name)
    {
        const QStringList standIns = standInTexts();
        EXPECT_TRUE(standIns.isEmpty()) << standIns.join(u'\n').toStdString();
        if (const Top shown = top(); shown.content) {
            EXPECT_EQ(wayBackShown(shown.content).first, shown.expected) << "the way back it shows";
        }
        if (narrow)
            expectWithinWindowInEveryLanguage([this] { return top().content; }, name);
    }

    // What is checked on a page the walk starts from, with nothing over it: on the narrow window, its width
    // in every language.
    virtual void checkRoot(QWidget *root, const QString &name)
    {
        if (narrow)
            expectWithinWindowInEveryLanguage([root] { return root; }, name);
    }

    // Opens with `open`, checks that something shows and that a pushed page can be left by its arrow,
    // lets it run for `dwell`, checks it, then closes everything again.
    void visit(const QString &name, const std::function<void()> &open, std::chrono::milliseconds dwell = 150ms)
    {
        SCOPED_TRACE(name.toStdString());
        open();
        EXPECT_TRUE(waitUntil([&] { return somethingOpen(); }, 10s)) << "nothing opened";
        settle(dwell);
        checkWhileOpen(name);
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

    // Opens the tools and, from them, the rows named one after another (each row in what the one before
    // opened).
    void openFromTools(ProfileFragment *profile, const QStringList &rows)
    {
        start(openToolsView(profile, store));
        for (const QString &name : rows) {
            ListItem *row = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                const Top shown = top();
                row = shown.content ? shown.content->findChild<ListItem *>(name) : nullptr;
                return row && row->isVisible();
            }, 10s)) << "no row " << name.toStdString();
            settle(400ms);
            const QWidget *before = top().content;
            click(row);
            ASSERT_TRUE(waitUntil([&] { return top().content && top().content != before; }, 10s))
                << name.toStdString() << " opened nothing";
        }
    }

    // The demo account of the dialect, with every support entry of the account centre and, on the legacy
    // panel, invitations to show.
    void signInForWalk(Dialect dialect)
    {
        signIn(dialect, [this](Json &config) { testpanel::addAccountSupportSwitches(panel, config); });
        if (dialect == Dialect::legacy)
            testpanel::serveAccountInvitations(panel, 3, 4);
    }

    void walk(Dialect dialect, QSizeF size)
    {
        narrow = size.width() <= 600;
        SCOPED_TRACE(std::string(dialectName(dialect)) + (narrow ? " narrow" : " wide"));
        store.notifier(viewSizeProvider).setValue(size);
        window->resize(size.toSize());
        navigator->resize(size.toSize());
        // The signed-in account's own record, as the panel gives it: pages that read the user again (the
        // invitations) store what they read, and a record of some other account would make the account
        // centre forget the one it shows.
        store.notifier(userInfoProvider).updateUserInfo(run(api().fetchUserInfo()).data);
        SubscribeInfo subscription;
        subscription.plan.id = 1;
        subscription.plan.name = QStringLiteral("Pro");
        subscription.transferEnable = 1073741824;
        subscription.expiredAt = QDateTime::currentSecsSinceEpoch() + 30 * 86400;
        subscription.resetDay = 12;
        store.notifier(subscribeInfoProvider).updateSubscribeInfo(subscription);
        subscriptionCardServices().refreshPanelData = [](store::Store &, bool, bool, bool) -> QCoro::Task<> {
            co_return;
        };
        auto *profile = new ProfileFragment(store);
        navigator->setRoot(profile);
        profile->resize(navigator->size());
        profile->show();
        ASSERT_TRUE(waitUntil([&] { return profile->view() == ProfileFragment::View::content; }, 15s));
        checkRoot(profile, QStringLiteral("account centre"));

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
        // The tool pages as the tools open them: a sheet over the tools steps back to them.
        const QList<QStringList> toolRows{
            {QStringLiteral("themeItem")},
            {QStringLiteral("configItem")},
            {QStringLiteral("advancedConfigItem")},
            {QStringLiteral("applicationItem")},
            {QStringLiteral("aboutItem")},
            {QStringLiteral("advancedConfigItem"), QStringLiteral("networkRow")},
            {QStringLiteral("advancedConfigItem"), QStringLiteral("dnsRow")},
            {QStringLiteral("advancedConfigItem"), QStringLiteral("addedRulesRow")},
            {QStringLiteral("advancedConfigItem"), QStringLiteral("scriptRow")},
        };
        for (const QStringList &rows : toolRows)
            visit(QStringLiteral("tools, ") + rows.join(QStringLiteral(", ")), [&] { openFromTools(profile, rows); });

        // The shop: a plan's detail, and its order's payment page, both pushed, both left by their arrow.
        auto *plans = new PlansPage(store);
        navigator->setRoot(plans);
        plans->resize(navigator->size());
        plans->show();
        drain();
        ASSERT_TRUE(waitUntil([&] { return !plans->isLoading(); }, 15s));
        checkRoot(plans, QStringLiteral("plans"));
        // Found again for each visit: a language switch lays the cards out anew.
        const auto buyable = [plans]() -> PlanCard * {
            for (PlanCard *candidate : plans->cards(PlansPage::Filter::all)) {
                if (candidate->buyButton()->isEnabled())
                    return candidate;
            }
            return nullptr;
        };
        ASSERT_NE(buyable(), nullptr);
        visit(QStringLiteral("plan detail"), [&] { buyable()->buyButton()->click(); });
        visit(QStringLiteral("payment page"), [&] {
            ASSERT_NE(buyable(), nullptr);
            buyable()->buyButton()->click();
            ASSERT_TRUE(waitUntil([&] { return qobject_cast<PlanDetailPage *>(navigator->topPage()); }, 10s));
            auto *detail = qobject_cast<PlanDetailPage *>(navigator->topPage());
            ASSERT_TRUE(waitUntil([&] { return detail->buyButton()->isEnabled(); }, 10s));
            detail->buyButton()->click();
            // The legacy demo account holds an unpaid order, which the panel answers with its orders
            // instead of a new payment page: whatever comes is walked out of as well.
            waitUntil([&] { return qobject_cast<PaymentPage *>(navigator->topPage()) || topRoute(); }, 10s);
            if (dialect == Dialect::ppanel) {
                EXPECT_NE(qobject_cast<PaymentPage *>(navigator->topPage()), nullptr);
            }
        }, 500ms);
        navigator->setRoot(nullptr);
        drain();
    }

    BaseNavigator *navigator = nullptr;
    bool narrow = false;
    QStringList names;
    ToolsPages savedToolsPages;
    ListItemPresenter savedPresenter;
};

// The walks run one a dialect and a layout, each a test of its own: a narrow walk checks every page in
// every language, and the four together would hold one test for minutes.
struct WalkCase
{
    Dialect dialect;
    QSizeF size;
};

inline void PrintTo(const WalkCase &walkCase, std::ostream *out)
{
    *out << dialectName(walkCase.dialect) << ' ' << walkCase.size.width() << 'x' << walkCase.size.height();
}

inline const auto everyWalkCase =
    ::testing::Values(WalkCase{Dialect::legacy, QSizeF(1100, 720)}, WalkCase{Dialect::legacy, QSizeF(400, 720)},
                      WalkCase{Dialect::ppanel, QSizeF(1100, 720)}, WalkCase{Dialect::ppanel, QSizeF(400, 720)});

inline std::string walkCaseName(const ::testing::TestParamInfo<WalkCase> &info)
{
    return std::string(info.param.dialect == Dialect::legacy ? "Legacy" : "Ppanel") +
           (info.param.size.width() <= 600 ? "Narrow" : "Wide");
}

} // namespace accounttest
