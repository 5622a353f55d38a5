#pragma once

#include <QLatin1StringView>
#include <QMarginsF>
#include <QString>

// Program-wide constants and the user-interface dimensions shared by many views.

// The program's own delay-test URL: a public connectivity check answering "/generate_204" with 204.
// It is the default of the user's test URL and the last fallback of resolveTestUrl.
inline constexpr QLatin1StringView builtInTestUrl("http://cp.cloudflare.com/generate_204");

// The local socket the core is spoken to over, fixed for the run on first use:
// "<private directory>/tarvoSocket_<n>.sock". The directory is created for this run with mode 0700
// and a random name under $XDG_RUNTIME_DIR (or the temporary directory when that is unusable), so
// no other user can reach or pre-empt the socket. Throws std::runtime_error when no such directory
// can be made; a later call tries again.
const QString &unixSocketPath();

// The directory holding unixSocketPath(), for clean-up at exit.
QString unixSocketDirectory();

namespace constant_detail {
// What unixSocketPath() does on its first use, with the environment made explicit.
QString makeUnixSocketPath(const QString &runtimeDirectory, const QString &temporaryDirectory);
} // namespace constant_detail

// Height of the window header of the desktop frame, in logical pixels.
inline constexpr double kHeaderHeight = 40.0;

// A Gaussian blur of the content behind an overlay.
struct BlurFilter
{
    double sigmaX = 0;
    double sigmaY = 0;
    // Pixels past the edge mirror the ones inside, so the blurred border does not darken.
    bool mirrorEdges = false;

    bool operator==(const BlurFilter &) const = default;
};

// The backdrop blur behind dialogs and sheets.
inline constexpr BlurFilter commonFilter{5.0, 5.0, true};

// Padding of information cards: 16 on every side, shrinking with the text scale.
QMarginsF baseInfoEdgeInsets(double textScale);
// Padding of list section headers: 16 left, 24 top, 8 right, 8 bottom, shrinking with the text scale.
QMarginsF listHeaderPadding(double textScale);

// Height of a dashboard tile spanning `rows` grid rows: tiles are 80 high with 14 of gap between
// rows, the height following the text scale and the gap only shrinking with it; never below 0.
double getWidgetHeight(double rows, double textScale);
