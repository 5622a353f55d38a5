#pragma once

#include "widgets/accessible_control.h"
#include "widgets/card_paint.h"
#include "widgets/keyboard_focus.h"
#include "widgets/list_item_tile.h"
#include "widgets/sheet.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QMarginsF>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <any>
#include <functional>
#include <optional>
#include <type_traits>
#include <variant>

class CommonRadio;
class CommonSwitch;
class Ink;

// ---- what a row shows at its ends ----

// Nothing, a drawn icon (24 × 24, on-surface-variant), or a widget that the row takes over.
struct TileSlot
{
    TileSlot() = default;
    TileSlot(IconName glyph) : icon(glyph) {}
    TileSlot(const QIcon &image) : icon(image) {}
    TileSlot(QWidget *view) : widget(view) {}

    IconSource icon{};
    QWidget *widget = nullptr;

    bool isEmpty() const { return !widget && !hasIcon(icon); }
};

// ---- row delegates: what a tap does and what the ends show ----
//
// Editing delegates hand their result to the caller's callback; the row keeps no value of its own. The
// caller writes the new value where it keeps it and gives the row a new delegate.

// Runs the row's own tap callback.
struct Delegate
{
};

// Edits one text in the text-input dialog. onChanged gets the submitted text, the reset value when Reset
// was pressed, or none when the dialog was dismissed.
struct InputDelegate
{
    QString title{};
    QString value{};
    // Unit shown after the field ("s", "h").
    std::optional<QString> suffixText{};
    std::function<void(std::optional<QString>)> onChanged{};
    // The error text for a field text, or none when it is valid.
    std::function<std::optional<QString>(const QString &)> validator{};
    std::optional<int> maxLength{};
    std::optional<QString> resetValue{};
};

// Picks one of `options` in the options dialog. onChanged gets the tapped option, or none when the
// dialog was dismissed or the selected option's radio was tapped again.
template <class T> struct OptionsDelegate
{
    QList<T> options{};
    QString title{};
    std::optional<T> value{};
    std::function<QString(const T &)> textBuilder{};
    std::function<void(std::optional<T>)> onChanged{};
};

// Opens a whole view: with the container transform in the mobile view, else in a side sheet of
// `maxWidth` (360 when none), or as a full page when `forceFull`; a row inside a sheet opens its view
// in a side sheet whatever the width (see extendType). onChanged gets the value the view closed with,
// none when it closed without one (or when the value is not a T).
template <class T> struct OpenDelegate
{
    // Makes the view, framed for the form it is shown in, when the row is tapped; whoever shows it owns it.
    std::function<QWidget *(SheetType)> view{};
    std::optional<qreal> maxWidth{};
    bool blur = false;
    bool forceFull = false;
    std::function<void(std::optional<T>)> onChanged{};
};

// Shows a switch at the end (in place of the row's trailing view); a tap on the row or the switch
// reports the flipped position.
struct SwitchDelegate
{
    bool value = false;
    std::function<void(bool)> onChanged{};
};

// Shows a radio button for `value` at the start (in place of the row's leading view); the radio takes
// its selection from the nearest enclosing RadioGroup and reports taps on itself to it. A tap elsewhere
// on the row runs onTap.
template <class T> struct RadioDelegate
{
    T value{};
    std::function<void()> onTap{};
};

// ---- radio groups ----

// The selected value of the radio rows below the widget that holds it (found through the parent chain).
class RadioGroupBase : public QObject
{
    Q_OBJECT

  public:
    // The group held by `widget` or its nearest ancestor that holds one; null when there is none.
    static RadioGroupBase *of(const QWidget *widget);

    virtual bool isSelected(const std::any &value) const = 0;
    // A tap on the radio of `value`: reports it, or none when it is the selected one (toggleable).
    virtual void select(const std::any &value) = 0;

  Q_SIGNALS:
    void groupValueChanged();

  protected:
    explicit RadioGroupBase(QWidget *host);
};

template <class T> class RadioGroup : public RadioGroupBase
{
  public:
    RadioGroup(QWidget *host, std::optional<T> groupValue, std::function<void(std::optional<T>)> onChanged)
        : RadioGroupBase(host), groupValue_(std::move(groupValue)), onChanged_(std::move(onChanged))
    {
    }

    const std::optional<T> &groupValue() const { return groupValue_; }
    void setGroupValue(std::optional<T> value)
    {
        groupValue_ = std::move(value);
        Q_EMIT groupValueChanged();
    }

    bool isSelected(const std::any &value) const override
    {
        const T *typed = std::any_cast<T>(&value);
        return typed && groupValue_ && *groupValue_ == *typed;
    }

    void select(const std::any &value) override
    {
        const T *typed = std::any_cast<T>(&value);
        if (!typed || !onChanged_)
            return;
        std::optional<T> next = isSelected(value) ? std::nullopt : std::optional<T>(*typed);
        auto onChanged = onChanged_;
        onChanged(std::move(next));
    }

  private:
    std::optional<T> groupValue_{};
    std::function<void(std::optional<T>)> onChanged_{};
};

