/*
 * Animates child widgets through a TransformEffect attached to each. SwitcherBox keeps a list of
 * entries, each with a child, its effect and its animation: setChild() reverses the animations of
 * those shown and starts one for the newcomer, so old and new coexist until a leaver's value
 * reaches 0 and removeEntry() deletes it. Subclasses decide in applyTransition() how a value
 * looks. FadeScaleEnterBox stands apart and plays a single entrance when it is first shown.
 */
#include "widgets/fade_box.h"

#include "widgets/style_tokens.h"
#include "widgets/transform_effect.h"

#include <QEvent>
#include <QResizeEvent>
#include <QStyle>
#include <algorithm>
#include <typeinfo>

using style::motion::Curve;
using style::motion::transform;

namespace {

qreal interval(qreal begin, qreal end, qreal t)
{
    return std::clamp((t - begin) / (end - begin), 0.0, 1.0);
}

QRect alignedRect(const QSize &size, const QRect &area, Qt::Alignment alignment)
{
    const QSize bounded = size.boundedTo(area.size());
    // The fixed left-to-right direction keeps a left alignment from being mirrored in
    // right-to-left layouts.
    return QStyle::alignedRect(Qt::LeftToRight, alignment, bounded, area);
}

} // namespace

// ---- SwitcherBox ----

SwitcherBox::SwitcherBox(Qt::Alignment alignment, std::chrono::milliseconds duration, QWidget *parent)
    : QWidget(parent), alignment_(alignment), duration_(duration)
{
}

// The newest arriving entry is the current child. While only leavers remain there is none, though
// they can still be visible.
QWidget *SwitcherBox::child() const
{
    for (auto it = entries_.crbegin(); it != entries_.crend(); ++it) {
        if (it->arriving)
            return it->widget;
    }
    return nullptr;
}

QString SwitcherBox::key() const
{
    for (auto it = entries_.crbegin(); it != entries_.crend(); ++it) {
        if (it->arriving)
            return it->key;
    }
    return {};
}

bool SwitcherBox::isAnimating() const
{
    return std::any_of(entries_.cbegin(), entries_.cend(),
                       [](const Entry &e) { return e.animation && e.animation->isAnimating(); });
}

void SwitcherBox::setChild(QWidget *child, const QString &key)
{
    QWidget *current = this->child();
    if (child && child == current)
        return;
    // Same class and key: the same child in a new form, shown at once.
    if (child && current && typeid(*child) == typeid(*current) && key == this->key()) {
        // The entry keeps its animation, so a swap in mid-arrival goes on from the value reached.
        // The effect has to be new, because a graphics effect belongs to one widget and is deleted
        // with it.
        for (Entry &entry : entries_) {
            if (entry.widget == current) {
                child->setParent(this);
                entry.widget = child;
                entry.key = key;
                auto *effect = new TransformEffect(child);
                child->setGraphicsEffect(effect);
                entry.effect = effect;
                refresh(entry);
                place(child);
                child->show();
                current->hide();
                current->deleteLater();
                break;
            }
        }
        updateGeometry();
        return;
    }
    // Whatever is shown leaves. Reversing may finish at once (a child that had not begun to
    // arrive) and remove its entry, so the list is not walked while that happens.
    QList<QPointer<Animation>> leaving;
    for (Entry &entry : entries_) {
        if (entry.arriving) {
            entry.arriving = false;
            leaving.append(entry.animation);
        }
    }
    for (const QPointer<Animation> &animation : std::as_const(leaving)) {
        if (animation)
            animation->reverse();
    }
    if (child) {
        child->setParent(this);
        Entry entry;
        entry.widget = child;
        entry.key = key;
        entry.arriving = true;
        auto *effect = new TransformEffect(child);
        child->setGraphicsEffect(effect);
        entry.effect = effect;
        auto *animation = new Animation(duration_, this);
        entry.animation = animation;
        // Found by its animation: a same-kind swap gives the entry another widget.
        connect(animation, &Animation::valueChanged, this, [this, animation] {
            for (Entry &e : entries_) {
                if (e.animation == animation)
                    refresh(e);
            }
        });
        connect(animation, &Animation::finished, this, [this, animation] {
            // An arrival finishes here too, at value 1; only a run back to 0 means the child has
            // left.
            if (animation->value() != 0)
                return;
            for (const Entry &e : std::as_const(entries_)) {
                if (e.animation == animation) {
                    // removeEntry() changes the list being walked, so the loop must end with it.
                    removeEntry(e.widget);
                    return;
                }
            }
        });
        entries_.append(entry);
        place(child);
        child->show();
        child->raise();
        refresh(entries_.last());
        animation->forward(0);
    }
    // Leavers that are already gone (no animation left) go now.
    QList<QWidget *> gone;
    for (const Entry &entry : std::as_const(entries_)) {
        if (!entry.arriving && (!entry.animation || entry.animation->value() == 0))
            gone.append(entry.widget);
    }
    for (QWidget *widget : gone)
        removeEntry(widget);
    updateGeometry();
}

