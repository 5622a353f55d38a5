#include "pages/support/ticket_create_dialog.h"
#include "pages/views/rule_dialog.h"
#include "widget_fixture.h"
#include "widgets/input_dialog.h"
#include "widgets/outlined_text_field.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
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

// Line breaks pasted into a one-line field give it no more lines: its editor keeps one line inside the box
// (the rest scrolls), and the field its one-line height.
TEST_F(OutlinedTextFieldTest, PastedLineBreaksKeepAOneLineFieldOneLineHigh)
{
    TextFieldOptions options;
    options.labelText = QStringLiteral("Content");
    options.maxLines = 1;
    OutlinedTextField field(options, QString());
    const int oneLine = field.heightForWidth(300);
    field.resize(300, oneLine);
    field.show();
    field.setText(QStringLiteral("one\ntwo\nthree\nfour\nfive\nsix"));
    field.resize(300, field.heightForWidth(300));
    EXPECT_EQ(field.height(), oneLine);
    const QRect editor = field.editor()->geometry();
    EXPECT_GE(editor.top(), 0);
    EXPECT_LE(editor.bottom(), field.height());
    EXPECT_LT(editor.height(), 2 * QFontMetrics(field.editor()->font()).lineSpacing());
    auto *plain = qobject_cast<QPlainTextEdit *>(field.editor());
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->verticalScrollBar()->isVisibleTo(&field));
}

// Lines pasted into a field of one line of text (however many it wraps onto) are joined into one, a space
// for each break, as a line edit shows them: what the field shows, what text() gives (and so what is
// sent or saved) and what its check sees. A field for a message keeps them.
TEST_F(OutlinedTextFieldTest, PastedLinesAreJoinedInAFieldOfOneLine)
{
    struct Field
    {
        std::unique_ptr<QWidget> owner;
        QWidget *editor = nullptr;
        std::function<QString()> text;
        std::function<std::optional<QString>()> error = [] { return std::nullopt; };
    };
    const auto outlined = [](QWidget *owner, OutlinedTextField *field) {
        return Field{std::unique_ptr<QWidget>(owner), field->editor(), [field] { return field->text(); },
                     [field] { return field->errorText(); }};
    };
    const auto ruleField = [&](const char *name) {
        auto *dialog = new AddOrEditRuleDialog;
        return outlined(dialog, dialog->findChild<OutlinedTextField *>(QLatin1String(name)));
    };
    const struct
    {
        const char *name;
        std::function<Field()> make;
        bool joined;
    } cases[] = {
        {"ticket title",
         [&] {
             auto *dialog = new TicketCreateDialog({});
             return outlined(dialog, dialog->subjectField());
         },
         true},
        {"script name",
         [&] {
             InputDialogProps props;
             props.title = QStringLiteral("Save");
             props.maxLength = 64;
             props.inputFormatters = TextInputLimits::limit(64);
             auto *dialog = new InputDialog(props);
             return outlined(dialog, dialog->field());
         },
         true},
        {"rule content", [&] { return ruleField("ruleContentField"); }, true},
        {"rule target", [&] { return ruleField("ruleTargetField"); }, true},
        {"password",
         [&] {
             TextFieldOptions options;
             options.obscureText = true;
             auto *field = new OutlinedTextField(options);
             return outlined(field, field);
         },
         true},
        {"withdrawal account",
         [] {
             auto *edit = new OutlinedLineEdit;
             return Field{std::unique_ptr<QWidget>(edit), edit, [edit] { return edit->text(); }};
         },
         true},
        {"ticket content",
         [&] {
             auto *dialog = new TicketCreateDialog({});
             return outlined(dialog, dialog->contentField());
         },
         false},
    };
    const QString pasted = QStringLiteral("Walk ticket\r\nsecond line\nthird");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Field field = c.make();
        ASSERT_NE(field.editor, nullptr);
        field.owner->show();
        field.editor->setFocus();
        QGuiApplication::clipboard()->setText(pasted);
        // In place of what the field holds (the rule's target starts with one).
        ASSERT_TRUE(QMetaObject::invokeMethod(field.editor, "selectAll"));
        ASSERT_TRUE(QMetaObject::invokeMethod(field.editor, "paste"));
        const QString wanted = c.joined ? QStringLiteral("Walk ticket second line third")
                                        : QStringLiteral("Walk ticket\nsecond line\nthird");
        EXPECT_EQ(field.text().toStdString(), wanted.toStdString());
        auto *plain = qobject_cast<QPlainTextEdit *>(field.editor);
        const QString shown = plain ? plain->toPlainText() : qobject_cast<QLineEdit *>(field.editor)->text();
        EXPECT_EQ(shown.toStdString(), wanted.toStdString());
        EXPECT_EQ(field.error(), std::nullopt);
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

// The rows holding ink (pixels darker than mid grey) between `top` and `bottom`, between `left` and `right`.
int inkRows(const QImage &image, int left, int right, int top, int bottom)
{
    int first = -1;
    int last = -1;
    for (int y = std::max(0, top); y < std::min(image.height(), bottom); ++y) {
        for (int x = std::max(0, left); x < std::min(image.width(), right); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

// Letters the Latin face lacks come from the language's own face, which stands taller: a one-line field
// shows them whole, their lowest strokes included, and its box keeps its height; a field of several lines
// that cannot hold them all scrolls.
TEST_F(OutlinedTextFieldTest, AOneLineFieldShowsTheLettersOfATallerFaceWhole)
{
    style::ThemeData theme;
    theme.scriptFamilies = style::scriptFontFamilies(QStringLiteral("zh_CN"));
    style::Theme::current().setData(theme);
    // The lowest stroke of each closes the letter at its foot.
    const QString text = QStringLiteral("\u540e\u53e3");
    TextFieldOptions options;
    OutlinedTextField field(options, text);
    const int width = 300;
    field.resize(width, field.heightForWidth(width));
    field.show();
    QApplication::processEvents();
    const QRectF box = field.boxRectForWidth(width);
    EXPECT_EQ(box, OutlinedTextField(options).boxRectForWidth(width));

    QImage shown(field.size(), QImage::Format_ARGB32);
    shown.fill(Qt::white);
    field.render(&shown);
    // The same letters drawn with nothing to cut them.
    QImage free(400, 200, QImage::Format_ARGB32);
    free.fill(Qt::white);
    {
        QPainter painter(&free);
        painter.setFont(field.editor()->font());
        painter.setPen(Qt::black);
        painter.drawText(QPointF(20, 100), text);
    }
    const int whole = inkRows(free, 0, free.width(), 0, free.height());
    ASSERT_GT(whole, 10);
    // Inside the outline, right of the cursor.
    EXPECT_GE(inkRows(shown, field.editor()->x() + 3, width - 8, int(box.top()) + 3, int(box.bottom()) - 3),
              whole - 1);

    // Three lines of them take more room than a box of three Latin lines: the field scrolls to the third.
    options.minLines = 3;
    options.maxLines = 3;
    OutlinedTextField lines(options, QStringList(3, text).join(QLatin1Char('\n')));
    lines.resize(width, lines.heightForWidth(width));
    lines.show();
    QApplication::processEvents();
    auto *editor = qobject_cast<QPlainTextEdit *>(lines.editor());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->verticalScrollBar()->isVisible());
}

} // namespace
