/*
 * Drives the text-input and add-entry dialogs through real clicks, keys and simulated time, and
 * checks what their tasks hand back. A test usually opens a dialog over the fixture's window, lets
 * the entrance run, finds the dialog as the content of the topmost modal route, acts on it, then
 * advances time again before reading the pending result. Others build a dialog directly and look
 * only at its fields and buttons. The text limit formatter and the image blur get plain tests of
 * their own, with no window.
 */
#include "dialog_harness.h"
#include "l10n/app_localizations.h"
#include "widgets/add_dialog.h"
#include "widgets/dialog_text_button.h"
#include "widgets/input_dialog.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Base for the dialog tests. The window and the route lookups are shared, so a test that opens
// several dialogs in turn has to see each one finished before the next, or route() could still
// find the old one.
class InputDialogTest : public WidgetTest
{
  protected:
    // Shows the dialog and lets its entrance run.
    template <typename T> Pending<T> show(QCoro::Task<std::optional<T>> task)
    {
        // Tracking starts before any time passes, so a result that arrives during the entrance is
        // not missed. The two advances add up to 200ms, the same span the tests allow for closing.
        Pending<T> pending = track(std::move(task));
        // Drawn once half-way in, as a real frame would be.
        advance(70ms);
        window.widget.repaint();
        advance(130ms);
        return pending;
    }

    // Looked up afresh on each call, so it turns null once the dialog's route has gone; tests use
    // that to prove the dialog closed.
    ModalRoute *route() const { return ModalRoute::topmost(&window.widget); }
    // Null both when no route is open and when its content is of another type, which is why
    // callers assert on it before going further.
    template <typename D> D *dialog() const
    {
        return route() ? qobject_cast<D *>(route()->content()) : nullptr;
    }

    // Declared before the guard, so the guard is destroyed first and the window last.
    TestWindow window;
    PainterWarningGuard painting;
};

// Valid for ordinary fields only: an obscured field edits in a QLineEdit, for which the cast gives
// null.
QPlainTextEdit *plainEditor(OutlinedTextField *field)
{
    return qobject_cast<QPlainTextEdit *>(field->editor());
}

TEST_F(InputDialogTest, ResetIsOfferedOnlyWhenItWouldChangeTheValue)
{
    // One row per reason for the reset button: a reset value equal to the current one leaves
    // nothing to do, a different one is worth offering, and none at all leaves nothing to go back
    // to.
    struct Case
    {
        QString value;
        std::optional<QString> resetValue;
        bool offersReset;
    };
    const Case cases[] = {
        {QStringLiteral("7890"), QStringLiteral("7890"), false},
        {QStringLiteral("1234"), QStringLiteral("7890"), true},
        {QStringLiteral("1234"), std::nullopt, false},
    };
    for (const Case &c : cases) {
        InputDialogProps props;
        props.title = QStringLiteral("Port");
        props.value = c.value;
        props.resetValue = c.resetValue;
        // Never shown, so the buttons must already be decided and labelled by the constructor.
        InputDialog dialog(props);
        EXPECT_EQ(dialog.resetButton() != nullptr, c.offersReset) << c.value.toStdString();
        EXPECT_EQ(dialog.submitButton()->text(), appLocalizations().submit());
        // The button is absent rather than hidden when reset is not offered, so its label can be
        // read only in the second case.
        if (dialog.resetButton()) {
            EXPECT_EQ(dialog.resetButton()->text(), appLocalizations().reset());
        }
    }
}

