/*
 * Drives the editor page the way a user does, with key events, clicks, the clipboard and imports,
 * and reads back the text, undo history, save button, match count and styling. Most tests get a
 * page from the fixture's open(), which lays it out at a fixed size, and type into it through
 * press(). Scintilla messages are used where byte positions or styles matter, because those
 * positions count UTF-8 bytes and not characters. Imports run against files in a temporary
 * directory or a local HTTP server, and their failures are read from the toasts.
 */
#include "common/request.h"
#include "pages/editor/code_editor.h"
#include "pages/editor/editor_page.h"
#include "pages/editor/find_panel.h"
#include "pages/views/views_fixture.h"
#include "providers/theme_state.h"
#include "support/http_fixture.h"
#include "support/run_task.h"
#include "support_ui/focus_look.h"
#include "widgets/dialog_text_button.h"
#include "widgets/icon_button.h"
#include "widgets/keyboard_focus.h"
#include "widgets/outlined_text_field.h"
#include "widgets/popup_menu.h"

#include <QAccessible>
#include <QClipboard>
#include <QFile>
#include <QFontInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <memory>
#include <random>

namespace {

// The import run on its own, so the test can move time while it waits.
QCoro::Task<> importInto(EditorPage *page, QString url, std::optional<QString> *failure, bool *done)
{
    // The page and both pointers have to outlive this coroutine. The failure is stored before done
    // is set, so a test that sees done may read it.
    auto importing = page->importFromUrl(std::move(url));
    *failure = co_await std::move(importing);
    *done = true;
}

// One key pressed in the editor, as the keyboard delivers it.
void press(CodeEditor &editor, Qt::Key key, const QString &text = QString(), Qt::KeyboardModifiers modifiers = {})
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    // Delivery is synchronous: when this returns the editor has handled the key, which is why
    // tests can check the text on the next line.
    QApplication::sendEvent(&editor, &event);
}

// The sheet around a page: it closes on the Escape that reaches it.
class Sheet : public QWidget
{
  public:
    bool escaped = false;

  protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Overwritten by each key that arrives, so it tells whether the last one was Escape. A key
        // the editor or page accepts does not propagate up to here.
        escaped = event->key() == Qt::Key_Escape;
        event->accept();
    }
};

// Shared ground for the tests: a desktop-sized view, English texts, a temporary directory and a
// request object of its own. Pages are locals of the test bodies, so they are gone before these
// members are.
class EditorPageTest : public ViewsTest
{
  protected:
    EditorPageTest()
    {
        AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        // The desktop layout unless a test says otherwise.
        store.notifier(viewSizeProvider).setValue(QSizeF(1100, 720));
    }

    // An empty language list opens plain text without a lexer. The page gets a real layout here
    // because painting, scrolling and widget positions depend on its size.
    std::unique_ptr<EditorPage> open(const QString &content, QList<Language> languages = {Language::yaml},
                                     const QString &title = QString())
    {
        EditorPageProps props;
        props.title = title;
        props.content = content;
        props.languages = std::move(languages);
        auto page = std::make_unique<EditorPage>(store, props);
        layOut(*page, {600, 700});
        return page;
    }

    // The file is closed by its destructor on return, so the bytes are on disk before an import
    // opens the path.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Runs the URL import to its end on the event loop.
    std::optional<QString> importUrl(EditorPage &page, const QUrl &url)
    {
        return testsupport::run(page.importFromUrl(url.toString()));
    }

    QTemporaryDir dir;
    Request http;
    // Has to come after http: it refers to that object and must be undone before the object is
    // destroyed.
    RequestOverride useHttp{http};
};

// Checks the style number at one byte and then the colour the lexer gives that style, so a wrong
// lexer and a wrong palette fail on different lines.
TEST_F(EditorPageTest, EachLanguageGetsItsLexerAndColours)
{
    struct Case
    {
        Language language;
        QString text;
        int position;
        int style;
        QRgb color;
    };
    // Positions are byte offsets into the text. In {"a": "b"} byte 7 is the b inside the second
    // string, and in {"a": 42} byte 6 is the 4.
    const Case cases[] = {
        {Language::yaml, QStringLiteral("# note\nkey: 12\n"), 0, QsciLexerYAML::Comment, editor_colors::comment},
        {Language::yaml, QStringLiteral("key: 12\n"), 5, QsciLexerYAML::Number, editor_colors::number},
        {Language::json, QStringLiteral("{\"a\": \"b\"}"), 7, QsciLexerJSON::String, editor_colors::string},
        {Language::json, QStringLiteral("{\"a\": 42}"), 6, QsciLexerJSON::Number, editor_colors::number},
        {Language::javaScript, QStringLiteral("const a = 'x';"), 0, QsciLexerJavaScript::Keyword,
         editor_colors::keyword},
        {Language::javaScript, QStringLiteral("// done\n"), 1, QsciLexerJavaScript::CommentLine,
         editor_colors::comment},
    };
    for (const Case &c : cases) {
        auto page = open(c.text, {c.language});
        CodeEditor *editor = page->editor();
        // Stops the test here, since the lines below dereference the lexer.
        ASSERT_NE(editor->lexer(), nullptr);
        EXPECT_EQ(editor->language(), c.language);
        // Scintilla styles text lazily, as it is shown. Colourising from 0 to -1, the end of the
        // document, makes styleAt valid without a paint.
        editor->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0ul, -1l);
        EXPECT_EQ(editor->styleAt(c.position), c.style) << c.text.toStdString();
        EXPECT_EQ(editor->lexer()->color(c.style).rgba(), c.color) << c.text.toStdString();
        EXPECT_EQ(editor->lexer()->defaultPaper().rgba(), editor_colors::background);
    }
    // Without a language the text is plain, on the same paper.
    auto plain = open(QStringLiteral("a: 1"), {});
    EXPECT_EQ(plain->editor()->lexer(), nullptr);
    EXPECT_EQ(plain->editor()->marginWidth(1), CodeEditor::foldMarginWidth);
    EXPECT_GT(plain->editor()->marginWidth(0), 0);
}

// The editor's paper and comment colour must not follow the app theme. The same values are read
// under the default theme, after switching to a dark one and after switching back.
TEST_F(EditorPageTest, TheEditorKeepsItsLightColoursInBothThemesAndUsesItsMonospaceFace)
{
    auto page = open(QStringLiteral("# note\nkey: 12\n"), {Language::yaml});
    CodeEditor *editor = page->editor();
    EXPECT_EQ(editor->lexer()->defaultPaper().rgba(), editor_colors::light.background);
    // QFontInfo describes the font actually resolved on this machine and not the one asked for, so
    // this fails if the family falls back to a proportional face.
    EXPECT_TRUE(QFontInfo(editor->lexer()->defaultFont()).fixedPitch());

    style::ThemeData dark;
    dark.colors = colorSchemeFromSeed(0xFF1976D2, SchemeVariant::content, Brightness::dark);
    style::Theme::current().setData(dark);
    EXPECT_EQ(editor->lexer()->defaultPaper().rgba(), editor_colors::light.background);
    EXPECT_EQ(editor->lexer()->color(QsciLexerYAML::Comment).rgba(), editor_colors::light.comment);
    EXPECT_TRUE(QFontInfo(editor->lexer()->defaultFont()).fixedPitch());
    // The theme is reached through a static accessor, so the default data is put back before the
    // test ends.
    style::Theme::current().setData(style::ThemeData{});
    EXPECT_EQ(editor->lexer()->defaultPaper().rgba(), editor_colors::light.background);
}

