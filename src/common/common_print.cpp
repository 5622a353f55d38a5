/*
 * Masks each logged line, prints it on the calling thread and, while a sink is attached, queues it
 * for the application object's thread. One mutex guards both the sink and the output function.
 * Each is copied out under that lock and called after its release, so a callback may log again
 * without deadlocking.
 */
#include "common/common_print.h"

#include "common/utils.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QRegularExpression>

#include <cstdio>
#include <mutex>

namespace {

std::mutex &sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

void printToStandardError(const QString &line)
{
    // The newline joins the text before the write, so a line and its end go out in one call.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

} // namespace

QString CommonPrint::filterUrls(const QString &text)
{
    if (!text.contains(QLatin1String("http")))
        return text;
    static const QRegularExpression urlPattern(QStringLiteral(R"(https?://[^\s<>")]+)"),
                                               QRegularExpression::CaseInsensitiveOption);
    QString masked = text;
    masked.replace(urlPattern, QStringLiteral("****"));
    return masked;
}

QString CommonPrint::mask(const QString &text)
{
    // URLs go first, while still whole, so path and query vanish along with the host.
    return Utils::filterSensitiveDomains(filterUrls(text));
}

bool CommonPrint::debugLinesAskedFor()
{
    // Null means unset and falls through to the build's default; set but empty turns debug lines
    // off, and "false" turns them on.
    const QByteArray asked = qgetenv("MORVANE_DEBUG_LOG");
    if (!asked.isNull())
        return !asked.isEmpty() && asked != "0";
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}

void CommonPrint::log(const QString &text, LogLevel logLevel)
{
    const QString line = QStringLiteral("[APP] ") + mask(text);
    if (logLevel != LogLevel::debug || printsDebugLines()) {
        std::function<void(const QString &)> output;
        {
            std::lock_guard lock(sinkMutex());
            output = _output;
        }
        if (output)
            output(line);
        else
            printToStandardError(line);
    }

    if (!isAttached())
        return;
    auto *app = QCoreApplication::instance();
    if (!app)
        return;
    // Stamped when it reaches the list, like a line added after the frame in which it was logged.
    QMetaObject::invokeMethod(
        app,
        [this, line, logLevel] {
            // Looked up again because detach() may have run since queueing; the shared pointer
            // keeps the sink alive during the call.
            const auto sink = currentSink();
            if (sink)
                (*sink)(Log{.logLevel = logLevel, .payload = line, .dateTime = logDateTime()});
        },
        Qt::QueuedConnection);
}

void CommonPrint::attach(Sink sink)
{
    std::lock_guard lock(sinkMutex());
    _sink = std::make_shared<const Sink>(std::move(sink));
}

void CommonPrint::detach()
{
    std::lock_guard lock(sinkMutex());
    _sink.reset();
}

bool CommonPrint::isAttached() const
{
    return currentSink() != nullptr;
}

std::shared_ptr<const CommonPrint::Sink> CommonPrint::currentSink() const
{
    std::lock_guard lock(sinkMutex());
    return _sink;
}

void CommonPrint::setOutput(std::function<void(const QString &)> output)
{
    std::lock_guard lock(sinkMutex());
    _output = std::move(output);
}

CommonPrint &commonPrint()
{
    // Built on first use, which is when the environment is read.
    static CommonPrint instance;
    return instance;
}
