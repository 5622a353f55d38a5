#pragma once

#include "pages/home/user_subscription_card_kit.h"
#include "widgets/animation_clock.h"
#include "widgets/busy_button.h"
#include "widgets/keyboard_focus.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

// A font of the program's family at `px` logical pixels (times the text scale) and `weight`.
QFont homeCardFont(qreal px, int weight = 400);

// The subscription card's buttons: a leading icon and a one-line label cut with an ellipsis, on a
// filled (primary or error container) or a quiet outlined look, in a compact or a regular size. While
// busy it is drawn dimmed and shows a spinner in place of the icon. A button may shrink slightly while
// pressed.
class SubscriptionActionButton : public BusyButton<KeyboardFocusShown<QAbstractButton>>
{
    Q_OBJECT

  public:
    enum class Look { filledPrimary, filledError, outlined };

    explicit SubscriptionActionButton(QWidget *parent = nullptr);

    void setContent(IconName icon, const QString &label, Look look);
    void setCompact(bool compact);
    void setBusy(bool busy);
    void setPressAnimation(bool on) { m_pressAnimation = on; }

    Look look() const { return m_look; }
    bool isCompact() const { return m_compact; }
    bool isBusy() const { return isWorking(); }
    qreal pressScale() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    IconName m_icon = Icons::shopping_cart;
    Look m_look = Look::filledPrimary;
    bool m_compact = false;
    bool m_pressAnimation = false;
    Animation m_press;
    HomeCardSpinner *m_spinner = nullptr;
};

// Where the card's one or two buttons go: one alone fills the width; two sit in a faint box, side by
// side (compact) when the box is at least 360 wide, else stacked (regular). Either way 6 below.
class SubscriptionActionSection : public QWidget
{
    Q_OBJECT

  public:
    static constexpr int rowWidth = 360;

    SubscriptionActionSection(SubscriptionActionButton *action, SubscriptionActionButton *advance,
                              QWidget *parent = nullptr);

    // Shows the buttons asked for and lays them out again.
    void setShown(bool action, bool advance);
    bool isRow() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

  private:
    void place();

    SubscriptionActionButton *m_action;
    SubscriptionActionButton *m_advance;
    bool m_showAction = false;
    bool m_showAdvance = false;
};

// One of the two figures: a label row (icon and label) above the value, in a rounded bordered box.
class SubscriptionInfoTile : public QWidget
{
    Q_OBJECT

  public:
    SubscriptionInfoTile(IconName icon, bool alignEnd, QWidget *parent = nullptr);

    void setContent(const QString &label, const QString &value, const QColor &valueColor);
    QString label() const { return m_label; }
    QString value() const { return m_value; }
    QColor valueColor() const { return m_valueColor; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    IconName m_icon;
    bool m_alignEnd;
    QString m_label;
    QString m_value;
    QColor m_valueColor;
};

// The usage bar: 6 high, corner radius 2, filled to the progress.
class SubscriptionUsageBar : public QWidget
{
    Q_OBJECT

  public:
    explicit SubscriptionUsageBar(QWidget *parent = nullptr);

    void setProgress(double progress, const QColor &color);
    double progress() const { return m_progress; }
    QColor color() const { return m_color; }

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    double m_progress = 0;
    QColor m_color;
};
