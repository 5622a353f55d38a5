#pragma once

#include "models/state.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QLineEdit;
class CommonPopScope;
class FlowLayout;
class IconButton;
class ProgressLine;
class SystemBackBlock;

// Adds `actions` to `row` with a gap of `space` between neighbours and one gap of 8 after the last
// (just that gap for no actions), the spacing of every app-bar action row.
void genActions(QBoxLayout *row, const QList<QWidget *> &actions, int space = 4);

// The configuration of a page frame, fixed when it is made.
struct ScaffoldOptions
{
    // Replaces the built app bar completely (no title, actions or search); the loading line still
    // lies over its bottom edge.
    QWidget *appBar = nullptr;
    // The page content; required.
    QWidget *body = nullptr;
    // The page background; the theme's surface when not set.
    std::optional<QColor> backgroundColor;
    // Required whenever appBar is not given.
    QString title;
    bool isLoading = false;
    QList<QWidget *> actions;
    QWidget *floatingActionButton = nullptr;
    // Turns on search for this page.
    std::optional<AppBarSearchState> searchState;
    // Receives the keyword list after every change, after the first layout and after every update of
    // the scaffold.
    std::function<void(const QStringList &)> onKeywordsUpdate;
};

// The page frame of full pages: a 56-high app bar with a title, spaced actions and an optional search
// mode, a thin loading line under the bar, an optional strip of keyword chips above the body, and an
// optional floating button in the bottom-right corner.
class CommonScaffold : public QWidget
{
    Q_OBJECT

  public:
    explicit CommonScaffold(ScaffoldOptions options, QWidget *parent = nullptr);
    ~CommonScaffold() override;

    // The nearest scaffold enclosing `widget` (itself included), or null.
    static CommonScaffold *of(QWidget *widget);

    // Updates, as when a page rebuilds its frame with a new configuration: a search state that
    // differs from the previous one replaces the current one (ending a search unless it carries a
    // query); the search text and the keywords stay.
    void setSearchState(std::optional<AppBarSearchState> searchState);
    void setLoading(bool loading);
    void setTitle(const QString &title);
    void setActions(const QList<QWidget *> &actions);

    const AppBarState &appBarState() const { return appBarState_; }
    bool isSearching() const;
    bool isLoading() const { return loading_; }
    QString title() const { return options_.title; }

    // Appends the keyword unless it is already listed.
    void addKeyword(const QString &keyword);
    // Removes the keyword (its chip's delete button does this).
    void removeKeyword(const QString &keyword);
    const QStringList &keywords() const { return keywords_; }

    // In search mode: empties the search text, reports "" and leaves search mode. Otherwise nothing.
    void handleExitSearching();

    // Whether the bar offers a back button outside search mode (the navigator sets this for pages
    // it can pop).
    void setCanPop(bool canPop);
    bool canPop() const { return canPop_; }
    // Whether the bar ends with the close button after the page's actions (a sheet over a page); it
    // asks to leave like the back button does.
    void setCanClose(bool canClose);
    bool canClose() const { return canClose_; }

    QWidget *appBar() const;
    QLineEdit *searchField() const { return searchField_; }
    QWidget *body() const { return options_.body; }
    QWidget *keywordArea() const { return keywordArea_; }
    ProgressLine *loadingLine() const { return loadingLine_; }
    QWidget *floatingActionButton() const { return options_.floatingActionButton; }
    // The bar's buttons: search (outside search mode, when offered), close (in search mode), back and
    // the close button that leaves the page (setCanClose).
    IconButton *searchButton() const { return searchButton_; }
    IconButton *closeButton() const { return closeButton_; }
    IconButton *backButton() const { return backButton_; }
    IconButton *dismissButton() const { return dismissButton_; }

  Q_SIGNALS:
    // The bar's back or close button was pressed outside search mode: the navigator pops the page
    // (through CommonPopScope::interceptBack).
    void backRequested();

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Scrolling that the body did not take ends here instead of moving views above the page.
    void wheelEvent(QWheelEvent *event) override;

  private:
    class BuiltAppBar;
    class KeywordChip;

    void setAppBarSearchState(std::optional<AppBarSearchState> state);
    void rebuildBar();
    void rebuildKeywords();
    void reportKeywords();
    void placeFloatingButton();
    void onCloseSearch();

    ScaffoldOptions options_;
    AppBarState appBarState_;
    bool loading_ = false;
    bool canPop_ = false;
    bool canClose_ = false;
    QStringList keywords_;

    BuiltAppBar *builtBar_ = nullptr;
    QLabel *titleLabel_ = nullptr;
    QLineEdit *searchField_ = nullptr;
    IconButton *backButton_ = nullptr;
    IconButton *searchButton_ = nullptr;
    IconButton *closeButton_ = nullptr;
    IconButton *dismissButton_ = nullptr;
    QWidget *actionsHost_ = nullptr;
    ProgressLine *loadingLine_ = nullptr;
    QWidget *keywordArea_ = nullptr;
    FlowLayout *keywordFlow_ = nullptr;
    QPointer<CommonPopScope> searchPopScope_;
    QPointer<SystemBackBlock> searchBackBlock_;
    bool keywordReportPending_ = false;
};

// The shortest page frame, for simple settings views: a title, actions and a body, never loading.
class BaseScaffold : public CommonScaffold
{
    Q_OBJECT

  public:
    BaseScaffold(const QString &title, const QList<QWidget *> &actions, QWidget *body,
                 QWidget *parent = nullptr);
    // The same with a title asked again after every change of language.
    BaseScaffold(std::function<QString()> title, const QList<QWidget *> &actions, QWidget *body,
                 QWidget *parent = nullptr);
};
