#pragma once

#include "widgets/modal_route.h"
#include "widgets/widget_fixture.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QKeyEvent>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

// A window that routes open over, active so that the keyboard goes where a route puts it.
struct TestWindow
{
    explicit TestWindow(QSize size = {800, 600})
    {
        widget.resize(size);
        widget.show();
        widget.activateWindow();
        QApplication::setActiveWindow(&widget);
        QApplication::processEvents();
    }
    QWidget widget;
};

// The outcome of a dialog shown through one of the show…Dialog functions: nothing until the dialog
// has closed and handed over its result.
template <typename T> struct Pending
{
    std::shared_ptr<std::optional<std::optional<T>>> outcome =
        std::make_shared<std::optional<std::optional<T>>>();
    QCoro::Task<> runner;

    bool finished() const { return outcome->has_value(); }
    std::optional<T> result() const { return outcome->value_or(std::nullopt); }
};

template <typename T> Pending<T> track(QCoro::Task<std::optional<T>> task)
{
    Pending<T> pending;
    pending.runner = [](QCoro::Task<std::optional<T>> shown,
                        std::shared_ptr<std::optional<std::optional<T>>> outcome) -> QCoro::Task<> {
        std::optional<T> value = co_await std::move(shown);
        *outcome = value;
    }(std::move(task), pending.outcome);
    return pending;
}

// One key pressed and released on `widget`; unhandled presses travel up to its parents.
inline void pressKey(QWidget *widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                     const QString &text = {})
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &up);
}

// The widget with the keyboard, or `fallback` when the platform has not moved focus.
inline QWidget *keyboardTarget(QWidget *fallback)
{
    QWidget *focused = QApplication::focusWidget();
    return focused ? focused : fallback;
}

// Fails the test when painting complained while it ran (a layer drawn inside another one, say):
// such frames come out incomplete on screen.
class PainterWarningGuard
{
  public:
    PainterWarningGuard() : previous_(qInstallMessageHandler(&PainterWarningGuard::handle))
    {
        active() = this;
    }
    ~PainterWarningGuard()
    {
        qInstallMessageHandler(previous_);
        active() = nullptr;
        EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join(QLatin1Char('\n')).toStdString();
    }

  private:
    static PainterWarningGuard *&active()
    {
        static PainterWarningGuard *guard = nullptr;
        return guard;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (active() && type == QtWarningMsg && message.startsWith(QLatin1String("QPainter")))
            active()->warnings_ << message;
        else if (active() && active()->previous_)
            active()->previous_(type, context, message);
    }

    QtMessageHandler previous_;
    QStringList warnings_;
};
