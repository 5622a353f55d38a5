#pragma once

#include <QString>
#include <chrono>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>
#include <stdexcept>

using Json = nlohmann::ordered_json;

// The failure of an override script: the engine's error text ("Error: x" and the stack trace), a
// TypeError for a result that is not a configuration, "script timed out", the localised
// `scriptOutOfMemory` text, or why the script could not run at all. The text is meant for the user, as
// the reason applying the profile failed.
class ScriptError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// A script still running after this long is stopped; the apply then fails with "script timed out".
inline constexpr std::chrono::seconds kScriptTimeLimit{10};

// Runs an override script on a profile's parsed configuration and yields the configuration its
// `main(config)` returned, which must be an object. When "proxy-providers" is missing or null the
// script sees an empty map there.
//
// The script runs in morvaneScriptHost, a fresh helper process per call with a JavaScript engine that
// has only the language's built-ins (no file, network or timer access). The configuration travels as
// JSON data, never as program text. A script that outlives kScriptTimeLimit on appClock() is killed,
// one that has the engine take more than 512 MiB of memory is stopped by the helper, and a helper that
// crashes fails only this call, so the event loop is never held up. An async `main` fails: its promise
// is not awaited.
//
// Throws ScriptError.
QCoro::Task<Json> handleEvaluate(QString script, Json config);

// Where morvaneScriptHost is looked for: the folder named by MORVANE_BIN_DIR when that is set (tests
// point it at the build's bin folder), else the folder of the running program.
QString scriptHostPath();
