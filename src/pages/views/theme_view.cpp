/*
 * Builds the theme page: mode cards, the colour grid, the pure black switch and the text scale.
 * The controls do not keep settings themselves. They write a changed ThemeProps to
 * themeSettingProvider, and listeners on the store bring the result back into the widgets.
 * PrimaryColorItem recreates its header and tiles on each change and has a delete mode, held in
 * m_deleteMark. Its dialogs are coroutines, so after each wait they check that the item still
 * exists and read the record afresh. ThemeView and PaletteDialog create their child widgets first,
 * because their base classes need them at construction.
 */
#include "pages/views/theme_view.h"

#include "common/color_ext.h"
#include "l10n/app_localizations.h"
#include "pages/views/setting_rows.h"
#include "pages/views/theme_rules.h"
#include "pages/views/view_controls.h"
#include "providers/config.h"
#include "providers/derived_state.h"
#include "providers/shell_state.h"
#include "state.h"
#include "widgets/card.h"
#include "widgets/choice_button.h"
#include "widgets/color_scheme_box.h"
#include "widgets/dialog_text_button.h"
#include "widgets/disabled_mask.h"
#include "widgets/effect.h"
#include "widgets/icon.h"
#include "widgets/list_item.h"
#include "widgets/modal_route.h"
#include "widgets/options_dialog.h"
#include "widgets/page_scroll_area.h"
#include "widgets/palette.h"
#include "widgets/pop_scope.h"
#include "widgets/style_tokens.h"
#include "widgets/theme_follow.h"
#include "widgets/tooltip_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The order here is the order handed to the options dialog. The list is built on the first call
// and shared afterwards.
const QList<SchemeVariant> &allVariants()
{
    static const QList<SchemeVariant> variants{
        SchemeVariant::tonalSpot, SchemeVariant::fidelity,   SchemeVariant::monochrome,
        SchemeVariant::neutral,   SchemeVariant::vibrant,    SchemeVariant::expressive,
        SchemeVariant::content,   SchemeVariant::rainbow,    SchemeVariant::fruitSalad,
    };
    return variants;
}

// The message key is the variant's name with Scheme appended, so a variant named content is looked
// up as contentScheme. A new variant needs a message under such a key.
QString variantName(SchemeVariant variant)
{
    return appLocalizations().lookup(qName(variant) + QStringLiteral("Scheme"));
}

// Read at the moment of the call. Colours made from it do not follow a later switch between light
// and dark, which is why PrimaryColorItem rebuilds when the theme changes.
Brightness currentBrightness()
{
    return style::Theme::current().isDark() ? Brightness::dark : Brightness::light;
}

// An icon beside a label, in the content colour its card hands down.
class IconLabel : public QWidget, public AccessibleControl
{
  public:
    IconLabel(IconName icon, std::function<QString()> text, QWidget *parent = nullptr)
        : QWidget(parent), m_icon(icon), m_text(std::move(text))
    {
        // Mouse events pass through to the card underneath, which handles the press. The text
        // function is called during painting, so a language change needs no more than a repaint.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(&localeNotifier(), &LocaleNotifier::changed, this, qOverload<>(&QWidget::update));
    }

    QSize sizeHint() const override { return {120, 56}; }

    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    QString accessibleText() const override { return m_text(); }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor color = palette().color(QPalette::WindowText);
        const QFont font = style::Theme::current().font(style::TextRole::labelLarge);
        const QFontMetricsF metrics(font);
        // Takes the icon (24), the gap (8) and a margin of 8 on both sides from the width. At a
        // width of 200 the text may use 152; below 48 it gets 0 and not a negative width.
        const QString text = metrics.elidedText(m_text(), Qt::ElideRight, std::max(0, width() - 24 - 8 - 16));
        const qreal total = 24 + 8 + metrics.horizontalAdvance(text);
        // Icon and text are centred as one group. At a width of 200 with a text of 60 the group is
        // 92 wide, so the icon starts at 54 and the text at 86. A group too wide for the widget
        // starts at 8.
        qreal x = std::max<qreal>(8, width() / 2.0 - total / 2);
        paintIcon(p, m_icon, QRectF(x, height() / 2.0 - 12, 24, 24), color);
        x += 24 + 8;
        p.setFont(font);
        p.setPen(color);
        p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    }

  private:
    IconName m_icon;
    std::function<QString()> m_text;
};