// The text holds four spellings of alpha without regard to case, two of them all lower case: one
// on each line. The result label reads "current/total", or "none".
TEST_F(EditorPageTest, FindCountsMatchesByCaseAndExpression)
{
    auto page = open(QStringLiteral("alpha Alpha ALPHA\nbeta alpha café CAFÉ\n"));
    EditorFind &find = *page->find();
    FindPanel &panel = *page->findPanel();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.preferredHeight(), 0);
    page->handleSearch();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.preferredHeight(), FindPanel::desktopHeight);

    struct Case
    {
        QString query;
        bool caseSensitive;
        bool regex;
        QString result;
    };
    // "A[a-z]+" with case on gives one match: Alpha fits, while in ALPHA and CAFÉ the A is
    // followed by a capital.
    const Case cases[] = {
        {QStringLiteral("alpha"), false, false, QStringLiteral("1/4")},
        {QStringLiteral("alpha"), true, false, QStringLiteral("1/2")},
        {QStringLiteral("al.ha"), false, false, QStringLiteral("none")},
        {QStringLiteral("al.ha"), false, true, QStringLiteral("1/4")},
        {QStringLiteral("A[a-z]+"), true, true, QStringLiteral("1/1")},
        // Letters beyond ASCII are found whole (the positions are bytes of UTF-8).
        {QStringLiteral("café"), true, false, QStringLiteral("1/1")},
        {QStringLiteral("zeta"), false, false, QStringLiteral("none")},
        // An expression that does not compile finds nothing rather than failing.
        {QStringLiteral("(alpha"), false, true, QStringLiteral("none")},
        {QString(), false, false, QStringLiteral("none")},
    };
    for (const Case &c : cases) {
        // Options carry over from one row to the next on the same page, so a toggle is clicked
        // only when its state differs from what the row wants.
        if (find.caseSensitive() != c.caseSensitive)
            panel.caseToggle()->click();
        if (find.regex() != c.regex)
            panel.regexToggle()->click();
        find.setQuery(c.query);
        EXPECT_EQ(panel.resultLabel()->text(), c.result) << c.query.toStdString();
        // Each toggle reads its text and is filled tonal exactly while its option is on.
        for (const auto &[toggle, on, text] : {std::tuple{panel.caseToggle(), c.caseSensitive, "Aa"},
                                               std::tuple{panel.regexToggle(), c.regex, ".*"}}) {
            EXPECT_EQ(toggle->text(), QString::fromLatin1(text));
            EXPECT_EQ(toggle->size(), QSize(28, 28));
            // Beside the text, inside the round fill.
            const QColor beside = render(*toggle).pixelColor(4, 14);
            EXPECT_EQ(beside == style::Theme::current().colors().secondaryContainer, on) << text;
        }
        // Both arrows have to be disabled exactly when there is nothing to walk through.
        const bool found = c.result != QStringLiteral("none");
        EXPECT_EQ(panel.nextButton()->isEnabled(), found) << c.query.toStdString();
        EXPECT_EQ(panel.previousButton()->isEnabled(), found) << c.query.toStdString();
    }

    // The arrows walk the matches and wrap round; the current match is selected.
    ASSERT_FALSE(find.caseSensitive());
    // The last row left both options off, so the capitals match all four words. Going back from
    // match 1 wraps to match 4, the lower-case alpha of the second line.
    find.setQuery(QStringLiteral("ALPHA"));
    ASSERT_EQ(panel.resultLabel()->text(), QStringLiteral("1/4"));
    panel.previousButton()->click();
    EXPECT_EQ(panel.resultLabel()->text(), QStringLiteral("4/4"));
    EXPECT_EQ(page->editor()->selectedText(), QStringLiteral("alpha"));
    panel.nextButton()->click();
    EXPECT_EQ(panel.resultLabel()->text(), QStringLiteral("1/4"));

    // Typing keeps the count in step with the text.
    page->editor()->append(QStringLiteral("ALPHA"));
    // Only the total after the slash is compared, because the current index depends on where the
    // caret stands.
    EXPECT_EQ(panel.resultLabel()->text().section(u'/', 1), QStringLiteral("5"));

    panel.closeButton()->click();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.preferredHeight(), 0);
}

// Long documents delay the search until typing pauses or an arrow is used, and short ones search
// on each change. Both sides of that switch are covered.
TEST_F(EditorPageTest, AQueryTypedOverALongDocumentIsSearchedOncePausedOrUsed)
{
    QString text;
    // Each round adds 23 characters, all ASCII, so the byte length equals the character count.
    while (text.size() < 600 * 1024)
        text += QStringLiteral("key: value\nname: alpha\n");
    auto page = open(text);
    EditorFind &find = *page->find();
    FindPanel &panel = *page->findPanel();
    page->handleSearch();
    // Guards the premise: if the threshold moved above this length, the checks on the delay would
    // mean nothing.
    ASSERT_TRUE(find.searchTakesLong());
    // Typed: searched once typing pauses, not per key.
    panel.input()->setText(QStringLiteral("alp"));
    panel.input()->setText(QStringLiteral("alpha"));
    // Two changes have been made and neither has reached the search yet; the query is still the
    // empty one.
    EXPECT_TRUE(find.query().isEmpty());
    EXPECT_TRUE(testsupport::runUntil([&] { return find.query() == QStringLiteral("alpha"); }, 10s));
    EXPECT_TRUE(find.hasResult());
    // Used before the pause: searched at once.
    panel.input()->setText(QStringLiteral("name"));
    // The click has to apply the waiting text before it moves, otherwise it would still walk the
    // matches of alpha.
    panel.nextButton()->click();
    EXPECT_EQ(find.query(), QStringLiteral("name"));

    // A short document is searched per key.
    auto shortPage = open(QStringLiteral("alpha\n"));
    shortPage->handleSearch();
    ASSERT_FALSE(shortPage->find()->searchTakesLong());
    shortPage->findPanel()->input()->setText(QStringLiteral("alpha"));
    EXPECT_EQ(shortPage->find()->query(), QStringLiteral("alpha"));
    EXPECT_EQ(shortPage->find()->resultText(), QStringLiteral("1/1"));
}

