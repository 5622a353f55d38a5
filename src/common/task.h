#pragma once

#include "common/json_parse.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QList>
#include <QPromise>
#include <QString>
#include <QThreadPool>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>
#include <utility>

// Work that would stall the event loop runs here, on the global thread pool: one argument copied (or
// moved) in, one result moved back out.
//
// The result crosses back inside a shared pointer, so a large value (a configuration of tens of
// thousands of entries) is never copied on the event loop, and whatever the work captured is destroyed
// on the worker (after the result is handed over), not on the loop. An exception thrown by the work reaches
// the awaiting coroutine unchanged (same type, same text): it travels as a std::exception_ptr rather than
// through QtConcurrent, which would turn it into an anonymous QUnhandledException.

namespace task_detail {
template <typename F> using WorkResult = std::invoke_result_t<F &>;

template <typename F> QFuture<std::shared_ptr<WorkResult<F>>> startWork(F work)
{
    using R = WorkResult<F>;
    auto promise = std::make_shared<QPromise<std::shared_ptr<R>>>();
    QFuture<std::shared_ptr<R>> future = promise->future();
    promise->start();
    // The pool keeps a std::function, which must be copyable; a shared holder keeps the work's captures
    // from ever being copied.
    auto job = std::make_shared<F>(std::move(work));
    QThreadPool::globalInstance()->start([promise, job]() mutable {
        try {
            promise->addResult(std::make_shared<R>((*job)()));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
        // Only this thread holds the captures: freeing a large input here overlaps the caller's next step
        // instead of delaying it, and never lands on the loop.
        job.reset();
    });
    return future;
}
} // namespace task_detail

// Runs `work()` on a pool thread and yields its result. `work` must not touch objects of the event loop.
template <typename F>
requires(!std::is_void_v<std::invoke_result_t<F &>>) QCoro::Task<std::invoke_result_t<F &>> runInBackground(
    F work)
{
    // Awaited through a named future: g++ 12 destroys a temporary awaited in place twice.
    auto future = task_detail::startWork(std::move(work));
    std::shared_ptr<std::invoke_result_t<F &>> result = co_await future;
    co_return std::move(*result);
}

// The configuration (or any JSON-like value) as YAML text, encoded on a worker (Yaml::encode: two spaces
// per level, double-quoted texts). Fails with std::invalid_argument for values YAML cannot hold.
QCoro::Task<std::string> encodeYamlTask(nlohmann::ordered_json value);

// Decodes JSON text on a worker and converts it to T there (nlohmann's get<T>()): asking for a map
// (std::map<std::string, nlohmann::ordered_json>, say) when the text holds a list fails with
// nlohmann's type_error. Parse errors fail the task too. T = nlohmann::ordered_json takes any value.
template <typename T = nlohmann::ordered_json> QCoro::Task<T> decodeJSONTask(QString text)
{
    auto decoded = runInBackground([text = std::move(text)]() -> T {
        auto json = jsontext::parseOrThrow(text);
        if constexpr (std::is_same_v<T, nlohmann::ordered_json>)
            return json;
        else
            return json.template get<T>();
    });
    co_return co_await std::move(decoded);
}

// Where the orphan scan looks: the profiles folder, its providers folder and the scripts folder.
struct ShakingFolders
{
    QString profiles;
    QString providers;
    QString scripts;
};

// The folders of appPath(), read on the calling thread. Throws AppPathError when the
// application-support directory is not known.
ShakingFolders shakingFoldersOf();

// The files that belong to no profile or script, found on a worker in three scans, in this order: the
// profiles folder against `profileIds`, its providers folder against `profileIds`, the scripts folder
// against `scriptIds`. A scan lists only the folder's own entries (it never enters a sub-folder and never
// follows a symbolic link; links are not files to it) and collects every regular file whose name without
// its last extension is not the decimal id of one of the given records; a name that is not a number is
// always collected. A missing folder contributes nothing. Nothing is deleted here.
QCoro::Task<QList<QString>> shakingProfileTask(QList<qint64> profileIds, QList<qint64> scriptIds);
QCoro::Task<QList<QString>> shakingProfileTask(QList<qint64> profileIds, QList<qint64> scriptIds,
                                               ShakingFolders folders);

// The blocking scan of one folder behind shakingProfileTask, for code already on a worker.
QList<QString> scanDirectoryBlocking(const QString &directory, const QList<qint64> &ids);
