#pragma once

#include "widgets/accessible_alert.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QVariantAnimation;
class StatusManager;
enum class MessageTone;

// The card of one status message: the text (at most three lines) and, when the message has one, a
// compact tonal action button. Swiping it sideways dismisses it. A docked card is a snack bar fixed at
// the foot of the window: as wide as the window, square, without the floating card's shadow.
//
// To assistive technology the card is a message read out as it shows; its action is a button named by its
// label, which the keyboard reaches too while the card is docked (a floating card goes by itself, and
// would take the focus with it).
class ToastCard : public AnnouncedMessage<QWidget>
{
    Q_OBJECT

  public:
    static constexpr int maxWidth = 500;
    static constexpr int minHeight = 54;
    static constexpr qreal cornerRadius = 14;
    static constexpr int maxLines = 3;

    ToastCard(QString id, QString text, std::optional<QString> actionLabel, QWidget *parent = nullptr);
    ~ToastCard() override;

    const QString &id() const { return m_id; }
    // The text as shown: masked like every log line, since messages may quote addresses.
    const QString &shownText() const { return m_text; }
    bool hasAction() const { return m_actionLabel.has_value(); }
    // The plain card unless the message's page gives it a colour of its own.
    MessageTone tone() const { return m_tone; }
    void setTone(MessageTone tone);
    bool isDocked() const { return m_docked; }
    void setDocked(bool docked);

    // The card's size when it may be at most `availableWidth` wide.
    QSize sizeFor(int availableWidth) const;
    QRect actionRect() const;

    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);

    // The action as a control of its own (null without one).
    QAbstractButton *actionButton() const { return m_action; }

    QString accessibleText() const override { return m_text; }

  Q_SIGNALS:
    void dismissed(const QString &id);
    void actionPressed(const QString &id);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    QSize actionSize() const;
    int textWidthFor(int cardWidth) const;
    // The room kept around the card for its shadow.
    int shadowMargin() const;

    QString m_id;
    QString m_text;
    std::optional<QString> m_actionLabel;
    qreal m_opacity = 1.0;
    // (Zero is the plain card.)
    MessageTone m_tone{};
    bool m_docked = false;
    std::optional<QPoint> m_pressPos;
    int m_dragOffset = 0;
    bool m_actionDown = false;
    QAbstractButton *m_action = nullptr;
};

// The status messages over the window's content: the message on screen, right-aligned near the top,
// fading through when the next one replaces it. Masks itself to the card, so the content around it
// keeps its clicks. A message that waits for the user (shown until dismissed) may stay for long: it
// docks at the foot of the overlay instead, and a window container below the overlay keeps that strip
// free of its body, so the message covers nothing.
class ToastOverlay : public QWidget
{
    Q_OBJECT

  public:
    // Offset of the messages from the top of the window (the header included), as the layout gives.
    static constexpr int topOffset = 96;
    static constexpr int topGap = 8;
    static constexpr int sidePadding = 12;

    explicit ToastOverlay(StatusManager &manager, QWidget *parent = nullptr);

    ToastCard *card() const { return m_card; }

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    void sync();
    void placeCards();
    // Asks the window container, when the overlay lies on one, to keep `height` free below its body.
    void reserveFoot(int height);

    StatusManager &m_manager;
    QPointer<ToastCard> m_card;
    QPointer<ToastCard> m_leaving;
    QPointer<QVariantAnimation> m_fade;
};
