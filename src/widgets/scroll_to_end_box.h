#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <any>
#include <functional>
#include <optional>

class Animation;
class QAbstractScrollArea;

// Keeps a growing list scrolled to its end while auto-scroll is on (the logs view), and reports when
// the user takes over by scrolling himself (a wheel turn, a drag of the content, a grab of the scroll
// bar). The owner calls update() whenever it rebuilds with new data: switching auto-scroll on scrolls to
// the end at once (a scroll the user makes meanwhile does not count as taking over); while it stays on,
// a data source that differs element by element scrolls to the end again.
class ScrollToEndBox : public QWidget
{
    Q_OBJECT

  public:
    // Where the list's end is: its bottom, or its top for a list shown newest first.
    enum class End { bottom, top };

    // Takes ownership of `list`, the one scroll view inside.
    explicit ScrollToEndBox(QAbstractScrollArea *list, End end = End::bottom, QWidget *parent = nullptr);
    ~ScrollToEndBox() override;

    QAbstractScrollArea *list() const { return m_list; }
    bool enabled() const { return m_enable; }
    bool fastRunInProgress() const { return m_fastRun; }

    template <typename T> void update(const QList<T> &dataSource, bool enable)
    {
        const QList<T> *previous = std::any_cast<QList<T>>(&m_dataSource);
        const bool changed = !previous || *previous != dataSource;
        m_dataSource = dataSource;
        rebuilt(changed, enable);
    }
    // The same for an owner that knows whether its data changed (a long list need not be kept and
    // compared here).
    void rebuilt(bool dataChanged, bool enable);

    // Scrolls to the end (200 ms, ease-out) one event-loop turn from now, unless already there. Auto-scroll
    // switched off meanwhile leaves the list where it is.
    QCoro::Task<> tryToEnd();

  Q_SIGNALS:
    // The user scrolled while auto-scroll was on.
    void cancelToEnd();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    // The user scrolled the list himself.
    void userScrolled();
    QCoro::Task<> fastRun();

    QPointer<QAbstractScrollArea> m_list;
    End m_end;
    std::any m_dataSource;
    bool m_enable = false;
    bool m_fastRun = false;
    QPointer<Animation> m_scroll;
    // A left-button press on the list's content, which turns into a drag once it moves far enough.
    std::optional<QPointF> m_pressAt;
};
