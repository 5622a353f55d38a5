#pragma once

#include "widgets/busy_button.h"
#include "widgets/keyboard_focus.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class HomeCardSpinner;

// What the check-in dialog calls; tests replace members and restore them afterwards.
struct CheckinServices
{
    // The panel's check-in: the text to show on success; fails with the text to show.
    std::function<QCoro::Task<QString>()> checkIn;
    // Stores the day of the last successful check-in under a preference key.
    std::function<QCoro::Task<bool>(QString key, QString value)> writeStamp;
    // Today's local date as "yyyy-MM-dd".
    std::function<QString()> today;
    // Reads the account's figures again once a check-in has rewarded it.
    std::function<void()> refreshAccount;
};

// The process-wide services; empty members fall back to the panel client, the preferences and the
// program's panel refresh.
CheckinServices &checkinServices();

// A rounded button of the dialog: filled in the primary colour or outlined; while busy the filled one
// shows a small spinner in place of its label.
class CheckinButton : public BusyButton<KeyboardFocusShown<QAbstractButton>>
{
    Q_OBJECT

  public:
    CheckinButton(bool filled, const QString &text, QWidget *parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return isWorking(); }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    bool m_filled;
    HomeCardSpinner *m_spinner = nullptr;
};

// The daily check-in offer: a coloured header with a gift, the offer's text, and "Later" beside
// "Check In Now". Checking in asks the panel once at a time; a success shows the panel's text, stamps
// today under the dialog's preference key and leaves only "Close"; a failure shows its text in the
// error colours and the check-in can be tried again. It does not close on a click outside it.
class CheckinDialog : public QWidget
{
    Q_OBJECT

  public:
    static constexpr int maxWidth = 360;

    explicit CheckinDialog(QString prefsKey, QWidget *parent = nullptr);

    QString prefsKey() const { return m_prefsKey; }
    bool isLoading() const { return m_loading; }
    bool isCheckedIn() const { return m_checkedIn; }
    std::optional<QString> message() const { return m_message; }
    CheckinButton *closeButton() const { return m_close; }
    // Null once the check-in succeeded.
    CheckinButton *checkInButton() const { return m_checkIn; }

    // The check-in button's action; does nothing while a request runs or after a success. A success is
    // recorded (today's stamp, the account read again) even when the dialog has closed meanwhile.
    QCoro::Task<> doCheckIn();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    class Badge;
    class MessageBox;

    void refresh();
    // Closed, or closing: a late reply is not shown (its success is still recorded).
    bool isClosed() const;
    // After a successful check-in: stamps today under `prefsKey` and reads the account's figures again.
    static void recordCheckIn(const CheckinServices &services, const QString &prefsKey);

    QString m_prefsKey;
    bool m_loading = false;
    std::optional<QString> m_message;
    bool m_checkedIn = false;
    QWidget *m_header = nullptr;
    Badge *m_badge = nullptr;
    QLabel *m_description = nullptr;
    MessageBox *m_messageBox = nullptr;
    CheckinButton *m_close = nullptr;
    CheckinButton *m_checkIn = nullptr;
};

// Opens the dialog over the window of `context`; completes when it has been closed.
QCoro::Task<> showCheckinDialog(QWidget *context, QString prefsKey);