// Follows one document through an insertion, a joined line and a broken line, with byte offsets
// worked out by hand. Both the list of matches and the selection made by the arrows have to agree
// with them.
TEST_F(EditorPageTest, TypingInTheDocumentKeepsTheCountAndTheArrowsRight)
{
    auto page = open(QStringLiteral("alpha one\nbeta two\nal\npha three\n"));
    CodeEditor &editor = *page->editor();
    EditorFind &find = *page->find();
    QLabel &result = *page->findPanel()->resultLabel();
    page->handleSearch();
    find.setQuery(QStringLiteral("alpha"));
    ASSERT_EQ(result.text(), QStringLiteral("1/1"));
    // Runs the event loop until the label shows the text, for ten seconds at most, so the check
    // does not depend on the count being updated within the key press.
    const auto settlesAt = [&](const QString &expected) {
        return testsupport::runUntil([&] { return result.text() == expected; }, 10s);
    };
    // Start and end are byte positions, the same unit as the pairs in matches().
    const auto selection = [&] {
        return std::pair<long, long>(editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART),
                                     editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND));
    };

    // A match typed key by key on the second line; the current one is the next after the caret.
    editor.setCursorPosition(1, 0);
    // The key code stays A throughout; the text carried by the event is what gets inserted.
    for (const QChar c : QStringLiteral("ALPHA "))
        press(editor, Qt::Key_A, QString(c));
    EXPECT_TRUE(settlesAt(QStringLiteral("1/2"))) << result.text().toStdString();
    // Joining the two halves on the lines below makes a third.
    editor.setCursorPosition(3, 0);
    // The caret ends at byte 27, inside the match just formed at 25. No match starts at or after
    // it, so the current one wraps round to the first.
    press(editor, Qt::Key_Backspace);
    EXPECT_TRUE(settlesAt(QStringLiteral("1/3"))) << result.text().toStdString();
    // Six typed bytes push the third line from 19 to 25, where the joined alpha now starts. The
    // match on the second line starts at 10, after "alpha one" and its line break.
    EXPECT_EQ(find.matches(), (QList<QPair<int, int>>{{0, 5}, {10, 15}, {25, 30}}));

    page->findPanel()->nextButton()->click();
    EXPECT_EQ(result.text(), QStringLiteral("2/3"));
    EXPECT_EQ(selection(), (std::pair<long, long>(10, 15)));
    page->findPanel()->nextButton()->click();
    EXPECT_EQ(selection(), (std::pair<long, long>(25, 30)));
    EXPECT_EQ(editor.selectedText(), QStringLiteral("alpha"));
    page->findPanel()->nextButton()->click();
    EXPECT_EQ(result.text(), QStringLiteral("1/3"));
    EXPECT_EQ(selection(), (std::pair<long, long>(0, 5)));
    page->findPanel()->previousButton()->click();
    EXPECT_EQ(result.text(), QStringLiteral("3/3"));
    EXPECT_EQ(selection(), (std::pair<long, long>(25, 30)));

    // Breaking the first match with a new line takes it out; the later ones move along.
    editor.setCursorPosition(0, 2);
    // Return carries a carriage return, but one byte is added to the document, so the two later
    // matches move from 10 and 25 to 11 and 26.
    press(editor, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_TRUE(settlesAt(QStringLiteral("1/2"))) << result.text().toStdString();
    EXPECT_EQ(find.matches(), (QList<QPair<int, int>>{{11, 16}, {26, 31}}));
    // The caret is at byte 3 and the match at 11 is current, so going back wraps to the last one.
    page->findPanel()->previousButton()->click();
    EXPECT_EQ(editor.selectedText(), QStringLiteral("alpha"));
    EXPECT_EQ(selection(), (std::pair<long, long>(26, 31)));
}

// Whatever the edit, the matches kept while typing are those a fresh search finds, and exactly they
// are marked.
TEST_F(EditorPageTest, MatchesKeptWhileEditingAreThoseOfAFreshSearch)
{
    // Mixes what makes incremental matching hard: é takes two bytes, one line ends in CRLF, some
    // lines are empty, and "al pha" becomes a match when its space is deleted.
    QString opening;
    for (int i = 0; i < 3; ++i)
        opening += QStringLiteral("alpha Alpha\nal pha x\n  xx é alpha\n\nALPHA alpha\r\nend\n");
    struct Case
    {
        QString query;
        bool caseSensitive;
        bool regex;
    };
    // The rows cover plain text, case, a two-byte letter, line anchors, word boundaries, empty
    // matches and a match across lines. Rows with an option off rely on a new page starting with
    // it off.
    const Case cases[] = {
        {QStringLiteral("alpha"), false, false},
        {QStringLiteral("Alpha"), true, false},
        {QStringLiteral("é a"), false, false},
        {QStringLiteral("^al|ha$"), false, true},
        {QStringLiteral("\\bal\\w*"), true, true},
        // Empty matches mark nothing but move the search along.
        {QStringLiteral("x*"), false, true},
        // A query over a line break.
        {QStringLiteral("a\nal"), false, false},
    };
    // Pieces that can complete a match, split one, or bring in a line break or a two-byte letter.
    const QStringList snippets = {QStringLiteral("alpha"), QStringLiteral("AL"), QStringLiteral("pha"),
                                  QStringLiteral("\n"),    QStringLiteral("é"),  QStringLiteral(" x"),
                                  QStringLiteral("al\nph")};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        auto page = open(opening);
        CodeEditor &editor = *page->editor();
        EditorFind &find = *page->find();
        page->handleSearch();
        if (c.caseSensitive)
            find.toggleCaseSensitive();
        if (c.regex)
            find.toggleRegex();
        find.setQuery(c.query);
        ASSERT_TRUE(find.hasResult());
        // The fixed seed makes each run take the same steps, so the step number in a failure
        // message leads back to the same edit.
        std::mt19937 random(7);
        // Gives 0 to bound - 1. Taking the remainder keeps the sequence the same everywhere,
        // whereas the standard distributions may differ between libraries.
        const auto pick = [&](int bound) { return int(random() % unsigned(bound)); };
        // A position on a character boundary.
        const auto somewhere = [&] {
            // Counts characters and then converts the chosen one to a byte position. A random byte
            // could fall inside é and split it. The + 1 lets the end of the document be picked
            // too.
            const long characters = editor.SendScintilla(QsciScintillaBase::SCI_COUNTCHARACTERS, 0ul,
                                                         long(editor.documentLength()));
            return editor.SendScintilla(QsciScintillaBase::SCI_POSITIONRELATIVE, 0ul, long(pick(int(characters) + 1)));
        };
        for (int step = 0; step < 120; ++step) {
            const long at = somewhere();
            editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(at));
            // Kept to tell whether the step changed anything: a Backspace at the start or an undo
            // with no history leaves the text alone.
            const QString before = editor.text();
            switch (pick(6)) {
            case 0:
                press(editor, Qt::Key_A, snippets[pick(int(snippets.size()))].left(1));
                break;
            case 1:
                press(editor, Qt::Key_Return, QStringLiteral("\r"));
                break;
            case 2: {
                // A selection that may run over several lines, deleted from the keyboard.
                editor.SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(at), somewhere());
                press(editor, Qt::Key_Delete);
                break;
            }
            case 3:
                // Goes in through a message and not a key, so the change bypasses the editor's key
                // handling. The temporary UTF-8 bytes live until the call has returned.
                editor.SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, static_cast<unsigned long>(at),
                                     snippets[pick(int(snippets.size()))].toUtf8().constData());
                break;
            case 4:
                press(editor, Qt::Key_Backspace);
                break;
            default:
                // The undo can bring back text from several steps earlier, away from the caret,
                // which the kept matches have to survive as well.
                press(editor, Qt::Key_Z, QString(), Qt::ControlModifier);
                break;
            }
            // Copied now, because the toggles further down run a new search.
            const QList<QPair<int, int>> kept = find.matches();
            const int current = find.currentIndex();
            for (int i = 0, m = 0; i < editor.documentLength(); ++i) {
                // Walks bytes and matches side by side, which relies on the matches being in
                // order. A match {10, 15} covers bytes 10 to 14 and is passed at 15. An empty
                // match ends where it starts, so it is skipped and marks nothing.
                while (m < kept.size() && kept[m].second <= i)
                    ++m;
                const bool inMatch = m < kept.size() && kept[m].first <= i;
                // A value other than zero means that the match indicator is drawn on this byte.
                const bool marked = editor.SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT,
                                                         EditorFind::matchIndicator, long(i)) != 0;
                ASSERT_EQ(marked, inMatch) << "byte " << i << " after step " << step;
            }
            // The same options again: a search over the whole text.
            find.toggleCaseSensitive();
            find.toggleCaseSensitive();
            ASSERT_EQ(kept, find.matches()) << "after step " << step;
            // The current match is the first at or after the caret as the text changes.
            if (editor.text() != before) {
                // A step that left the text alone may still have moved the caret, and the fresh
                // search starts from there, so the two indexes are compared only after a real
                // change.
                ASSERT_EQ(current, find.currentIndex()) << "after step " << step;
            }
        }
    }
}

