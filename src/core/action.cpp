/*
 * Converts the core's messages between structs, JSON, log text and hashes. Reading goes from the
 * outside in: the value must be an object, then the fields are read by key, and a bad one throws
 * before a message is returned. Replies go through ActionResultExt::take(), which moves the
 * payload, and toResult() then splits them into success and error.
 */
#include "core/action.h"

#include "models/record_support.h"

#include <functional>

namespace {

size_t hashJson(const Json &json, size_t seed)
{
    return qHashMulti(seed, std::hash<Json>{}(json));
}

} // namespace

Json toJson(const Action &action)
{
    return Json{{"method", std::string(wireName(action.method))},
                {"data", action.data},
                {"id", action.id},
                {"auth", action.auth}};
}

QString textForm(const Action &action)
{
    using record_text::textOf;
    return QStringLiteral("Action(method: ") + textOf(action.method) + QStringLiteral(", data: ") +
           textOf(action.data) + QStringLiteral(", id: ") + action.id + QStringLiteral(")");
}

size_t qHash(const Action &action, size_t seed)
{
    // The secret takes part in the hash although textForm() leaves it out, so the hash follows the
    // fields that operator== compares.
    return qHashMulti(hashJson(action.data, seed), action.method, action.id, action.auth);
}

template <> ActionResult fromJson<ActionResult>(const Json &json)
{
    // take() consumes its argument, so it gets a copy and the caller's const value stays whole; a
    // large reply is better passed to take() directly.
    return ActionResultExt::take(Json(json));
}

Json toJson(const ActionResult &result)
{
    return Json{{"method", std::string(wireName(result.method))},
                {"data", result.data},
                {"id", result.id},
                {"code", wireCode(result.code)}};
}

QString textForm(const ActionResult &result)
{
    using record_text::textOf;
    return QStringLiteral("ActionResult(method: ") + textOf(result.method) + QStringLiteral(", data: ") +
           textOf(result.data) + QStringLiteral(", id: ") + textOf(result.id) + QStringLiteral(", code: ") +
           textOf(result.code) + QStringLiteral(")");
}

size_t qHash(const ActionResult &result, size_t seed)
{
    return qHashMulti(hashJson(result.data, seed), result.method, record_hash::hashOf(result.id),
                      result.code);
}

namespace ActionResultExt {

ActionResult take(Json &&json)
{
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
    ActionResult result;
    result.method = readRequired<ActionMethod>(json, "method");
    result.id = readOptional<QString>(json, "id");
    result.code = readField<ResultType>(json, "code", ResultType::success);
    // Last, once nothing can fail: a message that does not read keeps its data for the error's report.
    if (const auto it = json.find("data"); it != json.end())
        result.data = std::move(*it);
    return result;
}

Result<Json> toResult(const ActionResult &result)
{
    // With the code -1, the data "timeout" becomes the error message timeout, and the data {"a":
    // 1} becomes the message {"a":1}.
    if (result.code == ResultType::error)
        return Result<Json>::error(dataText(result.data));
    return Result<Json>::success(result.data);
}

QString dataText(const Json &data)
{
    if (data.is_string())
        return QString::fromStdString(data.get_ref<const std::string &>());
    // The indent -1 keeps the dump on one line. The `replace` handler substitutes invalid UTF-8,
    // where the default one would throw while a message is being logged.
    return QString::fromStdString(data.dump(-1, ' ', false, Json::error_handler_t::replace));
}

} // namespace ActionResultExt

template <> CoreEvent fromJson<CoreEvent>(const Json &json)
{
    if (!json.is_object())
        json_detail::throwWrongKind(json, "object");
    CoreEvent event;
    event.type = readRequired<CoreEventType>(json, "type");
    // A missing "data" is no error and leaves the payload null.
    if (const auto it = json.find("data"); it != json.end())
        event.data = *it;
    return event;
}

Json toJson(const CoreEvent &event)
{
    return Json{{"type", std::string(wireName(event.type))}, {"data", event.data}};
}

QString textForm(const CoreEvent &event)
{
    using record_text::textOf;
    return QStringLiteral("CoreEvent(type: ") + textOf(event.type) + QStringLiteral(", data: ") +
           textOf(event.data) + QStringLiteral(")");
}

size_t qHash(const CoreEvent &event, size_t seed)
{
    return qHashMulti(hashJson(event.data, seed), event.type);
}
