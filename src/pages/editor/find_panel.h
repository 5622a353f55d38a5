#pragma once

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>

class EditorFind;
class IconButton;
class OutlinedTextField;
class QLabel;

// A 28 × 28 toggle showing a short text ("Aa" for the case, ".*" for the expression) in the small
// body style: filled tonal while on.
class FindToggle : public QAbstractButton
{
    Q_OBJECT

  public:
    explicit FindToggle(const QString &text, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {28, 28}; }

  protected:
    void paintEvent(QPaintEvent *event) override;
};

// The bar over the text while the search is open: the query field with its case and expression
// toggles at its right end, the match text ("2/5" or "none") and the previous, next and close buttons.
// One row on the desktop layout; on the mobile layout the match text and the buttons sit above the
// field. Hidden, taking no room, while the search is closed. Escape in the bar closes the search and
// gives the focus back to the text.
class FindPanel : public QWidget
{
    Q_OBJECT

  public:
    static constexpr int desktopHeight = 56 + 8;
    static constexpr int mobileHeight = 112 + 8;
    static constexpr int maxQueryLength = 256;
    static constexpr int maxInputWidth = 360;
    // In a long document a typed query is searched once typing pauses this long.
    static constexpr int typingPauseMs = 150;

    FindPanel(EditorFind &find, bool mobile, QWidget *parent = nullptr);

    // 0 while the search is closed.
    int preferredHeight() const;
    bool isMobile() const { return m_mobile; }
    // The query field takes the focus with its text selected, to be typed over.
    void focusQuery();
    // Closes the search and gives the focus back to the text.
    void closeSearch();

    OutlinedTextField *input() const { return m_input; }
    FindToggle *caseToggle() const { return m_case; }
    FindToggle *regexToggle() const { return m_regex; }
    QLabel *resultLabel() const { return m_result; }
    IconButton *previousButton() const { return m_previous; }
    IconButton *nextButton() const { return m_next; }
    IconButton *closeButton() const { return m_close; }

  protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void sync();
    void placeToggles();
    // Searches a query still waiting for typing to pause now.
    void applyPendingQuery();

    EditorFind &m_find;
    bool m_mobile;
    OutlinedTextField *m_input = nullptr;
    FindToggle *m_case = nullptr;
    FindToggle *m_regex = nullptr;
    QLabel *m_result = nullptr;
    IconButton *m_previous = nullptr;
    IconButton *m_next = nullptr;
    IconButton *m_close = nullptr;
    QTimer m_pendingQuery;
};
