// The account forms' layout at every window size and in every language: hints shown whole from 400 px on
// (wrapped between words where the line is too short) and never cut inside a word below, fields and
// messages under them taking the height they need, nothing cut, nothing wider than the window and nothing
// scrolling under the page's corner buttons; and where the focus goes.
#include "account_form_fixture.h"
#include "pages/auth/auth_page_kit.h"
#include "pages/auth/auth_verification.h"
#include "pages/auth/change_password_page.h"
#include "pages/auth/login_page.h"
#include "pages/auth/login_toolbar.h"
#include "pages/auth/register_page.h"
#include "pages/auth/reset_password_page.h"
#include "support/free_port.h"
#include "support_ui/focus_look.h"
#include "support_ui/focus_walk.h"
#include "widgets/outlined_text_field.h"

#include <QAbstractScrollArea>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <gmock/gmock.h>
#include <limits>

namespace authtest {
namespace {

struct WindowSize
{
    int width;
    int height;
};

constexpr WindowSize kSizes[] = {{1100, 720}, {400, 720}, {380, 400}, {330, 600}};
// From this window width on every hint shows whole.
constexpr int kWholeHintsFrom = 400;
constexpr const char *kLocales[] = {"en", "zh_CN", "zh_TW", "ja", "ko", "ru", "vi"};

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

// A hint shown whole: its lines, wrapped where a line may break, give the hint again.
bool shownWhole(const QString &hint, const QStringList &lines)
{
    if (hint.isEmpty())
        return lines.isEmpty();
    QString rest = hint;
    for (const QString &line : lines) {
        if (!rest.startsWith(line))
            return false;
        rest = rest.mid(line.size()).trimmed();
    }
    return rest.isEmpty();
}

class AuthFormLayoutTest : public AccountFormTest
{
  protected:
    // Until the page stands still: every widget where it was on the reading before, the queued layouts
    // run between the two.
    static void settle(QWidget &page)
    {
        const auto placed = [&page] {
            QList<QRect> rects;
            for (const QWidget *widget : page.findChildren<QWidget *>())
                rects.append(QRect(widget->mapTo(&page, QPoint(0, 0)), widget->size()));
            return rects;
        };
        QList<QRect> before = placed();
        waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QApplication::processEvents();
            const QList<QRect> now = placed();
            const bool still = now == before;
            before = now;
            return still;
        });
    }

    // The page `open` makes, shown wide and then narrow (a new one each time), once it stands still.
    void inBothLayouts(const std::function<std::unique_ptr<QWidget>()> &open,
                       const std::function<void(QWidget &page)> &check)
    {
        for (const WindowSize size : {WindowSize{1100, 720}, WindowSize{400, 720}}) {
            SCOPED_TRACE(testing::Message() << "at " << size.width);
            const std::unique_ptr<QWidget> page = open();
            page->resize(size.width, size.height);
            page->show();
            settle(*page);
            check(*page);
        }
    }

    // The sign-in page with the customer service button, which comes with a configuration naming the
    // service, after the page.
    std::unique_ptr<QWidget> openSignIn()
    {
        useReadyDialect(Dialect::legacy);
        auto page = std::make_unique<LoginPage>(store);
        page->show();
        Json remote = panel.remoteConfigFor(Dialect::legacy);
        remote["crisp"] = "crisp-website-id";
        remoteConfigSource().setCurrent(fromJson<RemoteConfig>(remote));
        EXPECT_NE(page->toolbar()->customerServiceButton(), nullptr);
        return page;
    }

    // The sign-in page with no host reachable: the banner offers the host error, and the retry button
    // shows.
    std::unique_ptr<QWidget> openSignInWithoutHost()
    {
        Json remote = panel.remoteConfigFor(Dialect::legacy);
        remote["hosts"] =
            Json::array({"http://127.0.0.1:" + std::to_string(testsupport::freePort()) + "/api/v1"});
        remoteConfigSource().setCurrent(fromJson<RemoteConfig>(remote));
        api().updateBaseUrl(std::nullopt);
        auto page = std::make_unique<LoginPage>(store);
        page->show();
        run(page->awaitConfigLoad());
        page->retryNow();
        run(page->awaitConfigLoad());
        EXPECT_TRUE(page->errorBanner()->detailButton()->isVisible());
        EXPECT_TRUE(page->retryButton()->isVisible());
        return page;
    }

