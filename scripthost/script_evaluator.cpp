#include "script_evaluator.h"

#include "script_host_protocol.h"

#include <jsc/jsc.h>
#include <memory>
#include <string_view>

namespace {

struct ObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct Free
{
    void operator()(gpointer memory) const { g_free(memory); }
};
template <typename T> using Ref = std::unique_ptr<T, ObjectUnref>;
using CString = std::unique_ptr<char, Free>;

// Anything with a string "name" counts as an error object, as it does for the engine's own printing:
// `throw new Error("x")` and `throw {name: "HttpError", message: "x"}` both read "<name>: <message>".
// A bare text, number or other value has no such name and is reported as a TypeError instead.
std::string exceptionText(JSCException *exception, bool withStack)
{
    const char *name = jsc_exception_get_name(exception);
    if (name == nullptr) {
        const CString value(jsc_exception_to_string(exception));
        return std::string("TypeError: the script threw a value that is not an Error: ") +
               (value ? value.get() : "null");
    }
    // Error.prototype.toString: an empty name or message leaves out its half and the colon.
    const std::string message =
        jsc_exception_get_message(exception) ? jsc_exception_get_message(exception) : "";
    std::string text = name;
    if (!message.empty())
        text = text.empty() ? message : text + ": " + message;
    if (withStack) {
        const char *stack = jsc_exception_get_backtrace_string(exception);
        if (stack != nullptr && *stack != '\0')
            text += std::string("\n") + stack;
    }
    return text;
}

Evaluation failure(std::string text)
{
    if (text.size() > ScriptHostProtocol::kMaxErrorBytes) {
        // Cut at a character boundary so the text stays valid UTF-8.
        std::size_t end = ScriptHostProtocol::kMaxErrorBytes;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        text.resize(end);
        text += "\n...";
    }
    return {false, std::move(text)};
}

// The engine's own error for an allocation it could not make.
bool isOutOfMemory(JSCException *exception)
{
    const char *name = jsc_exception_get_name(exception);
    const char *message = jsc_exception_get_message(exception);
    return name != nullptr && message != nullptr && std::string_view(name) == "RangeError" &&
           std::string_view(message) == "Out of memory";
}

// Takes the pending exception, if any, as the failure of the step that raised it.
bool takeException(JSCContext *context, bool withStack, Evaluation &out)
{
    JSCException *exception = jsc_context_get_exception(context);
    if (exception == nullptr)
        return false;
    out = failure(exceptionText(exception, withStack));
    out.outOfMemory = isOutOfMemory(exception);
    jsc_context_clear_exception(context);
    return true;
}

std::string describeKind(JSCValue *value)
{
    if (jsc_value_is_undefined(value))
        return "undefined";
    if (jsc_value_is_null(value))
        return "null";
    if (jsc_value_is_array(value))
        return "an array";
    if (jsc_value_is_function(value))
        return "a function";
    if (jsc_value_is_string(value))
        return "a string";
    if (jsc_value_is_number(value))
        return "a number";
    if (jsc_value_is_boolean(value))
        return "a boolean";
    return "a value that is not an object";
}

} // namespace

void configureScriptEngine()
{
    jsc_options_set_uint("maxPerThreadStackUsage", 1u << 20);
    const Ref<JSCContext> warmUp(jsc_context_new());
}

Evaluation evaluateOverride(std::string_view script, const std::string &configJson)
{
    const Ref<JSCContext> context(jsc_context_new());
    JSCContext *ctx = context.get();
    Evaluation out;

    const Ref<JSCValue> completion(jsc_context_evaluate_with_source_uri(
        ctx, script.data(), static_cast<gssize>(script.size()), "script.js", 1));
    if (takeException(ctx, true, out))
        return out;

    // Looked up by evaluating the name, so a `main` declared with let or const is found as well as a
    // function declaration. The stack of this lookup says nothing about the script, so it is left out.
    const Ref<JSCValue> mainFunction(jsc_context_evaluate(ctx, "main", -1));
    if (takeException(ctx, false, out))
        return out;
    if (!jsc_value_is_function(mainFunction.get()))
        return failure("TypeError: main is not a function");

    const Ref<JSCValue> config(jsc_value_new_from_json(ctx, configJson.c_str()));
    if (takeException(ctx, false, out))
        return out;
    if (!config || !jsc_value_is_object(config.get()))
        return failure("TypeError: the configuration is not a JSON object");

    JSCValue *arguments[] = {config.get()};
    const Ref<JSCValue> result(jsc_value_function_callv(mainFunction.get(), 1, arguments));
    if (takeException(ctx, true, out))
        return out;

    if (!result || !jsc_value_is_object(result.get()) || jsc_value_is_array(result.get()) ||
        jsc_value_is_function(result.get())) {
        return failure("TypeError: main must return the configuration object, but it returned " +
                       (result ? describeKind(result.get()) : std::string("nothing")));
    }
    if (jsc_value_object_is_instance_of(result.get(), "Promise"))
        return failure("TypeError: main returned a Promise, which is not awaited; an async main is not "
                       "supported, return the configuration object itself");

    const CString json(jsc_value_to_json(result.get(), 0));
    if (takeException(ctx, true, out))
        return out;
    // An object whose toJSON yields something else is not a configuration either.
    if (!json || json.get()[0] != '{')
        return failure("TypeError: main must return the configuration object, but its result does not "
                       "convert to one");
    std::string text(json.get());
    if (text.size() > ScriptHostProtocol::kMaxResultBytes)
        return failure("the configuration returned by main is too large (over " +
                       std::to_string(ScriptHostProtocol::kMaxResultBytes >> 20) + " MiB)");
    return {true, std::move(text)};
}
