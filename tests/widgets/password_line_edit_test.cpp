#include "widget_fixture.h"
#include "widgets/outlined_text_field.h"
#include "widgets/password_line_edit.h"

#include <QAccessible>
#include <QLineEdit>
#include <QStyle>
#include <memory>

namespace {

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
