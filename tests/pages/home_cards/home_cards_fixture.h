#pragma once

#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "pages/home/user_subscription_card.h"
#include "providers/theme_state.h"
#include "state.h"
#include "widgets/base_navigator.h"
#include "widgets/widget_fixture.h"

#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <optional>
#include <ostream>

inline void PrintTo(const QString &value, std::ostream *os)
{
    *os << '"' << value.toStdString() << '"';
}

// A store of its own, English texts, the global state's toasts recorded and no panel session, inside a
// window whose root is a navigator (so full pages can be pushed) with `anchor` as its root page.
class HomeCardsTest : public WidgetTest
{
  protected:
    HomeCardsTest()
    {
        AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        m_savedCardServices = subscriptionCardServices();
        subscriptionCardServices().hasSession = [] { return false; };
        global.presenter().hasNavigator = [] { return true; };
        global.presenter().notify = [this](const QString &text) { toasts.append(text); };
        navigator = std::make_unique<BaseNavigator>();
        anchor = new QWidget;
        navigator->setRoot(anchor);
        setWindowSize(800, 600);
        navigator->show();
    }
    ~HomeCardsTest() override { subscriptionCardServices() = m_savedCardServices; }

    // The window and the store's view size alike.
    void setWindowSize(int width, int height)
    {
        navigator->resize(width, height);
        store.notifier(viewSizeProvider).setValue(QSizeF(width, height));
        QCoreApplication::processEvents();
    }

    // Starts `task` and keeps what it completes with.
    struct Outcome
    {
        bool done = false;
        QVariant value;
    };
    static std::shared_ptr<Outcome> start(QCoro::Task<QVariant> task)
    {
        auto outcome = std::make_shared<Outcome>();
        collect(std::move(task), outcome);
        return outcome;
    }

    store::Store store;
    GlobalState global;
    GlobalStateOverride useGlobal{global};
    QStringList toasts;
    std::unique_ptr<BaseNavigator> navigator;
    QPointer<QWidget> anchor;

  private:
    static QCoro::Task<> collect(QCoro::Task<QVariant> task, std::shared_ptr<Outcome> outcome)
    {
        QVariant value = co_await std::move(task);
        outcome->value = value;
        outcome->done = true;
    }

    SubscriptionCardServices m_savedCardServices;
};
