/*
 * Implements the runtime slices that need more than a default value, along with the item set and
 * the texts of the overlay style and of the provider keys. Changes to a slice go through
 * setValue(), while the busy flag also relies on appClock() for both its start time and its
 * delayed end.
 */
#include "providers/app_state.h"

#include "models/field_list_text.h"

#include <utility>

namespace {
QString colorText(const std::optional<QColor> &color)
{
    // Alpha comes first: opaque red reads "#ffff0000".
    return color ? color->name(QColor::HexArgb) : QStringLiteral("null");
}
} // namespace

QString textForm(const SystemUiOverlayStyle &style)
{
    return FieldListText("SystemUiOverlayStyle")
        .field("systemNavigationBarColor", colorText(style.systemNavigationBarColor))
        .field("systemNavigationBarDividerColor", colorText(style.systemNavigationBarDividerColor))
        .field("systemNavigationBarIconBrightness", style.systemNavigationBarIconBrightness)
        .field("systemNavigationBarContrastEnforced", style.systemNavigationBarContrastEnforced)
        .field("statusBarColor", colorText(style.statusBarColor))
        .field("statusBarBrightness", style.statusBarBrightness)
        .field("statusBarIconBrightness", style.statusBarIconBrightness)
        .field("systemStatusBarContrastEnforced", style.systemStatusBarContrastEnforced)
        .finish();
}

ItemSet::ItemSet(std::initializer_list<QVariant> items)
{
    // Going through insert() drops repeats, so {1, 1, 2} gives a set of two.
    for (const QVariant &item : items)
        insert(item);
}

bool ItemSet::insert(const QVariant &item)
{
    if (m_items.contains(item))
        return false;
    m_items.append(item);
    return true;
}

bool ItemSet::remove(const QVariant &item)
{
    // Removing one match is enough, since no member is stored twice.
    return m_items.removeOne(item);
}

bool ItemSet::toggle(const QVariant &item)
{
    if (remove(item))
        return false;
    m_items.append(item);
    return true;
}

bool ItemSet::operator==(const ItemSet &other) const
{
    // With equal sizes and no repeats, checking one direction suffices. If repeats could get in,
    // [1, 1] would pass against [1, 2].
    if (m_items.size() != other.m_items.size())
        return false;
    for (const QVariant &item : m_items) {
        if (!other.m_items.contains(item))
            return false;
    }
    return true;
}

bool Loading::build(LoadingTag)
{
    // A member dropped with the store must not leave a timer behind that would write to it.
    ref().onDispose([this] { m_stopTimer.cancel(); });
    return false;
}

void Loading::start()
{
    // Drops the end still pending from an earlier stop(), so the flag stays on without a gap.
    m_stopTimer.cancel();
    m_startTime = appClock().now();
    setValue(true);
}

void Loading::stop()
{
    // Without an earlier start() there is no period to measure, so the flag is cleared at once.
    if (!m_startTime) {
        setValue(false);
        return;
    }
    const std::chrono::milliseconds startTime = *m_startTime;
    const std::chrono::milliseconds elapsed = appClock().now() - startTime;
    // Begun at 5000 ms and stopped at 5300, the flag has 700 ms left and clears at 6000; stopped
    // at 6000 or later, it clears immediately.
    if (elapsed >= minimumBusy) {
        setValue(false);
        return;
    }
    // A second stop() within the second replaces the pending timer with one that ends at the same
    // moment; the start-time check keeps a timer from ending a busy period begun after it was set.
    m_stopTimer = appClock().start(minimumBusy - elapsed, [this, startTime] {
        if (m_startTime == startTime)
            setValue(false);
    });
}

void Requests::add(const TrackerInfo &info)
{
    // The stored list is a shared handle, so appending to it directly would also alter it for
    // holders of the previous value.
    FixedList<TrackerInfo> next = value().copyWith();
    next.add(info);
    setValue(std::move(next));
}

void Requests::reset(int capacity)
{
    setValue(FixedList<TrackerInfo>(capacity));
}

std::string loadingTagText(const LoadingTag &tag)
{
    return textForm(tag).toStdString();
}

std::string queryTagText(const QueryTag &tag)
{
    return textForm(tag).toStdString();
}