// ---- how rows show dialogs and views ----

struct InputDialogRequest
{
    QString title{};
    QString value{};
    std::optional<QString> suffixText{};
    std::function<std::optional<QString>(const QString &)> validator{};
    std::optional<int> maxLength{};
    std::optional<QString> resetValue{};
    // Rows always validate while the user types.
    bool validateOnUserInteraction = true;
};

struct OptionsDialogRequest
{
    QString title{};
    // The options' labels in display order.
    QStringList options{};
    // Index of the current value in `options`.
    std::optional<int> value{};
};

struct OpenViewRequest
{
    std::function<QWidget *(SheetType)> view{};
    std::optional<qreal> maxWidth{};
    bool blur = false;
    bool forceFull = false;
};

// The window layer behind the editing rows: the dialogs (dismissible, over a blurred backdrop), the
// container-transform page and the side sheet. Unset dialog members show the program's InputDialog and
// OptionsDialog; the view openers are filled by the application frame (an open row does nothing until
// then). Tests answer through the same members. `origin` is the tapped row.
struct ListItemPresenter
{
    // The entered text, the reset value, or none when dismissed.
    std::function<QCoro::Task<std::optional<QString>>(QWidget *origin, InputDialogRequest)> showInputDialog{};
    // The index of the chosen option, or none (dismissed, or the selected radio tapped again).
    std::function<QCoro::Task<std::optional<int>>(QWidget *origin, OptionsDialogRequest)> showOptionsDialog{};
    // Read at the moment of a tap; unset: the state store's mobile-view flag (false without a store).
    std::function<bool()> isMobileView{};
    // The view opened from the row with the container transform (mobile view, the row not in a sheet);
    // the value it was closed with. A hook: the application frame, which owns the page stack, fills it in.
    std::function<QCoro::Task<std::optional<QVariant>>(QWidget *origin, OpenViewRequest)> openContainer{};
    // The view as a side sheet, or as a full page when forceFull and the row is not in a sheet; the value
    // it was closed with. A hook filled in by the application frame, which owns the side sheets.
    std::function<QCoro::Task<std::optional<QVariant>>(QWidget *origin, OpenViewRequest)> showExtend{};
};

ListItemPresenter &listItemPresenter();

// ---- the row ----

struct ListItemOptions
{
    TileSlot leading{};
    QString title{};
    std::optional<QString> subtitle{};
    // Settings rows use 16 left and right (some 16 left, 8 right).
    QMarginsF padding{16, 0, 16, 0};
    ListTileTitleAlignment tileTitleAlignment = ListTileTitleAlignment::center;
    TileSlot trailing{};
    // None: the standard gap of 16.
    std::optional<qreal> horizontalTitleGap{};
    qreal minVerticalPadding = 12;
    // None: the standard height.
    std::optional<qreal> minTileHeight{};
    // Used only with the plain delegate (and the radio delegate's row tap).
    std::function<void()> onTap{};
    int titleMaxLines = 1;
    int subtitleMaxLines = 2;
};

namespace list_item_detail {
struct Options
{
    QString title{};
    QStringList labels{};
    std::optional<int> selected{};
    std::function<void(std::optional<int>)> onChanged{};
};
struct Open
{
    OpenViewRequest request{};
    std::function<void(std::optional<QVariant>)> onChanged{};
};
struct Radio
{
    std::any value{};
    std::function<void()> onTap{};
};
using AnyDelegate = std::variant<Delegate, InputDelegate, Options, Open, SwitchDelegate, Radio>;

template <class T> std::optional<T> openResult(const std::optional<QVariant> &result)
{
    if constexpr (std::is_same_v<T, QVariant>) {
        return result;
    } else {
        if (!result || !result->canConvert<T>())
            return std::nullopt;
        return result->value<T>();
    }
}
} // namespace list_item_detail

// A one-line settings row: optional leading view, title, optional subtitle, optional trailing view.
// Its delegate decides what a tap does. A row is never drawn disabled: a plain row without onTap (and a
// radio row without onTap) simply ignores taps and shows no hover or focus.
//
// To assistive technology a switch row is the switch (a check box named by the title, described by the
// subtitle), a radio row its radio, a row that acts a button and one that does not a text.
class ListItem : public KeyboardFocusShown<QWidget>, public AccessibleControl
{
    Q_OBJECT

