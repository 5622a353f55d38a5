#pragma once

#include "yaml_json.h"

#include <QFile>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace devcore {

// Test hooks, read from the JSON file that MORVANE_CORE_SCENARIO names. Without that variable the core
// behaves normally and none of this is consulted.
//
// {
//   "record": "/tmp/x/record.jsonl",      // one JSON line with {"argv": [...]}, then one per request
//   "connectDelayMs": 0,                   // wait before connecting to the socket
//   "noConnect": false,                    // never connect (the core just runs until terminated)
//   "ignoreSigterm": false,                // keep running on SIGTERM (only SIGKILL ends it)
//   "frameLimit": 4096,                    // the most bytes a message may hold (absent: the wire's limit)
//   "onConnect": [ ... ],                  // messages pushed right after connecting: an object is sent as
//                                          // JSON, a text is sent as it is (so it may be broken JSON)
//   "methods": {
//     "getProxies": {
//       "delayMs": 0,                      // answer this much later
//       "action": "reply",                 // see MethodHook::Action
//       "data": ...,                       // for "reply": answer with this instead of the real result
//       "error": "text",                   // for "error": the text of the error reply
//       "times": 1,                        // apply to the first n requests only (absent: every request)
//       "onceFile": "/tmp/x/once"          // apply only while this file is missing, and create it then:
//                                          // of the cores started one after another, only the first
//                                          // misbehaves
//     }
//   }
// }
struct MethodHook
{
    enum class Action {
        reply,              // the normal answer (or "data"), after "delayMs"
        noReply,            // never answer
        error,              // answer with code -1 and "error" as the data
        wrongType,          // the normal answer with its data turned into a value of another JSON type
        malformed,          // a frame that is not JSON
        badCode,            // the normal answer with "code" 7
        unknownMethod,      // the normal answer with a method name the program does not know
        overflowNumber,     // the normal answer led by a member holding 1e999, a number beyond a double
        longOverflowNumber, // the same, padded past 60,000 bytes
        invalidUtf8,        // a frame whose bytes are not UTF-8
        oversized,          // a frame header announcing more than the frame limit
        drop,               // close the connection without answering (the core then exits)
        crash,              // exit at once with status 3, without answering
    };

    Action action = Action::reply;
    int delayMs = 0;
    std::optional<Json> data;
    std::string error = "scenario error";
    int times = -1;
    std::string onceFile;
};

struct Scenario
{
    std::string recordPath;
    int connectDelayMs = 0;
    bool noConnect = false;
    bool ignoreSigterm = false;
    std::optional<std::uint32_t> frameLimit;
    std::vector<Json> onConnect;
    std::map<std::string, MethodHook> methods;

    // Throws std::runtime_error (or a JSON error) for a scenario that cannot be read.
    static Scenario fromJson(const Json &json);
    // The scenario named by MORVANE_CORE_SCENARIO; nothing when the variable is unset or empty.
    // Throws when it is set but the file cannot be read.
    static std::optional<Scenario> fromEnvironment();

    // The hook for one request of this method, counting it against "times".
    std::optional<MethodHook> take(const std::string &method);
};

// Appends one JSON line per call to the scenario's record file, flushed at once so tests can read it live.
class Recorder
{
  public:
    explicit Recorder(const std::string &path);
    void record(const Json &line);

  private:
    std::unique_ptr<QFile> file_;
};

} // namespace devcore
