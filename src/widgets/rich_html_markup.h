#pragma once

#include <QString>

class QFont;

// Rewrites of prepared (sanitised) HTML for Qt's text document, which lacks block display, one-sided
// borders and tables laid out in pieces. Pure; safe off the UI thread.

// The body text's size in the style sheets, in pixels.
inline constexpr int richHtmlBodyTextPx = 14;

// "&quot;", "&lt;", "&gt;" and "&amp;" of an attribute value decoded.
QString decodeRichHtmlAttribute(QString value);
// Buttons become single-cell tables, quotes a two-cell table whose narrow first cell is the bar, code
// blocks a padded cell, article boxes tables, and tables without their own spacing collapsed grids.
QString adaptForTextDocument(QString html);
// Plain tables of many rows cut into pieces of a few rows drawn as one table (fixed column widths
// measured with `font` on a sample of rows); `cellPadding` is a cell's padding on either side.
QString splitLongTables(const QString &html, const QFont &font, int cellPadding, int contentWidth);