    // The registration page with every row the site can ask for, the e-mail limited to some domains.
    std::unique_ptr<QWidget> openFullRegistration()
    {
        testpanel::setRegistrationOptions(panel, Dialect::legacy,
                                          testpanel::allRegistrationOptions(Dialect::legacy));
        renewConfigService();
        useReadyDialect(Dialect::legacy);
        auto page = std::make_unique<RegisterPage>(store);
        page->show();
        run(page->awaitSettings());
        EXPECT_NE(page->whitelistEmailField(), nullptr);
        return page;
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

    // What is wrong with the page's layout, nothing once it is right: every field is given the height its
    // width needs, its hint's lines and its message included, and shows its hint whole (`wholeHints`) or
    // cut only after a whole word; no shown widget reaches outside its parent, and the scrolled content is
    // never wider than its view.
    static QStringList layoutFaults(QWidget &page, bool wholeHints)
    {
        QStringList faults;
        const auto fault = [&faults](const std::string &text) {
            faults.append(QString::fromStdString(text));
        };
        int shown = 0;
        for (OutlinedTextField *field : page.findChildren<OutlinedTextField *>()) {
            if (!field->isVisibleTo(&page))
                continue;
            ++shown;
            const std::string name =
                field->objectName().toStdString() + " (" + field->accessibleName().toStdString() + ")";
            if (field->height() != field->heightForWidth(field->width()))
                fault(name + " is not given the height its width needs");
            const QStringList hint = field->shownHintLines();
            const std::string hintShown = name + " shows its hint as '" + hint.join(u'|').toStdString() + "'";
            if (!cutBetweenWords(field->hintText().value_or(QString()), hint))
                fault(hintShown);
            if (wholeHints && field->text().isEmpty() &&
                !shownWhole(field->hintText().value_or(QString()), hint))
                fault(hintShown + " at width " + std::to_string(field->width()));
        }
        if (shown < 2)
            fault("fewer than two fields shown");
        for (QWidget *widget : page.findChildren<QWidget *>()) {
            if (!widget->isVisibleTo(&page) || !placedByLayout(widget))
                continue;
            const QRect inParent = widget->geometry();
            if (!widget->parentWidget()->rect().contains(inParent)) {
                fault(std::string(widget->metaObject()->className()) + " '" +
                      widget->objectName().toStdString() + "' at (" + std::to_string(inParent.x()) + ", " +
                      std::to_string(inParent.y()) + ", " + std::to_string(inParent.width()) + " x " +
                      std::to_string(inParent.height()) + ") outside its " +
                      widget->parentWidget()->metaObject()->className() + " of " +
                      std::to_string(widget->parentWidget()->width()) + " x " +
                      std::to_string(widget->parentWidget()->height()));
            }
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
            if (scroll->widget()->width() > scroll->viewport()->width() ||
                scroll->horizontalScrollBar()->maximum() != 0)
                fault("the form scrolls sideways");
            const QRect view(scroll->viewport()->mapTo(&page, QPoint(0, 0)), scroll->viewport()->size());
            for (QWidget *corner : corners) {
                if (!corner->isVisibleTo(&page))
                    continue;
                const QRect button(corner->mapTo(&page, QPoint(0, 0)), corner->size());
                if (view.intersects(button))
                    fault("the form scrolls under the corner button '" + corner->objectName().toStdString() +
                          "'");
            }
        }
        return faults;
    }

    // The layout as the page settles it after a change (its layouts and the size-dependent rows answer
    // in later turns of the event loop, later still on a loaded machine): waited for, then checked.
    static void expectLaidOut(QWidget &page, const char *when, bool wholeHints)
    {
        SCOPED_TRACE(when);
        waitUntil([&] { return layoutFaults(page, wholeHints).isEmpty(); }, 10s);
        EXPECT_THAT(layoutFaults(page, wholeHints), testing::IsEmpty());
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
                expectLaidOut(page, state, size.width >= kWholeHintsFrom);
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

// The error banner shows only while there is a message, and no blank band is kept for it: the fields move
// down as it comes (further for a message of more lines) and back as it goes.
TEST_F(AuthFormLayoutTest, FieldsMoveAsTheErrorBannerComesAndGoes)
{
    useReadyDialect(Dialect::legacy);
    const std::string longMessage =
        "The panel is being moved to a new server tonight: sign-ins, registrations and resets are refused "
        "until the move has ended, please come back in an hour";
    struct Case
    {
        const char *name;
        std::string path;
        // The page with its form filled in, ready to be sent.
        std::function<std::unique_ptr<AuthLayoutPage>()> open;
        std::function<QCoro::Task<>(AuthLayoutPage &)> submit;
        // The space under the banner while it shows, the same in both layouts.
        int gap;
    };
    const Case cases[] = {
        {"sign-in", legacyPath("/passport/auth/login"),
         [this] {
             auto page = std::make_unique<LoginPage>(store);
             page->show();
             run(page->awaitConfigLoad());
             run(page->awaitPrefill());
             page->emailField()->setText(QString::fromLatin1(FakePanel::legacyDemoEmail));
             page->passwordField()->setText(QStringLiteral("wrong-password"));
             return std::unique_ptr<AuthLayoutPage>(std::move(page));
         },
         [](AuthLayoutPage &page) { return static_cast<LoginPage &>(page).login(); }, 16},
        {"registration", registerPath(Dialect::legacy),
         [this] {
             auto page = std::make_unique<RegisterPage>(store);
             page->show();
             run(page->awaitSettings());
             page->emailField()->setText(QStringLiteral("banner@morvane.test"));
             page->passwordField()->setText(QStringLiteral("password-1"));
             return std::unique_ptr<AuthLayoutPage>(std::move(page));
         },
         [](AuthLayoutPage &page) { return static_cast<RegisterPage &>(page).submit(); }, 12},
        {"password reset", legacyPath("/passport/auth/forget"),
         [this] {
             auto page = std::make_unique<ResetPasswordPage>(store);
             page->show();
             run(page->awaitSettings());
             page->emailField()->setText(QString::fromLatin1(FakePanel::legacyDemoEmail));
             page->emailCodeField()->field()->setText(QStringLiteral("246810"));
             page->passwordField()->setText(QStringLiteral("renewed-5"));
             return std::unique_ptr<AuthLayoutPage>(std::move(page));
         },
         [](AuthLayoutPage &page) { return static_cast<ResetPasswordPage &>(page).submit(); }, 16},
    };
    // Where every field and button of the form (the banner's column) stands on the page.
    const auto positions = [](QWidget &page) {
        const QWidget *form =
            page.findChild<AuthFormErrorBanner *>(QStringLiteral("errorBanner"))->parentWidget();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        std::vector<std::pair<std::string, QPoint>> placed;
        for (QWidget *widget : page.findChildren<QWidget *>()) {
            if ((qobject_cast<OutlinedTextField *>(widget) || qobject_cast<QAbstractButton *>(widget)) &&
                widget->isVisibleTo(&page) && !widget->objectName().isEmpty() && form->isAncestorOf(widget))
                placed.emplace_back(widget->objectName().toStdString(), widget->mapTo(&page, QPoint(0, 0)));
        }
        return placed;
    };
    for (const Case &c : cases) {
        for (const WindowSize size : {WindowSize{1100, 720}, WindowSize{400, 720}}) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << size.width);
            const std::unique_ptr<AuthLayoutPage> page = c.open();
            page->resize(size.width, size.height);
            auto *banner = page->findChild<AuthFormErrorBanner *>(QStringLiteral("errorBanner"));
            ASSERT_NE(banner, nullptr);
            // The panel refuses with `message`, shown in the banner.
            const auto refused = [&](const std::string &message) {
                panel.failNext("POST", c.path, 1, FakePanel::legacyRefusal(message));
                run(c.submit(*page));
                EXPECT_TRUE(banner->isVisible());
                EXPECT_EQ(banner->message(), QString::fromStdString(message));
            };
            // Where the form stands while a second attempt runs, the banner cleared for it: the form back
            // where it stood without the banner is waited for while the attempt lasts.
            const auto whileRetrying = [&](const auto &expected) {
                panel.failNext("POST", c.path, 1, FakePanel::legacyRefusal("Refused").withDelay(1500ms));
                std::optional<bool> done;
                auto retrying = flagWhenDone(c.submit(*page), &done);
                EXPECT_FALSE(banner->isVisible());
                waitUntil([&] { return done.has_value() || positions(*page) == expected; });
                const auto placed = positions(*page);
                EXPECT_FALSE(done.has_value())
                    << "the attempt ended before the form was seen without the banner";
                EXPECT_TRUE(waitUntil([&] { return done.has_value(); }));
                return placed;
            };
            // How far down every field and button stands from where it stood without the banner: one
            // distance for all, or none when they did not move together. (The narrow card may also move
            // sideways, as the page grows long enough to scroll.)
            const auto movedBy = [](const auto &from, const auto &to) -> std::optional<int> {
                if (from.size() != to.size())
                    return std::nullopt;
                std::optional<int> by;
                for (std::size_t i = 0; i < from.size(); ++i) {
                    const int step = to[i].second.y() - from[i].second.y();
                    if (to[i].first != from[i].first || (by && *by != step))
                        return std::nullopt;
                    by = step;
                }
                return by;
            };
            // The form as the page has settled it: the same on two readings with the layouts run between.
            std::vector<std::pair<std::string, QPoint>> unbannered;
            waitUntil([&] {
                auto before = positions(*page);
                QApplication::processEvents();
                unbannered = positions(*page);
                return before == unbannered && unbannered.size() > 2;
            });
            ASSERT_GT(unbannered.size(), 2u);
            // How far the form stands below where it stood without the banner, once it moved as far as
            // `past`.
            const auto movedPast = [&](int past) {
                waitUntil([&] { return movedBy(unbannered, positions(*page)).value_or(past) > past; });
                return movedBy(unbannered, positions(*page));
            };
            refused("Too many attempts");
            const std::optional<int> underShort = movedPast(0);
            ASSERT_TRUE(underShort.has_value());
            EXPECT_GT(*underShort, 0) << "the banner came without moving the form";
            // The space between the banner and the first thing under it that shows something (an empty
            // spacer shows nothing).
            int under = std::numeric_limits<int>::max();
            for (QWidget *sibling :
                 banner->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                if (sibling != banner && sibling->isVisible() && sibling->sizeHint().isValid() &&
                    sibling->y() > banner->y())
                    under = std::min(under, sibling->y() - (banner->y() + banner->height()));
            }
            EXPECT_EQ(under, c.gap);
            EXPECT_EQ(whileRetrying(unbannered), unbannered)
                << "the form did not move back as the banner went";
            refused(longMessage);
            const std::optional<int> underLong = movedPast(*underShort);
            ASSERT_TRUE(underLong.has_value());
            EXPECT_GT(*underLong, *underShort) << "a message of more lines took no more room";
            EXPECT_EQ(whileRetrying(unbannered), unbannered);
        }
    }
}

// Enter moves on to the next field shown, in reading order, and submits from the last one, in every form
// and whichever rows the site's settings show: the form then checks every field.
TEST_F(AuthFormLayoutTest, EnterMovesFieldByFieldAndTheLastFieldSubmits)
{
    useReadyDialect(Dialect::legacy);
    struct Case
    {
        const char *name;
        std::function<std::unique_ptr<QWidget>()> open;
        std::function<QList<OutlinedTextField *>(QWidget &)> fields;
    };
    const auto registration = [this](testpanel::RegistrationOptions options) {
        return [this, options] {
            testpanel::setRegistrationOptions(panel, Dialect::legacy, options);
            renewConfigService();
            useReadyDialect(Dialect::legacy);
            auto page = std::make_unique<RegisterPage>(store);
            page->resize(900, 720);
            page->show();
            run(page->awaitSettings());
            return std::unique_ptr<QWidget>(std::move(page));
        };
    };
    const auto registrationFields = [](QWidget &widget) {
        auto &page = static_cast<RegisterPage &>(widget);
        QList<OutlinedTextField *> fields{page.whitelistEmailField() ? page.whitelistEmailField()->field()
                                                                     : page.emailField(),
                                          page.passwordField()->field(), page.inviteField()};
        if (page.captchaRow()->isVisibleTo(&page))
            fields.append(page.captchaField());
        if (page.emailCodeField()->isVisibleTo(&page))
            fields.append(page.emailCodeField()->field());
        return fields;
    };
    const Case cases[] = {
        {"sign-in", [this] { return std::unique_ptr<QWidget>(std::make_unique<LoginPage>(store)); },
         [](QWidget &widget) {
             auto &page = static_cast<LoginPage &>(widget);
             return QList<OutlinedTextField *>{page.emailField(), page.passwordField()->field()};
         }},
        {"registration with every row", registration(testpanel::allRegistrationOptions(Dialect::legacy)),
         registrationFields},
        {"registration with none", registration({}), registrationFields},
        {"password reset", [this] { return std::unique_ptr<QWidget>(std::make_unique<ResetPasswordPage>(store)); },
         [](QWidget &widget) {
             auto &page = static_cast<ResetPasswordPage &>(widget);
             return QList<OutlinedTextField *>{page.emailField(), page.emailCodeField()->field(),
                                               page.passwordField()->field()};
         }},
        {"password change", [this] { return std::unique_ptr<QWidget>(std::make_unique<ChangePasswordPage>(store)); },
         [](QWidget &widget) {
             auto &page = static_cast<ChangePasswordPage &>(widget);
             return QList<OutlinedTextField *>{page.currentField()->field(), page.newField()->field(),
                                               page.confirmField()->field()};
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<QWidget> page = c.open();
        page->resize(900, 720);
        page->show();
        settle(*page);
        const QList<OutlinedTextField *> fields = c.fields(*page);
        ASSERT_GE(fields.size(), 2);
        for (qsizetype i = 0; i < fields.size(); ++i) {
            SCOPED_TRACE(fields[i]->objectName().toStdString());
            ASSERT_TRUE(fields[i]->isVisibleTo(page.get()));
            fields[i]->editor()->setFocus();
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(fields[i]->editor(), &enter);
            const bool last = i + 1 == fields.size();
            waitUntil([&] {
                return last ? fields[0]->errorText().has_value()
                            : page->focusWidget() == fields[i + 1]->editor();
            });
            if (!last) {
                EXPECT_EQ(page->focusWidget(), fields[i + 1]->editor());
                EXPECT_EQ(fields[0]->errorText(), std::nullopt) << "submitted before the last field";
            } else {
                EXPECT_TRUE(fields[0]->errorText().has_value()) << "the last field did not submit";
            }
        }
    }
}

// Tab goes through every control of every form, in reading order, and stops only where the control
// shows it holds the focus, in both layouts: a stop that shows nothing (the frame scrolling the form)
// takes the keys, and what is typed, without a trace; a field whose parts went back to an earlier one
// left the rows after it out of reach.
TEST_F(AuthFormLayoutTest, TabReachesEveryControlInReadingOrderAndEachShowsTheFocus)
{
    struct Case
    {
        const char *name;
        std::function<std::unique_ptr<QWidget>()> open;
        std::function<QWidget *(QWidget &)> first;
        // Stops outside the form that Tab reaches one after the other, in this order.
        std::vector<const char *> row = {};
    };
    const Case cases[] = {
        {"sign-in",
         [this] { return openSignIn(); },
         [](QWidget &page) { return static_cast<LoginPage &>(page).emailField()->editor(); },
         {"languageButton", "themeButton", "customerServiceButton"}},
        {"sign-in with no host reachable", [this] { return openSignInWithoutHost(); },
         [](QWidget &page) { return static_cast<LoginPage &>(page).emailField()->editor(); }},
        {"registration", [this] { return openFullRegistration(); },
         [](QWidget &page) { return static_cast<RegisterPage &>(page).passwordField()->field()->editor(); }},
        {"password reset",
         [this] {
             useReadyDialect(Dialect::legacy);
             return std::unique_ptr<QWidget>(std::make_unique<ResetPasswordPage>(store));
         },
         [](QWidget &page) { return static_cast<ResetPasswordPage &>(page).emailField()->editor(); }},
        {"password change",
         [this] { return std::unique_ptr<QWidget>(std::make_unique<ChangePasswordPage>(store)); },
         [](QWidget &page) {
             return static_cast<ChangePasswordPage &>(page).currentField()->field()->editor();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        inBothLayouts(c.open, [&c](QWidget &page) {
            const std::vector<focuswalk::Stop> stops = focuswalk::walk(&page, c.first(page));
            const std::string walked = focuswalk::path(stops);
            EXPECT_THAT(focuswalk::hiddenStops(stops), testing::IsEmpty()) << walked;
            EXPECT_THAT(focuswalk::unreached(&page, stops), testing::IsEmpty()) << walked;
            auto *scroll = page.findChild<QScrollArea *>();
            ASSERT_NE(scroll, nullptr);
            EXPECT_THAT(focuswalk::outOfReadingOrder(stops, scroll->widget()), testing::IsEmpty()) << walked;
            const auto at = [&stops](const char *name) {
                return std::find_if(stops.begin(), stops.end(), [name](const focuswalk::Stop &stop) {
                           return stop.widget && stop.widget->objectName() == QLatin1String(name);
                       }) - stops.begin();
            };
            for (std::size_t i = 1; i < c.row.size(); ++i)
                EXPECT_EQ(at(c.row[i]), at(c.row[i - 1]) + 1) << c.row[i] << " after " << c.row[i - 1] << ": " << walked;
        });
    }
}

// A click gives the forms' buttons and links the focus without its look; the keyboard shows it, in both
// layouts.
TEST_F(AuthFormLayoutTest, OnlyTheKeyboardShowsWhereTheFocusIs)
{
    struct Case
    {
        const char *name;
        std::function<std::unique_ptr<QWidget>()> open;
    };
    const Case cases[] = {
        {"sign-in", [this] { return openSignIn(); }},
        {"sign-in with no host reachable", [this] { return openSignInWithoutHost(); }},
        {"registration", [this] { return openFullRegistration(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        inBothLayouts(c.open,
                      [](QWidget &page) { EXPECT_TRUE(focuslook::onlyTheKeyboardShowsTheFocus(&page)); });
    }
}

// Enter and Return press the link or button the keyboard is on, as Space does.
TEST_F(AuthFormLayoutTest, EnterAndReturnPressTheFocusedLink)
{
    useReadyDialect(Dialect::legacy);
    struct Case
    {
        const char *name;
        std::function<std::unique_ptr<RoutedPage>()> open;
        const char *button;
        // The route asked for, none when the page asks to be left.
        std::optional<QString> route;
    };
    const auto signIn = [this] { return std::unique_ptr<RoutedPage>(std::make_unique<LoginPage>(store)); };
    const Case cases[] = {
        {"register link", signIn, "registerLink", QStringLiteral("/register")},
        {"forgot link", signIn, "forgotLink", QStringLiteral("/reset_password")},
        {"back to sign-in from registration",
         [this] { return std::unique_ptr<RoutedPage>(std::make_unique<RegisterPage>(store)); }, "backToLogin",
         std::nullopt},
        {"back to sign-in from the reset",
         [this] { return std::unique_ptr<RoutedPage>(std::make_unique<ResetPasswordPage>(store)); }, "backToLogin",
         std::nullopt},
    };
    for (const Case &c : cases) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            SCOPED_TRACE(testing::Message() << c.name << (key == Qt::Key_Return ? " with Return" : " with Enter"));
            const std::unique_ptr<RoutedPage> page = c.open();
            page->resize(900, 720);
            page->show();
            page->activateWindow();
            QApplication::setActiveWindow(page.get());
            settle(*page);
            const auto routes = recordRoutes(page.get());
            int leaves = 0;
            QObject::connect(page.get(), &RoutedPage::leaveRequested, page.get(), [&leaves] { ++leaves; });
            auto *button = page->findChild<QAbstractButton *>(QString::fromLatin1(c.button));
            ASSERT_NE(button, nullptr);
            button->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(button->hasFocus());
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(button, &press);
            waitUntil([&] { return c.route ? !routes->routes.isEmpty() : leaves > 0; });
            if (c.route) {
                EXPECT_EQ(routes->routes, QStringList{*c.route});
            } else {
                EXPECT_EQ(leaves, 1);
            }
        }
    }
}

} // namespace
} // namespace authtest
