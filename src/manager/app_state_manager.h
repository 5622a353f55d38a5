#pragma once

#include "common/store/store.h"
#include "enums/enum_names.h"

#include <QObject>
#include <array>
#include <chrono>
#include <optional>

// The application's life-cycle states, by the names the log uses.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };
template <> struct EnumNames<AppLifecycleState>
{
    static constexpr std::string_view typeName = "AppLifecycleState";
    static constexpr std::array<EnumEntry<AppLifecycleState>, 5> entries{{
        {AppLifecycleState::resumed, "resumed"},
        {AppLifecycleState::inactive, "inactive"},
        {AppLifecycleState::hidden, "hidden"},
        {AppLifecycleState::paused, "paused"},
        {AppLifecycleState::detached, "detached"},
    }};
};

// The life-cycle state that the desktop's application state stands for.
AppLifecycleState lifecycleStateOf(Qt::ApplicationState state);

// Keeps the program in step with its own state and the desktop's: saves the settings after every
// change, pauses the core's listeners while the proxy is suspended on an excluded Wi-Fi network,
// follows the application's life cycle and brightness, and resumes drawing when the pointer moves over
// the focused window (at most every 200 ms).
class AppStateManager : public QObject
{
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds hoverResumeInterval{200};

    explicit AppStateManager(store::Store &store, QObject *parent = nullptr);
    ~AppStateManager() override;

    void onLifecycleStateChanged(AppLifecycleState state);
    void onPlatformBrightnessChanged();
    // The pointer moved over the window with no button pressed.
    void onPointerHover();

    // Watches the application's state changes and the pointer over every window from now on.
    void listenToApplication();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    store::Store &m_store;
    store::Subscription m_config;
    store::Subscription m_suspend;
    std::optional<std::chrono::milliseconds> m_lastHoverResume;
    bool m_listening = false;
};
