// The account forms' layout at every window size: fields one line high, messages under them taking the
// height they need, nothing cut and nothing wider than the window.
#include "account_form_fixture.h"
#include "pages/auth/auth_verification.h"
#include "pages/auth/login_page.h"
#include "pages/auth/register_page.h"
#include "pages/auth/reset_password_page.h"
#include "widgets/outlined_text_field.h"

#include <QAbstractScrollArea>
#include <QScrollArea>
#include <QScrollBar>

namespace authtest {
namespace {

struct WindowSize
{
    int width;
    int height;
};

constexpr WindowSize kSizes[] = {{1100, 720}, {400, 720}, {380, 400}, {330, 600}};

class AuthFormLayoutTest : public AccountFormTest
{
  protected:
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
    }

    // A widget the layouts placed, as opposed to the parts a text editor or a scroll area keeps inside
    // itself (viewports, scroll bars, the scrolled content) or a popup.
    static bool placedByLayout(const QWidget *widget)
    {
        for (const QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
            if (qobject_cast<const QAbstractScrollArea *>(up) && !qobject_cast<const QScrollArea *>(up))
                return false;
        }
        const QWidget *parent = widget->parentWidget();
        return parent && !widget->isWindow() && !qobject_cast<const QScrollBar *>(widget) &&
               !qobject_cast<const QScrollArea *>(parent) &&
               !(parent->parentWidget() && qobject_cast<const QScrollArea *>(parent->parentWidget()));
    }

    // Every field is one line high when it shows no message (its height at this width is its height at
    // any width) and is given the height its width needs, messages included; no shown widget reaches
    // outside its parent, and the scrolled content is never wider than its view.
    static void expectLaidOut(QWidget &page, const char *when)
    {
        SCOPED_TRACE(when);
        const QList<OutlinedTextField *> fields = page.findChildren<OutlinedTextField *>();
        int shown = 0;
        for (OutlinedTextField *field : fields) {
            if (!field->isVisibleTo(&page))
                continue;
            ++shown;
            const std::string name =
                field->objectName().toStdString() + " (" + field->accessibleName().toStdString() + ")";
            EXPECT_EQ(field->height(), field->heightForWidth(field->width()))
                << name << " is not given the height its width needs";
            if (!field->errorText()) {
                EXPECT_EQ(field->heightForWidth(field->width()), field->heightForWidth(4000))
                    << name << " is more than one line high at width " << field->width();
            }
        }
        EXPECT_GT(shown, 1);
        for (QWidget *widget : page.findChildren<QWidget *>()) {
            if (!widget->isVisibleTo(&page) || !placedByLayout(widget))
                continue;
            const QRect inParent = widget->geometry();
            EXPECT_TRUE(widget->parentWidget()->rect().contains(inParent))
                << widget->metaObject()->className() << " '" << widget->objectName().toStdString() << "' at ("
                << inParent.x() << ", " << inParent.y() << ", " << inParent.width() << " x " << inParent.height()
                << ") outside its " << widget->parentWidget()->metaObject()->className() << " of "
                << widget->parentWidget()->width() << " x " << widget->parentWidget()->height();
        }
        for (QScrollArea *scroll : page.findChildren<QScrollArea *>()) {
            if (!scroll->isVisibleTo(&page) || !scroll->widget())
                continue;
            EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width()) << "the form scrolls sideways";
            EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "the form scrolls sideways";
        }
    }

    void checkEverySize(QWidget &page, const std::function<void()> &showMessages)
    {
        const auto atEverySize = [&](const char *state) {
            for (const WindowSize size : kSizes) {
                SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
                page.resize(size.width, size.height);
                settle();
                expectLaidOut(page, state);
            }
        };
        atEverySize("without messages");
        showMessages();
        atEverySize("with messages");
    }
};

TEST_F(AuthFormLayoutTest, RegistrationWithEveryRowInEitherDialect)
{
    for (const Dialect dialect : {Dialect::legacy, Dialect::ppanel}) {
        SCOPED_TRACE(dialectName(dialect));
        testpanel::setRegistrationOptions(panel, dialect, testpanel::allRegistrationOptions(dialect));
        renewConfigService();
        useReadyDialect(dialect);
        RegisterPage page(store);
        page.resize(400, 720);
        page.show();
        run(page.awaitSettings());
        checkEverySize(page, [&] { run(page.submit()); });
    }
}

TEST_F(AuthFormLayoutTest, PasswordReset)
{
    useReadyDialect(Dialect::legacy);
    ResetPasswordPage page(store);
    page.resize(400, 720);
    page.show();
    checkEverySize(page, [&] { run(page.submit()); });
}

TEST_F(AuthFormLayoutTest, SignIn)
{
    useReadyDialect(Dialect::legacy);
    LoginPage page(store);
    page.resize(400, 720);
    page.show();
    checkEverySize(page, [&] { run(page.login()); });
}

} // namespace
} // namespace authtest