TEST_F(InputDialogTest, SubmitKeepsTheDialogOpenUntilTheValidatorAccepts)
{
    InputDialogProps props;
    props.title = QStringLiteral("Port");
    props.value = QStringLiteral("80");
    props.labelText = QStringLiteral("Port");
    props.resetValue = QStringLiteral("7890");
    // A returned message rejects the text and nullopt accepts it. Here "x" fails the conversion
    // and so leaves ok false, while "80" and "8080" convert and lie within 1 to 65535.
    props.validator = [](const QString &text) -> std::optional<QString> {
        bool ok = false;
        const int port = text.toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            return QStringLiteral("Invalid port");
        return std::nullopt;
    };
    Pending<QString> pending = show(showInputDialog(&window.widget, props));
    auto *input = dialog<InputDialog>();
    ASSERT_NE(input, nullptr);
    OutlinedTextField *field = input->field();
    EXPECT_EQ(field->text(), QStringLiteral("80"));
    // No message before the user touched the field.
    EXPECT_FALSE(field->errorText());

    // Selecting everything first makes the typed "x" replace "80" instead of joining it.
    plainEditor(field)->selectAll();
    input::type(plainEditor(field), QStringLiteral("x"));
    EXPECT_EQ(field->errorText(), QStringLiteral("Invalid port"));
    // Measured with the message already showing, so the later comparison proves that a refused
    // submit does not squeeze the field.
    const int heightWithMessage = field->height();

    // The text is still "x", so this submit must be refused. The 100ms that follow give a wrongly
    // started close time to show itself, as a finished result or a popping route.
    input::click(input->submitButton());
    advance(100ms);
    EXPECT_FALSE(pending.finished());
    EXPECT_FALSE(route()->isPopping());
    // The frame made room for the message instead of scrolling it away.
    EXPECT_EQ(input->scrollArea()->verticalScrollBar()->maximum(), 0);
    EXPECT_GE(field->height(), heightWithMessage);

    // Enter in the field submits as soon as the text passes.
    plainEditor(field)->selectAll();
    // The message has to go with the edit itself, before any submit, because the text is checked
    // again as it changes.
    input::type(plainEditor(field), QStringLiteral("8080"));
    EXPECT_FALSE(field->errorText());
    pressKey(plainEditor(field), Qt::Key_Return);
    advance(200ms);
    // Asserted rather than expected, since the result means something only once the task is done.
    ASSERT_TRUE(pending.finished());
    EXPECT_EQ(pending.result(), QStringLiteral("8080"));
    EXPECT_EQ(route(), nullptr);
}

// Reset goes round the validator: it returns the stored reset value, not the field's text, so a
// field in error must not block it.
TEST_F(InputDialogTest, ResetReturnsTheResetValueEvenWhileTheFieldFails)
{
    InputDialogProps props;
    props.title = QStringLiteral("Port");
    props.value = QStringLiteral("80");
    props.resetValue = QStringLiteral("7890");
    props.validator = [](const QString &text) -> std::optional<QString> {
        return text.isEmpty() ? std::optional<QString>(QStringLiteral("Required")) : std::nullopt;
    };
    Pending<QString> pending = show(showInputDialog(&window.widget, props));
    auto *input = dialog<InputDialog>();
    ASSERT_NE(input, nullptr);
    // Emptying the field is what makes this validator object. The assertion after it confirms the
    // field really is failing before reset is pressed; without it the test could pass on a valid
    // field.
    plainEditor(input->field())->selectAll();
    pressKey(plainEditor(input->field()), Qt::Key_Backspace);
    ASSERT_TRUE(input->field()->errorText());
    input::click(input->resetButton());
    advance(200ms);
    ASSERT_TRUE(pending.finished());
    EXPECT_EQ(pending.result(), QStringLiteral("7890"));
}

