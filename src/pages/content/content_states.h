#pragma once

#include "widgets/accessible_control.h"
#include "widgets/keyboard_focus.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace style {
enum class TextRole;
}

class Animation;
class QLabel;
class QPushButton;
class QStackedWidget;

// The three stand-ins of a panel page's content: a centred spinner, an error with Retry, and an empty
// view with a title and a dimmed line. Texts from the panel are shown as plain text.

class BusyIndicator : public QWidget
{
    Q_OBJECT

  public:
    explicit BusyIndicator(int diameter = 32, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

  protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    int m_diameter;
    Animation *m_turn = nullptr;
};

class ContentErrorView : public QWidget
{
    Q_OBJECT

  public:
    // `title` (none for no heading) is asked again after every change of language.
    ContentErrorView(std::function<QString()> title, std::function<void()> onRetry,
                     QWidget *parent = nullptr);
    void setError(const QString &text);
    QString errorText() const;
    QPushButton *retryButton() const { return m_retry; }

  private:
    QLabel *m_text = nullptr;
    QPushButton *m_retry = nullptr;
};

class ContentEmptyView : public QWidget
{
    Q_OBJECT

  public:
    // The texts are asked again after every change of language; no description, no dimmed line.
    ContentEmptyView(std::function<QString()> title, std::function<QString()> description = {},
                     QWidget *parent = nullptr);
};

// A label of panel text (never rich text) in a type-scale role.
QLabel *plainLabel(const QString &text, style::TextRole role, QWidget *parent);
// A failure's text as pages show it: without the "Exception: " the panel client's texts may carry.
QString withoutExceptionPrefix(QString text);

// Shows in `stack`, whose first page is the busy stand-in, the state of a fetch: the busy page while it
// loads, `errorView` with the error after a failure, `emptyView` when it brought nothing. False when one
// of them is shown; true when the page's content is to be shown.
bool showFetchState(QStackedWidget &stack, bool loading, const std::optional<QString> &error,
                    ContentErrorView &errorView, bool empty, QWidget &emptyView);

// A page stand-in centred in its own column.
QWidget *centred(QWidget *child);

// A panel card: rounded, filled, its header band (the top `headerHeight` pixels) tinted in the primary
// container.
class HeaderCard : public QWidget
{
  public:
    explicit HeaderCard(int headerHeight, QWidget *parent = nullptr);

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    int m_headerHeight;
};

// A row that runs `onClick` on a left click released inside it, and on Space or Enter while it holds the
// focus (a Tab stop, ringed while the keyboard put it there); with `hover`, it is tinted while the
// pointer is over it. To the accessibility bus it is a button named by its accessibleName (the title it
// shows, uncut) and described by its accessibleDescription; a row that opens and closes what follows it
// says whether that is open.
class ClickRow : public KeyboardFocusShown<QWidget>, public AccessibleControl
{
  public:
    ClickRow(std::function<void()> onClick, QWidget *parent, bool hover = false);

    // Marks the row as the switch of a part that is open (`expanded`) or closed.
    void setExpanded(bool expanded);

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    void addAccessibleState(QAccessible::State &state) const override;
    QStringList accessibleActions() const override;
    void doAccessibleAction(const QString &action) override;

  protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    void run();

    std::function<void()> m_onClick;
    bool m_hover;
    std::optional<bool> m_expanded;
};
