#pragma once

#include "common/clock.h"
#include "widgets/scaffold.h"

#include <QCoro/QCoroTask>
#include <QLineF>
#include <QList>
#include <QSizeF>
#include <QWidget>
#include <chrono>
#include <functional>

namespace store {
class Store;
} // namespace store

class QLabel;

// The hidden gesture on the version badge that turns developer mode on: a long press arms it, then
// `requiredTaps` taps must follow, each within `tapInterval` of the one before, all within `armingTime`
// of the long press. A pause too long, or the end of the arming time, disarms it; a new long press
// starts again.
class DeveloperModeDetector : public QWidget
{
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds longPressTimeout{500};
    static constexpr std::chrono::milliseconds armingTime{5000};
    static constexpr int requiredTaps = 5;
    static constexpr std::chrono::milliseconds tapInterval{800};

    DeveloperModeDetector(QWidget *child, std::function<void()> onSuccess, QWidget *parent = nullptr);

    bool isArmed() const { return m_armed; }
    int tapCount() const { return m_tapCount; }

    void handleLongPress();
    void handleTap();

    QSize sizeHint() const override;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    void resetAll();

    QWidget *m_child;
    std::function<void()> m_onSuccess;
    bool m_armed = false;
    int m_tapCount = 0;
    Timer m_armTimer;
    Timer m_tapTimer;
    Timer m_pressTimer;
    bool m_longPressed = false;
};

// The lines of the decorative grid behind the about card: horizontal lines at 0, 20, 40 … while below
// the height, then vertical ones the same way across the width.
QList<QLineF> aboutGridLines(QSizeF size, qreal spacing = 20);

// The about page: the version and the program's description on a card, the manual update check, and
// the hidden developer-mode gesture on the version badge.
class AboutView : public BaseScaffold
{
    Q_OBJECT

  public:
    explicit AboutView(store::Store &store, QWidget *parent = nullptr);

    DeveloperModeDetector *detector() const { return m_detector; }
    QLabel *versionLabel() const { return m_version; }
    QWidget *checkUpdateCard() const { return m_checkCard; }

    QCoro::Task<> checkUpdate();
    // Developer mode on, and the toast that says so.
    void enableDeveloperMode();

    struct Parts;

  private:
    AboutView(store::Store &store, Parts parts, QWidget *parent);

    store::Store &m_store;
    DeveloperModeDetector *m_detector = nullptr;
    QLabel *m_version = nullptr;
    QWidget *m_checkCard = nullptr;
};
