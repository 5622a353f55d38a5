#pragma once

#include "widgets/icon.h"

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>

class EditorFind;
class IconButton;
class OutlinedTextField;
class QLabel;

// A 28 × 28 toggle showing an icon (match case, regular expression): tonal while on.
class FindToggle : public QAbstractButton
{
    Q_OBJECT

  public:
    explicit FindToggle(IconName icon, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {28, 28}; }
    IconName icon() const { return m_icon; }

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    IconName m_icon;
};

// The bar over the text while the search is open: the query field with its case and expression
// toggles at its right end, the match text ("2/5" or "none") and the previous, next and close buttons.
// One row on the desktop layout; on the mobile layout the match text and the buttons sit above the
// field. Hidden, taking no room, while the search is closed.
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

    OutlinedTextField *input() const { return m_input; }
    FindToggle *caseToggle() const { return m_case; }
    FindToggle *regexToggle() const { return m_regex; }
    QLabel *resultLabel() const { return m_result; }
    IconButton *previousButton() const { return m_previous; }
    IconButton *nextButton() const { return m_next; }
    IconButton *closeButton() const { return m_close; }

  protected:
    void paintEvent(QPaintEvent *event) override;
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