// The titled block of the theme view: a header, then its content 16 below.
QWidget *itemCard(QWidget *header, QWidget *content)
{
    // The card has no parent yet; the layout it is added to takes it over, just as this column
    // takes over the header and the content.
    auto *card = new QWidget;
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(style::spacing::l);
    column->addWidget(header);
    column->addWidget(content);
    return card;
}

struct ModeChoice
{
    ThemeMode mode;
    IconName icon;
    // A pointer to the accessor and not the text itself, so the label can be fetched again in the
    // language in force.
    QString (MessageAccessors::*label)() const;
};

// The order matters beyond the display: ThemeView compares card i with modeChoices[i] to find the
// selected one. The cards must therefore be created by walking this array from start to end.
const ModeChoice modeChoices[] = {
    {ThemeMode::system, Icons::brightness_auto, &MessageAccessors::auto_},
    {ThemeMode::light, Icons::light_mode, &MessageAccessors::light},
    {ThemeMode::dark, Icons::dark_mode, &MessageAccessors::dark},
};

} // namespace

// ---- PaletteDialog ----------------------------------------------------------------------------------

struct PaletteDialog::Parts
{
    // Carries the widgets from make() through the delegating constructor, so that the base class
    // and the members receive the same objects.
    QWidget *content;
    Palette *palette;
    ViewButton *sample;
    DialogTextButton *cancel;
    DialogTextButton *confirm;

    static Parts make()
    {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addSpacing(style::spacing::s);
        auto *palette = new Palette(0);
        // The palette gets a fixed square, so the dialog's layout cannot stretch it.
        palette->setFixedSize(PaletteDialog::paletteSide, PaletteDialog::paletteSide);
        column->addWidget(palette, 0, Qt::AlignHCenter);
        column->addSpacing(style::spacing::xxl);
        auto *sample = new ViewButton(ViewButton::Kind::filled, QString());
        sample->setObjectName(QStringLiteral("paletteSample"));
        column->addWidget(sample, 0, Qt::AlignHCenter);
        // The values follow the order in which the fields are declared. The two buttons are of the
        // same type, so swapping them would compile and exchange cancel and confirm.
        return {content, palette, sample, new DialogTextButton(appLocalizations().cancel()),
                new DialogTextButton(appLocalizations().confirm())};
    }
};

// make() runs before the base class is constructed, because FittedDialog takes the content and the
// buttons as arguments.
PaletteDialog::PaletteDialog(QWidget *parent) : PaletteDialog(Parts::make(), parent) {}

PaletteDialog::PaletteDialog(Parts parts, QWidget *parent)
    : FittedDialog(appLocalizations().palette(), parts.content, {parts.cancel, parts.confirm}, std::nullopt, parent),
      m_palette(parts.palette), m_sample(parts.sample)
{
    setObjectName(QStringLiteral("paletteDialog"));
    // Uses the value the palette was created with, so the sample and m_color agree with it before
    // the user picks anything.
    setColor(0);
    connect(m_palette, &Palette::colorChanged, this, [this](QRgb color) { setColor(color); });
    connect(parts.cancel, &QAbstractButton::clicked, this, [this] { cancel(); });
    connect(parts.confirm, &QAbstractButton::clicked, this, [this] { confirm(); });
}

// Keeps the picked colour for confirm() and shows it on the sample button, both as hex text and as
// the scheme derived from it. The new text can have another width, so the layout is asked to
// measure the button again.
void PaletteDialog::setColor(QRgb color)
{
    m_color = color;
    m_sample->setText(ColorExtension::hex(QColor::fromRgba(color)));
    m_sample->setScheme(colorSchemeFromSeed(color, SchemeVariant::content, currentBrightness()));
    m_sample->updateGeometry();
}

// The opaque colour 0xFF4CAF50 is returned as 4283215696. ThemeRules::addColor() compares this
// number with the offered colours, so a negative form of the same colour would not be recognised
// as a duplicate.
void PaletteDialog::confirm()
{
    // The colour as stored: 32 bits of ARGB, never sign-extended.
    closeWith(QVariant::fromValue(qint64(quint32(m_color))));
}