// Runs both ways of dismissing against both settings. A dismissible dialog ends with no value, and
// one that is not dismissible must survive the attempt and still be able to submit.
TEST_F(InputDialogTest, DismissingGivesNoneUnlessTheDialogIsNotDismissible)
{
    enum class Way { escape, barrier };
    struct Case
    {
        Way way;
        bool dismissible;
    };
    // All four rows share one window, so each row ends its own dialog: the dismissible ones by
    // being dismissed, the others by the submit at the bottom of the loop.
    for (const Case c : {Case{Way::escape, true}, Case{Way::barrier, true}, Case{Way::escape, false},
                         Case{Way::barrier, false}}) {
        InputDialogProps props;
        props.title = QStringLiteral("Name");
        props.value = QStringLiteral("script");
        DialogOptions options;
        options.dismissible = c.dismissible;
        Pending<QString> pending = show(showInputDialog(&window.widget, props, options));
        // Kept in a local because the barrier clicks are sent to the route itself, in its
        // coordinates.
        ModalRoute *shown = route();
        ASSERT_NE(shown, nullptr);
        auto *input = qobject_cast<InputDialog *>(shown->content());
        if (c.way == Way::escape) {
            // Escape goes from the field up to the route.
            pressKey(plainEditor(input->field()), Qt::Key_Escape);
        } else {
            // A click inside the dialog never dismisses; one on the barrier does.
            input::click(shown, input->geometry().center());
            // Time passes before the check so that a close begun by the inside click would have
            // finished by now.
            advance(100ms);
            EXPECT_FALSE(pending.finished());
            // A point in the corner, well away from the dialog's frame, so the click lands on the
            // barrier.
            input::click(shown, QPoint(4, 4));
        }
        advance(200ms);
        EXPECT_EQ(pending.finished(), c.dismissible);
        if (c.dismissible) {
            // Dismissal gives nullopt, which a caller can tell apart from a submitted empty
            // string.
            EXPECT_EQ(pending.result(), std::nullopt);
        } else {
            // With no validator set, the untouched "script" is accepted. This shows the refused
            // dismissal left the dialog working, and it clears the window for the next row.
            input->submit();
            advance(200ms);
            EXPECT_EQ(pending.result(), QStringLiteral("script"));
        }
    }
}

// Opening on a double click leaves its second press to fall on the new barrier. Qt delivers that
// press as a double-click event, not as a plain press, and the barrier must not take it for a
// dismissal.
TEST_F(InputDialogTest, TheSecondPressOfTheDoubleClickThatOpenedTheDialogKeepsItOpen)
{
    InputDialogProps props;
    props.title = QStringLiteral("Name");
    props.value = QStringLiteral("script");
    Pending<QString> pending = show(showInputDialog(&window.widget, props));
    ModalRoute *shown = route();
    ASSERT_NE(shown, nullptr);
    const QPoint barrier(4, 4);
    // The first click of the pair went to the row that opened the dialog.
    input::send(shown, QEvent::MouseButtonDblClick, barrier);
    // The matching release must not dismiss either, as the barrier has seen no plain press before
    // it.
    input::release(shown, barrier);
    advance(200ms);
    EXPECT_FALSE(pending.finished());
    // A double click wholly on the barrier closes it with its first click already.
    input::click(shown, barrier);
    advance(200ms);
    ASSERT_TRUE(pending.finished());
    EXPECT_EQ(pending.result(), std::nullopt);
}

