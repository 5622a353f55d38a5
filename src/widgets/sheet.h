#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string_view>

namespace store {
class Store;
} // namespace store

// How secondary content is being shown; its builder gets the form so that it can frame itself.
enum class SheetType { page, bottomSheet, sideSheet };
inline constexpr std::array<std::string_view, 3> sheetTypeNames{"page", "bottomSheet", "sideSheet"};

// Options of showSheet.
struct SheetProps
{
    // A bottom sheet may take the whole height of the window instead of at most 9/16 of it.
    bool isScrollControlled = false;

    bool operator==(const SheetProps &) const = default;
};

// Options of showExtend.
struct ExtendProps
{
    // The side sheet's greatest width; 360 when none.
    std::optional<int> maxWidth{};
    // Blur what lies behind the side sheet.
    bool blur = false;
    // A full page even outside the mobile view.
    bool forceFull = false;

    bool operator==(const ExtendProps &) const = default;
};

// Makes the content for the form it will be shown in; the caller's widget is never its parent.
using SheetBuilder = std::function<QWidget *(SheetType)>;

// The default and the widest side sheet.
inline constexpr int defaultSideSheetWidth = 360;

// A small panel: a bottom sheet in the mobile view (at most 600 wide), otherwise a side sheet 360 wide
// over a blurred backdrop. Completes with the value the sheet was closed with; an invalid QVariant when
// it was dismissed (barrier, Escape, back).
QCoro::Task<QVariant> showSheet(QWidget *anchor, store::Store &store, SheetBuilder builder,
                                SheetProps props = {});

// The form of larger content opened from `anchor` when a page is asked for (`wantsPage`: the mobile
// view, or forced) or not. Pages lie on the navigator, under every sheet: content opened from inside a
// sheet keeps the side-sheet form, as when the window was narrowed under an open side sheet.
SheetType extendType(const QWidget *anchor, bool wantsPage);

// Larger content: a full page in the mobile view or when forced, otherwise a side sheet of
// props.maxWidth (360 when none), blurred behind only when asked; from inside a sheet always a side
// sheet (see extendType). Completes like showSheet.
QCoro::Task<QVariant> showExtend(QWidget *anchor, store::Store &store, SheetBuilder builder,
                                 ExtendProps props = {});

// Closes the nearest sheet or page holding `widget` with `result`: a side or bottom sheet, else the
// page on top of the nearest navigator. False when `widget` sits in neither.
bool popSheet(QWidget *widget, const QVariant &result = {});

// A back request from inside a sheet or page (its back or close button): the page's pop scopes are
// asked first (CommonPopScope), and only when none holds it is the sheet or page closed with no value.
void requestSheetBack(QWidget *widget);

class CommonScaffold;
// A page pushed with its own frame: the frame's bar shows the back arrow, which goes back as above.
void offerScaffoldBack(CommonScaffold *scaffold);

// Gives the frame of `content` (itself, the first page frame inside it, or the sheet frame around that)
// the way back of the place it is shown in, `place`, whatever form it was built for. A sheet frame
// (AdaptiveSheetScaffold) in a side sheet shows the back button while its bar has actions, else the close
// button as its last action; in a page, the back button. Any other page frame shows the back button
// wherever it is shown. Either button asks to leave as requestSheetBack does. Content without a page frame
// (one that draws its own bar) is left alone.
void offerWayBack(QWidget *content, SheetType place);
// Has the frame's back and close buttons ask to leave (requestSheetBack); once per frame, however often
// it is asked, so that a pop scope hears each press once.
void leaveOnBackRequest(CommonScaffold *scaffold);
