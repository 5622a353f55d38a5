#include "widgets/accessible_alert.h"

#include <QAccessible>
#include <QWidget>
#include <utility>

namespace {

std::function<void(QWidget *)> &alertWatcher()
{
    static std::function<void(QWidget *)> watcher;
    return watcher;
}

// What a message is read out as: a notification of the message's text, drawn by the message itself. It
// lies over the message and lets every click through.
class MessageVoice : public QWidget, public AccessibleControl
{
  public:
    MessageVoice(QWidget *message, QString text) : QWidget(message), m_text(std::move(text))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(message->rect());
    }

    QAccessible::Role accessibleRole() const override { return QAccessible::Notification; }
    QString accessibleText() const override { return m_text; }

  private:
    QString m_text;
};

} // namespace

QWidget *speakMessage(QWidget *message, const QString &text)
{
    auto *voice = new MessageVoice(message, text);
    // Its showing is what the bus hears.
    voice->show();
    if (const auto &watcher = alertWatcher())
        watcher(voice);
    return voice;
}

SpokenNote::SpokenNote(QWidget *parent) : AnnouncedMessage(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    resize(0, 0);
}

void SpokenNote::say(const QString &text)
{
    m_text = text;
    textChanged();
}

void watchAlerts(std::function<void(QWidget *)> watcher)
{
    alertWatcher() = std::move(watcher);
}
