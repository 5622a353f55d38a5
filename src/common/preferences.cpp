/*
 * Keeps a key-value store in memory as one JSON object and mirrors it to a file through a single
 * worker thread. The constructor queues the opening; its result reaches finishOpening through the
 * watcher or waitUntilOpened, which settles the state and resumes waiting callers in arrival
 * order. Getters await opened() and then read m_values; setters change m_values and hand a full
 * snapshot to persist. When the file cannot be opened, reads come back empty and writes report
 * false.
 */
#include "common/preferences.h"

#include "common/json_parse.h"

#include <QCoroFuture>
#include <QPromise>
#include <QRunnable>
#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QStandardPaths>
#include <limits>
#include <utility>

namespace {

using Json = nlohmann::ordered_json;

// Opens the file once; a damaged file is set aside and the store starts empty. A store that still
// cannot be opened stays unavailable until the next start of the program.
KeyValueFile::LoadResult openWithRecovery(const KeyValueFile &file)
{
    auto result = file.load();
    if (result.status == KeyValueFile::LoadStatus::Damaged) {
        if (file.setAside())
            result = file.load();
        // Also covers a file that could not be set aside: its status is still Damaged here, and
        // the store must not go on to overwrite it.
        if (result.status != KeyValueFile::LoadStatus::Loaded)
            result = {KeyValueFile::LoadStatus::Unavailable, Json::object()};
    }
    return result;
}

std::string keyOf(const QString &key)
{
    return key.toStdString();
}

} // namespace

Preferences::Preferences(const QString &directory)
    : Preferences(std::make_shared<const KeyValueFile>(
          directory.isEmpty() ? QString() : directory + QLatin1Char('/') + QLatin1String(fileName)))
{
}

Preferences::Preferences(std::shared_ptr<const KeyValueFile> file) : m_file(std::move(file))
{
    // One thread runs the jobs in the order they were queued, so the opening precedes every write
    // and the newest snapshot lands last.
    m_io.setMaxThreadCount(1);
    QObject::connect(&m_opening, &QFutureWatcherBase::finished, &m_opening,
                     [this] { finishOpening(m_opening.result()); });
    auto promise = std::make_shared<QPromise<KeyValueFile::LoadResult>>();
    m_opening.setFuture(promise->future());
    m_openingJob.reset(QRunnable::create([file = m_file, promise] {
        promise->start();
        try {
            promise->addResult(openWithRecovery(*file));
        } catch (...) {
            // finishOpening reads a result from the future, so a failed opening has to deliver one
            // too.
            promise->addResult(KeyValueFile::LoadResult{KeyValueFile::LoadStatus::Unavailable, Json::object()});
        }
        promise->finish();
    }));
    // m_openingJob owns the runnable; the pool must not delete it, because waitUntilOpened still
    // passes the pointer to tryTake and may run it itself.
    m_openingJob->setAutoDelete(false);
    m_io.start(m_openingJob.get());
}

Preferences::~Preferences()
{
    // Lets queued writes finish and keeps the opening job alive until the worker is done with it.
    m_io.waitForDone();
}

bool Preferences::ReadyAwaiter::await_ready() const noexcept
{
    // While earlier callers are still being resumed, later ones queue behind them to keep the order.
    return prefs.m_state != State::Opening && prefs.m_waiting.empty();
}

void Preferences::ReadyAwaiter::await_suspend(std::coroutine_handle<> caller)
{
    prefs.m_waiting.push_back(caller);
}

// Blocks until the store is settled. If the worker already holds the job, tryTake fails and the
// wait is for that thread; otherwise the file is read on the calling thread.
void Preferences::waitUntilOpened()
{
    if (m_state != State::Opening)
        return;
    // While no worker has taken up the opening yet (its thread is still being started), it is read here.
    if (m_io.tryTake(m_openingJob.get()))
        m_openingJob->run();
    m_opening.waitForFinished();
    finishOpening(m_opening.result());
}

void Preferences::finishOpening(KeyValueFile::LoadResult result)
{
    // The watcher still reports an opening that waitUntilOpened has finished.
    if (m_state != State::Opening)
        return;
    if (result.status == KeyValueFile::LoadStatus::Loaded) {
        m_values = std::move(result.values);
        m_state = State::Ready;
    } else {
        m_state = State::Unavailable;
    }
    // The state is set before this loop, so resumed callers see the outcome. Each handle leaves
    // the queue before it is resumed, and callers that queue up meanwhile are served by the same
    // loop.
    while (!m_waiting.empty()) {
        const auto caller = m_waiting.front();
        m_waiting.pop_front();
        caller.resume();
    }
}

// The pointer leads into m_values and holds only until the next change, so callers copy the value
// before they suspend.
const Json *Preferences::find(const QString &key) const
{
    if (m_state != State::Ready)
        return nullptr;
    const auto it = m_values.find(keyOf(key));
    return it == m_values.end() ? nullptr : &*it;
}

