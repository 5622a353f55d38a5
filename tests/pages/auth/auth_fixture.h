#pragma once

#include "support/temporary_home.h"
#include "api/panel_session.h"
#include "api/api_service.h"
#include "remote_config/config_service.h"
#include "common/json_read.h"
#include "common/preferences.h"
#include "common/secure_preferences.h"
#include "common/store/store.h"
#include "l10n/app_localizations.h"
#include "manager/shell_hooks.h"
#include "models/remote_config.h"
#include "pages/auth/panel_login_success.h"
#include "pages/auth/turnstile.h"
#include "support/fake_panel.h"
#include "support/run_task.h"
#include "widgets/style_tokens.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

inline void PrintTo(const QString &value, std::ostream *os)
{
    *os << '"' << value.toStdString() << '"';
}

namespace authtest {

using Json = nlohmann::ordered_json;
using testpanel::Dialect;
using testpanel::FakePanel;
using testpanel::Reply;
using testsupport::run;
using namespace std::chrono_literals;

inline QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

using PreferencesHome = testsupport::TemporaryHome;

// Keeps the event loop turning (without sleeping) until `done` holds or `limit` of real time passed:
// the fake panel answers on threads of its own.
inline bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = 5s)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

inline void click(QWidget *widget)
{
    const QPointF pos = QRectF(widget->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, pos, widget->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, pos, widget->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

inline void typeInto(QWidget *editor, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(editor, &down);
        QKeyEvent up(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(editor, &up);
    }
}

// A Turnstile view that loads nothing: the test plays the page by calling the handler. As a web view
// does, it makes the widget that takes the page's keys once the page is loading, on a later pass.
class FakeTurnstileView : public TurnstileView
{
  public:
    using TurnstileView::TurnstileView;

    static inline FakeTurnstileView *last = nullptr;
    QString html;
    QUrl baseUrl;
    QStringList removed;
    QPointer<QWidget> keys;

    void loadPage(const QString &page, const QUrl &base) override
    {
        html = page;
        baseUrl = base;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (keys)
                    return;
                keys = new QWidget(this);
                keys->setObjectName(QStringLiteral("turnstilePage"));
                keys->setFocusPolicy(Qt::StrongFocus);
                auto *fill = new QVBoxLayout(this);
                fill->setContentsMargins(0, 0, 0, 0);
                fill->addWidget(keys);
            },
            Qt::QueuedConnection);
    }
    void removeHandler(const QString &name) override { removed.append(name); }
    void call(const QString &name, const QString &value) { Q_EMIT handlerCalled(name, value); }
};

// The process-wide panel client against a fake panel, with a remote-configuration service of its own
// that has no sources (nothing leaves the machine), empty preferences, English texts, the default
// light theme, and the hand-off hooks recorded.
class AuthPageTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        AppLocalizations::load(AppLocale{QStringLiteral("en"), {}, {}});
        style::Theme::current().setData(style::ThemeData{});
        run(preferences().clearPreferences());
        m_config = std::make_unique<ConfigService>(settings());
        m_useConfig = std::make_unique<ConfigServiceOverride>(*m_config);
        api().installPanelClientLinks();
        remoteConfigSource().setCurrent(std::nullopt);
        api().updateBaseUrl(std::nullopt);
        run(api().clearSavedToken());
        m_savedSessionHooks = panelSessionHooks();
        panelSessionHooks() = PanelSessionHooks{};
        panelSessionHooks().resetSessionMarkers.push_back([this] { ++markerResets; });
        m_savedLoginHooks = panelLoginHooks();
        panelLoginHooks() = PanelLoginHooks{};
        m_savedTray = shellHooks().updateTray;
        shellHooks().updateTray = [this] { ++trayUpdates; };
        m_savedFactory = TurnstileView::setFactory([](QWidget *parent) {
            FakeTurnstileView::last = new FakeTurnstileView(parent);
            return FakeTurnstileView::last;
        });
    }

    void TearDown() override
    {
        TurnstileView::setFactory(m_savedFactory);
        FakeTurnstileView::last = nullptr;
        shellHooks().updateTray = m_savedTray;
        panelLoginHooks() = m_savedLoginHooks;
        panelSessionHooks() = m_savedSessionHooks;
        remoteConfigSource().setCurrent(std::nullopt);
        api().updateBaseUrl(std::nullopt);
        m_useConfig.reset();
        m_config.reset();
        QApplication::processEvents();
    }

    static ConfigService::Settings settings()
    {
        ConfigService::Settings settings;
        settings.connectTimeout = 3s;
        settings.sendTimeout = 3s;
        settings.receiveTimeout = 3s;
        settings.probeTimeout = 3s;
        settings.quickProbeTimeout = 3s;
        return settings;
    }

    static ApiService &api() { return apiService(); }
    // A fresh remote-configuration service in place of the test's, with nothing cached.
    void renewConfigService()
    {
        m_useConfig.reset();
        m_config = std::make_unique<ConfigService>(settings());
        m_useConfig = std::make_unique<ConfigServiceOverride>(*m_config);
        api().installPanelClientLinks();
    }
    ConfigService &config() { return *m_config; }

    // The remote configuration of the dialect naming the fake panel as its only host; the host check
    // finds it.
    void useDialect(Dialect dialect)
    {
        remoteConfigSource().setCurrent(fromJson<RemoteConfig>(panel.remoteConfigFor(dialect)));
    }
    // As above, with the base URL already chosen (no check needed before a sign-in).
    void useReadyDialect(Dialect dialect)
    {
        useDialect(dialect);
        api().updateBaseUrl(dialect == Dialect::ppanel ? panel.ppanelBase() : panel.legacyApiRoot());
    }

    static std::string legacyPath(const std::string &path) { return "/api/v1" + path; }
    static std::string ppanelPath(const std::string &path) { return "/v1/" + path; }

    static std::optional<QString> secure(const char *key)
    {
        return run(securePreferences().getString(QString::fromLatin1(key)));
    }
    static void setSecure(const char *key, const QString &value)
    {
        ASSERT_TRUE(run(securePreferences().setString(QString::fromLatin1(key), value)));
    }

    // The routes a page asked for, in order.
    struct RouteLog
    {
        QStringList routes;
        QList<RoutedPage::RouteMode> modes;
    };
    std::shared_ptr<RouteLog> recordRoutes(RoutedPage *page)
    {
        auto log = std::make_shared<RouteLog>();
        QObject::connect(page, &RoutedPage::routeRequested, page,
                         [log](const QString &route, RoutedPage::RouteMode mode) {
                             log->routes.append(route);
                             log->modes.append(mode);
                         });
        return log;
    }

    store::Store store;
    FakePanel panel;
    int markerResets = 0;
    int trayUpdates = 0;

  private:
    std::unique_ptr<ConfigService> m_config;
    std::unique_ptr<ConfigServiceOverride> m_useConfig;
    PanelSessionHooks m_savedSessionHooks;
    PanelLoginHooks m_savedLoginHooks;
    std::function<void()> m_savedTray;
    TurnstileView::Factory m_savedFactory;
};

} // namespace authtest
