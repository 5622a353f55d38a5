/*
 * Turns a JSON scenario into hooks that change how the core answers, and appends JSON lines to a
 * record file. fromEnvironment() finds and parses the file, then fromJson() builds the Scenario
 * and passes each entry of "methods" through hookFromJson(). Afterwards take() is asked once per
 * request; it changes the stored hook as it counts, so calling it just to look would use up a
 * request. Errors in the scenario surface as exceptions, while a record file that cannot be opened
 * only turns recording off.
 */
#include "scenario.h"

#include <QByteArray>
#include <QFile>
#include <array>
#include <stdexcept>
#include <utility>

namespace devcore {
namespace {

// The size must match the entries: raising it without adding one leaves an empty name that maps to
// reply, the enum's zero value.
constexpr std::array<std::pair<std::string_view, MethodHook::Action>, 13> kActions{{
    {"reply", MethodHook::Action::reply},
    {"noReply", MethodHook::Action::noReply},
    {"error", MethodHook::Action::error},
    {"wrongType", MethodHook::Action::wrongType},
    {"malformed", MethodHook::Action::malformed},
    {"badCode", MethodHook::Action::badCode},
    {"unknownMethod", MethodHook::Action::unknownMethod},
    {"overflowNumber", MethodHook::Action::overflowNumber},
    {"longOverflowNumber", MethodHook::Action::longOverflowNumber},
    {"invalidUtf8", MethodHook::Action::invalidUtf8},
    {"oversized", MethodHook::Action::oversized},
    {"drop", MethodHook::Action::drop},
    {"crash", MethodHook::Action::crash},
}};

MethodHook hookFromJson(const std::string &method, const Json &json)
{
    if (!json.is_object())
        throw std::runtime_error("scenario: the hook for " + method + " must be an object");
    MethodHook hook;
    if (json.contains("action")) {
        const std::string name = json.at("action").get<std::string>();
        bool found = false;
        for (const auto &[text, action] : kActions) {
            if (text == name) {
                hook.action = action;
                found = true;
            }
        }
        if (!found)
            throw std::runtime_error("scenario: unknown action " + name + " for " + method);
    }
    // value() falls back only when the key is missing; a key holding the wrong type, such as a
    // text here, throws.
    hook.delayMs = json.value("delayMs", 0);
    // A null counts as given: data then holds a JSON null, while a missing key leaves the optional
    // empty.
    if (json.contains("data"))
        hook.data = json.at("data");
    hook.error = json.value("error", hook.error);
    hook.times = json.value("times", -1);
    hook.onceFile = json.value("onceFile", std::string());
    return hook;
}

} // namespace

Scenario Scenario::fromJson(const Json &json)
{
    if (!json.is_object())
        throw std::runtime_error("scenario: the file must hold a JSON object");
    Scenario scenario;
    scenario.recordPath = json.value("record", std::string());
    scenario.connectDelayMs = json.value("connectDelayMs", 0);
    scenario.noConnect = json.value("noConnect", false);
    scenario.ignoreSigterm = json.value("ignoreSigterm", false);
    if (json.contains("frameLimit"))
        scenario.frameLimit = json.at("frameLimit").get<std::uint32_t>();
    if (json.contains("onConnect"))
        for (const auto &message : json.at("onConnect"))
            scenario.onConnect.push_back(message);
    if (json.contains("methods"))
        for (const auto &[method, hook] : json.at("methods").items())
            scenario.methods[method] = hookFromJson(method, hook);
    return scenario;
}

std::optional<Scenario> Scenario::fromEnvironment()
{
    const QByteArray path = qgetenv("MORVANE_CORE_SCENARIO");
    if (path.isEmpty())
        return std::nullopt;
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("scenario: cannot read " + path.toStdString());
    return fromJson(Json::parse(file.readAll().toStdString()));
}

std::optional<MethodHook> Scenario::take(const std::string &method)
{
    const auto it = methods.find(method);
    if (it == methods.end() || it->second.times == 0)
        return std::nullopt;
    if (!it->second.onceFile.empty()) {
        QFile once(QString::fromStdString(it->second.onceFile));
        // Created only by the first core to get here; a later one finds it and behaves.
        if (!once.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return std::nullopt;
    }
    // Only a positive count goes down: 2 serves two requests, then the 0 stops the hook above. The
    // default -1 never moves, so it never runs out.
    if (it->second.times > 0)
        --it->second.times;
    return it->second;
}

Recorder::Recorder(const std::string &path)
{
    if (path.empty())
        return;
    file_ = std::make_unique<QFile>(QString::fromStdString(path));
    // Dropping the file makes record() do nothing. Append mode keeps the lines already in the
    // file.
    if (!file_->open(QIODevice::Append | QIODevice::WriteOnly))
        file_.reset();
}

void Recorder::record(const Json &line)
{
    if (!file_)
        return;
    // dump() without an indent escapes line breaks inside texts, so each record stays on one line.
    const std::string text = line.dump() + "\n";
    file_->write(text.data(), static_cast<qint64>(text.size()));
    file_->flush();
}

} // namespace devcore
