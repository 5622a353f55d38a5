#pragma once

#include "l10n/app_localizations.h"
#include "widgets/icon.h"
#include "widgets/ink.h"
#include "widgets/keyboard_focus.h"

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QString>
#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>

// A round button showing one icon, with hover and press feedback; 40 × 40 by default.
//
// An icon says nothing to someone who cannot see it, so the button is made with its label: the tooltip,
// and the name a screen reader reads out. The label is read again whenever the language changes.
//
//     new IconButton(Icons::refresh, &AppLocalizations::refresh, bar);
//     button->setLabel(&AppLocalizations::close);
class IconButton : public KeyboardFocusShown<QAbstractButton>
{
    Q_OBJECT

  public:
    // A catalogue message, or a function giving the text in the language in force.
    class Label
    {
      public:
        Label(QString (MessageAccessors::*message)() const);
        template <class Function>
            requires(!std::is_same_v<std::decay_t<Function>, Label> &&
                     std::is_invocable_r_v<QString, const Function &>)
        Label(Function text) : m_text(std::move(text))
        {
        }
        // A button without a label is a fault of the code that makes it, caught where it is built.
        Label(std::nullptr_t) = delete;

        QString operator()() const { return m_text ? m_text() : QString(); }

      private:
        std::function<QString()> m_text;
    };

    IconButton(IconName glyph, Label label, QWidget *parent = nullptr);
    IconButton(const QIcon &icon, Label label, QWidget *parent = nullptr);

    // Replaces the label (a toggle whose press does the opposite now) and shows it at once.
    void setLabel(Label label);
    QString label() const { return label_(); }
    // Reads the label again, for one made from a function whose answer has changed.
    void refreshLabel();

    void setGlyph(IconName glyph);
    // The icon's colour; the theme's on-surface-variant when not set (on-secondary-container when tonal).
    void setColor(std::optional<QColor> color);
    // Filled tonal: the icon on a disc in the secondary container colour.
    void setFilledTonal(bool tonal);
    void setIconPixelSize(int size);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

  private:
    void init();

    Label label_;
    std::optional<IconName> glyph_;
    std::optional<QColor> color_;
    int iconSize_ = 24;
    bool tonal_ = false;
    Ink *ink_ = nullptr;
    // The focus ring shows only for focus that came from the keyboard.
};

// An icon tinted in one colour (alpha kept), for icons handed over as images.
QPixmap tintedPixmap(const QIcon &icon, const QSize &size, qreal devicePixelRatio, const QColor &color);
