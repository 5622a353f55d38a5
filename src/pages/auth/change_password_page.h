#pragma once

#include "pages/auth/panel_login_success.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

namespace store {
class Store;
}

class AuthPasswordField;
class AuthSubmitButton;
class IconButton;
class QLabel;

// The password change of a signed-in user ("/change_password", and a side sheet of the account centre):
// the current password and the new one twice. A successful change signs out on this device and keeps the
// new password for the sign-in page; the program starts afresh at "/", which finds no token and opens the
// sign-in page.
class ChangePasswordPage : public RoutedPage
{
    Q_OBJECT

  public:
    explicit ChangePasswordPage(store::Store &store, QWidget *parent = nullptr);
    ~ChangePasswordPage() override;

    // The submit button (nothing while a change runs). Completes when it has ended, the local sign-out
    // after a success included, also when the page has gone meanwhile.
    QCoro::Task<> submit();

    bool isSubmitting() const { return m_submitting; }
    AuthPasswordField *currentField() const { return m_current; }
    AuthPasswordField *newField() const { return m_new; }
    AuthPasswordField *confirmField() const { return m_confirm; }
    AuthSubmitButton *submitButton() const { return m_submit; }
    IconButton *backButton() const { return m_back; }

  Q_SIGNALS:
    void stateChanged();

  protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Escape and the mouse's back button leave the page, as its back button does.
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

  private:
    void applyTexts();
    void refresh();

    store::Store &m_store;
    bool m_submitting = false;
    IconButton *m_back = nullptr;
    QLabel *m_barTitle = nullptr;
    QWidget *m_mark = nullptr;
    QLabel *m_heading = nullptr;
    QLabel *m_description = nullptr;
    AuthPasswordField *m_current = nullptr;
    AuthPasswordField *m_new = nullptr;
    AuthPasswordField *m_confirm = nullptr;
    AuthSubmitButton *m_submit = nullptr;
};

// The sign-out that follows a successful change, whether or not the page is still shown: the local
// session and the subscription profile go, the tray is refreshed, and the stored sign-in password
// becomes the new one (encrypted), so the sign-in page offers it.
QCoro::Task<> finishPasswordChange(QString newPassword);

// Starts the application afresh at `route` (every other route dropped). The application frame sets it;
// the page shown as a sheet, which is no route of its own, uses it after a successful change.
std::function<void(const QString &route)> &accountRouteReset();

// Opens the page as the account centre does: a side sheet at most 450 wide over a blurred backdrop, or a
// full page in the mobile view. Completes when it is closed.
QCoro::Task<> showChangePasswordSheet(QWidget *anchor, store::Store &store);
// The page as that sheet shows it: leaving closes the sheet, a route it asks for resets the window's routes.
QWidget *buildChangePasswordSheet(store::Store &store);