  public:
    enum class Kind { plain, input, options, open, toggle, radio };

    explicit ListItem(ListItemOptions options, QWidget *parent = nullptr);
    template <class D>
    ListItem(ListItemOptions options, D delegate, QWidget *parent = nullptr)
        : ListItem(std::move(options), parent)
    {
        setDelegate(std::move(delegate));
    }
    ~ListItem() override;

    void setDelegate(Delegate delegate);
    void setDelegate(InputDelegate delegate);
    void setDelegate(SwitchDelegate delegate);
    template <class T> void setDelegate(OptionsDelegate<T> delegate)
    {
        list_item_detail::Options erased;
        erased.title = delegate.title;
        for (const T &option : delegate.options)
            erased.labels.append(delegate.textBuilder ? delegate.textBuilder(option) : QString());
        if (delegate.value) {
            const qsizetype at = delegate.options.indexOf(*delegate.value);
            if (at >= 0)
                erased.selected = int(at);
        }
        erased.onChanged = [options = delegate.options,
                            onChanged = std::move(delegate.onChanged)](std::optional<int> index) {
            if (!onChanged)
                return;
            if (index && *index >= 0 && *index < options.size())
                onChanged(options[*index]);
            else
                onChanged(std::nullopt);
        };
        applyDelegate(std::move(erased));
    }
    template <class T> void setDelegate(OpenDelegate<T> delegate)
    {
        list_item_detail::Open erased;
        erased.request = {std::move(delegate.view), delegate.maxWidth, delegate.blur, delegate.forceFull};
        if (delegate.onChanged)
            erased.onChanged = [onChanged = std::move(delegate.onChanged)](std::optional<QVariant> result) {
                onChanged(list_item_detail::openResult<T>(result));
            };
        applyDelegate(std::move(erased));
    }
    template <class T> void setDelegate(RadioDelegate<T> delegate)
    {
        applyDelegate(
            list_item_detail::Radio{std::any(std::move(delegate.value)), std::move(delegate.onTap)});
    }

    Kind kind() const;
    const ListItemOptions &options() const { return options_; }

    void setTitle(const QString &title);
    void setSubtitle(const std::optional<QString> &subtitle);
    void setLeading(TileSlot leading);
    void setTrailing(TileSlot trailing);
    void setOnTap(std::function<void()> onTap);
    void setPadding(const QMarginsF &padding);
    // The title in another colour than on-surface (a warning row's error colour).
    void setTitleColor(std::optional<QColor> color);

    // Whether a tap does something.
    bool isInteractive() const;
    // What a click on the row does.
    void tap();

    // The switch of a switch row, the radio of a radio row; null otherwise.
    CommonSwitch *switchControl() const { return switch_; }
    CommonRadio *radioControl() const { return radio_; }
    // The geometry at the current width.
    ListTileLayout tileLayout() const { return layoutFor(width()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    QAccessible::Role accessibleRole() const override;
    QString accessibleText() const override { return options_.title; }
    QString accessibleDetail() const override { return options_.subtitle.value_or(QString()); }
    void addAccessibleState(QAccessible::State &state) const override;
    QStringList accessibleActions() const override;
    void doAccessibleAction(const QString &action) override;

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

  private:
    // Whether the row reads as checked: its switch on, its radio selected.
    bool isChecked() const;
    void applyDelegate(list_item_detail::AnyDelegate delegate);
    void rebuildControls();
    void syncRadio();
    void relayout();
    ListTileMetrics metrics() const;
    QSizeF slotSize(const TileSlot &slot, QWidget *control) const;
    ListTileLayout layoutFor(int width) const;
    void placeChildren();
    void adoptSlot(TileSlot &slot, TileSlot next);

    QCoro::Task<> runInput(InputDelegate delegate);
    QCoro::Task<> runOptions(list_item_detail::Options delegate);
    QCoro::Task<> runOpen(list_item_detail::Open delegate);

    ListItemOptions options_;
    list_item_detail::AnyDelegate delegate_;
    std::optional<QColor> titleColor_{};
    CommonSwitch *switch_ = nullptr;
    CommonRadio *radio_ = nullptr;
    QPointer<RadioGroupBase> radioGroup_;
    QMetaObject::Connection radioGroupConnection_;
    Ink *ink_ = nullptr;
    // A dialog or view opened from the row is showing.
    bool pending_ = false;
    mutable std::optional<std::pair<int, ListTileLayout>> layoutCache_;
};
