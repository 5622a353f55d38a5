/*
 * Gives dashboard tests a store, a global state and helpers that push provider values into a known
 * condition. A test calls makeReady and setContentWidth, builds its widget and passes it to
 * layOut, then reads toasts and asked for what the code under test reported. The card services are
 * shared beyond the fixture, so they are saved on construction and put back on destruction.
 */
#pragma once

#include "widgets/widget_fixture.h"

#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "models/subscribe_info.h"
#include "pages/home/user_subscription_card.h"
#include "providers/config.h"
#include "providers/current_page_label.h"
#include "providers/desktop_window_focused.h"
#include "providers/runtime_state.h"
#include "providers/setup_state.h"
#include "providers/shell_state.h"
#include "providers/theme_state.h"
#include "state.h"

#include <QCoreApplication>
#include <QLayout>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

// GoogleTest finds this by argument-dependent lookup, so it stays in the global namespace beside
// QString.
inline void PrintTo(const QString &value, std::ostream *os)
{
    *os << '"' << value.toStdString() << '"';
}

// A store of its own, English texts, the global state's toasts and confirmations recorded (the answer
// to a confirmation is chosen by the test), and no panel session, so nothing leaves the process.
class DashboardTest : public WidgetTest
{
  protected:
    DashboardTest()
    {
        AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        // Must come before the next assignment, or the destructor would restore the stub.
        m_savedCardServices = subscriptionCardServices();
        subscriptionCardServices().hasSession = [] { return false; };
        global.presenter().hasNavigator = [] { return true; };
        global.presenter().notify = [this](const QString &text) { toasts.append(text); };
        global.presenter().message = [this](QString, QString message) -> QCoro::Task<std::optional<bool>> {
            asked.append(message);
            // Read when the question is asked, so a test sets it beforehand: false declines,
            // nullopt dismisses.
            co_return answer;
        };
    }
    ~DashboardTest() override { subscriptionCardServices() = m_savedCardServices; }

    // Start-up finished, a valid plan, the core link up, the dashboard shown in a focused window.
    void makeReady()
    {
        store.notifier(initProvider).setValue(true);
        store.notifier(subscriptionStatusProvider).setValue(SubscriptionStatus{.isValid = true});
        store.notifier(coreStatusProvider).setValue(CoreStatus::connected);
        store.notifier(desktopWindowFocusedProvider).setFocused(true);
        store.notifier(currentPageLabelProvider).setValue(PageLabel::dashboard);
    }

    void setContentWidth(double width)
    {
        store.notifier(viewSizeProvider).setValue(QSizeF(width, 700));
        // With no side width, the view's width is the content width: 800 stays narrow, 801 turns
        // wide.
        store.notifier(sideWidthProvider).setValue(0);
    }

    void setRunning(bool running)
    {
        // Zero still counts as running; only nullopt means stopped.
        store.notifier(runTimeProvider).setValue(running ? std::optional<qint64>(0) : std::nullopt);
    }

    static void layOut(QWidget &widget)
    {
        widget.show();
        QCoreApplication::processEvents();
        if (widget.layout())
            widget.layout()->activate();
        // Delivers the events that activating the layout has just posted, so geometry can be read
        // on return.
        QCoreApplication::processEvents();
    }

    store::Store store;
    GlobalState global;
    // Declared after global, so it is destroyed first.
    GlobalStateOverride useGlobal{global};
    QStringList toasts;
    QStringList asked;
    std::optional<bool> answer = false;

  private:
    SubscriptionCardServices m_savedCardServices;
};
