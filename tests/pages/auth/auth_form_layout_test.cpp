// The account forms' layout at every window size and in a long language: fields one line high, their hints
// never cut inside a word, messages under them taking the height they need, nothing cut, nothing wider than
// the window and nothing scrolling under the page's corner buttons; and where the focus goes.
#include "account_form_fixture.h"
#include "pages/auth/auth_page_kit.h"
#include "pages/auth/auth_verification.h"
#include "pages/auth/change_password_page.h"
#include "pages/auth/login_page.h"
#include "pages/auth/register_page.h"
#include "pages/auth/reset_password_page.h"
#include "widgets/outlined_text_field.h"

#include <QAbstractScrollArea>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBoundaryFinder>

namespace authtest {
namespace {

struct WindowSize
{
    int width;
    int height;
};

constexpr WindowSize kSizes[] = {{1100, 720}, {400, 720}, {380, 400}, {330, 600}};
// English, and a language whose texts run long.
constexpr const char *kLocales[] = {"en", "ru"};

// A hint shown whole, or cut after a whole word ("…" where a line may break), never inside one.
bool cutBetweenWords(const QString &hint, const QStringList &lines)
{
    if (lines.isEmpty())
        return true;
    QString last = lines.last();
    if (!last.endsWith(QChar(0x2026)))
        return true;
    last.chop(1);
    const qsizetype at = hint.indexOf(last);
    if (last.isEmpty() || at < 0)
        return false;
    const qsizetype end = at + last.size();
    if (end >= hint.size() || hint.at(end).isSpace())
        return true;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, hint);
    breaks.setPosition(end);
    return breaks.isAtBoundary();
}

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
            const QStringList hint = field->shownHintLines();
            EXPECT_TRUE(cutBetweenWords(field->hintText().value_or(QString()), hint))
                << name << " shows its hint as '" << hint.join(u'|').toStdString() << "'";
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
        // The corner buttons lie over the page: nothing that scrolls may pass under them (the form would
        // slide beneath the back button, the header touch the toolbar).
        QList<QWidget *> corners;
        for (AuthToolbarButton *button : page.findChildren<AuthToolbarButton *>())
            corners.append(button);
        if (QWidget *cluster = page.findChild<QWidget *>(QStringLiteral("configCluster")))
            corners.append(cluster);
        for (QScrollArea *scroll : page.findChildren<QScrollArea *>()) {
            if (!scroll->isVisibleTo(&page) || !scroll->widget())
                continue;
            EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width()) << "the form scrolls sideways";
            EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "the form scrolls sideways";
            const QRect view(scroll->viewport()->mapTo(&page, QPoint(0, 0)), scroll->viewport()->size());
            for (QWidget *corner : corners) {
                if (!corner->isVisibleTo(&page))
                    continue;
                const QRect button(corner->mapTo(&page, QPoint(0, 0)), corner->size());
                EXPECT_FALSE(view.intersects(button)) << "the form scrolls under the corner button '"
                                                      << corner->objectName().toStdString() << "'";
            }
        }
    }

    // Each language in turn: the page made anew in it, checked at every size.
    static void inEachLanguage(const std::function<void()> &check)
    {
        for (const char *locale : kLocales) {
            SCOPED_TRACE(locale);
            AppLocalizations::load(AppLocale{QString::fromLatin1(locale), {}, {}});
            check();
        }
        AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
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
        inEachLanguage([&] {
            renewConfigService();
            useReadyDialect(dialect);
            RegisterPage page(store);
            page.resize(400, 720);
            page.show();
            run(page.awaitSettings());
            checkEverySize(page, [&] { run(page.submit()); });
        });
    }
}

TEST_F(AuthFormLayoutTest, PasswordReset)
{
    useReadyDialect(Dialect::legacy);
    inEachLanguage([&] {
        ResetPasswordPage page(store);
        page.resize(400, 720);
        page.show();
        run(page.awaitSettings());
        checkEverySize(page, [&] { run(page.submit()); });
    });
}

TEST_F(AuthFormLayoutTest, SignIn)
{
    useReadyDialect(Dialect::legacy);
    inEachLanguage([&] {
        LoginPage page(store);
        page.resize(400, 720);
        page.show();
        checkEverySize(page, [&] { run(page.login()); });
    });
}

TEST_F(AuthFormLayoutTest, ChangePassword)
{
    inEachLanguage([&] {
        ChangePasswordPage page(store);
        page.resize(400, 720);
        page.show();
        checkEverySize(page, [&] { run(page.submit()); });
    });
}

// Sending a code leaves the focus in the code field: the send button, disabled while the code is on its
// way, would otherwise hand it on to the next control (the new password, the Register button, where Enter
// submits without a code).
TEST_F(AuthFormLayoutTest, SendingACodeLeavesTheFocusInTheCodeField)
{
    testpanel::RegistrationOptions options;
    options.emailVerify = true;
    testpanel::setRegistrationOptions(panel, Dialect::legacy, options);
    useReadyDialect(Dialect::legacy);
    const std::function<std::unique_ptr<AuthFormPage>()> pages[] = {
        [this] { return std::make_unique<RegisterPage>(store); },
        [this] { return std::make_unique<ResetPasswordPage>(store); },
    };
    for (const auto &open : pages) {
        const std::unique_ptr<AuthFormPage> page = open();
        SCOPED_TRACE(page->objectName().toStdString());
        page->resize(900, 720);
        page->show();
        if (auto *registration = qobject_cast<RegisterPage *>(page.get()))
            run(registration->awaitSettings());
        const auto sent = panel.requestCount("POST", sendCodePath(Dialect::legacy));
        auto *email = page->findChild<OutlinedTextField *>(QStringLiteral("emailField"));
        ASSERT_NE(email, nullptr);
        email->setText(QStringLiteral("focus@morvane.test"));
        auto *code = page->findChild<AuthVerificationCodeField *>();
        ASSERT_NE(code, nullptr);
        ASSERT_TRUE(code->isVisibleTo(page.get()));
        code->sendButton()->setFocus();
        click(code->sendButton());
        ASSERT_TRUE(waitUntil([&] {
            return panel.requestCount("POST", sendCodePath(Dialect::legacy)) == sent + 1 &&
                   !code->sendButton()->isSending();
        }));
        EXPECT_FALSE(code->sendButton()->isEnabled());
        EXPECT_EQ(page->focusWidget(), code->field()->editor())
            << "the focus is on "
            << (page->focusWidget() ? page->focusWidget()->metaObject()->className() : "nothing");
    }
}

} // namespace
} // namespace authtest
