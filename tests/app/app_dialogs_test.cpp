/*
 * Asks the application's confirmation question three times over one window and answers with a
 * button or the Escape key. A helper starts the question as a task, lets the event loop build the
 * dialog, records what it sees while the question stands, replies, and only then runs the task to
 * its end. The test compares that record and the answer with the expected values.
 */
#include "application_dialogs.h"
#include "l10n/app_localizations.h"
#include "support/run_task.h"
#include "widgets/dialog.h"
#include "widgets/dialog_text_button.h"
#include "widgets/modal_route.h"
#include "widgets/style_tokens.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

enum class Reply { confirm, cancel, escape };

struct Asked
{
    // Empty after Escape, and also when no dialog frame was found.
    std::optional<bool> answer;
    // Top-level windows that were open while the question stood, besides the program's window.
    int otherWindows = 0;
    int nativeButtons = 0;
    QStringList buttons;
    QString title;
    QString message;
    QColor messageColor;
};

Asked askAndReply(QWidget &window, Reply reply)
{
    // The program's window is already open here, so only top-level windows that appear after this
    // point are counted.
    const QWidgetList before = QApplication::topLevelWidgets();
    auto asking = AppDialogs::confirm(&window, QStringLiteral("Tip"), QStringLiteral("Restart the core?"));
    QApplication::processEvents();
    Asked asked;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!before.contains(top) && top->isVisible())
            ++asked.otherWindows;
    }
    asked.nativeButtons = int(window.findChildren<QPushButton *>().size());
    auto *frame = window.findChild<CommonDialog *>();
    EXPECT_NE(frame, nullptr);
    // EXPECT_NE does not leave the function, so this return keeps the lines below from using a
    // null frame.
    if (!frame)
        return asked;
    EXPECT_NE(ModalRoute::of(frame), nullptr);
    asked.title = frame->title();
    if (auto *label = qobject_cast<QLabel *>(frame->child())) {
        asked.message = label->text();
        asked.messageColor = label->palette().color(QPalette::WindowText);
    }
    const QList<DialogTextButton *> buttons = frame->findChildren<DialogTextButton *>();
    for (const DialogTextButton *button : buttons)
        asked.buttons.append(button->text());
    // Cancel is expected first and Confirm last, so the position in the list picks the reply.
    switch (reply) {
    case Reply::confirm:
        buttons.last()->click();
        break;
    case Reply::cancel:
        buttons.first()->click();
        break;
    case Reply::escape: {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Sent straight to the route, so the reply does not depend on which widget has the
        // keyboard focus.
        QApplication::sendEvent(ModalRoute::of(frame), &escape);
        break;
    }
    }
    // Waiting comes after the reply, because the task stays open until the question is answered.
    asked.answer = testsupport::run(std::move(asking));
    return asked;
}

// The shell's confirmation (the core restart, the quit questions) is the program's own dialog laid over
// its window: the dialog frame with the dialogs' text buttons, no desktop dialog and no native buttons,
// its message in the theme's colours also in the dark theme.
TEST(AppDialogsTest, TheConfirmationIsTheProgramsOwnDialog)
{
    AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
    style::ThemeData dark;
    dark.colors = colorSchemeFromSeed(fallbackSeedColor, SchemeVariant::content, Brightness::dark);
    style::Theme::current().setData(dark);
    QWidget window;
    window.resize(600, 500);
    window.show();

    const Asked confirmed = askAndReply(window, Reply::confirm);
    EXPECT_EQ(confirmed.answer, true);
    EXPECT_EQ(confirmed.otherWindows, 0);
    EXPECT_EQ(confirmed.nativeButtons, 0);
    EXPECT_EQ(confirmed.buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Confirm")}));
    EXPECT_EQ(confirmed.title, QStringLiteral("Tip"));
    EXPECT_EQ(confirmed.message, QStringLiteral("Restart the core?"));
    EXPECT_GE(contrastRatio(confirmed.messageColor.rgba(), dark.colors.surfaceContainerHigh.rgba()),
              style::textContrast::body);

    EXPECT_EQ(askAndReply(window, Reply::cancel).answer, false);
    EXPECT_EQ(askAndReply(window, Reply::escape).answer, std::nullopt);
    // The theme is shared by the whole process, so the default data goes back for later tests; a
    // failed EXPECT above does not skip this line.
    style::Theme::current().setData(style::ThemeData{});
}

} // namespace
