#pragma once

#include "common/store/store.h"
#include "enums/enums.h"
#include "widgets/animation_clock.h"
#include "widgets/choice_button.h"
#include "widgets/icon.h"
#include "widgets/keyboard_focus.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>
#include <chrono>
#include <functional>

class DashboardSectionDivider;
class QGraphicsOpacityEffect;
class Ink;
class ModeToggleSegment;

// The label size of a segment: 13 × scale, kept within 11..14.
qreal modeSegmentFontSize(qreal scale);

// One half of the outbound-mode strip: an icon and a label, in the primary colour when selected. The bus
// reads it as one of the strip's two choices.
class ModeToggleSegment : public ChoiceButton<KeyboardFocusShown<QAbstractButton>>
{
    Q_OBJECT

  public:
    ModeToggleSegment(IconName icon, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return isChecked(); }
    void setScale(qreal scale);
    qreal scale() const { return m_scale; }
    QColor contentColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

  private:
    IconName m_icon;
    qreal m_scale = 1;
    Ink *m_ink = nullptr;
};

// The two-segment toggle with a sliding thumb: rule ("Smart") at the start edge, global at the end. Any
// mode but rule puts the thumb at the end; only rule and global mark a segment selected. To the bus it is
// the group of the two choices, named by the outbound mode.
class OutboundModeToggleStrip : public ChoiceGroup
{
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds slideDuration{240};
    static constexpr int stripHeight = 36;

    explicit OutboundModeToggleStrip(QWidget *parent = nullptr);

    void setMode(Mode mode);
    Mode mode() const { return m_mode; }
    void setScale(qreal scale);
    // 0 at the start edge, 1 at the end edge; between the two while sliding.
    qreal thumbPosition() const;
    QRectF thumbRect() const;

    ModeToggleSegment *ruleSegment() const { return m_rule; }
    ModeToggleSegment *globalSegment() const { return m_global; }

  Q_SIGNALS:
    void ruleTapped();
    void globalTapped();

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    void placeSegments();

    Mode m_mode = Mode::rule;
    Animation m_slide{slideDuration};
    ModeToggleSegment *m_rule = nullptr;
    ModeToggleSegment *m_global = nullptr;
};

// The last row of the bottom card: a divider and the outbound-mode strip bound to the core patch's
// mode. Shown only while connecting is allowed; dimmed and inert until start-up has finished.
class ModeSection : public QWidget
{
    Q_OBJECT

  public:
    // `changeMode` replaces the store's SetupAction::changeMode (tests count the calls).
    explicit ModeSection(store::Store &store, QWidget *parent = nullptr,
                         std::function<void(Mode)> changeMode = {});

    void setWide(bool wide);
    void setGap(double gap);
    void setDividerColor(const QColor &color);

    bool isWide() const { return m_wide; }
    // Before start-up has finished the section is drawn at this opacity and takes no input.
    static constexpr qreal inertOpacity = 0.45;
    bool isInert() const { return m_inert; }

    OutboundModeToggleStrip *strip() const { return m_strip; }
    DashboardSectionDivider *divider() const { return m_divider; }

  private:
    void refresh();
    void applyMode(Mode mode);

    store::Store &m_store;
    std::function<void(Mode)> m_changeMode;
    DashboardSectionDivider *m_divider = nullptr;
    OutboundModeToggleStrip *m_strip = nullptr;
    QGraphicsOpacityEffect *m_fade = nullptr;
    bool m_wide = false;
    bool m_inert = false;
};
