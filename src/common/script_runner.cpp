#include "common/script_runner.h"

#include "../../scripthost/script_host_protocol.h"
#include "common/app_path.h"
#include "common/clock.h"
#include "common/completer.h"
#include "common/json_parse.h"
#include "common/json_read.h"
#include "common/task.h"
#include "l10n/app_localizations.h"

#include <QDir>
#include <QProcess>
#include <string>

namespace {

namespace Protocol = ScriptHostProtocol;

std::string mebibytes(std::size_t bytes)
{
    return std::to_string(bytes >> 20) + " MiB";
}

// Either the request for the helper or why there is none.
struct Encoded
{
    QByteArray request;
    std::string error;
};

Encoded encodeRequest(const QString &script, const Json &config)
{
    const QByteArray scriptBytes = script.toUtf8();
    if (std::size_t(scriptBytes.size()) > Protocol::kMaxScriptBytes)
        return {{}, "the override script is too large (over " + mebibytes(Protocol::kMaxScriptBytes) + ")"};
    // A text that is not valid UTF-8 (a broken profile) is carried with replacement characters rather
    // than failing the whole apply.
    const std::string json = config.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (json.size() > Protocol::kMaxConfigBytes)
        return {{},
                "the configuration is too large for an override script (over " +
                    mebibytes(Protocol::kMaxConfigBytes) + ")"};

    const std::string header = Protocol::requestHeader(std::size_t(scriptBytes.size()), json.size());
    QByteArray request;
    request.reserve(qsizetype(header.size() + std::size_t(scriptBytes.size()) + json.size()));
    request.append(header.data(), qsizetype(header.size()));
    request.append(scriptBytes);
    request.append(json.data(), qsizetype(json.size()));
    return {request, {}};
}

// Either the configuration the script returned or the error to report.
struct Decoded
{
    Json value;
    std::string error;
};

Decoded decodeReply(const QByteArray &reply)
{
    const std::string_view text(reply.constData(), std::size_t(reply.size()));
    if (text.starts_with(Protocol::kError))
        return {{}, std::string(text.substr(Protocol::kError.size()))};
    if (!text.starts_with(Protocol::kOk))
        return {{}, "the script runner sent an unreadable reply"};
    Json value = jsontext::parse(text.substr(Protocol::kOk.size()));
    // The engine escapes a lone surrogate in a string, which is not valid JSON text for the reader.
    if (value.is_discarded())
        return {{}, "TypeError: the configuration returned by main cannot be read as JSON"};
    if (!value.is_object())
        return {{}, "TypeError: main must return the configuration object"};
    return {std::move(value), {}};
}

// Runs the helper on one request and yields its reply. The helper is killed when kScriptTimeLimit
// passes or its reply grows past the bound.
QCoro::Task<QByteArray> runScriptHost(QByteArray request)
{
    QByteArray reply;
    QString startError;
    bool timedOut = false;
    bool replyTooLarge = false;
    Completer<void> finished;

    QProcess process;
    process.setProgram(scriptHostPath());
    process.setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(&process, &QProcess::started, [&] {
        process.write(request);
        process.closeWriteChannel();
        request = QByteArray();
    });
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
        reply += process.readAllStandardOutput();
        if (std::size_t(reply.size()) > Protocol::kOk.size() + Protocol::kMaxResultBytes && !replyTooLarge) {
            replyTooLarge = true;
            process.kill();
        }
    });
    // The waiting coroutine owns `process`, so it must not resume (and destroy it) inside one of the
    // process's own signals: the wake-up goes through the event loop.
    const auto finish = [&] {
        QMetaObject::invokeMethod(
            &process, [&] { safeCompleter(finished); }, Qt::QueuedConnection);
    };
    QObject::connect(&process, &QProcess::finished, finish);
    QObject::connect(&process, &QProcess::errorOccurred, [&](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        startError = process.errorString();
        finish();
    });

    Timer limit = appClock().start(kScriptTimeLimit, [&] {
        timedOut = true;
        process.kill();
    });
    process.start(QIODevice::ReadWrite);
    co_await finished;
    limit.cancel();

    if (!startError.isEmpty())
        throw ScriptError("the script runner could not be started: " + startError.toStdString());
    if (replyTooLarge)
        throw ScriptError("the configuration returned by main is too large (over " +
                          mebibytes(Protocol::kMaxResultBytes) + ")");
    // A helper that finished its reply just as the time ran out still counts.
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
        reply += process.readAllStandardOutput();
        co_return reply;
    }
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == Protocol::kExitOutOfMemory)
        throw ScriptError(
            appLocalizations().scriptOutOfMemory(int(Protocol::kMemoryAllowanceBytes >> 20)).toStdString());
    if (timedOut)
        throw ScriptError("script timed out");
    if (process.exitStatus() == QProcess::CrashExit)
        throw ScriptError("the script runner stopped unexpectedly");
    throw ScriptError("the script runner stopped unexpectedly (exit code " +
                      std::to_string(process.exitCode()) + ")");
}

} // namespace

QString scriptHostPath()
{
    const QByteArray fromEnvironment = qgetenv("MORVANE_BIN_DIR");
    const QString dir =
        fromEnvironment.isEmpty() ? AppPath::executableDirPath() : QString::fromLocal8Bit(fromEnvironment);
    return QDir(dir).filePath(
        QString::fromLatin1(Protocol::kExecutableName.data(), qsizetype(Protocol::kExecutableName.size())));
}

QCoro::Task<Json> handleEvaluate(QString script, Json config)
{
    if (config.is_null())
        config = Json::object();
    if (!config.is_object())
        throw ScriptError("TypeError: the configuration is not an object");
    const auto providers = config.find("proxy-providers");
    if (providers == config.end() || providers->is_null()) {
        // Room first: a new key in a full object would copy the whole profile, here on the loop.
        json_value::reserveKeys(config, 1);
        config["proxy-providers"] = Json::object();
    }

    // Large profiles make encoding and decoding take noticeable time, so both run off the event loop, and
    // the configuration comes back moved, not copied.
    auto encoding = runInBackground(
        [script = std::move(script), config = std::move(config)] { return encodeRequest(script, config); });
    Encoded encoded = co_await std::move(encoding);
    if (!encoded.error.empty())
        throw ScriptError(encoded.error);

    QByteArray reply = co_await runScriptHost(std::move(encoded.request));
    auto decoding = runInBackground([reply = std::move(reply)] { return decodeReply(reply); });
    Decoded decoded = co_await std::move(decoding);
    if (!decoded.error.empty())
        throw ScriptError(decoded.error);
    co_return std::move(decoded.value);
}
