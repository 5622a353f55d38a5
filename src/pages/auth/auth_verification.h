#pragma once

#include "common/clock.h"
#include "widgets/keyboard_focus.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class OutlinedTextField;
class QSpacerItem;

// E-mail codes of the registration and password-reset forms, and the e-mail field of a registration
// limited to some domains.

// The resend count-down of one page: 60 seconds from start(), one tick a second on appClock(). Dropped
// with its page, which cancels the timer.
class EmailCountdownController : public QObject
{
    Q_OBJECT

  public:
    static constexpr int startSeconds = 60;

    using QObject::QObject;

    int seconds() const { return m_seconds; }
    bool isActive() const { return m_active; }
    // Starts, or starts again, at 60.
    void start();

  Q_SIGNALS:
    // Seconds or the active flag changed.
    void changed();

  private:
    void tick();

    int m_seconds = 0;
    bool m_active = false;
    Timer m_timer;
};

// The answer of a human check a site asks for before it mails a code: the token, or nothing when the
// user did not pass it.
using AuthHumanCheck = std::function<QCoro::Task<std::optional<QString>>()>;

// Asks the panel to mail a code to `email` and, once the panel has accepted, starts `countdown` and
// shows "Email code sent successfully, please check your email". Never throws: the outcome reaches the
// page through `onError` (none clears the page's error) and `onSending`. Nothing happens while the
// count-down runs; an empty address gives `emptyEmailMessage` (default "Please input email address").
// With `humanCheck`, its token goes with the request; without one the request is not sent and the page
// is told "Please complete security verification". Once `context` is gone nothing more is called.
QCoro::Task<> sendAuthEmailVerificationCode(QWidget *context, EmailCountdownController *countdown,
                                            QString email,
                                            std::function<void(std::optional<QString>)> onError,
                                            std::function<void(bool)> onSending,
                                            std::optional<QString> emptyEmailMessage = std::nullopt,
                                            bool forPasswordReset = false, AuthHumanCheck humanCheck = {});

// The outlined button beside the code field: "Send", or the seconds left ("59s") while the count-down
// runs. Enabled only with no count-down and no request in flight.
class EmailCountdownSendButton : public KeyboardFocusShown<QAbstractButton>
{
    Q_OBJECT

  public:
    EmailCountdownSendButton(EmailCountdownController *countdown, QWidget *parent = nullptr);

    void setSending(bool sending);
    bool isSending() const { return m_sending; }
    // What the button reads now.
    QString label() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    void refresh();

    QPointer<EmailCountdownController> m_countdown;
    bool m_sending = false;
};

// The code field with its send button; pressing the button emits sendRequested.
class AuthVerificationCodeField : public QWidget
{
    Q_OBJECT

  public:
    AuthVerificationCodeField(const QString &label, EmailCountdownController *countdown,
                              std::function<std::optional<QString>(const QString &)> validator,
                              QWidget *parent = nullptr);

    OutlinedTextField *field() const { return m_field; }
    EmailCountdownSendButton *sendButton() const { return m_send; }
    QString text() const;
    bool validate();
    void setLabel(const QString &label);

  Q_SIGNALS:
    void sendRequested();

  private:
    void placeSendButton();

    OutlinedTextField *m_field = nullptr;
    EmailCountdownSendButton *m_send = nullptr;
    QSpacerItem *m_sendOffset = nullptr;
};

// The e-mail field of a registration limited to some domains: the user types the part before the "@"
// (an "@" and what follows it are cut off) and picks the suffix from a menu at the field's end.
class AuthWhitelistEmailField : public QWidget
{
    Q_OBJECT

  public:
    // The slot of the suffix: the widest suffix in 15 px text plus 34, or 96 without suffixes.
    static int measureSuffixSlotWidth(const QStringList &suffixes);
    // The initial suffix when it is one of `suffixes`, else the first.
    static QString resolveInitialSuffix(const QStringList &suffixes, const std::optional<QString> &initial);

    AuthWhitelistEmailField(const QString &label, const QString &hint,
                            std::function<std::optional<QString>(const QString &)> validator,
                            QWidget *parent = nullptr);

    // New suffixes or a new initial suffix choose the suffix again; the same ones keep the user's choice.
    void setSuffixes(const QStringList &suffixes, const std::optional<QString> &initialSuffix);
    QStringList suffixes() const { return m_suffixes; }
    QString selectedSuffix() const { return m_selected; }
    void selectSuffix(const QString &suffix);
    int suffixSlotWidth() const { return m_slotWidth; }
    // The trimmed user part followed by the chosen suffix; empty when the user part is blank.
    QString resolvedEmail() const;

    OutlinedTextField *field() const { return m_field; }
    QAbstractButton *suffixButton() const { return m_selector; }
    QString text() const;
    void setText(const QString &text);
    bool validate();
    void setTexts(const QString &label, const QString &hint);
    // Opens the suffix menu (as a tap on the selector does).
    void openMenu();
    bool isMenuOpen() const { return m_menuOpen; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  Q_SIGNALS:
    // Enter in the field (which is made anew when the suffixes change).
    void enterPressed();

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    void rebuildField();
    void placeSelector();

    QString m_label;
    QString m_hint;
    std::function<std::optional<QString>(const QString &)> m_validator;
    OutlinedTextField *m_field = nullptr;
    QAbstractButton *m_selector = nullptr;
    QStringList m_suffixes;
    std::optional<QString> m_initial;
    QString m_selected;
    int m_slotWidth = 96;
    bool m_menuOpen = false;
};
