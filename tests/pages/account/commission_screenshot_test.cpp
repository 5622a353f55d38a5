// Pictures of the commission records for docs/screenshots (a visual check, not a test of behaviour): runs
// only when MORVANE_SCREENSHOT_DIR names a directory, on a real display (scripts/screenshots.sh
// starts it under Xvfb). SHOT_LOCALE (en, zh_CN), SHOT_THEME (light, dark) and SHOT_SIZE (wide, narrow)
// choose the picture.
#include "account_fixture.h"
#include "pages/account/commission_records_list.h"
#include "pages/account/invite_code_page.h"
#include "support/screenshot_fixture.h"
#include "widgets/sheet_scaffold.h"
#include "widgets/side_sheet.h"

#include <QScrollArea>
#include <QScrollBar>

namespace accounttest {
namespace {

class CommissionScreenshots : public screenshots::Fixture<AccountPageTest>
{
  protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || !open())
            GTEST_SKIP() << "MORVANE_SCREENSHOT_DIR and a display are needed";
        AccountPageTest::SetUp();
        m_shot = shotOfEnvironment();
        useLocale(m_shot.locale, m_shot.dark);
        store.notifier(viewSizeProvider).setValue(QSizeF(m_shot.windowSize()));
        window = shotWindow(m_shot);
    }

    Shot m_shot;
};

// The records of a PPanel panel: commission earned, and commission that went out (a refunded order, a
// withdrawal, a move to the balance) as deductions.
TEST_F(CommissionScreenshots, PpanelRecordsWithDeductions)
{
    signIn(Dialect::ppanel);
    auto *page = new InviteCodePage(store);
    const QString title = appLocalizations().inviteCodeManagement();
    if (m_shot.wide) {
        auto *frame = new AdaptiveSheetScaffold(SheetType::sideSheet, page, title, {page->refreshButton()});
        auto showing = showModalSideSheet(window.get(), frame, 450, true);
        Q_UNUSED(showing);
    } else {
        auto *frame =
            new AdaptiveSheetScaffold(SheetType::page, page, title, {page->refreshButton()}, window.get());
        frame->setGeometry(window->rect());
        frame->show();
    }
    ASSERT_TRUE(waitUntil([page] { return page->view() != InviteCodePage::View::loading; }));
    page->setCurrentTab(1);
    ASSERT_TRUE(waitUntil([page] { return page->commissionView() == InviteCodePage::CommissionView::records; }));
    settle(300ms);
    // The page from its top; its list from the last order's commission, the deductions under it.
    for (QScrollArea *area : window->findChildren<QScrollArea *>())
        area->verticalScrollBar()->setValue(0);
    for (CommissionRecordsList *list : page->findChildren<CommissionRecordsList *>())
        list->scrollTo(list->model()->index(1, 0), QAbstractItemView::PositionAtTop);
    // The list at rest, as after a user's scroll: its bar comes up only while it moves, and caught half-way
    // through its fade it would show in one picture and not in another.
    settle(2 * style::home::scrollBar::fadeOut + 400ms);
    shoot(*window, m_shot.name(QStringLiteral("commission_records")));
}

} // namespace
} // namespace accounttest
