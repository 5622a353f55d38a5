#pragma once

#include <QtGlobal>
#include <functional>
#include <mutex>
#include <optional>

// Time-ordered 64-bit record ids: ordering by id is ordering by creation, and the ids double as database
// primary keys.
//
// Layout, most significant first: 42 bits of milliseconds since 2024-01-01 00:00 UTC, 10 bits of worker
// number (always 1), 12 bits of sequence within the millisecond. At most 4,096 ids are made per
// millisecond; the 4,097th waits for the clock to move on.
//
// The whole process shares one generator (snowflake()); it is locked, so workers on other threads may
// take ids from it too and no two ids collide.
class Snowflake
{
  public:
    static constexpr qint64 kEpochMs = 1704067200000; // 2024-01-01 00:00:00 UTC
    static constexpr qint64 kWorker = 1;
    static constexpr int kSequenceBits = 12;
    static constexpr int kWorkerBits = 10;
    static constexpr qint64 kSequenceMask = (qint64(1) << kSequenceBits) - 1;

    // Wall clock in microseconds since the Unix epoch. Tests pass their own.
    using MicrosClock = std::function<qint64()>;

    explicit Snowflake(MicrosClock nowMicros = systemMicros);
    Snowflake(const Snowflake &) = delete;
    Snowflake &operator=(const Snowflake &) = delete;

    // The next id. Throws std::invalid_argument when the clock reads earlier than the last id's
    // millisecond; nothing changes then, and a later read succeeds once the clock has caught up.
    qint64 id();

    // The given id (0 included), or a fresh one from the shared generator when none is given.
    static qint64 buildId(std::optional<qint64> id);

    static qint64 systemMicros();

  private:
    qint64 nowMillis() const;
    qint64 nextMillis(qint64 last) const;

    MicrosClock m_nowMicros;
    std::mutex m_mutex;
    qint64 m_lastTimestamp = -1;
    qint64 m_sequence = 0;
};

// The process-wide generator, made on first use.
Snowflake &snowflake();