// Closes with an invalid QVariant, which carries no colour.
void PaletteDialog::cancel()
{
    closeWith(QVariant());
}

QCoro::Task<std::optional<qint64>> showPaletteDialog(QWidget *context)
{
    // A new dialog is made for each call, so a colour picked earlier does not carry over.
    auto shown = showCommonDialog<qint64>(context, new PaletteDialog);
    co_return co_await std::move(shown);
}

// ---- PrimaryColorItem -------------------------------------------------------------------------------

// Lays the tiles out in rows of ThemeRules::gridColumns for its width, 16 apart; the last child may be
// the add tile, laid out like the others.
// The colours are one set of choices to the bus.
class PrimaryColorItem::Grid : public ChoiceGroup
{
  public:
    explicit Grid(QWidget *parent) : ChoiceGroup(parent)
    {
        setAccessibleGroupName([] { return appLocalizations().themeColor(); });
    }

    // Replaces all cells at once and takes the new ones as children. The old ones are hidden
    // immediately but deleted later, because this can run inside a signal of one of them: a tap on
    // a tile leads through tapEntry() and rebuild() to here. Deleting it directly would destroy
    // the sender during its own signal.
    void setCells(QList<QWidget *> cells)
    {
        for (QWidget *old : m_cells) {
            if (old) {
                old->hide();
                old->deleteLater();
            }
        }
        m_cells.clear();
        for (QWidget *cell : cells) {
            cell->setParent(this);
            m_cells << cell;
            // Setting a new parent leaves a widget hidden, so it has to be shown explicitly.
            cell->show();
        }
        // The cells are placed directly, since an unchanged width brings no resize event. The
        // layout around the grid is told as well, because another number of cells can mean another
        // number of rows.
        place();
        updateGeometry();
    }

    // At a width of 400 there are 5 columns with a side of 67.2 and a step of 83.2. Index 6 is row
    // 1, column 1, which starts at 83.2 and is widened to whole pixels as 83 to 151. The index is
    // not checked against the number of cells.
    QRect cellRect(int index) const
    {
        const double side = ThemeRules::gridTileSide(width());
        const int columns = ThemeRules::gridColumns(width());
        const int row = index / columns;
        const int column = index % columns;
        return QRectF(column * (side + ThemeRules::gridGap), row * (side + ThemeRules::gridGap), side, side)
            .toAlignedRect();
    }

    bool hasHeightForWidth() const override { return true; }
    // Must agree with cellRect(), or the last row is cut off. Eleven cells at a width of 400 need
    // (11 + 4) / 5 = 3 rows, and 3 * 67.2 + 2 * 16 = 233.6 is rounded up to 234.
    int heightForWidth(int width) const override
    {
        const int count = int(m_cells.size());
        // Without cells the formula below would count -1 gaps and give a negative height.
        if (count == 0)
            return 0;
        const int columns = ThemeRules::gridColumns(width);
        const int rows = (count + columns - 1) / columns;
        const double side = ThemeRules::gridTileSide(width);
        return int(std::ceil(rows * side + (rows - 1) * ThemeRules::gridGap));
    }
    QSize sizeHint() const override { return {300, heightForWidth(300)}; }

  protected:
    // The cells are not in a QLayout, so a new width takes effect only when they are placed again
    // here.
    void resizeEvent(QResizeEvent *) override { place(); }

  private:
    void place()
    {
        for (int i = 0; i < m_cells.size(); ++i) {
            if (m_cells[i])
                m_cells[i]->setGeometry(cellRect(i));
        }
    }

    // Guarded pointers, so a cell destroyed elsewhere reads as null and is skipped.
    QList<QPointer<QWidget>> m_cells;
};

