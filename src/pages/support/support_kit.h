#pragma once

#include "widgets/busy_button.h"
#include "widgets/icon.h"
#include "widgets/keyboard_focus.h"

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class AuthSpinner;
enum class AppLifecycleState;
class QLabel;
class QPainter;
class QVBoxLayout;

// Small pieces shared by the ticket and customer-service pages.

// Calls `react` with every change of the application's life-cycle state while `owner` lives.
void followApplicationState(QObject *owner, std::function<void(AppLifecycleState)> react);

// The tag of the pages' action guards (create, close and reply are held off for 2 s after one).
enum class SupportAction { ticketAction };

// A Unix time (seconds, or milliseconds for large values) as local "yyyy-MM-dd HH:mm".
QString formatTicketDateTime(qint64 seconds);
// A failure's text with every "Exception: " taken out.
QString supportFailureText(const std::exception_ptr &failure);
// Whether the ticket pages poll: only while signed in. A session the panel ended (the sign-in page is
// then shown) asks nothing more with its token.
bool ticketPollsMayRun();

// A pill button: filled (primary), tonal (secondary container) or outlined, with an optional leading
// icon; while busy it shows a small spinner in place of the icon and cannot be pressed.
class SupportButton : public BusyButton<KeyboardFocusShown<QAbstractButton>>
{
    Q_OBJECT

  public:
    enum class Kind { filled, tonal, outlined };

    SupportButton(Kind kind, const QString &text, std::optional<IconName> icon = std::nullopt,
                  QWidget *parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return isWorking(); }
    // A dense form (32 high) for rows inside cards.
    void setDense(bool dense);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    QColor background() const;
    QColor foreground() const;

    Kind m_kind;
    std::optional<IconName> m_icon;
    bool m_dense = false;
    bool m_hover = false;
    AuthSpinner *m_spinner = nullptr;
};

// The centred states of a support page body: a spinner, or a message (error colour when it is a
// failure) above an optional button.
QWidget *supportSpinnerState(QWidget *parent = nullptr);
QWidget *supportMessageState(const QString &text, bool isError, QAbstractButton *action,
                             QWidget *parent = nullptr);