// Objects are stored as JSON text inside a string value, hence the second parse; a missing key,
// another type or malformed text gives nothing.
std::optional<Json> Preferences::decodeObject(const QString &key) const
{
    const Json *stored = find(key);
    if (!stored || !stored->is_string())
        return std::nullopt;
    const auto &text = stored->get_ref<const std::string &>();
    auto decoded = jsontext::parse(text);
    if (decoded.is_discarded() || !decoded.is_object())
        return std::nullopt;
    return decoded;
}

// Arguments come by value because the coroutine may suspend before using them. Memory changes
// before the write, so a false result from persist leaves the new value readable.
QCoro::Task<bool> Preferences::put(QString key, Json value)
{
    co_await opened();
    if (m_state != State::Ready)
        co_return false;
    m_values[keyOf(key)] = std::move(value);
    co_return co_await persist();
}

QCoro::Task<bool> Preferences::persist()
{
    // The snapshot is taken now, so writes reach the disk in the order they were issued.
    auto written = QtConcurrent::run(&m_io, [file = m_file, snapshot = m_values] {
        try {
            return file->write(snapshot);
        } catch (...) {
            return false;
        }
    });
    co_return co_await written;
}

QCoro::Task<bool> Preferences::isInit()
{
    co_await opened();
    co_return m_state == State::Ready;
}

QCoro::Task<std::optional<QString>> Preferences::getString(QString key)
{
    co_await opened();
    const Json *value = find(key);
    if (!value || !value->is_string())
        co_return std::nullopt;
    co_return QString::fromStdString(value->get_ref<const std::string &>());
}

QCoro::Task<bool> Preferences::setString(QString key, QString value)
{
    co_return co_await put(std::move(key), Json(value.toStdString()));
}

QCoro::Task<bool> Preferences::remove(QString key)
{
    co_await opened();
    if (m_state != State::Ready)
        co_return false;
    m_values.erase(keyOf(key));
    co_return co_await persist();
}

QCoro::Task<QStringList> Preferences::keys()
{
    co_await opened();
    QStringList result;
    if (m_state != State::Ready)
        co_return result;
    result.reserve(qsizetype(m_values.size()));
    for (const auto &item : m_values.items())
        result.append(QString::fromStdString(item.key()));
    co_return result;
}

QCoro::Task<std::optional<bool>> Preferences::getBool(QString key)
{
    co_await opened();
    const Json *value = find(key);
    if (!value || !value->is_boolean())
        co_return std::nullopt;
    co_return value->get<bool>();
}

QCoro::Task<bool> Preferences::setBool(QString key, bool value)
{
    co_return co_await put(std::move(key), Json(value));
}

QCoro::Task<std::optional<qint64>> Preferences::getInt(QString key)
{
    co_await opened();
    const Json *value = find(key);
    if (!value || !value->is_number_integer())
        co_return std::nullopt;
    // Unsigned values above 2^63 - 1 would not fit qint64, so 9223372036854775808 counts as
    // absent.
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
        co_return std::nullopt;
    co_return value->get<qint64>();
}

// Takes no key: the value goes under lastTokenRefreshAt.
QCoro::Task<bool> Preferences::setInt(qint64 value)
{
    co_return co_await put(QString::fromLatin1(PreferenceKeys::lastTokenRefreshAt), Json(value));
}

QCoro::Task<std::optional<Json>> Preferences::getConfigMap()
{
    co_await opened();
    co_return decodeObject(QString::fromLatin1(PreferenceKeys::config));
}

QCoro::Task<bool> Preferences::saveConfig(Json config)
{
    if (!config.is_object())
        co_return false;
    // Invalid UTF-8 is replaced rather than making dump throw.
    auto text = config.dump(-1, ' ', false, Json::error_handler_t::replace);
    co_return co_await put(QString::fromLatin1(PreferenceKeys::config), Json(std::move(text)));
}

// Zero stands for a missing or non-integer version as well as for an unavailable store.
QCoro::Task<qint64> Preferences::getVersion()
{
    co_return (co_await getInt(QString::fromLatin1(PreferenceKeys::version))).value_or(0);
}

QCoro::Task<bool> Preferences::setVersion()
{
    co_return co_await put(QString::fromLatin1(PreferenceKeys::version), Json(currentVersion));
}

QCoro::Task<std::optional<Json>> Preferences::getClashConfigMap()
{
    co_await opened();
    co_return decodeObject(QString::fromLatin1(PreferenceKeys::clashConfig));
}

QCoro::Task<> Preferences::clearClashConfig()
{
    co_await remove(QString::fromLatin1(PreferenceKeys::clashConfig));
}

QCoro::Task<bool> Preferences::clearPreferences()
{
    co_await opened();
    if (m_state != State::Ready)
        co_return false;
    m_values = Json::object();
    co_return co_await persist();
}

QString preferencesDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// Built on the first call, which also starts reading the file.
Preferences &preferences()
{
    static Preferences instance(preferencesDirectory());
    return instance;
}
