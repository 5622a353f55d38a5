#include "account_form_fixture.h"
#include "pages/auth/auth_page_kit.h"
#include "pages/auth/change_password_page.h"
#include "providers/theme_state.h"
#include "support/screenshot_fixture.h"
#include "widgets/outlined_text_field.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace authtest {
namespace {

// Draws the password change page, as the account centre's side sheet on a wide window and as a page on a
// narrow one, to PNG files when MORVANE_SCREENSHOT_DIR names a directory (a visual check, not a test of
// behaviour). The sign-in, registration and reset pages are taken from the running program instead.
class AccountFormScreenshots : public screenshots::Fixture<AccountFormTest>
{
  protected:
    void SetUp() override
    {
        if (!open())
            GTEST_SKIP() << "MORVANE_SCREENSHOT_DIR is not set";
        AccountFormTest::SetUp();
        // The pointer of the virtual display rests where a page may show: it would draw a hover there.
        if (QScreen *screen = QGuiApplication::primaryScreen())
            QCursor::setPos(screen->geometry().bottomRight());
    }

    void save(QWidget &widget, const QString &name)
    {
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
        waitUntil([] { return false; }, 600ms);
        EXPECT_TRUE(
            widget.grab().toImage().save(this->m_dir + QStringLiteral("/") + name + QStringLiteral(".png")));
    }

    void shootSheet(const QString &name)
    {
        QWidget window;
        window.setObjectName(QStringLiteral("accountCentreStandIn"));
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, style::Theme::current().colors().surface);
        window.setPalette(palette);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(40, 40, 40, 40);
        auto *title = new QLabel(appLocalizations().changePassword(), &window);
        title->setFont(style::Theme::current().font(style::TextRole::headlineMedium));
        column->addWidget(title);
        column->addStretch(1);
        window.resize(1100, 720);
        window.show();
        store.notifier(viewSizeProvider).setValue(QSizeF(1100, 720));
        auto showing = showChangePasswordSheet(&window, store);
        ChangePasswordPage *page = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (page = window.findChild<ChangePasswordPage *>()) != nullptr; }));
        page->currentField()->setText(QStringLiteral("demo-password"));
        page->newField()->setText(QStringLiteral("short"));
        page->confirmField()->setText(QStringLiteral("shorter"));
        run(page->submit());
        save(window, name);
        popSheetOf(page);
    }

    static void popSheetOf(ChangePasswordPage *page) { page->requestLeave(); }

    void shootPage(const QString &name)
    {
        ChangePasswordPage page(store);
        page.resize(400, 720);
        page.show();
        save(page, name);
    }
};

TEST_F(AccountFormScreenshots, ChangePasswordSheetAndPage)
{
    useReadyDialect(Dialect::legacy);
    useLocale(QStringLiteral("en"), false);
    shootSheet(QStringLiteral("change_password_en_wide"));
    shootPage(QStringLiteral("change_password_en_narrow"));
    // The Chinese texts in the faces the program sets them in.
    useLocale(QStringLiteral("zh_CN"), false);
    shootSheet(QStringLiteral("change_password_zh_CN_wide"));
    shootPage(QStringLiteral("change_password_zh_CN_narrow"));
    useLocale(QStringLiteral("en"), false);
}

} // namespace
} // namespace authtest