TEST_F(EditorPageTest, OnTheMobileLayoutTheFindPanelIsTallerWithTheFieldBelow)
{
    // Has to be set before the page is opened, as the fixture starts with the desktop size.
    store.notifier(viewSizeProvider).setValue(QSizeF(400, 700));
    auto page = open(QStringLiteral("a"));
    page->handleSearch();
    // Lets pending layout events run, so the y positions read below are final.
    QCoreApplication::processEvents();
    FindPanel &panel = *page->findPanel();
    EXPECT_TRUE(panel.isMobile());
    EXPECT_EQ(panel.preferredHeight(), FindPanel::mobileHeight);
    EXPECT_GT(panel.input()->y(), panel.closeButton()->y());
}

// The button compares the present content with the opening one, whatever path led there: undo, an
// edit reversed by hand, or a title typed back.
TEST_F(EditorPageTest, SaveIsEnabledOnlyWhileTextOrTitleDiffer)
{
    const QString opening = QStringLiteral("const main = (config) => {\n  return config;\n}");
    auto page = open(opening, {Language::javaScript}, QStringLiteral("tidy"));
    QStringList saved;
    EXPECT_FALSE(page->saveButton()->isEnabled());

    // Makes the text one character longer; the undo below has to disable the button again.
    page->editor()->insertAt(QStringLiteral("x"), 0, 0);
    EXPECT_TRUE(page->saveButton()->isEnabled());
    page->editor()->undo();
    EXPECT_EQ(page->text(), opening);
    EXPECT_FALSE(page->saveButton()->isEnabled());

    // Same length, different bytes.
    page->editor()->setSelection(0, 0, 0, 1);
    page->editor()->replaceSelectedText(QStringLiteral("C"));
    EXPECT_TRUE(page->saveButton()->isEnabled());
    page->editor()->setSelection(0, 0, 0, 1);
    // Puts the original letter back with another edit, so the history is longer than at the start
    // while the text is equal again.
    page->editor()->replaceSelectedText(QStringLiteral("c"));
    EXPECT_FALSE(page->saveButton()->isEnabled());

    page->titleField()->setText(QStringLiteral("tidy2"));
    EXPECT_TRUE(page->saveButton()->isEnabled());
    page->titleField()->setText(QStringLiteral("tidy"));
    EXPECT_FALSE(page->saveButton()->isEnabled());
    EXPECT_EQ(page->titleField()->placeholderText(), QStringLiteral("Unnamed"));
}

// The title is one line, as every field's text is: lines pasted into it are joined with a space, and so
// they are saved (a script's name never lands on two lines of the scripts list).
TEST_F(EditorPageTest, APastedTitleIsSavedOnOneLine)
{
    // Covers a line feed, a CRLF pair and the Unicode paragraph separator. The CRLF pair has to
    // become one space and not two.
    for (const QString pasted : {QStringLiteral("walk\nscript"), QStringLiteral("walk\r\nscript"),
                                 QStringLiteral("walk\u2029script")}) {
        SCOPED_TRACE(pasted.toStdString());
        EditorPageProps props;
        props.content = QStringLiteral("a");
        QStringList saved;
        // Captured by reference; the list is declared before the page and so outlives it.
        props.onSave = [&saved](QWidget *, QString title, QString) { saved.append(title); };
        EditorPage page(store, props);
        layOut(page, {600, 700});
        QGuiApplication::clipboard()->setText(pasted);
        page.titleField()->setFocus();
        page.titleField()->paste();
        EXPECT_EQ(page.title(), QStringLiteral("walk script"));
        ASSERT_TRUE(page.saveButton()->isEnabled());
        page.saveButton()->click();
        // Comparing the whole list also shows that one click saved exactly once.
        EXPECT_EQ(saved, QStringList{QStringLiteral("walk script")});
    }
}

