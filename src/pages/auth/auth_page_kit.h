#pragma once

#include "common/color_scheme.h"
#include "widgets/accessible_alert.h"
#include "widgets/icon.h"
#include "widgets/keyboard_focus.h"
#include "widgets/outlined_text_field.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <optional>

class Animation;
class QLabel;
class QLineEdit;
class QSpacerItem;
class IconButton;

// The one look of the sign-in, registration and password-reset pages: colours of the header band,
// the page background, toolbar buttons, fields, the error banner and the texts of panel failures.

namespace AuthPageColors {

// The optional ARGB value as a colour, else the scheme's primary colour.
QColor resolveSeedColor(const ColorScheme &scheme, std::optional<qint64> primaryColorValue);
// A deep, saturated variant of `seed` whose relative luminance is at most 0.18 (unless the lightness
// reached its floor first): the band behind the mobile header, always dark enough for white.
QColor headerBackground(const QColor &seed, bool dark);
// The sRGB relative luminance of an opaque colour.
qreal relativeLuminance(const QColor &color);
// Below 0.45 the foreground on `color` is white.
bool needsLightForeground(const QColor &color);
// White on a dark band, else the primary colour.
QColor foregroundOn(const QColor &band, const ColorScheme &scheme);

} // namespace AuthPageColors

// Parse and type failures of a panel reply: JSON type or parse errors, record read errors, and texts
// that carry their signs. The user sees a fixed text for these instead.
bool isPanelTechnicalParseError(const QString &text);
bool isPanelTechnicalParseError(std::exception_ptr error);
// The text shown for a failed panel operation: the response-format text for parse failures, else the
// failure's text without "Exception: " and "Instance of " prefixes, or "Login failed, please retry"
// when nothing is left.
QString formatPanelError(std::exception_ptr error);
QString formatPanelError(const QString &text);

// Keeps what is typed before the first "@" (the whitelisted e-mail field shows the suffix itself); the
// cursor goes after the kept text.
TextInputFormatter usernameInputFormatter();

// The full-page background of the auth pages. Desktop: a deep picture made from the seed colour, drawn
// to fill the page. Mobile: the page colour with the header band over the top 38 %.
class AuthPageBackground : public QWidget
{
    Q_OBJECT

  public:
    explicit AuthPageBackground(QWidget *parent = nullptr);

    void setMobile(bool mobile);
    bool isMobile() const { return m_mobile; }
    void setSeed(std::optional<qint64> primaryColorValue);
    QColor seed() const;
    QColor headerColor() const;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    bool m_mobile = false;
    std::optional<qint64> m_seedValue;
};

// A spinning progress ring, animated only while shown.
class AuthSpinner : public QWidget
{
    Q_OBJECT

  public:
    AuthSpinner(int diameter, QColor color, QWidget *parent = nullptr);
    void setColor(QColor color);
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

  protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    int m_diameter;
    QColor m_color;
    Animation *m_turn = nullptr;
};

// A rounded toolbar button over the page background: an icon, optionally a short label after it and
// a status dot on the icon's corner.
class AuthToolbarButton : public KeyboardFocusShown<QAbstractButton>
{
    Q_OBJECT

  public:
    // The pages' corner buttons (the toolbar, the back button) sit this far from the top and side edges
    // and are this high: together a row across the top of the page.
    static constexpr int cornerInset = 16;
    static constexpr int edge = 44;
    static constexpr int cornerRowBottom = cornerInset + edge;

    AuthToolbarButton(IconName icon, bool desktop, QWidget *parent = nullptr);

    void setDesktop(bool desktop);
    void setIcon(IconName icon);
    // On the mobile band: the colour of the icon and label.
    void setMobileForeground(QColor color, bool lightBand);
    void setLabel(const QString &label);
    QString label() const { return m_label; }
    // None: no dot.
    void setDot(std::optional<QColor> color);
    std::optional<QColor> dot() const { return m_dot; }
    QColor foreground() const;

    QSize sizeHint() const override;

  protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    void nameForAssistiveTechnology();