PrimaryColorItem::PrimaryColorItem(store::Store &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("primaryColorItem"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(style::spacing::l);
    // A lasting host for the header: rebuildHeader() swaps the widget inside it, and its place
    // above the grid stays.
    m_headerHost = new QWidget(this);
    auto *headerLayout = new QVBoxLayout(m_headerHost);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_headerHost);
    auto *gridHost = new QWidget(this);
    auto *gridLayout = new QVBoxLayout(gridHost);
    gridLayout->setContentsMargins(style::spacing::l, 0, style::spacing::l, 0);
    m_grid = new Grid(gridHost);
    gridLayout->addWidget(m_grid);
    column->addWidget(gridHost);

    // Answers false when handleBack() has used the request to leave delete mode, and true
    // otherwise, also when the item no longer exists.
    new CommonPopScope(this, [self = QPointer<PrimaryColorItem>(this)]() -> QCoro::Task<bool> {
        co_return !(self && self->handleBack());
    });

    // Accepts whatever arguments a listener passes, so one function serves both providers.
    const auto refresh = [this](const auto &...) { rebuild(); };
    store::tieTo(this, m_store.listen(themeSettingProvider, refresh));
    store::tieTo(this, m_store.listen(effectivePrimaryColorProvider, refresh));
    // The tiles are made with a fixed brightness, so a theme change means new tiles. A language
    // change needs only the header, because the buttons in the grid update their names themselves.
    connect(&style::Theme::current(), &style::Theme::changed, this, [this] { rebuild(); });
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { rebuildHeader(); });
    rebuild();
}

ThemeProps PrimaryColorItem::props() const
{
    return m_store.read(themeSettingProvider);
}

// Replaces the whole record. Callers start from a fresh props(), since writing an older copy would
// undo changes made in between.
void PrimaryColorItem::write(const ThemeProps &next)
{
    m_store.notifier(themeSettingProvider).setValue(next);
}

// The first entry is empty and stands for no fixed colour, so entry i is primaryColors[i - 1] for
// i of 1 and above. Tile numbers, taps and long presses all use this numbering.
QList<std::optional<qint64>> PrimaryColorItem::entries() const
{
    QList<std::optional<qint64>> list{std::nullopt};
    for (const qint64 color : props().primaryColors)
        list << color;
    return list;
}

int PrimaryColorItem::gridColumns() const
{
    return ThemeRules::gridColumns(m_grid->width());
}

QRect PrimaryColorItem::tileRect(int index) const
{
    return m_grid->cellRect(index);
}

// Chooses the entry and leaves delete mode. The explicit rebuild() makes sure the delete button
// disappears even when the tapped colour was already chosen and the record stays the same.
void PrimaryColorItem::tapEntry(int index)
{
    const QList<std::optional<qint64>> list = entries();
    if (index < 0 || index >= list.size())
        return;
    m_deleteMark.reset();
    ThemeProps next = props();
    next.primaryColor = list[index];
    write(next);
    rebuild();
}

// Enters delete mode for one tile. The index is remembered so that the pressed handler made in
// rebuild() can drop the tap that belongs to the same long press; otherwise it would choose the
// colour and end delete mode.
void PrimaryColorItem::longPressEntry(int index)
{
    const QList<std::optional<qint64>> list = entries();
    if (index < 0 || index >= list.size())
        return;
    m_longPressed = index;
    // The first tile stands for no fixed colour, which cannot be deleted.
    m_deleteMark = list[index];
    rebuild();
}

// Does nothing outside delete mode, which spares a rebuild.
void PrimaryColorItem::cancelDelete()
{
    if (!m_deleteMark)
        return;
    m_deleteMark.reset();
    rebuild();
}

// Returns whether the request was used. True means delete mode was active and has just ended.
bool PrimaryColorItem::handleBack()
{
    if (!m_deleteMark)
        return false;
    cancelDelete();
    return true;
}

// Asks for a colour and adds it to the offered ones without choosing it. The item may be destroyed
// while the dialog is open, so members are used only after the guard has been checked.
QCoro::Task<> PrimaryColorItem::handleAdd()
{
    QPointer<PrimaryColorItem> self(this);
    auto asking = showPaletteDialog(this);
    const std::optional<qint64> color = co_await std::move(asking);
    if (!self || !color)
        co_return;
    // props() is read after the wait, so changes made while the dialog was open are kept. An empty
    // result means the colour is already offered, and the user is told so.
    const std::optional<ThemeProps> next = ThemeRules::addColor(props(), *color);
    if (!next) {
        globalState().showNotifier(appLocalizations().existsTip(appLocalizations().colorSchemes()));
        co_return;
    }
    write(*next);
}