// Counts signals through a whole editing session. Undo and Return have to report one change per
// key just as a letter does, and the button and match total must be right straight after each.
TEST_F(EditorPageTest, TypedKeysReportEachChangeOnceAndSaveFollowsThem)
{
    const QString opening = QStringLiteral("key: value\n");
    auto page = open(opening);
    CodeEditor &editor = *page->editor();
    int changes = 0;
    int lineChanges = 0;
    QObject::connect(&editor, &QsciScintilla::textChanged, [&] { ++changes; });
    QObject::connect(&editor, &QsciScintilla::linesChanged, [&] { ++lineChanges; });
    page->handleSearch();
    page->find()->setQuery(QStringLiteral("e"));
    // The two matches are the e of key and the e that ends value.
    ASSERT_EQ(page->findPanel()->resultLabel()->text().section(u'/', 1), QStringLiteral("2"));
    editor.setCursorPosition(0, 0);

    press(editor, Qt::Key_E, QStringLiteral("e"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(page->text(), QStringLiteral("ekey: value\n"));
    EXPECT_TRUE(page->saveButton()->isEnabled());
    EXPECT_EQ(page->findPanel()->resultLabel()->text().section(u'/', 1), QStringLiteral("3"));

    // Taken back by hand: the text is the opening one again, though the history is not at its start.
    press(editor, Qt::Key_Backspace);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(page->text(), opening);
    EXPECT_TRUE(editor.isUndoAvailable());
    EXPECT_FALSE(page->saveButton()->isEnabled());
    EXPECT_EQ(page->findPanel()->resultLabel()->text().section(u'/', 1), QStringLiteral("2"));

    // A key that moves the caret changes nothing.
    press(editor, Qt::Key_Right);
    EXPECT_EQ(changes, 2);

    // A new line is one change and adds a line.
    editor.setCursorPosition(0, 10);
    press(editor, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(changes, 3);
    // The letter and the Backspace before it changed no line count, so this is the first report.
    EXPECT_EQ(lineChanges, 1);
    // The text ends in a line break, and the empty line after it counts: two lines at the start,
    // three now.
    EXPECT_EQ(editor.lines(), 3);
    EXPECT_TRUE(page->saveButton()->isEnabled());

    // Undone from the keyboard, step by step back to where the page opened.
    press(editor, Qt::Key_Z, QString(), Qt::ControlModifier);
    EXPECT_EQ(changes, 4);
    // One report for the line that was added and one for its removal.
    EXPECT_EQ(lineChanges, 2);
    EXPECT_EQ(page->text(), opening);
    EXPECT_FALSE(page->saveButton()->isEnabled());
    // The typed e and its Backspace are still in the history, so the text changes once more on the
    // way before it ends at the opening one.
    while (editor.isUndoAvailable())
        press(editor, Qt::Key_Z, QString(), Qt::ControlModifier);
    EXPECT_EQ(page->text(), opening);
    EXPECT_FALSE(page->saveButton()->isEnabled());
}

// The pair holds the brace beside the caret first and its partner second. A second value of -1
// means unmatched, and -1 twice means nothing is highlighted.
TEST_F(EditorPageTest, BracesAreMatchedByStyleAndOnlyWithinReach)
{
    // Ten bytes longer than the search reaches, so the partner exists but lies outside the range.
    const QString far(int(CodeEditor::braceSearchBytes) + 10, u'a');
    const QString near(1000, u'a');
    struct Case
    {
        QList<Language> languages;
        QString text;
        int caret;
        std::pair<long, long> braces;
    };
    // In f(a[1]) a caret at 7 has no character after it, so the bracket before it at 6 is used and
    // pairs with 1. A caret at 3 stands before the square bracket, which pairs with 5.
    const Case cases[] = {
        // The brace inside the string has another style and does not close the object.
        {{Language::json}, QStringLiteral("{\"a\": \"}\"}"), 0, {0, 9}},
        {{Language::javaScript}, QStringLiteral("f(a[1])"), 7, {6, 1}},
        {{Language::javaScript}, QStringLiteral("f(a[1])"), 3, {3, 5}},
        {{Language::javaScript}, QStringLiteral("x = 1"), 2, {-1, -1}},
        // No partner up to the end of the document: shown as unmatched.
        {{Language::json}, QStringLiteral("[1, 2"), 0, {0, -1}},
        {{}, QStringLiteral("{") + near + QStringLiteral("}"), 0, {0, 1001}},
        {{}, QStringLiteral("{") + near + QStringLiteral("}"), 1002, {1001, 0}},
        // Too far to look: neither matched nor marked unmatched.
        {{}, QStringLiteral("{") + far + QStringLiteral("}"), 0, {-1, -1}},
        {{}, QStringLiteral("{") + far + QStringLiteral("}"), int(far.size()) + 2, {-1, -1}},
    };
    for (const Case &c : cases) {
        auto page = open(c.text, c.languages);
        CodeEditor &editor = *page->editor();
        // Matching compares styles, so the whole text is styled first; the brace inside the JSON
        // string is told apart only by that.
        editor.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0ul, -1l);
        editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(c.caret));
        // Asks for the paint at once and does not leave it to the event loop, so the highlight is
        // up to date when read.
        editor.viewport()->repaint();
        EXPECT_EQ(editor.highlightedBraces(), c.braces) << c.text.left(24).toStdString() << " @" << c.caret;
    }
}

// Styling is lazy, so the last lines get their styles only when they come into view. The same
// lines are checked again after an edit far above them.
TEST_F(EditorPageTest, TheEndOfALongDocumentIsStyledOnceScrolledTo)
{
    QString text;
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("key-%1: %1\n").arg(i);
    text += QStringLiteral("# the end\nlast: 7\n");
    auto page = open(text);
    CodeEditor &editor = *page->editor();
    // The text ends in a line break, so the last line counted is empty. Two less than the count is
    // the index of "last: 7", and the comment stands one line above it.
    const int lastLine = editor.lines() - 2;
    editor.setCursorPosition(lastLine, 0);
    editor.ensureLineVisible(lastLine);
    editor.viewport()->repaint();
    const int comment = int(editor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, lastLine - 1));
    // In "last: 7" the digit is six bytes after the start of the line.
    const int number = int(editor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, lastLine)) + 6;
    EXPECT_EQ(editor.styleAt(comment), QsciLexerYAML::Comment);
    EXPECT_EQ(editor.styleAt(number), QsciLexerYAML::Number);

    // Typing near the start restyles the end again once it is shown.
    editor.setCursorPosition(0, 0);
    editor.ensureLineVisible(0);
    // Adds one byte at the very start, which is why the two positions are read one further on
    // below. It also turns the first line into a comment.
    press(editor, Qt::Key_NumberSign, QStringLiteral("#"));
    editor.setCursorPosition(lastLine, 0);
    editor.ensureLineVisible(lastLine);
    editor.viewport()->repaint();
    EXPECT_EQ(editor.styleAt(comment + 1), QsciLexerYAML::Comment);
    EXPECT_EQ(editor.styleAt(number + 1), QsciLexerYAML::Number);
}

// Each way of pasting has to give the same result: line breaks turned into the document's own, one
// change reported, the caret in the right place, and one undo step for the replaced selection and
// the new text together.
TEST_F(EditorPageTest, APasteTakesTheSelectionsPlaceWithTheDocumentsLineEndsAsOneStep)
{
    const QString opening = QStringLiteral("key: value\nnext: 2\n");
    enum class Way { ctrlV, shiftInsert, menu };
    struct Case
    {
        Way way;
        // A byte range to select first; equal values only place the caret.
        int from, to;
        QString clip;
        bool rectangular;
        QString text;
        int caret;
    };
    // In the first row the 13 bytes of one, two and three with single line feeds replace the 5 of
    // value, so the caret goes from 5 to 18. In the second, each é takes two bytes, so été and its
    // line break end at 6.
    const Case cases[] = {
        {Way::ctrlV, 5, 10, QStringLiteral("one\r\ntwo\rthree"), false,
         QStringLiteral("key: one\ntwo\nthree\nnext: 2\n"), 18},
        {Way::shiftInsert, 0, 0, QStringLiteral("\u00E9t\u00E9\n"), false,
         QStringLiteral("\u00E9t\u00E9\nkey: value\nnext: 2\n"), 6},
        {Way::menu, 0, 3, QStringLiteral("name"), false, QStringLiteral("name: value\nnext: 2\n"), 4},
        {Way::menu, 11, 11, QStringLiteral("a\r\n\r\nb"), false,
         QStringLiteral("key: value\na\n\nbnext: 2\n"), 15},
        // A column copied from a rectangular selection goes in as a column, the caret staying at its top.
        {Way::ctrlV, 0, 0, QStringLiteral("ab\ncd"), true, QStringLiteral("abkey: value\ncdnext: 2\n"), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.way) << " " << c.clip.toStdString());
        auto page = open(opening);
        CodeEditor &editor = *page->editor();
        // Not deleted here, because the clipboard takes ownership of it.
        auto *data = new QMimeData;
        data->setText(c.clip);
        // This extra format is what marks the clip as a column; the plain text alone would go in
        // as ordinary lines.
        if (c.rectangular)
            data->setData(QStringLiteral("text/x-qscintilla-rectangular"), c.clip.toUtf8());
        QApplication::clipboard()->setMimeData(data);
        editor.selectRange(c.from, c.to);
        int changes = 0;
        QObject::connect(&editor, &QsciScintilla::textChanged, [&] { ++changes; });
        switch (c.way) {
        case Way::ctrlV:
            press(editor, Qt::Key_V, QString(), Qt::ControlModifier);
            break;
        case Way::shiftInsert:
            press(editor, Qt::Key_Insert, QString(), Qt::ShiftModifier);
            break;
        case Way::menu:
            page->showContextMenu(QPoint(40, 120));
            // Ends the test if no menu was opened, since the next line dereferences it.
            ASSERT_NE(page->contextMenu(), nullptr);
            page->contextMenu()->trigger(QStringLiteral("Paste"));
            break;
        }
        EXPECT_EQ(page->text(), c.text);
        EXPECT_EQ(editor.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS), c.caret);
        EXPECT_FALSE(editor.hasSelectedText());
        EXPECT_EQ(changes, 1);
        EXPECT_TRUE(page->saveButton()->isEnabled());
        press(editor, Qt::Key_Z, QString(), Qt::ControlModifier);
        EXPECT_EQ(page->text(), opening);
        // With the opening text back after a single undo, an empty history shows that the paste
        // left no second step behind.
        EXPECT_FALSE(editor.isUndoAvailable());
    }
}

