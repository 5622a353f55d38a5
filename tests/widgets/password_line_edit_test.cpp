#include "pages/shop/balance_recharge_page.h"
#include "pages/shop/shop_services.h"
#include "providers/account_state.h"
#include "support/run_task.h"
#include "widget_fixture.h"
#include "widgets/icon_button.h"
#include "widgets/outlined_text_field.h"
#include "widgets/password_line_edit.h"
#include "widgets/scaffold.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

// The toolkit's accessibility is switched on by the platform's bridge to assistive technology; the
// offscreen platform has none, so the toolkit raises no event at all there. Its accessibility object is
// then the toolkit's plain one, which a test switches on as the bridge would.
class QPlatformAccessibility
{
  public:
    void setActive(bool active);
};
class QPlatformIntegration
{
  public:
    QPlatformAccessibility *accessibility() const;
};
class QGuiApplicationPrivate
{
  public:
    static QPlatformIntegration *platform_integration;
};

namespace {

void setAssistiveTechnologyOn(bool on)
{
    QGuiApplicationPrivate::platform_integration->accessibility()->setActive(on);
}

// What reaches the platform through the program's update handler. The program installs its handler over
// the one it finds with the first password field; this one is put there before any test runs, in place
// of the platform's, and hears what the program's handler passes on.
class PassedOnEvents : public ::testing::Environment
{
  public:
    struct Event
    {
        QAccessible::Event type;
        QObject *object;
        // What the event and the field's interface hold of its text.
        QString texts;
    };

    void SetUp() override { QAccessible::installUpdateHandler(&record); }

    static QList<Event> &events()
    {
        static QList<Event> heard;
        return heard;
    }

  private:
    static void record(QAccessibleEvent *event)
    {
        QString texts;
        switch (event->type()) {
        case QAccessible::TextInserted:
            texts = static_cast<QAccessibleTextInsertEvent *>(event)->textInserted();
            break;
        case QAccessible::TextRemoved:
            texts = static_cast<QAccessibleTextRemoveEvent *>(event)->textRemoved();
            break;
        case QAccessible::TextUpdated: {
            const auto *update = static_cast<QAccessibleTextUpdateEvent *>(event);
            texts = update->textRemoved() + update->textInserted();
            break;
        }
        case QAccessible::ValueChanged:
            texts = static_cast<QAccessibleValueChangeEvent *>(event)->value().toString();
            break;
        default:
            break;
        }
        if (QAccessibleInterface *face = event->accessibleInterface()) {
            texts += face->text(QAccessible::Value);
            if (QAccessibleTextInterface *text = face->textInterface())
                texts += text->text(0, text->characterCount());
        }
        events().append({event->type(), event->object(), texts});
    }
};

[[maybe_unused]] const auto *const passedOn = ::testing::AddGlobalTestEnvironment(new PassedOnEvents);

class PasswordFieldTest : public WidgetTest
{
  protected:
    PasswordFieldTest()
    {
        TextFieldOptions options;
        options.labelText = QStringLiteral("Password");
        options.obscureText = true;
        field = std::make_unique<OutlinedTextField>(options);
        field->resize(320, 60);
        field->show();
        edit = qobject_cast<QLineEdit *>(field->editor());
        echo =
            QChar(char16_t(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit)));
    }

    QString echoes(qsizetype count) const { return QString(count, echo); }

    std::unique_ptr<OutlinedTextField> field;
    QLineEdit *edit = nullptr;
    QChar echo;
};

// An empty field the keyboard moves to is told to the bus as focused before anything of its caret: a
// screen reader told of the caret first names nothing. A field holding text still has it all selected.
// The shared fields, and the plain ones of their own look: an app bar's search and the top-up amount.
TEST_F(WidgetTest, AnEmptyFieldReachedByTheKeyboardIsToldAsFocusedBeforeItsCaret)
{
    const ShopServices savedShop = shopServices();
    const struct Restore
    {
        const ShopServices &saved;
        ~Restore() { shopServices() = saved; }
    } restore{savedShop};
    shopServices().fetchPaymentMethods = []() -> QCoro::Task<QList<PaymentMethod>> { co_return {}; };
    store::Store store;
    store.notifier(userInfoProvider).updateUserInfo(UserInfo{});

    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *before = new QPushButton(QStringLiteral("Before"));
    auto *coupon = new OutlinedLineEdit;
    auto *secret = new PasswordLineEdit;
    ScaffoldOptions options;
    options.title = QStringLiteral("Logs");
    options.body = new QWidget;
    options.searchState = AppBarSearchState::make([](const QString &) {}, true);
    auto *logs = new CommonScaffold(options);
    auto *recharge = new BalanceRechargePage(store);
    for (QWidget *part : std::initializer_list<QWidget *>{before, coupon, secret, logs, recharge})
        column->addWidget(part);
    window.resize(400, 900);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(window.isActiveWindow());
    logs->searchButton()->click();
    ASSERT_TRUE(testsupport::runUntil([&] { return !recharge->isLoading(); }, 10s));
    const std::pair<const char *, QLineEdit *> fields[] = {
        {"outlined", coupon},
        {"password", secret},
        {"app bar search", logs->searchField()},
        {"top-up amount", recharge->amountField()},
    };
    for (const auto &[name, field] : fields) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(field->isVisible());
        before->setFocus(Qt::TabFocusReason);
        setAssistiveTechnologyOn(true);
        PassedOnEvents::events().clear();
        field->setFocus(Qt::TabFocusReason);
        QList<QAccessible::Event> told;
        for (const PassedOnEvents::Event &e : PassedOnEvents::events()) {
            if (e.object == field)
                told << e.type;
        }
        setAssistiveTechnologyOn(false);
        const auto first = std::find_if(told.cbegin(), told.cend(), [](QAccessible::Event type) {
            return type == QAccessible::Focus || type == QAccessible::TextCaretMoved ||
                   type == QAccessible::TextSelectionChanged;
        });
        ASSERT_NE(first, told.cend());
        EXPECT_EQ(*first, QAccessible::Focus);

        field->setText(QStringLiteral("20"));
        before->setFocus(Qt::TabFocusReason);
        field->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(field->selectedText(), QStringLiteral("20"));
        field->clear();
    }
}

