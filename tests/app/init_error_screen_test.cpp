/*
 * Builds the start-up error screen directly from an error text and a trace text, then checks what
 * its widgets hold. One test reads the labels as first shown; the other clicks the copy button and
 * follows the clipboard and the confirmation message while stepping a fake clock by hand.
 */
#include "common/clock.h"
#include "pages/error/init_error_screen.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(InitErrorScreenTest, ShowsTheErrorAndTheTraceSelectable)
{
    InitErrorScreen screen(QStringLiteral("database is locked"),
                           QStringLiteral("std::runtime_error thrown\n  at init"));
    screen.show();
    EXPECT_EQ(screen.titleLabel()->text(), QStringLiteral("Init Failed"));
    EXPECT_EQ(screen.errorLabel()->text(), QStringLiteral("database is locked"));
    EXPECT_EQ(screen.stackTraceLabel()->text(), QStringLiteral("std::runtime_error thrown\n  at init"));
    EXPECT_TRUE(screen.errorLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(screen.stackTraceLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Any one of the three font properties is enough; the family itself is not checked.
    EXPECT_TRUE(screen.stackTraceLabel()->font().fixedPitch() ||
                screen.stackTraceLabel()->font().styleHint() == QFont::Monospace ||
                screen.stackTraceLabel()->font().styleHint() == QFont::TypeWriter);
    // Error text is shown as it is, never interpreted as markup.
    EXPECT_EQ(screen.errorLabel()->textFormat(), Qt::PlainText);
    // The fixed captions are looked up by text among all descendant labels, so their order and
    // nesting do not matter.
    const QList<QLabel *> labels = screen.findChildren<QLabel *>();
    QStringList texts;
    for (const QLabel *label : labels)
        texts << label->text();
    EXPECT_TRUE(texts.contains(
        QStringLiteral("The application encountered a critical error during startup and cannot continue.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Error Details:")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Stack Trace:")));
}

TEST(InitErrorScreenTest, CopyPutsBothPartsOnTheClipboardAndConfirmsForTwoSeconds)
{
    FakeClock clock;
    // Locals are destroyed in reverse order: the screen goes first, then the override, and the
    // clock last.
    ClockOverride use(clock);
    InitErrorScreen screen(QStringLiteral("<b>boom</b>"), QStringLiteral("trace line"));
    // A child widget counts as visible only while its window is shown, so the visibility checks
    // below depend on this.
    screen.show();
    EXPECT_EQ(screen.copyButton()->text(), QStringLiteral("Copy Details"));
    EXPECT_FALSE(screen.copiedMessage()->isVisible());

    screen.copyButton()->click();
    // The tags must arrive verbatim, with a blank line between the two parts.
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("=== ERROR ===\n<b>boom</b>\n\n=== STACK TRACE ===\ntrace line"));
    EXPECT_TRUE(screen.copiedMessage()->isVisible());
    EXPECT_EQ(screen.copiedMessage()->text(), QStringLiteral("Error details copied to clipboard"));

    // Pins the boundary: still visible at 1999 ms, hidden at 1999 + 1 = 2000 ms.
    clock.advance(1999ms);
    EXPECT_TRUE(screen.copiedMessage()->isVisible());
    clock.advance(1ms);
    EXPECT_FALSE(screen.copiedMessage()->isVisible());
}
