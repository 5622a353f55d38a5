#pragma once

#include "widgets/accessible_control.h"
#include "widgets/backdrop.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <utility>

namespace store {
class Store;
}
class Animation;

// The start page's one-line strip that scrolls the newest notice meant for this client, tags stripped,
// as a seamless marquee (text, a 48-pixel gap, text). It takes no room while there is no text; it plays
// only while the dashboard is the active page of the focused window and the application is active.
// A tap emits tapped() (the start page opens the notice centre).
//
// The line is laid out once into a picture of its own; a step of the marquee only moves that picture,
// repaints nothing but the marquee's own rectangle, and only when the text has moved by a whole device
// pixel.
//
// Assistive technology reads the notice as a text that the press action opens, as a tap does.
class ScrollingNoticeBar : public QWidget, public AccessibleControl
{
    Q_OBJECT

  public:
    static constexpr int barHeight = 36;

    explicit ScrollingNoticeBar(store::Store &store, QWidget *parent = nullptr);
    ~ScrollingNoticeBar() override;

    // The text on display; empty when hidden.
    QString noticeText() const { return m_text; }
    bool isLoading() const { return m_loading; }
    // The measured text width plus the gap (800 until measured).
    double cycleWidth() const { return m_cycleWidth; }
    std::chrono::milliseconds cycleDuration() const;
    bool isPlaying() const;
    // How far the marquee has moved in its cycle, 0..1.
    qreal progress() const;
    // The rectangle the text scrolls in.
    QRect marqueeRect() const;
    // All that a step of the marquee repaints: the rows of the marquee the laid-out line has ink in (the
    // whole marquee until the line is laid out). Above and below them a step changes no pixel.
    QRect marqueeStepRect() const;
    // How many times the marquee asked for a repaint, and how many times the line was laid out afresh.
    int marqueeRepaints() const { return m_marqueeRepaints; }
    int textRenders() const { return m_textRenders; }

    // Paints `source`'s background under itself and is opaque to the repaint manager, so a step of the
    // marquee draws nothing behind it.
    void setBackdrop(BackdropSource *source) { m_backdrop.setSource(source); }

    QSize sizeHint() const override;

    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    QString accessibleText() const override;
    QStringList accessibleActions() const override;
    void doAccessibleAction(const QString &) override { Q_EMIT tapped(); }

  Q_SIGNALS:
    void tapped();

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

  private:
    void applyText(const QString &text, bool hide);
    void measureAndStart();
    void syncPlayback();
    QFont marqueeFont() const;
    void onMarqueeStep();
    // The line as drawn, redrawn only when one of its inputs changes.
    const QPixmap &textStrip(int height, qreal ratio, const QColor &color);
    // The rows of a laid-out line that hold ink, in its logical pixels.
    static std::pair<int, int> inkRows(const QPixmap &strip);

    store::Store &m_store;
    QString m_text;
    bool m_loading = true;
    bool m_uiActive = false;
    bool m_appActive = true;
    bool m_pressed = false;
    double m_cycleWidth = 800;
    Animation *m_marquee = nullptr;
    // The scroll offset last painted, in device pixels.
    int m_shownOffset = -1;
    qreal m_paintRatio = 1;
    int m_marqueeRepaints = 0;
    int m_textRenders = 0;
    struct StripKey
    {
        QString text;
        QFont font;
        QColor color;
        int height = 0;
        qreal ratio = 0;

        bool operator==(const StripKey &) const = default;
    };
    StripKey m_stripKey;
    // The font the line is laid out in, taken from the theme when the line is measured.
    QFont m_font;
    // The rows of the laid-out line that hold ink (top, bottom exclusive); empty before it is laid out.
    std::pair<int, int> m_inkRows{0, 0};
    // The strip with its megaphone and chevron, redrawn only when its size or colours change.
    struct BackgroundKey
    {
        QSize size;
        qreal ratio = 0;
        bool pressed = false;
        QColor fill, outline, icon, divider, chevron;

        bool operator==(const BackgroundKey &) const = default;
    };
    BackgroundKey m_backgroundKey;
    QPixmap m_background;
    QPixmap m_strip;
    // The fading end of the marquee (the rows the line has ink in), kept between frames, and the fade
    // applied to it.
    struct FadeKey
    {
        int marqueeWidth = 0;
        QSize size;
        qreal ratio = 0;

        bool operator==(const FadeKey &) const = default;
    };
    FadeKey m_fadeKey;
    QImage m_layer;
    QImage m_fade;
    Backdrop m_backdrop{this};
};
