#pragma once

#include <QString>
#include <stdexcept>

// Texts the core link shows to the user, from the message catalogue with an English default.
namespace core_texts {
// preload(): the core executable could not be started.
QString coreNotStarted();
// preload(): the core was started but did not connect in time.
QString coreNotConnected();
// A command whose answer decides something (validation, set-up, update, reading a profile) got none.
QString coreNoResponse();
// Such a command got a reply that could not be read (not JSON, a wrong shape).
QString coreReplyUnreadable();
// coreReplyUnreadable() for a reply that came but could not be read, else coreNoResponse().
QString coreNoAnswer(bool unreadable);
// A command's reply was larger than the core link carries.
QString coreAnswerTooLarge();
// Such a command was answered with an error; `reason` is the core's own text.
QString coreRefused(const QString &reason);
// The proxy does not start: another program listens on the mixed port.
QString corePortInUse(qint64 port);
// The proxy does not start: the core does not hold the mixed port (for another reason, or it did not
// say).
QString corePortNotOpened(qint64 port);
// A path handed to a core command lies outside the program's own folders.
QString pathRefused();
} // namespace core_texts

// A core command that could not give a usable result; what() is the text shown to the user.
class CoreError : public std::runtime_error
{
  public:
    explicit CoreError(const QString &text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString &text() const noexcept { return text_; }

  private:
    QString text_;
};

// A command whose reply was larger than the core link carries; asking again gets the same.
class AnswerTooLargeError : public CoreError
{
  public:
    AnswerTooLargeError() : CoreError(core_texts::coreAnswerTooLarge()) {}
};

// A command that got no answer because no core was connected to give one: nothing was measured or done.
class NoCoreError : public CoreError
{
  public:
    NoCoreError() : CoreError(core_texts::coreNotConnected()) {}
};
