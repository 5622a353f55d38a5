#pragma once

#include "widgets/accessible_control.h"

#include <QHideEvent>
#include <QPointer>
#include <QShowEvent>
#include <QWidget>
#include <functional>

// Has `text`, the message `message` shows, read out now: assistive technology hears it as a notification
// of that text showing inside `message`, held by the object returned (owned by `message`), which takes
// the text as it is now. A reader asks for a notification's name only as it gets round to it, so a
// message replaced at once is still read with its own text, not twice with the new one.
QWidget *speakMessage(QWidget *message, const QString &text);

// Sees every message read out from now on (the object that holds it, named by its text; null: none),
// whether or not a bus listens: the toolkit hands the telling on only while one does.
void watchAlerts(std::function<void(QWidget *)> watcher);

// A message that appears on its own over or inside a page: a status message, an error banner, the result
// of an action. To assistive technology it is an alert named by its text, and its text is read out as it
// shows, without the focus going there: the desktop's reader speaks a notification as it shows (an alert
// only when it takes the focus or is a window of its own), so the text is told as one. It is read once
// as it appears, and once for every new text that replaces the one shown; a message shown again (its page
// shown again) is read again. `Base` is the widget it is made from; the subclass answers accessibleText()
// and calls textChanged() once that answer has changed.
template <class Base> class AnnouncedMessage : public Base, public AccessibleControl
{
  public:
    using Base::Base;

    QAccessible::Role accessibleRole() const override { return QAccessible::AlertMessage; }

  protected:
    void textChanged()
    {
        if (this->isVisible())
            speak();
    }

    void showEvent(QShowEvent *event) override
    {
        Base::showEvent(event);
        // A window coming back from the task bar shows its widgets again without their showing anew.
        if (!event->spontaneous())
            speak();
    }

    void hideEvent(QHideEvent *event) override
    {
        Base::hideEvent(event);
        if (event->spontaneous())
            return;
        delete m_before.data();
        delete m_voice.data();
    }

  private:
    void speak()
    {
        // The text before stays with its reader a while longer, hidden: one that asks for it only now,
        // with the new one already told, still reads it, not an empty notification.
        delete m_before.data();
        m_before = m_voice;
        if (m_before)
            m_before->hide();
        const QString text = accessibleText();
        m_voice = text.isEmpty() ? nullptr : speakMessage(this, text);
    }

    QPointer<QWidget> m_voice;
    QPointer<QWidget> m_before;
};

// A note read out about the control it lies in, for a change the desktop's reader says nothing of by
// itself (an entry of a list chosen by Enter: it speaks a new selection only when Space made it). It
// shows nothing and takes no click.
class SpokenNote : public AnnouncedMessage<QWidget>
{
  public:
    explicit SpokenNote(QWidget *parent);

    // Reads `text` out now (also when it is the text read last).
    void say(const QString &text);
    QString accessibleText() const override { return m_text; }

  private:
    QString m_text;
};
