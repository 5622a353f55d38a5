#pragma once

#include <string>
#include <string_view>

// What running an override script produced: the configuration its `main` returned as compact JSON, or
// the error text to show the user.
struct Evaluation
{
    bool ok = false;
    std::string text;
    // The engine ran out of memory ("RangeError: Out of memory"), which the memory cap of the helper
    // brings about; `text` is then the engine's own.
    bool outOfMemory = false;

    bool operator==(const Evaluation &) const = default;
};

// Caps the engine's stack at 1 MiB, so runaway recursion ends in a RangeError long before the thread's
// stack does, and starts the engine once, so that its start-up reservations are in place. Call once,
// before the first evaluation.
void configureScriptEngine();

// Runs `script` in a fresh engine, then calls its `main` with the configuration parsed from
// `configJson` (a JSON object; it is handed over as a value, never pasted into program text). The
// engine has the language's own built-ins only: no file, network, timer or module access.
//
// Errors are the engine's own texts, "<name>: <message>" followed by a line break and the stack trace
// when the engine has one. A thrown value that is not an error, a `main` that is missing or not a
// function, and a result that is not a plain object (a promise from an async `main` included) fail with
// a TypeError.
Evaluation evaluateOverride(std::string_view script, const std::string &configJson);
