/*
 * Records each request given to sendIpcMessage and, if a responder supplies data, sends back a
 * reply frame carrying the same method and id. The reply comes on a later event loop turn unless
 * answerAtOnce is set, in which case it arrives before the send returns.
 */
#include "fake_core_peer.h"

#include <QObject>
#include <QTimer>

namespace core_test {

std::optional<QString> FakeCorePeer::sendIpcMessage(QByteArrayView message)
{
    // A refused message is not added to sent, so requestCount and lastRequest cover accepted
    // requests only.
    if (refuseSends)
        return QStringLiteral("no core is connected");
    const Json request = Json::parse(message.begin(), message.end());
    sent.push_back(request);
    if (!responder)
        return std::nullopt;
    const std::optional<Json> data = responder(request);
    if (!data)
        return std::nullopt;
    const Json answer = reply(request, *data);
    if (answerAtOnce)
        deliver(answer);
    else
        QTimer::singleShot(0, &context_, [this, answer] { deliver(answer); });
    return std::nullopt;
}

Json FakeCorePeer::reply(const Json &request, const Json &data, std::optional<int> code)
{
    Json message{{"method", request["method"]}, {"data", data}, {"id", request["id"]}};
    if (code)
        message["code"] = *code;
    return message;
}

Json FakeCorePeer::lastRequest(const std::string &method) const
{
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
        if ((*it)["method"] == method)
            return *it;
    return nullptr;
}

int FakeCorePeer::requestCount(const std::string &method) const
{
    int n = 0;
    for (const auto &request : sent)
        n += request["method"] == method ? 1 : 0;
    return n;
}

} // namespace core_test
