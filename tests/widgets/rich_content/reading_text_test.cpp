// A panel document read from the keyboard: a caret the arrows move line by line, the page following it,
// and the accessibility bus reading the line the caret is on (a table a row at a time).
#include "support_ui/focus_look.h"
#include "widgets/rich_html_view.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <utility>

namespace {

void press(QWidget *widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &event);
}

// Every move of the caret (the view tells the bus of each, with the caret's new place).
struct CaretMoves
{
    explicit CaretMoves(QTextEdit *view)
    {
        QObject::connect(view, &QTextEdit::cursorPositionChanged, &context, [this, view] {
            moves.append(view->textCursor().position());
        });
    }
    QList<int> take() { return std::exchange(moves, {}); }

    QObject context;
    QList<int> moves;
};

// An article in a scrolling page that is shorter than it, focused from the keyboard.
struct ArticlePage
{
    explicit ArticlePage(const QString &html)
    {
        window.resize(420, 240);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        page = new QScrollArea;
        page->setWidgetResizable(true);
        column->addWidget(page);
        auto *inner = new QWidget;
        auto *innerColumn = new QVBoxLayout(inner);
        view = new RichHtmlView(RichHtmlView::Flavor::document, [] { return QStringLiteral("Steps"); });
        innerColumn->addWidget(view);
        page->setWidget(inner);
        window.show();
        view->setContent(html);
    }
    // Whether the caret's line is in sight in the page.
    bool caretShown() const
    {
        const QRect caret = view->cursorRect();
        const QRect inPage(view->viewport()->mapTo(page->viewport(), caret.topLeft()), caret.size());
        return page->viewport()->rect().contains(inPage);
    }
    QAccessibleTextInterface *text() const
    {
        return QAccessible::queryAccessibleInterface(view)->textInterface();
    }
    QString line() const
    {
        int start = 0;
        int end = 0;
        return text()->textAtOffset(text()->cursorPosition(), QAccessible::LineBoundary, &start, &end);
    }

    QWidget window;
    QScrollArea *page = nullptr;
    RichHtmlView *view = nullptr;
};

} // namespace

TEST(ReadingText, TheArrowsMoveACaretThatTheBusReadsLineByLineFromTheTop)
{
    QString html = QStringLiteral("<h2>Install</h2><p>Download the program.</p>");
    for (int i = 1; i <= 30; ++i)
        html += QStringLiteral("<p>Step %1 of the guide.</p>").arg(i);
    html += QStringLiteral("<p>Write to support.</p>");
    ArticlePage article(html);
    ASSERT_TRUE(focuslook::waitFor([&] { return article.view->isComplete(); }));

    // A read-only text, named by its title, whose caret is at its top: reading all reads from there.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(article.view);
    ASSERT_NE(article.text(), nullptr);
    EXPECT_EQ(face->role(), QAccessible::EditableText);
    EXPECT_TRUE(face->state().readOnly);
    EXPECT_FALSE(face->state().editable);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Steps"));
    EXPECT_EQ(article.text()->cursorPosition(), 0);
    EXPECT_EQ(article.line(), QStringLiteral("Install\n"));
    EXPECT_TRUE(article.text()->text(0, article.text()->characterCount()).endsWith(u"Write to support."));

    CaretMoves moves(article.view);
    article.view->setFocus(Qt::TabFocusReason);
    press(article.view, Qt::Key_Down);
    EXPECT_EQ(article.line(), QStringLiteral("Download the program.\n"));
    press(article.view, Qt::Key_Down);
    EXPECT_EQ(article.line(), QStringLiteral("Step 1 of the guide.\n"));
    EXPECT_EQ(moves.take().size(), 2);

    // The page follows the caret down to the end and back to the top.
    QScrollBar *bar = article.page->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    press(article.view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(article.line(), QStringLiteral("Write to support."));
    EXPECT_GT(bar->value(), 0);
    EXPECT_TRUE(article.caretShown());
    press(article.view, Qt::Key_Up);
    EXPECT_EQ(article.line(), QStringLiteral("Step 30 of the guide.\n"));
    press(article.view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(article.text()->cursorPosition(), 0);
    EXPECT_TRUE(article.caretShown());
    EXPECT_EQ(moves.take().size(), 3);

    // A screenful at a time, the page with it.
    const int top = bar->value();
    press(article.view, Qt::Key_PageDown);
    EXPECT_GT(bar->value(), top);
    EXPECT_TRUE(article.caretShown());
    EXPECT_TRUE(article.line().startsWith(u"Step ")) << article.line().toStdString();
}

TEST(ReadingText, ALongParagraphIsReadByTheLinesItIsDrawnIn)
{
    const QString words = QStringLiteral("words that wrap ").repeated(40).trimmed();
    ArticlePage article(QStringLiteral("<p>%1</p><p>After.</p>").arg(words));
    ASSERT_TRUE(focuslook::waitFor([&] { return article.view->isComplete(); }));
    article.view->setFocus(Qt::TabFocusReason);

    // Each line is what the view draws on it; read one after the other they give the paragraph back.
    QString read;
    for (int guard = 0; guard < 100 && !article.line().endsWith(u'\n'); ++guard) {
        const QString line = article.line();
        EXPECT_LT(line.size(), words.size());
        read += line;
        press(article.view, Qt::Key_Down);
    }
    read += article.line();
    EXPECT_EQ(read, words + u'\n');
    press(article.view, Qt::Key_Down);
    EXPECT_EQ(article.line(), QStringLiteral("After."));
}

TEST(ReadingText, ATableIsReadARowAtATime)
{
    ArticlePage article(QStringLiteral("<p>Plans:</p>"
                                       "<table><tr><th>Plan</th><th>Price</th><th>Traffic</th></tr>"
                                       "<tr><td>Basic</td><td>10</td><td>100 GB</td></tr>"
                                       "<tr><td>Pro</td><td>20</td><td>1 TB</td></tr></table>"
                                       "<p>Pick one.</p>"));
    ASSERT_TRUE(focuslook::waitFor([&] { return article.view->isComplete(); }));
    article.view->setFocus(Qt::TabFocusReason);

    QStringList lines{article.line()};
    for (int i = 0; i < 4; ++i) {
        press(article.view, Qt::Key_Down);
        lines << article.line().trimmed();
    }
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Plans:\n"), QStringLiteral("Plan\nPrice\nTraffic"),
                                  QStringLiteral("Basic\n10\n100 GB"), QStringLiteral("Pro\n20\n1 TB"),
                                  QStringLiteral("Pick one.")}));
    // And back up, row by row.
    press(article.view, Qt::Key_Up);
    EXPECT_EQ(article.line().trimmed(), QStringLiteral("Pro\n20\n1 TB"));
    press(article.view, Qt::Key_Up);
    press(article.view, Qt::Key_Up);
    press(article.view, Qt::Key_Up);
    EXPECT_EQ(article.line(), QStringLiteral("Plans:\n"));
}
