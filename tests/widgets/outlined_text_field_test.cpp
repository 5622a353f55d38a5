#include "widget_fixture.h"

#include "widgets/outlined_text_field.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

namespace {

using OutlinedTextFieldTest = WidgetTest;

// Text wider than the box: a one-line field keeps its one line and scrolls sideways to the end being typed
// (no wrapped line hidden behind a scroll bar); a field of several lines wraps and grows as before.
TEST_F(OutlinedTextFieldTest, LongTextScrollsSidewaysInOneLineAndWrapsInSeveral)
{
    const QString longText = QStringLiteral("a-user-name-far-longer-than-the-box");
    for (const int maxLines : {1, 3}) {
        TextFieldOptions options;
        options.labelText = QStringLiteral("Email");
        options.maxLines = maxLines;
        OutlinedTextField field(options, QString());
        field.resize(140, field.heightForWidth(140));
        field.show();
        QApplication::processEvents();
        const int shortHeight = field.heightForWidth(140);

        auto *editor = qobject_cast<QPlainTextEdit *>(field.editor());
        ASSERT_NE(editor, nullptr);
        editor->setFocus();
        for (const QChar ch : longText) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(editor, &press);
        }
        field.resize(140, field.heightForWidth(140));
        QApplication::processEvents();

        EXPECT_EQ(field.text(), longText) << maxLines;
        if (maxLines == 1) {
            EXPECT_FALSE(editor->verticalScrollBar()->isVisible());
            EXPECT_EQ(field.heightForWidth(140), shortHeight);
            // The end being typed is in view.
            const QRect cursor = editor->cursorRect();
            EXPECT_GE(cursor.left(), 0);
            EXPECT_LE(cursor.right(), editor->viewport()->width());
            EXPECT_EQ(editor->verticalScrollBar()->value(), 0);
        } else {
            EXPECT_GT(field.heightForWidth(140), shortHeight);
        }
    }
}

// A one-line field whose box is kept taller for a hint of several lines holds its text in the middle of the
// box, the password's dots as plain text, not on the top line with an empty one under it.
TEST_F(OutlinedTextFieldTest, AOneLineFieldCentresItsTextInABoxKeptTallForItsHint)
{
    for (const bool password : {false, true}) {
        SCOPED_TRACE(password ? "password" : "text");
        TextFieldOptions options;
        options.labelText = QStringLiteral("Current password");
        options.hintText = QStringLiteral("Please input the current password of this account");
        options.hintMaxLines = 4;
        options.obscureText = password;
        OutlinedTextField field(options, QStringLiteral("secret"));
        field.resize(160, field.heightForWidth(160));
        field.show();
        QApplication::processEvents();
        const QRectF box = field.boxRectForWidth(160);
        ASSERT_GT(box.height(), field.boxRectForWidth(2000).height()) << "the hint wraps at this width";
        const QRect editor = field.editor()->geometry();
        EXPECT_NEAR(editor.center().y(), box.center().y(), 1.5);
    }
}

} // namespace
