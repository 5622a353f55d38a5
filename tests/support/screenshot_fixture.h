#pragma once

// Pictures of views for docs/screenshots, taken by widget test programs when MORVANE_SCREENSHOT_DIR names a
// directory (a visual check, not a test of behaviour). Header only: it needs the view library, which the
// support library does not link.
#include "l10n/app_localizations.h"
#include "widgets/common_scroll_bar.h"
#include "widgets/modal_route.h"
#include "widgets/sheet.h"
#include "widgets/side_sheet.h"
#include "widgets/style_tokens.h"
#include "widgets/theme_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QScreen>
#include <QSize>
#include <QString>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace screenshots {

using namespace std::chrono_literals;

// `Base` is a widget test fixture on the fake clock (it has advance()). A fixture built on this one calls
// open() first in its SetUp and skips the test when it returns false.
template <class Base> class Fixture : public Base
{
  protected:
    // Makes the directory of the pictures; false when none is named.
    bool open()
    {
        m_dir = qEnvironmentVariable("MORVANE_SCREENSHOT_DIR");
        if (m_dir.isEmpty())
            return false;
        QDir().mkpath(m_dir);
        // The scroll views as the program shows them.
        CommonScrollBars::installApplicationWide();
        return true;
    }

    // The texts of `locale` ("en" or "zh_CN") and the theme the program starts with, light or dark, set in
    // that language's faces: made from the installed theme settings as the program makes its own, so the
    // pictures show the program's colours.
    static void useLocale(const QString &locale, bool dark)
    {
        if (locale == QStringLiteral("zh_CN"))
            AppLocalizations::load(AppLocale{QStringLiteral("zh"), {}, QStringLiteral("CN")});
        else
            AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        ThemeInputs inputs;
        inputs.props.themeMode = dark ? ThemeMode::dark : ThemeMode::light;
        inputs.platformTextScale = 1;
        inputs.localeName = locale;
        style::Theme::current().setData(themeDataFor(inputs));
    }

    // One picture of a program that scripts/screenshots.sh runs once per picture, naming it in
    // SHOT_LOCALE (en, zh_CN), SHOT_THEME (light, dark) and SHOT_SIZE (wide, narrow).
    struct Shot
    {
        QString locale = QStringLiteral("en");
        bool dark = false;
        bool wide = true;

        QSize windowSize() const { return wide ? QSize(1100, 720) : QSize(400, 720); }
        // "<screen>_<locale>_<size>", or "<screen>_dark_<locale>_<size>" in the dark theme.
        QString name(const QString &screen) const
        {
            return screen + (dark ? QStringLiteral("_dark_") : QStringLiteral("_")) + locale +
                   (wide ? QStringLiteral("_wide") : QStringLiteral("_narrow"));
        }
    };

    static Shot shotOfEnvironment()
    {
        Shot shot;
        shot.locale = qEnvironmentVariable("SHOT_LOCALE", QStringLiteral("en"));
        shot.dark = qEnvironmentVariable("SHOT_THEME") == QStringLiteral("dark");
        shot.wide = qEnvironmentVariable("SHOT_SIZE", QStringLiteral("wide")) != QStringLiteral("narrow");
        return shot;
    }

    // A window of the shot's size at the screen's corner, filled with the theme's surface, shown and
    // settled.
    static std::unique_ptr<QWidget> shotWindow(const Shot &shot)
    {
        auto window = std::make_unique<QWidget>();
        window->setAutoFillBackground(true);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, style::Theme::current().colors().surface);
        window->setPalette(palette);
        window->resize(shot.windowSize());
        window->move(0, 0);
        window->show();
        settle(300ms);
        return window;
    }

    // Turns the event loop for `span` of real time (for fixtures on the real clock).
    static void settle(std::chrono::milliseconds span)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < span.count())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // A window of 1100 × 720 with `page` in a side sheet of `width` over it.
    static std::unique_ptr<QWidget> wideWindow(QWidget *page, int width, bool blur)
    {
        auto window = std::make_unique<QWidget>();
        window->setAutoFillBackground(true);
        window->resize(1100, 720);
        window->show();
        auto opening = showModalSideSheet(window.get(), page, width, blur);
        Q_UNUSED(opening);
        return window;
    }

    // `page` alone at 400 × 720, as the narrow window shows it pushed: with its back arrow.
    static std::unique_ptr<QWidget> narrowPage(QWidget *page)
    {
        offerWayBack(page, SheetType::page);
        std::unique_ptr<QWidget> holder(page);
        holder->resize(400, 720);
        holder->show();
        return holder;
    }

    // Whether a sheet or dialog over `widget` is still coming in.
    static bool moving(const QWidget &widget)
    {
        for (const ModalRoute *route : widget.window()->findChildren<ModalRoute *>()) {
            if (!route->isPopping() && route->animation().value() < 1)
                return true;
        }
        return false;
    }

    // Lets animations and posted work finish (on the fixture's fake clock when it has one, else in real
    // time), then saves the widget as <name>.png.
    void shoot(QWidget &widget, const QString &name)
    {
        if constexpr (requires { this->advance(100ms); }) {
            for (int i = 0; i < 10; ++i) {
                this->advance(100ms);
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            }
        } else {
            settle(700ms);
            // A sheet or dialog still on its way in (a machine under load, a page that held the event
            // loop) is waited for: the picture shows it where it stays.
            QElapsedTimer waited;
            waited.start();
            while (moving(widget) && waited.elapsed() < 10'000)
                settle(50ms);
        }
        // Under a display the window is read back from the screen, as it was painted there (a web view
        // draws on the screen only); offscreen it is rendered.
        QImage image;
        if (QGuiApplication::platformName() == QStringLiteral("xcb") && widget.windowHandle()) {
            widget.repaint();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            image = widget.windowHandle()->screen()->grabWindow(widget.winId()).toImage();
        } else {
            image = QImage(widget.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(style::Theme::current().colors().surface);
            widget.render(&image);
        }
        EXPECT_TRUE(image.save(m_dir + QStringLiteral("/") + name + QStringLiteral(".png")));
    }

    QString m_dir;
};

} // namespace screenshots
