#pragma once

#include <QPointer>
#include <QWidget>

// Holds a page for a host that shows one page at a time. While `keep` is on, the host leaves the page
// alive when it goes out of view, so it keeps its state (scroll position, input, running loads); with
// `keep` off the host may drop it and build it again on the next visit. It shows the child unchanged.
class KeepScope : public QWidget
{
    Q_OBJECT

  public:
    // Takes ownership of `child`.
    KeepScope(QWidget *child, bool keep, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    bool keep() const { return m_keep; }
    void setKeep(bool keep) { m_keep = keep; }

    // Whether a host may drop `page` while it is out of view: false only for a page held by a scope
    // (the page itself or one of its ancestors up to `page`) that keeps it.
    static bool mayDispose(const QWidget *page);

  private:
    QPointer<QWidget> m_child;
    bool m_keep = true;
};