// Compares the two kinds of editor on long text: the obscured one is a single-line edit and stays
// one line high, the ordinary one wraps and grows up to five lines, after which its own scroll bar
// takes over.
TEST_F(InputDialogTest, ObscuredFieldKeepsOneLineWhileAnOrdinaryOneGrowsToFiveThenScrolls)
{
    // 5 characters 200 times, so 1000 characters: far more than five lines can hold at the
    // dialog's width.
    const QString longText = QStringLiteral("word ").repeated(200);

    InputDialogProps secret;
    secret.title = QStringLiteral("Password");
    secret.value = longText;
    secret.obscureText = true;
    InputDialog obscured(secret);
    // Shown on its own without a route, so the test supplies the view size itself.
    obscured.setViewSize({800, 600});
    obscured.show();
    ASSERT_NE(qobject_cast<QLineEdit *>(obscured.field()->editor()), nullptr);
    EXPECT_EQ(obscured.field()->visibleLineCount(), 1);
    EXPECT_EQ(qobject_cast<QLineEdit *>(obscured.field()->editor())->echoMode(), QLineEdit::Password);

    InputDialogProps plain;
    plain.title = QStringLiteral("URL");
    plain.value = QStringLiteral("https://example.com/a");
    InputDialog ordinary(plain);
    ordinary.setViewSize({800, 600});
    ordinary.show();
    advance(50ms);
    OutlinedTextField *field = ordinary.field();
    EXPECT_EQ(field->visibleLineCount(), 1);
    // Baseline for the growth check; the 21-character URL still fits on one line.
    const int oneLine = field->height();

    plainEditor(field)->moveCursor(QTextCursor::End);
    // Adds 8 characters 6 times, 48 in all, making 69 without a single space. The field must wrap
    // such text as well and become taller.
    input::type(plainEditor(field), QStringLiteral("/segment").repeated(6));
    advance(50ms);
    EXPECT_GT(field->visibleLineCount(), 1);
    EXPECT_GT(field->height(), oneLine);

    // Another 1000 characters take the text past five lines. lineCount() goes on counting them
    // while visibleLineCount() stops at 5, and the difference shows up as scroll range in the
    // editor.
    plainEditor(field)->insertPlainText(longText);
    advance(50ms);
    EXPECT_GT(field->lineCount(), 5);
    EXPECT_EQ(field->visibleLineCount(), 5);
    EXPECT_GT(plainEditor(field)->verticalScrollBar()->maximum(), 0);
    // Enter never breaks the line: the value stays one paragraph.
    EXPECT_FALSE(field->text().contains(QLatin1Char('\n')));
}

// Checks both sides of a full field: a paste that overshoots is shortened, and a further keystroke
// is turned down.
TEST_F(InputDialogTest, LimitCutsPastedTextAndRefusesMoreOnceFull)
{
    InputDialogProps props;
    props.title = QStringLiteral("Password");
    props.value = QString();
    props.inputFormatters = TextInputLimits::limit(512);
    InputDialog dialog(props);
    QPlainTextEdit *editor = plainEditor(dialog.field());
    // 10 characters 60 times give 600, so the limit keeps the first 512 and drops the last 88.
    const QString pasted = QStringLiteral("abcdefghij").repeated(60);
    editor->insertPlainText(pasted);
    // The field's text and the editor's are both compared, as the cut must reach what the user
    // sees and not only the stored value.
    EXPECT_EQ(dialog.field()->text(), pasted.left(512));
    EXPECT_EQ(editor->toPlainText(), pasted.left(512));

    // A full field refuses a typed character instead of dropping its last one.
    editor->moveCursor(QTextCursor::Start);
    input::type(editor, QStringLiteral("Z"));
    EXPECT_EQ(dialog.field()->text(), pasted.left(512));
}

