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

private:
    std::shared_ptr<const Sink> currentSink() const;

    std::shared_ptr<const Sink> _sink;
    std::function<void(const QString &)> _output;
};

CommonPrint &commonPrint();
