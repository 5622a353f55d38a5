#pragma once

#include "common/json_read.h"
#include "enums/enums.h"
#include "models/common.h"

#include <QString>
#include <optional>

// The three messages exchanged with the core: a request (Action), a reply or pushed event (ActionResult)
// and the payload of an event (CoreEvent).

// One request. Its JSON object has exactly "method", "data", "id" and "auth", in this order.
struct Action
{
    ActionMethod method = ActionMethod::message;
    // The command's argument; null when it has none.
    Json data;
    // "<method>#<Utils::id()>".
    QString id;
    // The session secret of CoreIpcAuth.
    QString auth;

    bool operator==(const Action &) const = default;
};

Json toJson(const Action &action);
// "Action(method: ActionMethod.getIsInit, data: null, id: ...)": the secret is left out.
QString textForm(const Action &action);
size_t qHash(const Action &action, size_t seed = 0);

// One reply or event. A reply carries the request's id; an event carries the empty id.
struct ActionResult
{
    ActionMethod method = ActionMethod::message;
    Json data;
    std::optional<QString> id;
    ResultType code = ResultType::success;

    bool operator==(const ActionResult &) const = default;
};

// "method" must be one of the command names; "id" a text or absent; "code" 0, -1, absent or null (absent
// and null mean success). Anything else throws JsonReadError.
template <> ActionResult fromJson<ActionResult>(const Json &json);
// "method", "data", "id", "code" in this order, the code as 0 or -1.
Json toJson(const ActionResult &result);
QString textForm(const ActionResult &result);
size_t qHash(const ActionResult &result, size_t seed = 0);

namespace ActionResultExt {
// fromJson<ActionResult>, the data moved out of `json` rather than copied: a reply of megabytes is read
// once. `json` is left as it was when this throws.
ActionResult take(Json &&json);
// Success carries the data; an error carries the data's text as its message.
Result<Json> toResult(const ActionResult &result);
// The data as log text: a JSON text as it is, anything else in its compact JSON form.
QString dataText(const Json &data);
} // namespace ActionResultExt

// The payload of an event: {"type", "data"}; the data's shape per type is the event consumer's.
struct CoreEvent
{
    CoreEventType type = CoreEventType::log;
    Json data;

    bool operator==(const CoreEvent &) const = default;
};

template <> CoreEvent fromJson<CoreEvent>(const Json &json);
Json toJson(const CoreEvent &event);
QString textForm(const CoreEvent &event);
size_t qHash(const CoreEvent &event, size_t seed = 0);
