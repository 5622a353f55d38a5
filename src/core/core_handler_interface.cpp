/*
 * Turns typed core commands into calls of _invoke or request, and the JSON answers back into typed
 * results. An operation that reads its reply states the kind it expects, which lets the small
 * helpers take the value without checking its type again. Operations whose callers need to know
 * why a value is missing pass on a CoreAnswer; the others settle for an empty text, false or an
 * empty report. No state is kept here between calls.
 */
#include "core/core_handler_interface.h"

#include "common/common_print.h"
#include "common/task.h"

namespace {

// Folds a missing value into "", so the caller cannot tell silence from an empty reply.
// get<std::string>() throws on another JSON type, hence the commands that use this ask for
// ReplyKind::text.
QString textOf(const CoreAnswer<Json> &answer)
{
    return answer.value ? QString::fromStdString(answer.value->get<std::string>()) : QString();
}

// Unlike textOf, keeps an empty text, which means success for the configuration commands, apart
// from no value, whose reason noValueAs carries along.
CoreAnswer<QString> answerText(const CoreAnswer<Json> &answer)
{
    if (!answer.value)
        return noValueAs<QString>(answer);
    return {QString::fromStdString(answer.value->get<std::string>()), false};
}

bool flagOf(const CoreAnswer<Json> &answer)
{
    // False stands both for the core's own false and for no answer.
    return answer.value && answer.value->get<bool>();
}

std::string dump(const Json &json)
{
    // Invalid UTF-8 becomes the replacement character; with the library's default handler it would
    // throw and the command would not be sent. The -1 keeps the text on one line.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string delayTestArgument(const QString &testUrl, const QString &proxyName)
{
    // The 5000 goes to the core as the test's timeout, while the program's own wait is
    // delayTestTimeout, 6000 ms.
    return dump(Json{{"proxy-name", proxyName}, {"timeout", 5000}, {"test-url", testUrl}});
}

} // namespace

QCoro::Task<bool> CoreHandlerInterface::init(InitParams params)
{
    // The parameters travel as a JSON document inside a string, since dump returns text; the data
    // is one string, not a nested object.
    auto reply = _invoke(ActionMethod::initClash, dump(toJson(params)), ReplyKind::boolean);
    co_return flagOf(co_await reply);
}

QCoro::Task<bool> CoreHandlerInterface::isInit()
{
    auto reply = _invoke(ActionMethod::getIsInit, nullptr, ReplyKind::boolean);
    co_return flagOf(co_await reply);
}

QCoro::Task<CoreAnswer<QString>> CoreHandlerInterface::validateConfig(QString path)
{
    auto reply = _invoke(ActionMethod::validateConfig, path.toStdString(), ReplyKind::text);
    co_return answerText(co_await reply);
}

QCoro::Task<CoreAnswer<QString>> CoreHandlerInterface::updateConfig(UpdateParams params)
{
    auto reply = _invoke(ActionMethod::updateConfig, dump(toJson(params)), ReplyKind::text);
    co_return answerText(co_await reply);
}

QCoro::Task<CoreAnswer<Result<Json>>> CoreHandlerInterface::getConfig(QString path)
{
    // Any kind of value is accepted as the parsed configuration; whether it is a map is for the
    // caller to check.
    auto reply = _invoke(ActionMethod::getConfig, path.toStdString(), ReplyKind::any);
    CoreAnswer<Json> answer = co_await reply;
    if (!answer.value)
        co_return noValueAs<Result<Json>>(answer);
    co_return CoreAnswer<Result<Json>>{Result<Json>::success(std::move(*answer.value)), false};
}

QCoro::Task<ProxiesData> CoreHandlerInterface::getProxies()
{
    auto reply = _invoke(ActionMethod::getProxies, nullptr, ReplyKind::object);
    CoreAnswer<Json> answer = co_await reply;
    // Asking again would only build the same report: the step fails, and says why.
    if (answer.tooLarge)
        throw AnswerTooLargeError();
    // Other missing values give an empty report, the same as from a core without proxies.
    if (!answer.value)
        co_return ProxiesData{};
    // A report of one entry per proxy is read, and its document freed, off the loop.
    auto reading = runInBackground(
        [report = std::move(*answer.value)]() mutable { return ProxiesDataExt::take(std::move(report)); });
    // An exception from take(), such as for a report that is not an object, reaches the caller
    // through this wait.
    co_return co_await std::move(reading);
}

QCoro::Task<QString> CoreHandlerInterface::changeProxy(ChangeProxyParams params)
{
    auto reply = _invoke(ActionMethod::changeProxy, dump(toJson(params)), ReplyKind::text);
    co_return textOf(co_await reply);
}

QCoro::Task<QString> CoreHandlerInterface::getTraffic(bool onlyProxy)
{
    auto reply = _invoke(ActionMethod::getTraffic, onlyProxy, ReplyKind::text);
    co_return textOf(co_await reply);
}

QCoro::Task<QString> CoreHandlerInterface::getTotalTraffic(bool onlyProxy)
{
    auto reply = _invoke(ActionMethod::getTotalTraffic, onlyProxy, ReplyKind::text);
    co_return textOf(co_await reply);
}

QCoro::Task<> CoreHandlerInterface::resetTraffic()
{
    // The defaults apply here: no data and any kind of reply. The reply is awaited only for its
    // arrival; its content, or absence, is dropped.
    auto reply = _invoke(ActionMethod::resetTraffic);
    co_await reply;
}

QCoro::Task<QString> CoreHandlerInterface::asyncTestDelay(QString testUrl, QString proxyName)
{
    auto reply = _invoke(ActionMethod::asyncTestDelay, delayTestArgument(testUrl, proxyName), ReplyKind::text,
                         delayTestTimeout);
    co_return textOf(co_await reply);
}

void CoreHandlerInterface::asyncTestDelay(const QString &testUrl, const QString &proxyName,
                                          std::function<void(QString)> answered)
{
    // The wrapper turns a missing value into "". Without an attached core it runs before request
    // returns, so `answered` must be ready to be called from inside this call.
    request(ActionMethod::asyncTestDelay, delayTestArgument(testUrl, proxyName), ReplyKind::text,
            delayTestTimeout,
            [answered = std::move(answered)](const CoreAnswer<Json> &answer) { answered(textOf(answer)); });
}

QCoro::Task<> CoreHandlerInterface::closeConnections()
{
    auto reply = _invoke(ActionMethod::closeConnections);
    co_await reply;
}

QCoro::Task<> CoreHandlerInterface::resetConnections()
{
    auto reply = _invoke(ActionMethod::resetConnections);
    co_await reply;
}

QCoro::Task<QString> CoreHandlerInterface::getExternalProviders()
{
    auto reply = _invoke(ActionMethod::getExternalProviders, nullptr, ReplyKind::text);
    co_return textOf(co_await reply);
}

QCoro::Task<QString> CoreHandlerInterface::getExternalProvider(QString name)
{
    auto reply = _invoke(ActionMethod::getExternalProvider, name.toStdString(), ReplyKind::text);
    co_return textOf(co_await reply);
}

QCoro::Task<QString> CoreHandlerInterface::updateGeoData(GeoResource resource)
{
    auto reply = _invoke(ActionMethod::updateGeoData, std::string(toName(resource)), ReplyKind::text);
    co_return textOf(co_await reply);
}

QCoro::Task<> CoreHandlerInterface::startLog()
{
    auto reply = _invoke(ActionMethod::startLog);
    co_await reply;
}

QCoro::Task<> CoreHandlerInterface::stopLog()
{
    auto reply = _invoke(ActionMethod::stopLog);
    co_await reply;
}

QCoro::Task<CoreAnswer<ListenerReport>> CoreHandlerInterface::startListener()
{
    // Any kind is let through because two shapes are valid, a bare boolean and an object of ports.
    auto reply = _invoke(ActionMethod::startListener, nullptr, ReplyKind::any);
    const CoreAnswer<Json> answer = co_await reply;
    if (!answer.value)
        co_return noValueAs<ListenerReport>(answer);
    // A bare true or false is the contract's own answer: the listeners are up, or not, on the mixed port
    // of the configuration the core was given. A core that reports its ports says more.
    if (answer.value->is_boolean()) {
        ListenerReport plain;
        plain.listening = answer.value->get<bool>();
        co_return CoreAnswer<ListenerReport>{std::move(plain), false};
    }
    CoreAnswer<ListenerReport> report;
    // A shape error is caught here, so the caller gets an answer marked unreadable instead of an
    // exception, and the log names the faulty place.
    try {
        report.value = fromJson<ListenerReport>(*answer.value);
    } catch (const JsonReadError &error) {
        commonPrint().log(QStringLiteral("Failed to parse transport data: the reply to startListener: ") +
                              QString::fromStdString(error.path() + ": " + error.problem()),
                          LogLevel::error);
        report.unreadable = true;
    }
    co_return report;
}

QCoro::Task<bool> CoreHandlerInterface::stopListener()
{
    auto reply = _invoke(ActionMethod::stopListener, nullptr, ReplyKind::boolean);
    co_return flagOf(co_await reply);
}

QCoro::Task<> CoreHandlerInterface::crash()
{
    auto reply = _invoke(ActionMethod::crash);
    co_await reply;
}

QCoro::Task<CoreAnswer<QString>> CoreHandlerInterface::setupConfig(SetupParams params)
{
    auto reply = _invoke(ActionMethod::setupConfig, dump(toJson(params)), ReplyKind::text);
    co_return answerText(co_await reply);
}