// Asks before removing the marked colour and leaves delete mode only once that is confirmed.
QCoro::Task<> PrimaryColorItem::handleDel()
{
    if (!m_deleteMark)
        co_return;
    // Copied before the wait, because rebuild() can clear the mark while the question is open.
    const qint64 marked = *m_deleteMark;
    QPointer<PrimaryColorItem> self(this);
    auto asking = globalState().showMessage(appLocalizations().deleteTip(appLocalizations().colorSchemes()));
    const std::optional<bool> confirmed = co_await std::move(asking);
    // Stops for a refusal and also for a missing answer, since an empty optional is not equal to
    // true.
    if (!self || confirmed != true)
        co_return;
    // Cleared before the write, so a rebuild set off by the write already shows the normal header
    // and the add tile.
    m_deleteMark.reset();
    write(ThemeRules::deleteColor(props(), marked));
    rebuild();
}

// Resets the colours and the variant after a confirmation. The listener on themeSettingProvider
// rebuilds the tiles, so no call is needed here.
QCoro::Task<> PrimaryColorItem::handleReset()
{
    QPointer<PrimaryColorItem> self(this);
    auto asking = globalState().showMessage(appLocalizations().resetTip());
    const std::optional<bool> confirmed = co_await std::move(asking);
    if (!self || confirmed != true)
        co_return;
    write(ThemeRules::resetColors(props()));
}

QCoro::Task<> PrimaryColorItem::handleChangeSchemeVariant()
{
    QPointer<PrimaryColorItem> self(this);
    // Offers the variants with the stored one as the current value. The names come from
    // variantName(), in the language in force when the dialog opens.
    auto asking = showOptionsDialog<SchemeVariant>(this, appLocalizations().colorSchemes(), allVariants(),
                                                   props().schemeVariant, &variantName);
    const std::optional<SchemeVariant> chosen = co_await std::move(asking);
    if (!self || !chosen)
        co_return;
    ThemeProps next = props();
    next.schemeVariant = *chosen;
    write(next);
}

