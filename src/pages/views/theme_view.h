#pragma once

#include "models/theme_props.h"
#include "widgets/dialog.h"
#include "widgets/fitted_dialog.h"
#include "widgets/scaffold.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QRgb>
#include <QWidget>
#include <optional>
#include <vector>

namespace store {
class Store;
} // namespace store

class CommonCard;
class DisabledMask;
class ColorSchemeBox;
class ListItem;
class Palette;
class QLabel;
class ValueSlider;
class ViewButton;

// The palette dialog: an HSV picker of 250 × 250 that starts from a fully transparent colour, over a
// sample button reading the colour's hexadecimal code in the scheme generated from it. Confirm closes
// it with the colour as a 32-bit ARGB integer (also when the picker was never touched: then 0).
class PaletteDialog : public FittedDialog
{
    Q_OBJECT

  public:
    static constexpr int paletteSide = 250;

    explicit PaletteDialog(QWidget *parent = nullptr);

    Palette *palette() const { return m_palette; }
    ViewButton *sample() const { return m_sample; }
    QRgb color() const { return m_color; }
    void confirm();
    void cancel();

  private:
    struct Parts;
    PaletteDialog(Parts parts, QWidget *parent);
    void setColor(QRgb color);

    QRgb m_color = 0;
    Palette *m_palette = nullptr;
    ViewButton *m_sample = nullptr;
};

// The colour card of the theme view: the no-fixed-colour tile and the offered colours as a grid of
// scheme previews, a "+" tile to add a colour through the palette, a long press (or right click) that
// marks a colour for deletion, the scheme-variant button and, once the theme is not factory any more,
// the reset button.
class PrimaryColorItem : public QWidget
{
    Q_OBJECT

  public:
    explicit PrimaryColorItem(store::Store &store, QWidget *parent = nullptr);

    // The entries in order: none (no fixed colour) first, then the offered colours.
    QList<std::optional<qint64>> entries() const;
    // The colour marked for deletion (delete mode), or none.
    const std::optional<qint64> &deleteMark() const { return m_deleteMark; }

    void tapEntry(int index);
    void longPressEntry(int index);
    void cancelDelete();
    // A back request: ends delete mode and answers true (taken); false outside it.
    bool handleBack();

    QCoro::Task<> handleAdd();
    QCoro::Task<> handleDel();
    QCoro::Task<> handleReset();
    QCoro::Task<> handleChangeSchemeVariant();

    // Parts, for the tests.
    const QList<ColorSchemeBox *> &tiles() const { return m_tiles; }
    ViewButton *variantButton() const { return m_variant; }
    ViewButton *cancelButton() const { return m_cancel; }
    ViewButton *resetButton() const { return m_reset; }
    ViewButton *addButton() const { return m_add; }
    ViewButton *deleteButton() const { return m_delete; }
    // The grid's width and its number of columns as last laid out.
    int gridColumns() const;
    QRect tileRect(int index) const;

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    class Grid;

    void rebuild();
    void rebuildHeader();
    ThemeProps props() const;
    void write(const ThemeProps &props);

    store::Store &m_store;
    std::optional<qint64> m_deleteMark;
    // The long press that just marked a tile; the release that ends it is not a tap.
    int m_longPressed = -1;
    QWidget *m_headerHost = nullptr;
    Grid *m_grid = nullptr;
    QList<ColorSchemeBox *> m_tiles;
    QPointer<ViewButton> m_variant;
    QPointer<ViewButton> m_cancel;
    QPointer<ViewButton> m_reset;
    QPointer<ViewButton> m_add;
    QPointer<ViewButton> m_delete;
};

// The theme view: theme mode, the colour card, pure black and the text scale. Every control writes
// fields of the theme settings; the application frame builds the program's theme from them.
class ThemeView : public BaseScaffold
{
    Q_OBJECT

  public:
    explicit ThemeView(store::Store &store, QWidget *parent = nullptr);

    const QList<CommonCard *> &modeCards() const { return m_modeCards; }
    PrimaryColorItem *colorItem() const { return m_colorItem; }
    ListItem *pureBlackRow() const { return m_pureBlack; }
    ListItem *textScaleRow() const { return m_textScale; }
    ValueSlider *textScaleSlider() const { return m_slider; }
    QLabel *textScaleLabel() const { return m_percent; }
    DisabledMask *textScaleMask() const { return m_sliderMask; }

  private:
    struct Parts;
    ThemeView(store::Store &store, Parts parts, QWidget *parent);
    static Parts makeParts(store::Store &store);

    store::Store &m_store;
    QList<CommonCard *> m_modeCards;
    PrimaryColorItem *m_colorItem = nullptr;
    ListItem *m_pureBlack = nullptr;
    ListItem *m_textScale = nullptr;
    ValueSlider *m_slider = nullptr;
    DisabledMask *m_sliderMask = nullptr;
    QLabel *m_percent = nullptr;
};

// Opens the palette dialog over the window of `context`: the confirmed colour, or nothing.
QCoro::Task<std::optional<qint64>> showPaletteDialog(QWidget *context);
