#pragma once

#include "common/clock.h"
#include "widgets/animation_clock.h"
#include "widgets/style_tokens.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QList>
#include <QMouseEvent>
#include <QWidget>
#include <chrono>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

// Records every emission of a signal with its arguments.
template <typename... Args> struct Recorder
{
    template <typename Sender, typename Signal> Recorder(Sender *sender, Signal signal)
    {
        QObject::connect(sender, signal, &context,
                         [this](Args... args) { calls.append(std::tuple<Args...>(args...)); });
    }
    int count() const { return int(calls.size()); }
    const std::tuple<Args...> &last() const { return calls.last(); }

    QObject context;
    QList<std::tuple<Args...>> calls;
};

// Pointer and keyboard input sent straight to a widget.
namespace input {
inline void send(QWidget *widget, QEvent::Type type, QPoint pos)
{
    if (pos.x() < 0)
        pos = widget->rect().center();
    QMouseEvent event(type, QPointF(pos), widget->mapToGlobal(QPointF(pos)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}
inline void press(QWidget *widget, QPoint pos = {-1, -1})
{
    send(widget, QEvent::MouseButtonPress, pos);
}
inline void release(QWidget *widget, QPoint pos = {-1, -1})
{
    send(widget, QEvent::MouseButtonRelease, pos);
}
inline void click(QWidget *widget, QPoint pos = {-1, -1})
{
    press(widget, pos);
    release(widget, pos);
}
inline void type(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent down(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &down);
        QKeyEvent up(QEvent::KeyRelease, c.toUpper().unicode(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &up);
    }
}
// A key pressed and let go where the focus is, as the keyboard sends it; false when nothing holds the
// focus.
inline bool key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *target = QApplication::focusWidget();
    if (!target)
        return false;
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : target, &up);
    QApplication::processEvents();
    return true;
}
} // namespace input

// Widget tests run offscreen on a fake clock: animations, deferred reports and long presses move
// only when the test advances time. Each test starts from the default light theme.
class WidgetTest : public ::testing::Test
{
  protected:
    WidgetTest() { style::Theme::current().setData(style::ThemeData{}); }
    ~WidgetTest() override
    {
        // Let animations started by the test finish while the fake clock still runs them.
        clock.advance(2s);
        QApplication::processEvents();
    }

    // Moves time on in frame-sized steps, as the event loop would, and lets posted events run.
    void advance(std::chrono::milliseconds by)
    {
        const auto step = AnimationClock::frameInterval;
        while (by > step) {
            clock.advance(step);
            by -= step;
        }
        clock.advance(by);
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The widget as drawn, at device pixel ratio 1.
    static QImage render(QWidget &widget)
    {
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        widget.render(&image);
        return image;
    }

    // Whether any pixel of the image is (nearly) this colour.
    static bool contains(const QImage &image, const QColor &color, int tolerance = 6)
    {
        const QRgb want = color.rgba();
        for (int y = 0; y < image.height(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = line[x];
                if (std::abs(qRed(p) - qRed(want)) <= tolerance &&
                    std::abs(qGreen(p) - qGreen(want)) <= tolerance &&
                    std::abs(qBlue(p) - qBlue(want)) <= tolerance && qAlpha(p) > 200)
                    return true;
            }
        }
        return false;
    }

    FakeClock clock;
    ClockOverride use{clock};
};