// Creates the header anew in one of two forms: the variant button, joined by a reset button when
// the theme is not the factory one, or the cancel button alone in delete mode.
void PrimaryColorItem::rebuildHeader()
{
    const ThemeProps current = props();
    // The old buttons go away with the old header, so the members are cleared first. Those not
    // created below stay null and do not point at deleted widgets.
    m_variant = nullptr;
    m_cancel = nullptr;
    m_reset = nullptr;
    QList<QWidget *> actions;
    if (!m_deleteMark) {
        m_variant = new ViewButton(ViewButton::Kind::filled, variantName(current.schemeVariant));
        m_variant->setObjectName(QStringLiteral("schemeVariantButton"));
        m_variant->setCompact(true);
        // The returned task is not kept. A QCoro task starts at once and runs on to its end
        // without being awaited.
        connect(m_variant, &QAbstractButton::clicked, this, [this] { handleChangeSchemeVariant(); });
        actions << m_variant;
        if (!isFactoryTheme(current)) {
            m_reset = new ViewButton(ViewButton::Kind::tonal, QString(), Icons::replay);
            m_reset->setObjectName(QStringLiteral("resetColorsButton"));
            m_reset->setAccessibleName(appLocalizations().reset());
            m_reset->setCompact(true);
            connect(m_reset, &QAbstractButton::clicked, this, [this] { handleReset(); });
            actions << m_reset;
        }
    } else {
        m_cancel = new ViewButton(ViewButton::Kind::filled, appLocalizations().cancel());
        m_cancel->setObjectName(QStringLiteral("cancelDeleteButton"));
        m_cancel->setCompact(true);
        connect(m_cancel, &QAbstractButton::clicked, this, [this] { cancelDelete(); });
        actions << m_cancel;
    }
    // Actions 8 apart.
    auto *actionRow = new QWidget;
    auto *row = new QHBoxLayout(actionRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(style::spacing::s);
    for (QWidget *action : actions)
        row->addWidget(action);
    auto *header = new InfoHeader(Info{appLocalizations().themeColor(), materialIcon(Icons::palette)}, {actionRow});
    QLayout *layout = m_headerHost->layout();
    // takeAt() hands over the layout item but not the widget in it, so both need their own
    // deletion. The widget is deleted later because the call can come from a click on a button
    // inside it, as with cancelDelete().
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    layout->addWidget(header);
}

// Brings the header and all tiles in line with the stored record. The delete mark is checked
// first, since the form of the header, the delete button and the add tile depend on it.
void PrimaryColorItem::rebuild()
{
    const ThemeProps current = props();
    // A colour marked for deletion that is gone (reset elsewhere) leaves delete mode.
    if (m_deleteMark && !current.primaryColors.contains(*m_deleteMark))
        m_deleteMark.reset();
    rebuildHeader();

    // An empty value here equals the empty first entry, so the first tile is marked when no fixed
    // colour is chosen.
    const std::optional<qint64> chosen =
        ThemeRules::currentColor(current, m_store.read(effectivePrimaryColorProvider));
    const Brightness brightness = currentBrightness();
    // The preview seed for the first tile, which has no colour of its own.
    const QRgb accent = DerivedStateExt::colorSchemeSeedOf(std::nullopt, std::nullopt, globalState().accentColor);
    const QList<std::optional<qint64>> list = entries();
    QList<QWidget *> cells;
    // The old tiles are about to be replaced, so the pointers to them and to their buttons are
    // dropped before new ones are stored.
    m_tiles.clear();
    m_delete = nullptr;
    m_add = nullptr;
    for (int i = 0; i < list.size(); ++i) {
        const std::optional<qint64> entry = list[i];
        auto *box = new ColorSchemeBox(entry ? QRgb(*entry) : accent, !entry, current.schemeVariant, brightness,
                                       entry == chosen);
        box->setObjectName(QStringLiteral("colorTile%1").arg(i));
        m_tiles << box;
        // The handlers keep i by value. That number is valid for this set of tiles, and a change
        // of the record replaces the tiles together with their handlers.
        auto *detector = new EffectGestureDetector(box, [this, i] { longPressEntry(i); });
        // A context request does the same as a long press, but clears the remembered index again,
        // so the next tap on that tile counts.
        connect(box, &ColorSchemeBox::contextRequested, this, [this, i] {
            longPressEntry(i);
            m_longPressed = -1;
        });
        // A press on the remembered tile is dropped once and resets the index to -1, which matches
        // no tile.
        connect(box, &ColorSchemeBox::pressed, this, [this, i] {
            if (m_longPressed == i) {
                m_longPressed = -1;
                return;
            }
            tapEntry(i);
        });
        // The mark must be tested for presence too: two empty optionals are equal, so outside
        // delete mode the first tile would otherwise get a delete button.
        if (m_deleteMark && entry == m_deleteMark) {
            m_delete = new ViewButton(ViewButton::Kind::tonal, QString(), Icons::remove, detector);
            m_delete->setObjectName(QStringLiteral("deleteColorButton"));
            applyWithLanguage(
                m_delete, [button = m_delete] { button->setAccessibleName(appLocalizations().delete_()); });
            // Stretches on both sides in a horizontal layout, set inside a vertical one built the
            // same way, keep the button in the middle of the tile at its own size.
            auto *overlay = new QHBoxLayout;
            overlay->setContentsMargins(0, 0, 0, 0);
            auto *centre = new QVBoxLayout(box);
            centre->setContentsMargins(0, 0, 0, 0);
            centre->addStretch(1);
            centre->addLayout(overlay);
            centre->addStretch(1);
            overlay->addStretch(1);
            // The button is created under the detector and moved here to the tile, whose layout
            // holds it.
            m_delete->setParent(box);
            overlay->addWidget(m_delete);
            overlay->addStretch(1);
            connect(m_delete, &QAbstractButton::clicked, this, [this] { handleDel(); });
        }
        cells << detector;
    }
    // The add tile is left out in delete mode. It comes after the colours, so it does not shift
    // their indexes.
    if (!m_deleteMark) {
        auto *tile = new QWidget;
        tile->setObjectName(QStringLiteral("addColorTile"));
        auto *centre = new QHBoxLayout(tile);
        m_add = new ViewButton(ViewButton::Kind::tonal, QString(), Icons::add);
        m_add->setObjectName(QStringLiteral("addColorButton"));
        applyWithLanguage(m_add, [button = m_add] { button->setAccessibleName(appLocalizations().add()); });
        centre->addWidget(m_add, 0, Qt::AlignCenter);
        connect(m_add, &QAbstractButton::clicked, this, [this] { handleAdd(); });
        cells << tile;
    }
    m_grid->setCells(cells);
}

void PrimaryColorItem::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
}

