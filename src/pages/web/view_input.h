#pragma once

// Part of the web view module only (see web_surface.h).

#include <QChildEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>
#include <functional>

// Sees the input of a web view and of every widget inside it: the view takes its keys and clicks in a
// child widget of its own, made when a page is first shown.
class ViewInputFilter : public QObject
{
  public:
    explicit ViewInputFilter(QWidget *view) : QObject(view), m_view(view) { watch(view); }

  protected:
    // True takes the event from the view.
    virtual bool filterInput(QEvent *event) = 0;
    QWidget *view() const { return m_view; }

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
                watch(child);
            return false;
        }
        return filterInput(event);
    }

  private:
    void watch(QWidget *widget)
    {
        widget->installEventFilter(this);
        for (QWidget *child : widget->findChildren<QWidget *>())
            child->installEventFilter(this);
    }

    QWidget *m_view;
};

// Reports presses of a mouse button, a key or a touch on a view.
class GestureWatch : public ViewInputFilter
{
  public:
    GestureWatch(QWidget *view, std::function<void()> pressed) : ViewInputFilter(view), m_pressed(std::move(pressed))
    {
    }

  protected:
    bool filterInput(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
        case QEvent::TouchBegin:
            m_pressed();
            break;
        default:
            break;
        }
        return false;
    }

  private:
    std::function<void()> m_pressed;
};

// Escape on a view goes to the window's page around it, never to the web page: it leaves the page (its
// back action, the dialog's dismissal) wherever the keyboard is in it, as on every other page.
class EscapeLeavesView : public ViewInputFilter
{
  public:
    using ViewInputFilter::ViewInputFilter;

  protected:
    bool filterInput(QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_Escape || !view()->parentWidget())
            return false;
        if (event->type() == QEvent::KeyPress) {
            QKeyEvent handed(QEvent::KeyPress, Qt::Key_Escape, key->modifiers());
            QCoreApplication::sendEvent(view()->parentWidget(), &handed);
        }
        return true;
    }
};