void SwitcherBox::removeEntry(QWidget *widget)
{
    for (int i = 0; i < entries_.size(); ++i) {
        if (entries_[i].widget == widget) {
            Entry entry = entries_.takeAt(i);
            // Deletion is deferred, since this can run inside the animation's own finished signal.
            if (entry.animation)
                entry.animation->deleteLater();
            if (entry.widget) {
                entry.widget->hide();
                entry.widget->deleteLater();
            }
            break;
        }
    }
    updateGeometry();
}

void SwitcherBox::refresh(Entry &entry)
{
    if (!entry.effect)
        return;
    const qreal value = entry.animation ? entry.animation->value() : 1.0;
    applyTransition(*entry.effect, value, entry.arriving);
    // Input goes to the arriving child only.
    if (entry.widget)
        entry.widget->setAttribute(Qt::WA_TransparentForMouseEvents, !entry.arriving);
}

// Takes the larger of the two hints, widened to the box in each direction whose policy expands. In
// a 200 × 100 box with centre alignment an 80 × 40 child lands at (60, 30); with an expanding
// horizontal policy it becomes 200 × 40 at (0, 30).
void SwitcherBox::place(QWidget *widget) const
{
    if (!widget)
        return;
    const QSizePolicy policy = widget->sizePolicy();
    QSize size = widget->sizeHint().expandedTo(widget->minimumSizeHint());
    if (policy.horizontalPolicy() & QSizePolicy::ExpandFlag)
        size.setWidth(width());
    if (policy.verticalPolicy() & QSizePolicy::ExpandFlag)
        size.setHeight(height());
    widget->setGeometry(alignedRect(size, rect(), alignment_));
}

// Leavers count as well, so the box does not shrink until they are removed: 80 × 40 and 60 × 50
// together ask for 80 × 50.
QSize SwitcherBox::sizeHint() const
{
    QSize size(0, 0);
    for (const Entry &entry : entries_) {
        if (entry.widget)
            size = size.expandedTo(entry.widget->sizeHint());
    }
    return size;
}

QSize SwitcherBox::minimumSizeHint() const
{
    QSize size(0, 0);
    for (const Entry &entry : entries_) {
        if (entry.widget)
            size = size.expandedTo(entry.widget->minimumSizeHint());
    }
    return size;
}

void SwitcherBox::resizeEvent(QResizeEvent *event)
{
    for (const Entry &entry : std::as_const(entries_))
        place(entry.widget);
    QWidget::resizeEvent(event);
}

bool SwitcherBox::event(QEvent *event)
{
    // Arrives when a child's size hint may have changed. The children are placed by hand here, and
    // updateGeometry() passes the change on to the box's own parent.
    if (event->type() == QEvent::LayoutRequest) {
        for (const Entry &entry : std::as_const(entries_))
            place(entry.widget);
        updateGeometry();
    }
    return QWidget::event(event);
}

// ---- the three boxes ----

FadeScaleBox::FadeScaleBox(QWidget *parent, Qt::Alignment alignment)
    : SwitcherBox(alignment, style::motion::standardDuration, parent)
{
}

void FadeScaleBox::applyTransition(TransformEffect &effect, qreal value, bool arriving) const
{
    // The leaving value runs from 1 to 0, hence the other curve. The scale below is 0.4 at v = 0,
    // 0.7 at 0.5 and 1 at v = 1.
    const qreal v = transform(arriving ? Curve::easeInBack : Curve::easeOutBack, value);
    effect.setOpacity(v);
    effect.setScale(0.4 + 0.6 * v);
}

