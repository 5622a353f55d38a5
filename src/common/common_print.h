#pragma once

#include "common/log.h"
#include "enums/enums.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// The program's one logger. Every line is masked (URLs, domain names, public addresses, e-mail
// addresses), prefixed with "[APP] " and printed to standard error. Once the global state is attached,
// each line is also handed, after the current event-loop turn, to the in-memory log list that the logs
// view shows. Lines logged before the attach reach standard error only.
//
// Lines at debug level are written to standard error only when debug printing is on: in a debug build,
// or when MORVANE_DEBUG_LOG is set to anything but "0" or the empty text. A release build run from a
// desktop session would otherwise fill the journal with the polls it makes every few seconds.
//
// Safe to call from any thread: printing is one write per line and the hand-off to the log list is
// queued to the main event loop.
class CommonPrint
{
public:
    using Sink = std::function<void(const Log &)>;

    void log(const QString &text, LogLevel logLevel = LogLevel::info);

    // Replaces every "http://…" or "https://…" (scheme in any case) up to the first blank, angle bracket,
    // double quote or closing parenthesis by "****" when the text contains "http" (lower case).
    static QString filterUrls(const QString &text);
    // The whole masking of one line, as log() applies it.
    static QString mask(const QString &text);

    // The global state calls attach once the first frame stands and detach on the way out. A line whose
    // queued hand-off runs after detach is dropped from the list.
    void attach(Sink sink);
    void detach();
    bool isAttached() const;

    // Where printed lines go; standard error unless a test captures them.
    void setOutput(std::function<void(const QString &line)> output);

    // Whether debug lines are printed; set at first use from the build and the environment.
    bool printsDebugLines() const { return _printsDebugLines.load(std::memory_order_relaxed); }
    void setPrintsDebugLines(bool prints) { _printsDebugLines.store(prints, std::memory_order_relaxed); }
    // The rule of the first use: the build's default unless MORVANE_DEBUG_LOG says otherwise.
    static bool debugLinesAskedFor();

private:
    std::shared_ptr<const Sink> currentSink() const;

    std::shared_ptr<const Sink> _sink;
    std::function<void(const QString &)> _output;
    std::atomic<bool> _printsDebugLines{debugLinesAskedFor()};
};

CommonPrint &commonPrint();