// ---- ThemeView --------------------------------------------------------------------------------------

struct ThemeView::Parts
{
    // Carries the widgets from makeParts() to the constructor that stores them as members.
    QWidget *body = nullptr;
    QList<CommonCard *> modeCards;
    PrimaryColorItem *colorItem = nullptr;
    ListItem *pureBlack = nullptr;
    ListItem *textScale = nullptr;
    ValueSlider *slider = nullptr;
    DisabledMask *sliderMask = nullptr;
    QLabel *percent = nullptr;
};

// Runs before the view exists, since the scaffold needs the finished body. It therefore works on
// the store it is given and not on members of the view.
ThemeView::Parts ThemeView::makeParts(store::Store &store)
{
    Parts parts;
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Theme mode.
    auto *modeRow = new ChoiceGroup;
    modeRow->setAccessibleGroupName([] { return appLocalizations().themeMode(); });
    auto *modes = new QHBoxLayout(modeRow);
    modes->setContentsMargins(style::spacing::l, 0, style::spacing::l, 0);
    modes->setSpacing(style::spacing::l);
    store::Store *owner = &store;
    // A card writes its mode to the record but does not mark itself as selected; the listener in
    // the constructor does that, also when the mode is changed elsewhere. The handlers keep a
    // pointer to the store, so the store has to outlive the cards.
    for (const ModeChoice &choice : modeChoices) {
        const auto label = choice.label;
        const ThemeMode mode = choice.mode;
        auto *card = new CommonCard(CommonCardOptions{
            .onPressed =
                [owner, mode] {
                    // update() works on the current record, so only the mode changes and the other
                    // settings stay.
                    owner->notifier(themeSettingProvider).update([mode](ThemeProps props) {
                        props.themeMode = mode;
                        return props;
                    });
                },
            .child = new IconLabel(choice.icon, [label] { return (appLocalizations().*label)(); }),
            .choice = CardChoice::oneOfSet,
        });
        card->setObjectName(QStringLiteral("themeMode_") + qName(mode));
        card->setFixedHeight(56);
        // Equal stretch gives the three cards the same width.
        modes->addWidget(card, 1);
        parts.modeCards << card;
    }
    auto *modeHeader = new InfoHeader(Info{appLocalizations().themeMode(), materialIcon(Icons::brightness_6)});
    column->addWidget(itemCard(modeHeader, modeRow));
    // The header is built with a plain text, so its label has to be set again when the language
    // changes.
    applyWithLanguage(modeHeader,
                      [modeHeader] { modeHeader->label()->setText(appLocalizations().themeMode()); });
    column->addSpacing(style::spacing::l);

    parts.colorItem = new PrimaryColorItem(store);
    column->addWidget(parts.colorItem);
    column->addSpacing(style::spacing::l);

    parts.pureBlack = SettingRows::switchRow(store, themeSettingProvider, &ThemeProps::pureBlack,
                                             [] { return appLocalizations().pureBlackMode(); }, std::nullopt,
                                             materialIcon(Icons::contrast));
    parts.pureBlack->setObjectName(QStringLiteral("pureBlackRow"));
    column->addWidget(parts.pureBlack);
    column->addSpacing(style::spacing::l);

    // Text scale: the switch turns the user's scale on; the slider always shows the stored scale.
    parts.textScale = new ListItem(ListItemOptions{.leading = materialIcon(Icons::text_fields),
                                                   .title = appLocalizations().textScale()});
    parts.textScale->setObjectName(QStringLiteral("textScaleRow"));
    SettingRows::followLanguage(parts.textScale, [] { return appLocalizations().textScale(); });
    column->addWidget(parts.textScale);
    column->addSpacing(style::spacing::s);
    auto *sliderLine = new QWidget;
    auto *line = new QHBoxLayout(sliderLine);
    line->setContentsMargins(style::spacing::l, 0, style::spacing::l, 0);
    line->setSpacing(style::spacing::xxxl);
    // Read once for the starting values. Later changes arrive through the listener in the
    // constructor.
    const TextScale stored = store.read(themeSettingProvider).textScale;
    parts.slider = new ValueSlider(style::minTextScale, style::maxTextScale, stored.scale);
    // Read as the row it sets, at the percentage shown beside it.
    parts.slider->setValueText(&ThemeRules::textScalePercent);
    applyWithLanguage(parts.slider,
                      [slider = parts.slider] { slider->setAccessibleName(appLocalizations().textScale()); });
    parts.percent = new QLabel(ThemeRules::textScalePercent(stored.scale));
    parts.percent->setObjectName(QStringLiteral("textScalePercent"));
    parts.percent->setTextFormat(Qt::PlainText);
    // Off, the slider takes no input and is greyed out as well, so it does not look usable.
    parts.sliderMask = new DisabledMask(parts.slider);
    parts.sliderMask->setObjectName(QStringLiteral("textScaleMask"));
    // The look and the input are two separate settings and have to be changed together, here and
    // in the listener.
    parts.sliderMask->setDisabledLook(!stored.enable);
    parts.slider->setEnabled(stored.enable);
    line->addWidget(parts.sliderMask, 1);
    line->addWidget(parts.percent);
    column->addWidget(sliderLine);
    column->addSpacing(style::spacing::xxxl);
    column->addStretch(1);

    parts.body = makePageScrollArea(content);
    return parts;
}