TEST_F(EditorPageTest, AVeryLongDocumentIsStyledUpToTheViewOnLaterTurns)
{
    // More lines than one paint styles at most, and past the length styled in slices.
    QString text;
    // Both conditions have to be met before the loop stops: more than 65536 lines, and more text
    // than the slice limit.
    for (int i = 0; i <= 0x10000 || text.size() <= CodeEditor::sliceStylingBytes; ++i)
        text += QStringLiteral("key-%1: %1\n").arg(i);
    text += QStringLiteral("# the end\nlast: 7\n");
    // Opens short and takes the long text by paste, so styling starts from an edit and not from
    // the page's opening content.
    auto page = open(QStringLiteral("first: 1\n"));
    CodeEditor &editor = *page->editor();
    QApplication::clipboard()->setText(text);
    // Moves the caret to the end, so the paste follows the first line and the closing comment and
    // number stay last.
    editor.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    press(editor, Qt::Key_V, QString(), Qt::ControlModifier);
    const int lastLine = editor.lines() - 2;
    editor.ensureLineVisible(lastLine);
    editor.viewport()->repaint();
    const int comment = int(editor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, lastLine - 1));
    const int number = int(editor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, lastLine)) + 6;
    // The paint has left most of the text before the view to later turns.
    EXPECT_LT(editor.SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED), comment);
    // Needs no further scrolling or painting by the test: running the event loop has to be enough
    // for the styling to reach the view.
    EXPECT_TRUE(focuslook::waitFor([&] {
        return editor.styleAt(comment) == QsciLexerYAML::Comment &&
               editor.styleAt(number) == QsciLexerYAML::Number;
    }));
}

// An import returns nothing on success and the message on failure. A refused file must leave the
// text as it was and show the same message in a toast.
TEST_F(EditorPageTest, AFileImportIsOneUndoStepAndRefusesLargeOrNonUtf8Files)
{
    auto page = open(QStringLiteral("old: 1\n"));
    const QString good = writeFile(QStringLiteral("good.yaml"), QByteArray("new: 2\nname: \xc3\xa9t\xc3\xa9\n"));
    EXPECT_EQ(page->importFromFile(good), std::nullopt);
    EXPECT_EQ(page->text(), QStringLiteral("new: 2\nname: été\n"));
    EXPECT_TRUE(page->saveButton()->isEnabled());
    page->editor()->undo();
    EXPECT_EQ(page->text(), QStringLiteral("old: 1\n"));
    // The history is empty after one undo, so clearing the old text and adding the new one count
    // as a single step.
    EXPECT_FALSE(page->editor()->isUndoAvailable());
    page->editor()->redo();
    EXPECT_EQ(page->text(), QStringLiteral("new: 2\nname: été\n"));
    // Back to the opening text, which the refusals below must leave standing.
    page->editor()->undo();

    // One byte over 10 MiB, which is 10 x 1024 x 1024 = 10,485,760.
    const QString tooLarge = writeFile(QStringLiteral("large.yaml"), QByteArray(10'485'761, 'a'));
    EXPECT_EQ(page->importFromFile(tooLarge), appLocalizations().importFileTooLarge());
    // A lone 0xE9 is é in Latin-1, but in UTF-8 it starts a longer sequence, which the line break
    // after it cuts off.
    const QString latin1 = writeFile(QStringLiteral("latin1.yaml"), QByteArray("name: caf\xe9\n"));
    EXPECT_EQ(page->importFromFile(latin1), appLocalizations().importNotUtf8());
    EXPECT_EQ(page->text(), QStringLiteral("old: 1\n"));
    // The complete list is compared, so it also shows that the successful import before raised no
    // toast.
    EXPECT_EQ(toasts, (QStringList{QStringLiteral("Loading failed: ") + appLocalizations().importFileTooLarge(),
                                   QStringLiteral("Loading failed: ") + appLocalizations().importNotUtf8()}));

    // Exactly at the limit is still taken in.
    const QString atLimit = writeFile(QStringLiteral("limit.yaml"), QByteArray(10'485'760, 'b'));
    EXPECT_EQ(page->importFromFile(atLimit), std::nullopt);
    EXPECT_EQ(page->editor()->documentLength(), 10'485'760);
}

// A 404 and an oversized body both have to leave the text alone, while an empty reply with status
// 200 counts as a success and empties it.
TEST_F(EditorPageTest, UrlImportReplacesTheTextOrLeavesItWithTheFailureShown)
{
    testhttp::LoopbackServer server;
    server.get("/rules.yaml", [](const testhttp::Request &) { return testhttp::Reply::text(200, "rules: []\n"); });
    server.get("/empty", [](const testhttp::Request &) { return testhttp::Reply::text(200, ""); });
    server.get("/gone", [](const testhttp::Request &) { return testhttp::Reply::text(404, "no"); });
    testhttp::Reply endless;
    endless.generatedBodySize = testhttp::Reply::endless;
    // With no length announced, the size limit can only be noticed while the body is arriving.
    endless.omitContentLength = true;
    server.get("/endless", [endless](const testhttp::Request &) { return endless; });

    auto page = open(QStringLiteral("old: 1\n"));
    EXPECT_EQ(importUrl(*page, server.url(QStringLiteral("/rules.yaml"))), std::nullopt);
    EXPECT_EQ(page->text(), QStringLiteral("rules: []\n"));

    // An empty body empties the text; one undo brings back what was there.
    EXPECT_EQ(importUrl(*page, server.url(QStringLiteral("/empty"))), std::nullopt);
    EXPECT_EQ(page->text(), QString());
    page->editor()->undo();
    EXPECT_EQ(page->text(), QStringLiteral("rules: []\n"));

    // The order matters: the endless reply comes last, so the last toast after the loop is the one
    // about the size.
    for (const char *path : {"/gone", "/endless"}) {
        const auto failure = importUrl(*page, server.url(QString::fromLatin1(path)));
        ASSERT_TRUE(failure) << path;
        EXPECT_EQ(page->text(), QStringLiteral("rules: []\n")) << path;
        EXPECT_EQ(toasts.last(), QStringLiteral("Loading failed: ") + *failure) << path;
    }
    EXPECT_EQ(toasts.last(), QStringLiteral("Loading failed: ") + appLocalizations().responseDataTooLarge());
    // The failure names its kind, never the address.
    EXPECT_FALSE(toasts.join(u' ').contains(QStringLiteral("127.0.0.1")));
}

