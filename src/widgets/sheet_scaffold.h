#pragma once

#include "widgets/sheet.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class CommonScaffold;
class IconButton;
class QLabel;

// The frame a sheet builder puts its content in, drawing the header that suits the form it is shown
// as. A page and a side sheet get a CommonScaffold on the surface colour; a side sheet without actions
// ends its bar with a close button and shows no back button, one with actions (and a page) shows the
// back button. A bottom sheet gets a surface with top corners of radius 28, a drag-handle mark, a
// transparent bar whose title is centred when there are no actions and which always ends with the close
// button, then the body. The close and back buttons close the nearest sheet or page.
class AdaptiveSheetScaffold : public QWidget
{
    Q_OBJECT

  public:
    AdaptiveSheetScaffold(SheetType type, QWidget *body, const QString &title, QList<QWidget *> actions = {},
                          QWidget *parent = nullptr);
    // The same with a title asked again after every change of language.
    AdaptiveSheetScaffold(SheetType type, QWidget *body, std::function<QString()> title,
                          QList<QWidget *> actions = {}, QWidget *parent = nullptr);
    ~AdaptiveSheetScaffold() override;

    SheetType type() const { return m_type; }
    QWidget *body() const { return m_body; }
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    // The actions it was given (or last set), without the way back.
    QList<QWidget *> actions() const { return m_actions; }
    // Replaces the actions; a side sheet's way back follows them.
    void setActions(const QList<QWidget *> &actions);
    // Shows the way back of the place the frame is shown in, which may differ from the form it was built
    // for (a side-sheet frame grown into a page shows the back button). A bottom sheet keeps its close
    // button.
    void showAs(SheetType place);
    // The bar's actions in order, the close button included when it is shown.
    QList<QWidget *> barActions() const;
    // Null when the form shows none.
    IconButton *closeButton() const;
    // The bar's back button when the form shows one, else null.
    IconButton *backButton() const;
    bool isTitleCentered() const { return m_titleCentered; }
    // Null in the bottom-sheet form.
    CommonScaffold *scaffold() const { return m_scaffold; }
    // The drag-handle mark of the bottom-sheet form (empty otherwise).
    QRect handleRect() const;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    void buildBottomSheet();
    void buildBottomBar();
    void buildScaffold();
    void applyWayBack();
    void applyTheme();

    SheetType m_type;
    // Where it is shown: its own form until the sheet or page holding it says otherwise.
    SheetType m_place;
    QPointer<QWidget> m_body;
    QString m_title;
    QList<QWidget *> m_actions;
    // The bottom-sheet form's own; the other forms end their frame's bar with its close button.
    IconButton *m_closeButton = nullptr;
    CommonScaffold *m_scaffold = nullptr;
    // The bottom-sheet form's bar.
    QWidget *m_bar = nullptr;
    QLabel *m_titleLabel = nullptr;
    bool m_titleCentered = false;
};