ThemeView::ThemeView(store::Store &store, QWidget *parent) : ThemeView(store, makeParts(store), parent) {}

// The members are plain references into the widget tree. The body handed to the base class
// contains these widgets, so they are not deleted here.
ThemeView::ThemeView(store::Store &store, Parts parts, QWidget *parent)
    : BaseScaffold(appLocalizations().theme(), {}, parts.body, parent), m_store(store),
      m_modeCards(parts.modeCards), m_colorItem(parts.colorItem), m_pureBlack(parts.pureBlack),
      m_textScale(parts.textScale), m_slider(parts.slider), m_sliderMask(parts.sliderMask),
      m_percent(parts.percent)
{
    setObjectName(QStringLiteral("themeView"));
    connect(&localeNotifier(), &LocaleNotifier::changed, this, [this] { setTitle(appLocalizations().theme()); });

    QPointer<ThemeView> self(this);
    // Only the mode is watched, so other theme changes do not touch the cards. Card i belongs to
    // modeChoices[i], and at most one of them matches.
    store::tieTo(this, m_store.watch(store::select(themeSettingProvider, &ThemeProps::themeMode),
                                     [self](ThemeMode mode) {
                                         if (!self)
                                             return;
                                         for (int i = 0; i < self->m_modeCards.size(); ++i)
                                             self->m_modeCards[i]->setSelected(modeChoices[i].mode == mode);
                                     }));
    store::Store *owner = &store;
    // Brings slider, mask, percentage and switch in line with the record in one place. A stored
    // scale of 1.25 that is switched off shows as 125% beside a greyed slider.
    store::tieTo(this, m_store.watch(store::select(themeSettingProvider, &ThemeProps::textScale),
                                     [self, owner](const TextScale &scale) {
                                         if (!self)
                                             return;
                                         self->m_slider->setValue(scale.scale);
                                         self->m_slider->setEnabled(scale.enable);
                                         self->m_sliderMask->setDisabledLook(!scale.enable);
                                         self->m_percent->setText(ThemeRules::textScalePercent(scale.scale));
                                         self->m_textScale->setDelegate(SwitchDelegate{
                                             .value = scale.enable,
                                             .onChanged =
                                                 [owner](bool on) {
                                                     // Only the enable flag changes, so the scale
                                                     // survives being switched off and applies again when
                                                     // switched on.
                                                     owner->notifier(themeSettingProvider).update([on](ThemeProps props) {
                                                         props.textScale.enable = on;
                                                         return props;
                                                     });
                                                 },
                                         });
                                     }));
    // The slider writes the scale and nothing else. The percentage is not set here but follows
    // through the listener above.
    connect(m_slider, &ValueSlider::moved, this, [owner](double value) {
        owner->notifier(themeSettingProvider).update([value](ThemeProps props) {
            props.textScale.scale = value;
            return props;
        });
    });
}