// Uses the fixture's clock in place of real waiting, and checks both sides of the limit: still
// running one millisecond before it, finished once it is reached.
TEST_F(EditorPageTest, UrlImportGivesUpAfterThirtySeconds)
{
    testhttp::LoopbackServer server;
    testhttp::Reply stall;
    stall.stall = true;
    server.get("/slow", [stall](const testhttp::Request &) { return stall; });
    auto page = open(QStringLiteral("kept: true\n"));

    std::optional<QString> failure;
    bool done = false;
    // Starts the import without waiting for it. The returned task is kept in a variable while the
    // test moves the clock.
    auto running = importInto(page.get(), server.url(QStringLiteral("/slow")).toString(), &failure, &done);
    // The request has to have reached the server before time is moved, so that the limit passes
    // during the transfer.
    ASSERT_TRUE(testsupport::runUntil([&] { return server.requestCount() == 1; }, 10s));
    clock.advance(Request::textTransferTimeout - 1ms);
    // Gives a timer that fired too early the chance to finish the import, which the next check
    // would catch.
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    clock.advance(1ms);
    ASSERT_TRUE(testsupport::runUntil([&] { return done; }, 10s));
    ASSERT_TRUE(failure);
    EXPECT_EQ(page->text(), QStringLiteral("kept: true\n"));
    EXPECT_EQ(toasts.last(), QStringLiteral("Loading failed: ") + *failure);
    server.stop();
}

// The validator returns nothing for an accepted address and the message to show otherwise. An
// empty value has its own message, and the scheme is compared with case, so HTTPS in capitals is
// refused.
TEST_F(EditorPageTest, TheUrlDialogTakesOnlyHttpAndHttpsInLowerCase)
{
    const QString empty = QStringLiteral("Value cannot be empty");
    const QString notUrl = QStringLiteral("Value must be a url");
    const std::pair<QString, std::optional<QString>> cases[] = {
        {QString(), empty},
        {QStringLiteral("https://example.com/a.js"), std::nullopt},
        {QStringLiteral("http://example.com/a.js"), std::nullopt},
        // The download fetches http and https only, so ftp is refused here rather than failing later.
        {QStringLiteral("ftp://example.com/a.js"), notUrl},
        {QStringLiteral("HTTPS://example.com/a.js"), notUrl},
        {QStringLiteral("example.com/a.js"), notUrl},
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(EditorPage::validateImportUrl(value), expected) << value.toStdString();
}

// Copy and Cut need a selection, and Select all appears only when a part is selected: with all 8
// bytes of the text chosen there is nothing more to select.
TEST_F(EditorPageTest, TheSelectionMenuOffersWhatTheSelectionAllows)
{
    auto page = open(QStringLiteral("one two\n"));
    CodeEditor &editor = *page->editor();
    const QString copy = QStringLiteral("Copy"), paste = QStringLiteral("Paste"), cut = QStringLiteral("Cut"),
                  all = QStringLiteral("Select all");
    struct Case
    {
        int from;
        int to;
        QStringList labels;
    };
    const Case cases[] = {
        {0, 0, {paste}},
        {0, 8, {copy, paste, cut}},
        {0, 3, {copy, paste, cut, all}},
    };
    for (const Case &c : cases) {
        editor.selectRange(c.from, c.to);
        page->showContextMenu(QPoint(40, 120));
        ASSERT_NE(page->contextMenu(), nullptr);
        EXPECT_EQ(page->contextMenu()->labels(), c.labels) << c.from << "-" << c.to;
    }

    // Running an item closes the menu.
    page->contextMenu()->trigger(all);
    // The menu still open from the last row, with 0 to 3 selected, is the one that offered this
    // item.
    EXPECT_TRUE(editor.isAllSelected());
    // Deferred deletions are not run by ordinary event processing at this level, so they are
    // dispatched here; only then can the page report that the menu is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page->contextMenu(), nullptr);

    // Once it stands, the menu closes as soon as nothing is selected.
    editor.selectRange(0, 3);
    page->showContextMenu(QPoint(40, 120));
    ASSERT_NE(page->contextMenu(), nullptr);
    // An empty range clears the selection, which has to close the menu without any click.
    editor.selectRange(2, 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page->contextMenu(), nullptr);
}

// Without a list, Escape has to travel from the editor through the page to the sheet. With one
// open, the editor uses the key to close the list and the sheet must not see it.
TEST_F(EditorPageTest, EscapeInTheTextLeavesThePageUnlessTheEditorHasAListOpen)
{
    for (const bool listOpen : {false, true}) {
        SCOPED_TRACE(listOpen);
        auto page = open(QStringLiteral("alpha: 1\nalphabet: 2\n"));
        Sheet sheet;
        // A key event that a widget ignores goes on to its parent, so the page has to be a child
        // of the sheet for Escape to arrive there.
        page->setParent(&sheet);
        CodeEditor &editor = *page->editor();
        if (listOpen) {
            editor.showUserList(1, {QStringLiteral("alpha"), QStringLiteral("alphabet")});
            ASSERT_TRUE(editor.isListActive());
        }
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&editor, &escape);
        EXPECT_EQ(sheet.escaped, !listOpen);
        if (listOpen)
            EXPECT_FALSE(editor.isListActive());
        // Detached before the sheet is destroyed. A parent deletes its children, and the
        // unique_ptr would then delete the page a second time.
        page->setParent(nullptr);
    }
}

// Tab indents the code; Ctrl+Tab leaves the text for the next control and Ctrl+Shift+Tab for the one
// before, as the editor's description tells the screen reader, leaving the text as it was.
TEST_F(EditorPageTest, CtrlTabAndCtrlShiftTabLeaveTheCode)
{
    auto page = open(QStringLiteral("alpha: 1\n"));
    // Widgets report focus only inside the active window, so the hasFocus checks need this.
    QApplication::setActiveWindow(page.get());
    CodeEditor &editor = *page->editor();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&editor)->text(QAccessible::Description),
              QStringLiteral("Ctrl+Tab moves on to the next control, Ctrl+Shift+Tab back to the previous one"));
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "Ctrl+Tab" : "Ctrl+Shift+Tab");
        editor.setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(editor.hasFocus());
        // The target is worked out before the key is sent, by following the focus chain past
        // widgets that are not tab stops, so the test does not name a particular control.
        QWidget *expected = forward ? editor.nextInFocusChain() : editor.previousInFocusChain();
        while (expected && !isTabStop(expected))
            expected = forward ? expected->nextInFocusChain() : expected->previousInFocusChain();
        if (forward)
            press(editor, Qt::Key_Tab, QString(), Qt::ControlModifier);
        else
            press(editor, Qt::Key_Backtab, QString(), Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_FALSE(editor.hasFocus());
        EXPECT_EQ(QApplication::focusWidget(), expected);
    }
    EXPECT_EQ(editor.text(), QStringLiteral("alpha: 1\n"));
    // A plain Tab stays in the code.
    editor.setFocus(Qt::TabFocusReason);
    // The text has to change here, which tells an indent from a key that was merely swallowed.
    press(editor, Qt::Key_Tab, QStringLiteral("\t"));
    EXPECT_TRUE(editor.hasFocus());
    EXPECT_NE(editor.text(), QStringLiteral("alpha: 1\n"));
}

