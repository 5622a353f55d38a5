#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <any>
#include <functional>

class Animation;
class QAbstractScrollArea;

// Keeps a growing list scrolled to its end while auto-scroll is on (the logs view), and reports when
// the user takes over by scrolling himself. The owner calls update() whenever it rebuilds with new
// data: switching auto-scroll on scrolls to the end at once (a scroll the user makes meanwhile does not
// count as taking over); while it stays on, a data source that differs element by element scrolls to
// the end again.
class ScrollToEndBox : public QWidget
{
    Q_OBJECT

  public:
    // Takes ownership of `list`, the one scroll view inside.
    explicit ScrollToEndBox(QAbstractScrollArea *list, QWidget *parent = nullptr);
    ~ScrollToEndBox() override;

    QAbstractScrollArea *list() const { return m_list; }
    bool enabled() const { return m_enable; }
    bool fastRunInProgress() const { return m_fastRun; }

    template <typename T> void update(const QList<T> &dataSource, bool enable)
    {
        const QList<T> *previous = std::any_cast<QList<T>>(&m_dataSource);
        const bool changed = !previous || *previous != dataSource;
        m_dataSource = dataSource;
        onRebuild(changed, enable);
    }

    // Scrolls to the end (200 ms, ease-out) one event-loop turn from now, unless already there.
    QCoro::Task<> tryToEnd();

  Q_SIGNALS:
    // The user scrolled while auto-scroll was on.
    void cancelToEnd();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void onRebuild(bool dataChanged, bool enable);
    QCoro::Task<> fastRun();

    QPointer<QAbstractScrollArea> m_list;
    std::any m_dataSource;
    bool m_enable = false;
    bool m_fastRun = false;
    QPointer<Animation> m_scroll;
};
