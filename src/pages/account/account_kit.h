#pragma once

#include "widgets/style_tokens.h"

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>

class QPainter;
class HomeCardSpinner;

// The drawing kit of the account pages: their icons, cards, buttons and labels. Everything follows the
// theme and repaints when it changes.

// Outline icons on a 24-unit grid scaled to the target square.
enum class AccountIcon {
    person,
    wallet,
    receipt,
    dataUsage,
    support,
    headset,
    globe,
    messenger,
    people,
    book,
    lockReset,
    settings,
    logout,
    eye,
    eyeOff,
    verified,
    qrCode,
    copy,
    swap,
    bank,
    code,
    codeOff,
    clock,
    redeem,
    cloudOff,
    add,
    save,
    error,
    chevronRight,
    expandMore,
    expandLess,
    close,
    refresh,
    shoppingCart,
    autorenew,
    account,
};

void paintAccountIcon(QPainter &painter, AccountIcon icon, const QRectF &rect, const QColor &color);

// A fixed icon; its colour is asked again on every paint (so it follows the theme).
class AccountIconView : public QWidget
{
  public:
    AccountIconView(AccountIcon icon, int size, std::function<QColor()> color, QWidget *parent = nullptr);
    void setIcon(AccountIcon icon);
    void setColor(std::function<QColor()> color);

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    AccountIcon m_icon;
    std::function<QColor()> m_color;
};

// A rounded card on the low surface container with a faint outline; `tint` lays a colour over it.
class AccountCard : public QWidget
{
  public:
    explicit AccountCard(QWidget *parent = nullptr);
    void setTint(std::function<QColor()> tint);

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    std::function<QColor()> m_tint;
};

// A button with an optional leading icon and a label. While busy its icon gives way to a small spinner.
class AccountButton : public QAbstractButton
{
    Q_OBJECT

  public:
    enum class Look {
        filled,
        tonal,
        outlined,
        text,
        filledError,
        outlinedError,
        primaryContainer,
        errorContainer
    };

    AccountButton(Look look, const QString &text, std::optional<AccountIcon> icon = std::nullopt,
                  QWidget *parent = nullptr);

    Look look() const { return m_look; }
    void setLook(Look look);
    void setIcon(std::optional<AccountIcon> icon);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    void setCompact(bool compact);
    // Replaces the look's own colour of the outline (the transfer button dims it with no commission).
    void setOutlineColor(std::function<QColor()> color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    QFont labelFont() const;
    QColor contentColor() const;

    Look m_look;
    std::optional<AccountIcon> m_icon;
    bool m_busy = false;
    bool m_compact = false;
    std::function<QColor()> m_outline;
    HomeCardSpinner *m_spinner = nullptr;
};

// The icon as a black image for buttons that tint their icon (IconButton).
QIcon accountQIcon(AccountIcon icon);

// A label showing plain text in a role of the type scale.
QLabel *accountLabel(const QString &text, style::TextRole role, QWidget *parent = nullptr);
void setAccountLabelColor(QLabel *label, const QColor &color);
// The font of a role at a weight of its own.
QFont accountFont(style::TextRole role, int weight);
