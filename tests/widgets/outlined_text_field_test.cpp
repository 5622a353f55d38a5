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

} // namespace
