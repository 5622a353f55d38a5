#pragma once

#include "common/json_read.h"
#include "core/core_params.h"
#include "core/core_texts.h"
#include "enums/enums.h"
#include "models/common.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

// What a command's reply must hold for the command to use it; a reply of another kind is a broken
// reply and gives no value.
enum class ReplyKind { any, boolean, text, object };

// A command's answer: its value, or none. A reply that came but could not be read (not JSON, a wrong
// shape, a value of the wrong kind) is told apart from silence, so a caller that reports the failure can
// say which.
template <typename T> struct CoreAnswer
{
    std::optional<T> value;
    bool unreadable = false;
    // The core's own text when it answered with an error code, and so with no value.
    std::optional<QString> refusal{};
    // The reply was larger than a frame may be: the core said so instead of sending it, or the program
    // closed the connection over it.
    bool tooLarge = false;
};

// The same missing value as `answer`, for a command that turns the reply into another kind.
template <typename T, typename U> CoreAnswer<T> noValueAs(const CoreAnswer<U> &answer)
{
    return CoreAnswer<T>{std::nullopt, answer.unreadable, answer.refusal, answer.tooLarge};
}

// Why a command has no value, as the user reads it: that its reply was too large, the core's own text
// when it answered with an error, else that its reply could not be read, or that none came.
template <typename T> QString noValueText(const CoreAnswer<T> &answer)
{
    if (answer.tooLarge)
        return core_texts::coreAnswerTooLarge();
    return answer.refusal ? core_texts::coreRefused(*answer.refusal)
                          : core_texts::coreNoAnswer(answer.unreadable);
}

// The core's commands, one operation each. Every operation sends its argument and waits for the reply
// through _invoke; a missing value (no core connected within 10 s, no reply in time, an error code, the
// core stopped) becomes the command's default. The operations whose caller must tell "no answer" from an
// answer return an optional instead. `deleteFile` is never sent: files are deleted by the program itself.
class CoreHandlerInterface
{
  public:
    static constexpr std::chrono::milliseconds defaultTimeout{180'000};
    static constexpr std::chrono::milliseconds delayTestTimeout{6'000};

    virtual ~CoreHandlerInterface() = default;

    // One command: the reply's data, or nothing.
    virtual QCoro::Task<CoreAnswer<Json>> _invoke(ActionMethod method, Json data = nullptr,
                                                  ReplyKind kind = ReplyKind::any,
                                                  std::chrono::milliseconds timeout = defaultTimeout) = 0;
    // Where request() hands a command's answer.
    using Answered = std::function<void(CoreAnswer<Json>)>;
    // One command sent at once, its answer handed to `answered` (called once) rather than awaited: for
    // commands sent by the thousand, which must not each hold a waiting coroutine. It waits for no core:
    // without an attached one, `answered` gets no value inside this call, as it does when the request
    // cannot be sent. Throws when the request cannot be made (no session secret).
    virtual void request(ActionMethod method, Json data, ReplyKind kind, std::chrono::milliseconds timeout,
                         Answered answered) = 0;

    QCoro::Task<bool> init(InitParams params);
    QCoro::Task<bool> isInit();
    // The reason the file is not a valid configuration, "" when it is; nothing without an answer.
    QCoro::Task<CoreAnswer<QString>> validateConfig(QString path);
    // "" when applied, else the reason; nothing without an answer.
    QCoro::Task<CoreAnswer<QString>> updateConfig(UpdateParams params);
    // The parsed configuration of the file; nothing without an answer.
    QCoro::Task<CoreAnswer<Result<Json>>> getConfig(QString path);
    // An empty report without an answer; throws JsonReadError for a report of the wrong shape, and
    // AnswerTooLargeError when the report was too large to be sent.
    QCoro::Task<ProxiesData> getProxies();
    QCoro::Task<QString> changeProxy(ChangeProxyParams params);
    // JSON text {"up", "down"}, or "".
    QCoro::Task<QString> getTraffic(bool onlyProxy);
    QCoro::Task<QString> getTotalTraffic(bool onlyProxy);
    QCoro::Task<> resetTraffic();
    // JSON text of a Delay, or "" when no answer came within delayTestTimeout, counted from the sending
    // or from the core's latest delay-test answer, whichever is later (the core queues what it cannot
    // run at once, and times each test from its start).
    QCoro::Task<QString> asyncTestDelay(QString testUrl, QString proxyName);
    // The same through request(): the text goes to `answered`.
    void asyncTestDelay(const QString &testUrl, const QString &proxyName,
                        std::function<void(QString)> answered);
    QCoro::Task<> closeConnections();
    QCoro::Task<> resetConnections();
    // JSON text of a list of providers, or "".
    QCoro::Task<QString> getExternalProviders();
    // JSON text of one provider, or "".
    QCoro::Task<QString> getExternalProvider(QString name);
    QCoro::Task<QString> updateGeoData(GeoResource resource);
    QCoro::Task<> startLog();
    QCoro::Task<> stopLog();
    // Which ports the core holds once its listeners are started; nothing without a readable report.
    QCoro::Task<CoreAnswer<ListenerReport>> startListener();
    QCoro::Task<bool> stopListener();
    QCoro::Task<> crash();
    // "" when the configuration file was loaded, else the reason; nothing without an answer.
    QCoro::Task<CoreAnswer<QString>> setupConfig(SetupParams params);
};
