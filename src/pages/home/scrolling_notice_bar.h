#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>

namespace store {
class Store;
}
class Animation;

// The start page's one-line strip that scrolls the newest notice meant for this client, tags stripped,
// as a seamless marquee (text, a 48-pixel gap, text). It takes no room while there is no text; it plays
// only while the dashboard is the active page of the focused window and the application is active.
// A tap emits tapped() (the start page opens the notice centre).
class ScrollingNoticeBar : public QWidget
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

    QSize sizeHint() const override;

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

    store::Store &m_store;
    QString m_text;
    bool m_loading = true;
    bool m_uiActive = false;
    bool m_appActive = true;
    bool m_pressed = false;
    double m_cycleWidth = 800;
    Animation *m_marquee = nullptr;
};