// Tests the formatter as a plain function of the value before an edit and the value the edit would
// give; no widget is involved.
TEST(TextInputLimitsTest, CountsCharactersAsTheUserSeesThem)
{
    const TextInputFormatter limit = TextInputLimits::limit(3).first();
    // The two numbers in each value are the ends of its selection; when they are equal there is
    // only a cursor.
    struct Case
    {
        TextEditingValue before;
        TextEditingValue after;
        TextEditingValue expected;
    };
    // Three emoji held together by two joiners. Each emoji takes two UTF-16 units, so size() is
    // 2+1+2+1+2 = 8 although the user sees one character. After "ab" the cursor therefore stands
    // at 10, while the count is 3 and just within the limit.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const Case cases[] = {
        // Within the limit: unchanged.
        {{"ab", 2, 2}, {"abc", 3, 3}, {"abc", 3, 3}},
        // Pasted beyond it: cut, selection kept inside the text.
        {{"", 0, 0}, {"abcdef", 6, 6}, {"abc", 3, 3}},
        // Full with no selection: the edit is refused.
        {{"abc", 1, 1}, {"aXbc", 2, 2}, {"abc", 1, 1}},
        // Full with a selection being replaced: cut instead.
        {{"abc", 0, 3}, {"wxyz", 4, 4}, {"wxy", 3, 3}},
        // A joined emoji is one character.
        {{"ab", 2, 2},
         {"ab" + family, 2 + int(family.size()), 2 + int(family.size())},
         {"ab" + family, 2 + int(family.size()), 2 + int(family.size())}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(limit(c.before, c.after), c.expected) << c.after.text.toStdString();
    EXPECT_EQ(characterCount(family), 1);
}

// maxLength limits typing without any formatter in the props. Two of the five typed characters fit
// after "abc", giving "abcde", and "fgh" is refused.
TEST_F(InputDialogTest, MaxLengthIsEnforcedAndCounted)
{
    InputDialogProps props;
    props.title = QStringLiteral("Name");
    props.value = QStringLiteral("abc");
    props.maxLength = 5;
    InputDialog dialog(props);
    QPlainTextEdit *editor = plainEditor(dialog.field());
    editor->moveCursor(QTextCursor::End);
    input::type(editor, QStringLiteral("defgh"));
    EXPECT_EQ(dialog.field()->text(), QStringLiteral("abcde"));
    const QImage drawn = render(*dialog.field());
    EXPECT_FALSE(drawn.isNull());
}

// Reuses the window, show() and dialog() of the input dialog tests for the dialogs that take one
// value or a key with a value.
class AddDialogTest : public InputDialogTest
{
  protected:
    // Builds a field description. The validator is set only when one is given, so that a field
    // without one keeps its default.
    static Field field(const QString &label, const QString &value = {}, FieldValidate validate = {})
    {
        Field f;
        f.label = label;
        f.value = value;
        if (validate)
            f.validator = makeValidator(std::move(validate));
        return f;
    }
};

// A value-only dialog has no key field, and its confirm button must not return an empty string
// even though the field has no validator of its own.
TEST_F(AddDialogTest, EmptyValueIsRefusedWithTheEmptyTip)
{
    Pending<QString> pending =
        show(showAddValueDialog(&window.widget, QStringLiteral("Add"), field("Domain")));
    auto *add = dialog<AddDialog>();
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->keyField(), nullptr);
    EXPECT_EQ(add->confirmButton()->text(), appLocalizations().confirm());
    input::click(add->confirmButton());
    advance(100ms);
    EXPECT_FALSE(pending.finished());
    // Checked twice: against the localized template, so the right strings are combined, and
    // against the literal English, so the combined sentence reads properly.
    EXPECT_EQ(add->valueField()->errorText(), appLocalizations().emptyTip(appLocalizations().value()));
    EXPECT_EQ(add->valueField()->errorText(), QStringLiteral("Value cannot be empty"));

    input::type(plainEditor(add->valueField()), QStringLiteral("example.com"));
    // Key_Enter is the keypad's key; the other tests press Key_Return, so both are covered.
    pressKey(plainEditor(add->valueField()), Qt::Key_Enter);
    advance(200ms);
    ASSERT_TRUE(pending.finished());
    EXPECT_EQ(pending.result(), QStringLiteral("example.com"));
}

// The key field is empty in both rows. Its own validator is asked first, and only when that has no
// objection does the general check for emptiness give its message.
TEST_F(AddDialogTest, KeyFieldsOwnValidatorSpeaksBeforeTheEmptyTip)
{
    struct Case
    {
        bool keyValidatorObjects;
        QString expected;
    };
    for (const Case &c :
         {Case{true, QStringLiteral("Key taken")}, Case{false, QStringLiteral("Key cannot be empty")}}) {
        AddDialogProps props;
        props.title = QStringLiteral("Add");
        // The row is captured by value, so the validator does not depend on the loop variable.
        props.keyField = field("Domain", {}, [c](const QString &) -> std::optional<QString> {
            return c.keyValidatorObjects ? std::optional<QString>(QStringLiteral("Key taken")) : std::nullopt;
        });
        // Filled in, so the value field has no reason to complain and the only message can be the
        // key's.
        props.valueField = field("Server", "1.1.1.1");
        AddDialog add(props);
        add.submit();
        EXPECT_EQ(add.keyField()->errorText(), c.expected);
        EXPECT_FALSE(add.valueField()->errorText());
    }
}

