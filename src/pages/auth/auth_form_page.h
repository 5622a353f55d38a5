#pragma once

#include "pages/auth/auth_layout_page.h"
#include "pages/auth/panel_login_success.h"
#include "widgets/busy_button.h"
#include "widgets/icon.h"
#include "widgets/keyboard_focus.h"

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <optional>

namespace store {
class Store;
}

class AuthFormErrorBanner;
class AuthFormFrame;
class AuthPasswordField;
class OutlinedTextField;
class AuthPageBackground;
class AuthSpinner;
class AuthToolbarButton;
class QLabel;
class QVBoxLayout;

// For a column that does not ask its fields for their heights at their widths: the field keeps the
// height its width needs (label, box and message) as its minimum. The sign-in forms' columns ask, and
// need none of it.
void keepAuthFieldHeight(OutlinedTextField *field);
void keepAuthFieldHeight(AuthPasswordField *field);

// The full-width button that submits an account form: primary, 52 high, corner radius 12, its label
// with an icon in the on-primary colour, or a progress ring while busy (it keeps the focus then, and a
// press does nothing).
class AuthSubmitButton : public BusyButton<KeyboardFocusShown<QAbstractButton>>
{
    Q_OBJECT

  public:
    struct Look
    {
        IconName icon = Icons::login;
        int fontSize = 16;
        QFont::Weight weight = QFont::DemiBold;
        qreal letterSpacing = 0;
        int iconSize = 20;
        int spinnerSize = 22;
        // The icon before the label (else after it).
        bool iconFirst = true;
    };

    AuthSubmitButton(Look look, QWidget *parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return isWorking(); }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    QFont labelFont() const;

    Look m_look;
    AuthSpinner *m_spinner = nullptr;
};

// "Already have an account?" with a text button after it, centred.
class AuthFooterLink : public QWidget
{
    Q_OBJECT

  public:
    explicit AuthFooterLink(QWidget *parent = nullptr);
    void setTexts(const QString &question, const QString &action);
    QAbstractButton *button() const { return m_button; }

  Q_SIGNALS:
    void clicked();

  private:
    QLabel *m_question = nullptr;
    QAbstractButton *m_button = nullptr;
};

// A page of the account forms before sign-in (registration, password reset): the auth background, a
// back button in the top-left corner, and the form in one of two layouts. Desktop (wider than 600): a
// dark veil on the left with a round badge holding the page's icon over the title, and on the right the
// title, subtitle, error banner and form in a column at most 420 wide. Mobile: the icon in a circle on
// the header band over a card with the title, subtitle, banner and form. Subclasses fill formLayout()
// and name the texts.
class AuthFormPage : public AuthLayoutPage
{
    Q_OBJECT

  public:
    // `bannerGap`: the space under the error banner while it shows, the same in both layouts.
    AuthFormPage(store::Store &store, IconName icon, int bannerGap, QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    std::optional<QString> errorMessage() const { return m_error; }
    AuthFormErrorBanner *errorBanner() const { return m_banner; }
    AuthToolbarButton *backButton() const { return m_back; }

  Q_SIGNALS:
    // Any change of what the page shows.
    void stateChanged();

  protected:
    // The form's rows go here (below the banner); the page moves the form between layouts.
    QWidget *form() const { return m_form; }
    QVBoxLayout *formLayout() const { return m_formLayout; }
    virtual QString titleText() const = 0;
    virtual QString subtitleText() const = 0;
    // Texts of the subclass's own rows, after a change of language.
    virtual void retranslate() {}
    // The layout changed (gaps differ between the two).
    virtual void layoutChanged(bool mobile) { Q_UNUSED(mobile); }
    // While loading, a progress ring and "Loading config..." show in place of the form.
    void setLoading(bool loading);
    void setError(std::optional<QString> message);
    void finishBuilding();

    // Escape and the mouse's back button leave the page, as its back button does.
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

    store::Store &m_store;

  private:
    void arrange(bool mobile) override;
    void applyTexts() override;
    void placeOverlays() override;

    IconName m_icon;
    bool m_loading = false;
    std::optional<QString> m_error;

    AuthToolbarButton *m_back = nullptr;
    // The banner and the form (or the loading view), moved between the layouts.
    QWidget *m_body = nullptr;
    AuthFormErrorBanner *m_banner = nullptr;
    QWidget *m_bannerGap = nullptr;
    QWidget *m_loadingView = nullptr;
    QLabel *m_loadingText = nullptr;
    QWidget *m_form = nullptr;
    QVBoxLayout *m_formLayout = nullptr;
};