// One page goes through a sequence of keys in which each row starts from the state the last one
// left. Throughout, no Escape may reach the sheet, and the edit made at the start must survive.
TEST_F(EditorPageTest, EscapeAndCtrlFInTheFindBarKeepThePageAndItsEdits)
{
    auto page = open(QStringLiteral("alpha: 1\nbeta: 2\n"));
    Sheet sheet;
    sheet.resize(600, 700);
    page->setParent(&sheet);
    page->resize(600, 700);
    sheet.show();
    sheet.activateWindow();
    QApplication::setActiveWindow(&sheet);
    CodeEditor &editor = *page->editor();
    FindPanel &panel = *page->findPanel();
    // The inner widget that takes the typing; keys and focus checks have to go to it and not to
    // the field around it.
    QWidget *query = panel.input()->editor();
    editor.setFocus();
    editor.setCursorPosition(0, 0);
    press(editor, Qt::Key_X, QStringLiteral("x"));
    // Compared after each row, so a shortcut that typed a letter or undid something would show up.
    const QString edited = page->text();
    ASSERT_NE(edited, QStringLiteral("alpha: 1\nbeta: 2\n"));

    // Each key in turn, where the focus is (the search open or not as the row before left it).
    struct Case
    {
        const char *name;
        QWidget *target;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool findOpen;
        QWidget *focused;
    };
    const Case cases[] = {
        // Ctrl+F in the text opens the search with the focus in its query.
        {"Ctrl+F in the text", &editor, Qt::Key_F, Qt::ControlModifier, true, query},
        // Pressed again in the query, it stays there.
        {"Ctrl+F in the query", query, Qt::Key_F, Qt::ControlModifier, true, query},
        // Escape in the query ends the search only, and the text has the focus again.
        {"Escape in the query", query, Qt::Key_Escape, Qt::NoModifier, false, &editor},
        {"Ctrl+F again", &editor, Qt::Key_F, Qt::ControlModifier, true, query},
        // Escape from the text while the search is open ends the search first.
        {"Escape in the text over the search", &editor, Qt::Key_Escape, Qt::NoModifier, false, &editor},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only rows aimed at the text set the focus themselves. For the query, the focus has to be
        // there already from the Ctrl+F before it.
        if (c.target == &editor)
            editor.setFocus();
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        QApplication::sendEvent(c.target, &event);
        EXPECT_EQ(page->find()->isOpen(), c.findOpen);
        EXPECT_EQ(panel.isVisible(), c.findOpen);
        EXPECT_TRUE(c.focused->hasFocus());
        EXPECT_FALSE(sheet.escaped);
        EXPECT_EQ(page->text(), edited);
    }
    // The sheet is destroyed before the page's unique_ptr, so the page has to leave it first or it
    // would be deleted twice.
    page->setParent(nullptr);
}

// The more menu opens at its button: its right edge 48 from the button's left, its top 8 above the
// button's, wherever the page stands in the window.
TEST_F(EditorPageTest, TheMoreMenuOpensAtItsButton)
{
    QWidget window;
    window.resize(1000, 800);
    EditorPageProps props;
    props.content = QStringLiteral("a: 1\n");
    props.languages = {Language::yaml};
    // Owned by the window, which deletes it as its child.
    auto *page = new EditorPage(store, props, &window);
    // Placed away from the window's corner, so a menu positioned in page coordinates would miss by
    // 40 and 100.
    page->setGeometry(40, 100, 600, 700);
    layOut(window, {1000, 800});
    page->moreButton()->click();
    CommonPopupMenu *menu = nullptr;
    ASSERT_TRUE(testsupport::runUntil(
        [&] {
            menu = window.findChild<CommonPopupMenu *>();
            // Being visible is not enough: the width is used below, so the wait lasts until the
            // menu has one.
            return menu && menu->isVisible() && menu->width() > 0;
        },
        10s));
    // Button and menu are both mapped into the window's coordinates, as they may have different
    // parents.
    const QPoint button = page->moreButton()->mapTo(&window, QPoint(0, 0));
    const QRect placed(menu->mapTo(&window, QPoint(0, 0)), menu->size());
    // A button at x 500 puts the menu's right edge at 548. The edge is x plus width, because
    // QRect::right() gives one less.
    EXPECT_EQ(placed.x() + placed.width(), button.x() + 48);
    EXPECT_EQ(placed.y(), button.y() - 8);
}

TEST_F(EditorPageTest, TheMoreMenuFollowsTheUndoHistory)
{
    auto page = open(QStringLiteral("a: 1\n"));
    // Fetches the items anew on each call, since their enabled state follows the history. A plus
    // after the label means enabled, a minus disabled.
    auto labelsEnabled = [&] {
        QStringList out;
        for (const PopupMenuItemData &item : page->moreMenuItems())
            out.append(item.label + (item.isEnabled() ? QStringLiteral("+") : QStringLiteral("-")));
        return out;
    };
    EXPECT_EQ(labelsEnabled(),
              (QStringList{QStringLiteral("Search+"), QStringLiteral("undo-"), QStringLiteral("redo-"),
                           QStringLiteral("External fetch+")}));
    // Each entry shows the icon that names its action.
    QStringList icons;
    for (const PopupMenuItemData &item : page->moreMenuItems())
        icons.append(item.icon ? item.icon->toString() : QString());
    EXPECT_EQ(icons, (QStringList{QStringLiteral("search"), QStringLiteral("undo"), QStringLiteral("redo"),
                                  QStringLiteral("arrow_downward")}));
    page->editor()->insertAt(QStringLiteral("b: 2\n"), 1, 0);
    // Index 1 is undo and index 2 is redo, in the order checked above.
    EXPECT_EQ(labelsEnabled()[1], QStringLiteral("undo+"));
    page->editor()->undo();
    EXPECT_EQ(labelsEnabled()[2], QStringLiteral("redo+"));
    const auto items = page->moreMenuItems();
    // Stops before the two entries are indexed if their number is not two.
    ASSERT_EQ(items.back().subItems.size(), 2u);
    EXPECT_EQ(items.back().subItems[0].label, QStringLiteral("Import from URL"));
    EXPECT_EQ(items.back().subItems[1].label, QStringLiteral("Import from file"));
}

} // namespace
