#include "common/snowflake.h"

#include <chrono>
#include <stdexcept>
#include <string>

Snowflake::Snowflake(MicrosClock nowMicros) : m_nowMicros(std::move(nowMicros)) {}

qint64 Snowflake::systemMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

qint64 Snowflake::nowMillis() const
{
    const qint64 micros = m_nowMicros();
    // Floor, not truncation: a clock before 1970 must still step forward one millisecond at a time.
    qint64 ms = micros / 1000;
    if (micros % 1000 < 0)
        --ms;
    return ms;
}

qint64 Snowflake::nextMillis(qint64 last) const
{
    // A sleep would cost far more than the rest of the millisecond being waited for.
    qint64 ms = nowMillis();
    while (ms <= last)
        ms = nowMillis();
    return ms;
}

qint64 Snowflake::id()
{
    const std::lock_guard lock(m_mutex);
    qint64 ms = nowMillis();
    if (ms < m_lastTimestamp) {
        throw std::invalid_argument("Clock moved backwards. Refusing to generate id for " +
                                    std::to_string(m_lastTimestamp - ms) + " milliseconds");
    }
    if (ms == m_lastTimestamp) {
        m_sequence = (m_sequence + 1) & kSequenceMask;
        if (m_sequence == 0)
            ms = nextMillis(m_lastTimestamp);
    } else {
        m_sequence = 0;
    }
    m_lastTimestamp = ms;
    // Unsigned shift: a clock before the epoch gives a negative offset, and the id is then negative.
    const auto offset = quint64(ms - kEpochMs);
    return qint64((offset << (kSequenceBits + kWorkerBits)) | (quint64(kWorker) << kSequenceBits) |
                  quint64(m_sequence));
}

qint64 Snowflake::buildId(std::optional<qint64> id)
{
    return id ? *id : snowflake().id();
}

Snowflake &snowflake()
{
    static Snowflake generator;
    return generator;
}
