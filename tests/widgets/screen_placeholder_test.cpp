#include "widget_fixture.h"

#include "l10n/app_localizations.h"
#include "widgets/icon_button.h"
#include "widgets/screen_placeholder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

namespace {

using ScreenPlaceholderTest = WidgetTest;

void sendMouseBack(QWidget *widget)
{
    const QPointF at = QRectF(widget->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::BackButton, Qt::BackButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::BackButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

void sendKey(QWidget *widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

// A screen that is not built yet can always be left: its back button, Escape and the mouse's back button
// (also over its body) each ask once; other keys do not.
TEST_F(ScreenPlaceholderTest, BackButtonEscapeAndMouseBackAskToLeave)
{
    ScreenPlaceholder page([] { return QStringLiteral("Register"); });
    page.resize(380, 400);
    page.show();
    QApplication::processEvents();
    Recorder<> left(&page, &ScreenPlaceholder::leaveRequested);

    EXPECT_EQ(page.title(), QStringLiteral("Register"));
    auto *message = qobject_cast<QLabel *>(page.body());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("Register"));
    ASSERT_NE(page.backButton(), nullptr);
    EXPECT_TRUE(page.backButton()->isVisibleTo(&page));
    // It takes the keyboard, so Escape reaches it rather than the page below.
    EXPECT_EQ(page.focusPolicy(), Qt::StrongFocus);

    input::click(page.backButton());
    EXPECT_EQ(left.count(), 1);
    sendKey(&page, Qt::Key_Escape);
    EXPECT_EQ(left.count(), 2);
    sendMouseBack(message);
    EXPECT_EQ(left.count(), 3);
    sendKey(&page, Qt::Key_A);
    input::click(message);
    EXPECT_EQ(left.count(), 3);
}

// A change of language titles the open placeholder again, in its bar and in its middle.
TEST_F(ScreenPlaceholderTest, ALanguageChangeTitlesItAgain)
{
    QString title = QStringLiteral("Register");
    ScreenPlaceholder page([&title] { return title; });
    title = QStringLiteral("注册");
    Q_EMIT localeNotifier().changed(QStringLiteral("zh_CN"));
    EXPECT_EQ(page.title(), title);
    auto *message = qobject_cast<QLabel *>(page.body());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), title);
}

// The centred title is drawn in its theme role, in the dark theme too.
TEST_F(ScreenPlaceholderTest, TheTitleFollowsTheTheme)
{
    ScreenPlaceholder page([] { return QStringLiteral("Tools"); });
    style::ThemeData dark;
    dark.colors = colorSchemeFromSeed(fallbackSeedColor, SchemeVariant::content, Brightness::dark);
    style::Theme::current().setData(dark);
    auto *message = qobject_cast<QLabel *>(page.body());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->palette().color(QPalette::WindowText), dark.colors.onSurfaceVariant);
}

} // namespace