FadeRotationScaleBox::FadeRotationScaleBox(QWidget *parent, Qt::Alignment alignment)
    : SwitcherBox(alignment, style::motion::standardDuration, parent)
{
}

void FadeRotationScaleBox::applyTransition(TransformEffect &effect, qreal value, bool arriving) const
{
    const qreal v = transform(arriving ? Curve::easeOutBack : Curve::easeInBack, value);
    // A full turn looks the same as none: at rest the child is upright.
    const qreal turns = 0.8 + 0.2 * v;
    effect.setTurns(turns >= 1.0 ? 0.0 : turns);
    // At v = 0 the opacity is still 0.6; it is the scale of 0 that hides the child.
    effect.setOpacity(0.6 + 0.4 * v);
    effect.setScale(v);
}

FadeThroughBox::FadeThroughBox(QWidget *parent, Qt::Alignment alignment)
    : SwitcherBox(alignment, style::motion::standardDuration, parent)
{
}

void FadeThroughBox::applyTransition(TransformEffect &effect, qreal value, bool arriving) const
{
    if (arriving) {
        // Stays invisible for the first 30 % of the run, the stretch in which a child leaving from
        // rest fades out, then grows from 0.92 to full size. At a value of 0.65 the interval is
        // 0.5 before easing.
        const qreal p = transform(Curve::decelerate, interval(0.3, 1.0, value));
        effect.setOpacity(p);
        effect.setScale(0.92 + 0.08 * p);
    } else {
        // The leaving child's value runs 1 → 0; the pattern runs forward over it.
        const qreal progress = 1.0 - value;
        effect.setOpacity(1.0 - transform(Curve::accelerate, interval(0.0, 0.3, progress)));
        effect.setScale(1.0);
    }
}

// ---- the entrance ----

qreal FadeScaleEnterTransition::opacity(qreal a)
{
    // Fully opaque once a reaches 0.3, while the scale goes on growing to the end; a = 0.15 gives
    // 0.5.
    return interval(0.0, 0.3, a);
}

qreal FadeScaleEnterTransition::scale(qreal a)
{
    return 0.7 + 0.3 * transform(Curve::decelerate, a);
}

FadeScaleEnterBox::FadeScaleEnterBox(QWidget *child, QWidget *parent)
    : QWidget(parent), controller_(style::motion::standardDuration)
{
    connect(&controller_, &Animation::valueChanged, this, [this] { apply(); });
    setChild(child);
}

void FadeScaleEnterBox::setChild(QWidget *child)
{
    if (child_ == child)
        return;
    // The box owns its child, so the former one is deleted when it is replaced.
    if (child_)
        child_->deleteLater();
    child_ = child;
    if (!child_)
        return;
    child_->setParent(this);
    effect_ = new TransformEffect(child_);
    child_->setGraphicsEffect(effect_);
    child_->setGeometry(rect());
    child_->show();
    // Gives the new child the look of the present moment: hidden before the first show, at full
    // size and opacity once the entrance is over.
    apply();
    updateGeometry();
}

QSize FadeScaleEnterBox::sizeHint() const
{
    return child_ ? child_->sizeHint() : QSize();
}

void FadeScaleEnterBox::showEvent(QShowEvent *event)
{
    if (!started_) {
        // Set before forward(), because apply() reads it and would otherwise hold the child at 0.
        // It is not reset, so hiding and showing the box again does not replay the entrance.
        started_ = true;
        controller_.forward(0);
    }
    QWidget::showEvent(event);
}

void FadeScaleEnterBox::resizeEvent(QResizeEvent *event)
{
    if (child_)
        child_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void FadeScaleEnterBox::apply()
{
    if (!effect_)
        return;
    // Before it is first shown the entrance has not begun: the child is not visible yet.
    const qreal a = started_ ? transform(Curve::easeInOut, controller_.value()) : 0.0;
    effect_->setOpacity(FadeScaleEnterTransition::opacity(a));
    effect_->setScale(FadeScaleEnterTransition::scale(a));
}
