#pragma once

#include "widgets/animation_clock.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>

class TransformEffect;

// Shows one child and animates its replacement: the old child leaves while the new one arrives, both
// stacked (newest on top) by the box's alignment. A new child of the same class and key as the
// current one takes its place at once, without animation. Outgoing children are deleted when they
// have left. All durations and curves are fixed by the kind of box.
class SwitcherBox : public QWidget
{
    Q_OBJECT

  public:
    // Takes ownership of `child` (null shows nothing).
    void setChild(QWidget *child, const QString &key = {});
    QWidget *child() const;
    QString key() const;
    Qt::Alignment alignment() const { return alignment_; }
    bool isAnimating() const;
    // Children on screen, the leaving ones included.
    int shownCount() const { return int(entries_.size()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    SwitcherBox(Qt::Alignment alignment, std::chrono::milliseconds duration, QWidget *parent);

    // Sets the look of one child for its controller value (0 → 1 arriving, 1 → 0 leaving).
    virtual void applyTransition(TransformEffect &effect, qreal value, bool arriving) const = 0;

    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

  private:
    struct Entry
    {
        QPointer<QWidget> widget;
        QString key;
        QPointer<Animation> animation;
        QPointer<TransformEffect> effect;
        bool arriving = true;
    };

    void place(QWidget *widget) const;
    void refresh(Entry &entry);
    void removeEntry(QWidget *widget);

    Qt::Alignment alignment_;
    std::chrono::milliseconds duration_;
    QList<Entry> entries_;
};

// 300 ms; the arriving child fades in and grows from 40 % (ease-in-back), the leaving one the
// reverse (ease-out-back). Centre-left by default.
class FadeScaleBox : public SwitcherBox
{
    Q_OBJECT

  public:
    explicit FadeScaleBox(QWidget *parent = nullptr,
                          Qt::Alignment alignment = Qt::AlignVCenter | Qt::AlignLeft);

  protected:
    void applyTransition(TransformEffect &effect, qreal value, bool arriving) const override;
};

// 300 ms; the arriving child turns in from 0.8 turn, fades from 60 % and grows from nothing
// (ease-out-back), the leaving one the reverse (ease-in-back). Centred by default.
class FadeRotationScaleBox : public SwitcherBox
{
    Q_OBJECT

  public:
    explicit FadeRotationScaleBox(QWidget *parent = nullptr, Qt::Alignment alignment = Qt::AlignCenter);

  protected:
    void applyTransition(TransformEffect &effect, qreal value, bool arriving) const override;
};

// 300 ms Material fade-through: the leaving child fades out over the first 30 %, then the arriving
// one fades in while growing from 92 %. Always runs forward. Centre-left by default.
class FadeThroughBox : public SwitcherBox
{
    Q_OBJECT

  public:
    explicit FadeThroughBox(QWidget *parent = nullptr,
                            Qt::Alignment alignment = Qt::AlignVCenter | Qt::AlignLeft);

  protected:
    void applyTransition(TransformEffect &effect, qreal value, bool arriving) const override;
};

// The one-shot entrance of cards: for an animation value a (0..1) the child's opacity and scale.
namespace FadeScaleEnterTransition {
// a through the interval 0 … 0.3: 0 at a = 0, 1 from a = 0.3 on.
qreal opacity(qreal a);
// 0.7 + 0.3 × Material's legacy decelerate easing of a.
qreal scale(qreal a);
} // namespace FadeScaleEnterTransition

// Plays the entrance once, 300 ms ease-in-out, when it is first shown; never again, also when its
// child changes.
class FadeScaleEnterBox : public QWidget
{
    Q_OBJECT

  public:
    explicit FadeScaleEnterBox(QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return child_; }
    // Replaces the child; the entrance does not play again.
    void setChild(QWidget *child);
    qreal progress() const { return controller_.value(); }
    bool isAnimating() const { return controller_.isAnimating(); }

    QSize sizeHint() const override;

  protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    void apply();

    QPointer<QWidget> child_;
    QPointer<TransformEffect> effect_;
    Animation controller_;
    bool started_ = false;
};