// Read through the bus, a hidden password is its echo characters, one per character, as drawn; shown
// (the eye pressed) it reads as typed.
TEST_F(PasswordFieldTest, TheBusReadsTheEchoCharacters)
{
    input::type(edit, QStringLiteral("Secret"));
    ASSERT_EQ(field->text(), QStringLiteral("Secret"));
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(edit);
    ASSERT_NE(face, nullptr);
    ASSERT_NE(face->textInterface(), nullptr);
    EXPECT_EQ(face->role(), QAccessible::EditableText);
    EXPECT_TRUE(face->state().passwordEdit);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Password"));
    EXPECT_EQ(face->textInterface()->text(0, -1), echoes(6));
    EXPECT_EQ(face->textInterface()->characterCount(), 6);
    EXPECT_EQ(face->textInterface()->cursorPosition(), 6);
    EXPECT_EQ(face->text(QAccessible::Value), echoes(6));

    edit->setEchoMode(QLineEdit::Normal);
    EXPECT_FALSE(face->state().passwordEdit);
    EXPECT_EQ(face->textInterface()->text(0, -1), QStringLiteral("Secret"));
}

// Typed into a real password field with the program's handler in place, deleted and replaced, what
// reaches the platform is echo characters: the handler passes every event on, the text events masked.
TEST_F(PasswordFieldTest, TypingReachesThePlatformAsEchoCharactersOnly)
{
    setAssistiveTechnologyOn(true);
    ASSERT_TRUE(QAccessible::isActive());
    edit->setFocus();
    PassedOnEvents::events().clear();
    input::type(edit, QStringLiteral("Secret"));
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(edit, &backspace);
    edit->selectAll();
    edit->insert(QStringLiteral("hunter2"));
    const QList<PassedOnEvents::Event> events = PassedOnEvents::events();
    setAssistiveTechnologyOn(false);

    ASSERT_EQ(field->text(), QStringLiteral("hunter2"));
    const auto typed = std::count_if(events.cbegin(), events.cend(), [this](const PassedOnEvents::Event &e) {
        return e.object == edit && e.type == QAccessible::TextInserted;
    });
    EXPECT_GE(typed, 6) << "the typing was not passed on";
    for (const PassedOnEvents::Event &e : events) {
        if (e.object == edit)
            EXPECT_EQ(e.texts, echoes(e.texts.size())) << "event " << int(e.type);
    }
}

// The text events the line edit raises while typing, deleting and replacing reach the bus with echo
// characters in place of what was typed; a field shown as plain text, and any other field, is untouched.
TEST_F(PasswordFieldTest, TextEventsCarryEchoCharactersOnly)
{
    QAccessibleTextInsertEvent typed(edit, 0, QStringLiteral("S"));
    QAccessibleTextRemoveEvent erased(edit, 2, QStringLiteral("cr"));
    QAccessibleTextUpdateEvent replaced(edit, 0, QStringLiteral("Secret"), QStringLiteral("hunter2"));
    const std::unique_ptr<QAccessibleEvent> maskedTyped = maskedPasswordTextEvent(&typed);
    const std::unique_ptr<QAccessibleEvent> maskedErased = maskedPasswordTextEvent(&erased);
    const std::unique_ptr<QAccessibleEvent> maskedReplaced = maskedPasswordTextEvent(&replaced);
    ASSERT_TRUE(maskedTyped && maskedErased && maskedReplaced);
    const auto *insert = static_cast<QAccessibleTextInsertEvent *>(maskedTyped.get());
    EXPECT_EQ(insert->type(), QAccessible::TextInserted);
    EXPECT_EQ(insert->object(), edit);
    EXPECT_EQ(insert->textInserted(), echoes(1));
    EXPECT_EQ(insert->changePosition(), 0);
    EXPECT_EQ(insert->cursorPosition(), typed.cursorPosition());
    EXPECT_EQ(static_cast<QAccessibleTextRemoveEvent *>(maskedErased.get())->textRemoved(), echoes(2));
    const auto *update = static_cast<QAccessibleTextUpdateEvent *>(maskedReplaced.get());
    EXPECT_EQ(update->textRemoved(), echoes(6));
    EXPECT_EQ(update->textInserted(), echoes(7));

    edit->setEchoMode(QLineEdit::Normal);
    EXPECT_EQ(maskedPasswordTextEvent(&typed), nullptr);
    QLineEdit plain;
    QAccessibleTextInsertEvent elsewhere(&plain, 0, QStringLiteral("x"));
    EXPECT_EQ(maskedPasswordTextEvent(&elsewhere), nullptr);
    QAccessibleEvent caret(edit, QAccessible::Focus);
    edit->setEchoMode(QLineEdit::Password);
    EXPECT_EQ(maskedPasswordTextEvent(&caret), nullptr);
}

} // namespace