    IconName m_icon;
    bool m_desktop;
    QColor m_mobileForeground = Qt::white;
    bool m_lightBand = true;
    QString m_label;
    std::optional<QColor> m_dot;
    bool m_hovered = false;
};

// The options of a field of the auth forms (the look they share, the label, hint and validator), for
// fields that add options of their own.
TextFieldOptions authFormFieldOptions(const QString &label, const QString &hint, TextValidator validator);

// Sets `offset`, the space above an item `height` high in a column beside `field`, so that the item sits
// centred on the field's box (taller where its hint wraps), and lays the column out again when it changed.
void centreBesideFieldBox(OutlinedTextField *field, QSpacerItem *offset, int height);

// A field of the auth forms: outlined, with its label, hint and validator.
OutlinedTextField *makeAuthFormField(const QString &label, const QString &hint, TextValidator validator,
                                     QWidget *parent = nullptr);

// The password field: obscured until its eye toggle is pressed. Validation: empty gives the empty
// message (default "Please input password"); with a minimum length above 0, shorter text gives
// "Password must be at least 8 characters".
class AuthPasswordField : public QWidget
{
    Q_OBJECT

  public:
    struct Options
    {
        int minLength = 0;
        std::optional<QString> label{};
        std::optional<QString> hint{};
        std::optional<QString> emptyMessage{};
        // Replaces the checks above when set.
        TextValidator validator{};
        // The eye shows the field's state (crossed while hidden) instead of what a press does.
        bool eyeShowsState = false;
    };

    explicit AuthPasswordField(Options options, QWidget *parent = nullptr);
    explicit AuthPasswordField(QWidget *parent = nullptr) : AuthPasswordField(Options{}, parent) {}

    // The check itself, for the field and for forms that test a value.
    static std::optional<QString> validatePassword(const QString &text, const Options &options);

    OutlinedTextField *field() const { return m_field; }
    QLineEdit *lineEdit() const;
    IconButton *toggle() const { return m_toggle; }
    QString text() const;
    void setText(const QString &text);
    bool validate();
    bool isObscured() const { return m_obscured; }
    void setObscured(bool obscured);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  Q_SIGNALS:
    void submitted();

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    void placeToggle();

    Options m_options;
    OutlinedTextField *m_field = nullptr;
    IconButton *m_toggle = nullptr;
    bool m_obscured = true;
    qreal m_boxHeight = 0;
};

// The error banner above a form: an icon, the message, and, when the host detail applies (the flag is
// set, the availability status is "API_HOST_ERROR" and a last host error is known), a detail button
// that shows that error in a dialog. The pages show it only while there is a message: hidden, it takes
// no room and the form below moves up. To assistive technology it is a message read out whenever it
// shows or its message changes while shown.
class AuthFormErrorBanner : public AnnouncedMessage<QWidget>
{
    Q_OBJECT

  public:
    AuthFormErrorBanner(QWidget *parent = nullptr);

    QString accessibleText() const override { return message(); }

    void setMessage(const QString &message);
    QString message() const;
    void setIcon(IconName icon);
    IconName icon() const { return m_icon; }
    void setHostDetailEnabled(bool enabled);
    // The host detail as it applies now (re-read from the remote-configuration service).
    std::optional<QString> hostDetail() const;
    QAbstractButton *detailButton() const { return m_detail; }

    // Shows the detail dialog over `context`.
    static void showApiHostDetailDialog(QWidget *context, const QString &detail);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    void refreshDetail();
    void placeChildren();
    int textWidthFor(int width) const;

    QLabel *m_text = nullptr;
    QAbstractButton *m_detail = nullptr;
    IconName m_icon = Icons::error_outline;
    bool m_hostDetailEnabled = false;
};

// The card of the mobile layout: title, subtitle and the form; as wide as 90 % of the window, at most 400.
class AuthFormCard : public QWidget
{
    Q_OBJECT

  public:
    static int cardWidth(int windowWidth);

    AuthFormCard(const QString &title, const QString &subtitle, QWidget *content, QWidget *parent = nullptr);
    void setTexts(const QString &title, const QString &subtitle);

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
};
