#pragma once

#include "widgets/busy_button.h"
#include "widgets/elided_text.h"
#include "widgets/icon.h"
#include "widgets/keyboard_focus.h"
#include "widgets/style_tokens.h"

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QRectF>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QPainter;
class HomeCardSpinner;

// The drawing kit of the account pages: their cards, buttons and labels. Everything follows the
// theme and repaints when it changes.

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

// A button with an optional leading icon and a label. While busy its icon gives way to a small spinner,
// and it keeps the focus (a press meanwhile does nothing).
class AccountButton : public BusyButton<KeyboardFocusShown<QAbstractButton>>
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

    AccountButton(Look look, const QString &text, std::optional<IconName> icon = std::nullopt,
                  QWidget *parent = nullptr);

    Look look() const { return m_look; }
    void setLook(Look look);
    void setIcon(std::optional<IconName> icon);
    void setBusy(bool busy);
    bool isBusy() const { return isWorking(); }
    void setCompact(bool compact);
    // A label too long for the button's width wraps onto further lines, and the button grows to hold
    // them, instead of ending in "…".
    void setWrapping(bool wrapping);
    // Replaces the look's own colour of the outline (the transfer button dims it with no commission).
    void setOutlineColor(std::function<QColor()> color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_wrapping; }
    int heightForWidth(int width) const override;
    // The label's lines at the button's width (one, elided, unless the button wraps).
    QStringList labelLines() const;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    QFont labelFont() const;
    QColor contentColor() const;
    int iconSize() const { return m_compact ? 16 : 18; }
    int padding() const { return m_compact ? 12 : 20; }
    int oneLineHeight() const { return m_compact ? 32 : 44; }
    // The room before the label: the icon (or the spinner standing in for it) and its gap.
    int leadWidth() const { return (m_icon || isWorking()) ? iconSize() + 8 : 0; }
    TextBlock labelBlock(int width) const;

    Look m_look;
    std::optional<IconName> m_icon;
    bool m_compact = false;
    bool m_wrapping = false;
    std::function<QColor()> m_outline;
    HomeCardSpinner *m_spinner = nullptr;
};

// A label showing plain text in a role of the type scale.
QLabel *accountLabel(const QString &text, style::TextRole role, QWidget *parent = nullptr);
void setAccountLabelColor(QLabel *label, const QColor &color);
// The font of a role at a weight of its own.
QFont accountFont(style::TextRole role, int weight);
// A thin line in the outline colour, `indent` from the left.
QWidget *accountDivider(int indent, QWidget *parent);