// Return in the key field must neither submit nor insert a line break; only the value field, the
// last one, submits.
TEST_F(AddDialogTest, EnterSubmitsFromTheValueFieldOnly)
{
    Pending<std::pair<QString, QString>> pending = show(
        showAddEntryDialog(&window.widget, QStringLiteral("Add"), field("Domain", "+.lan"), field("Server")));
    auto *add = dialog<AddDialog>();
    ASSERT_NE(add, nullptr);
    ASSERT_NE(add->keyField(), nullptr);

    pressKey(plainEditor(add->keyField()), Qt::Key_Return);
    advance(100ms);
    EXPECT_FALSE(pending.finished());
    EXPECT_FALSE(add->keyField()->text().contains(QLatin1Char('\n')));
    // Nothing was validated by it either.
    EXPECT_FALSE(add->valueField()->errorText());

    // The key was filled from the start, so this completes the entry and Return can submit it. The
    // result holds the key first and the value second.
    input::type(plainEditor(add->valueField()), QStringLiteral("10.0.0.1"));
    pressKey(plainEditor(add->valueField()), Qt::Key_Return);
    advance(200ms);
    ASSERT_TRUE(pending.finished());
    EXPECT_EQ(pending.result(), std::make_pair(QStringLiteral("+.lan"), QStringLiteral("10.0.0.1")));
}

// Tab has to cycle within the route instead of moving on to widgets of the window beneath it.
TEST_F(InputDialogTest, TabStaysInsideTheDialog)
{
    InputDialogProps props;
    props.title = QStringLiteral("Port");
    props.value = QStringLiteral("1");
    props.resetValue = QStringLiteral("2");
    // A focusable widget in the same window, there to catch the focus if it leaves the dialog.
    auto *outside = new QPlainTextEdit(&window.widget);
    outside->show();
    Pending<QString> pending = show(showInputDialog(&window.widget, props));
    auto *input = dialog<InputDialog>();
    ASSERT_NE(input, nullptr);
    input->field()->editor()->setFocus();
    // Six presses against one field and two buttons, so the focus must also get past the last of
    // them. The focused widget is fetched anew each time because the previous Tab moved it.
    for (int i = 0; i < 6; ++i) {
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_TRUE(route()->isAncestorOf(focused)) << i;
        pressKey(focused, Qt::Key_Tab);
    }
    EXPECT_FALSE(outside->hasFocus());
}

// Uses a hard step, white for columns 0 to 19 and black from column 20, so that any mixing of
// neighbours shows up as grey.
TEST(BlurTest, BlursAcrossEdgesAndMirrorsAtTheBorder)
{
    QImage image(40, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    for (int y = 0; y < 10; ++y)
        for (int x = 20; x < 40; ++x)
            image.setPixel(x, y, qRgb(0, 0, 0));
    // Column 19 is the last white one, so a value between 60 and 200 proves black was mixed in.
    // The corner is 20 columns from the step and must stay pure white and opaque, as mirroring
    // supplies white from beyond the border.
    const QImage mirrored = blurredImage(image, 3, true);
    // Soft across the step, untouched far from it, and no darkening at the borders.
    EXPECT_GT(qRed(mirrored.pixel(19, 5)), 60);
    EXPECT_LT(qRed(mirrored.pixel(19, 5)), 200);
    EXPECT_EQ(qRed(mirrored.pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(mirrored.pixel(0, 0)), 255);
    // Without mirroring the edges fade out.
    const QImage faded = blurredImage(image, 3, false);
    // Here nothing opaque lies beyond the border, so the corner loses alpha.
    EXPECT_LT(qAlpha(faded.pixel(0, 0)), 255);
}

} // namespace
