#!/bin/sh
# What a module loaded at run time takes from the program that loads it:
#   module_exports.sh MODULE EXPORT_LIST REQUIRED_RSP ARCHIVE...
# EXPORT_LIST: a dynamic symbol list of every symbol of the ARCHIVEs that the module leaves undefined or
# defines only weakly (inline functions, templates, their static data): the program exports its own
# copies, so both share one of each. REQUIRED_RSP: a linker response file that marks as undefined every symbol the module
# needs from the ARCHIVEs, so their objects are linked into the program even when nothing else uses them.
set -eu
module=$1 exports=$2 required=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
nm -D --undefined-only -P "$module" | awk '{ sub(/@.*/, "", $1); print $1 }' | sort -u >"$work/undefined"
nm -D --defined-only -P "$module" | awk '$2 ~ /^[WVu]$/ { sub(/@.*/, "", $1); print $1 }' | sort -u >"$work/weak"
nm -g --defined-only -P "$@" 2>/dev/null | awk 'NF >= 2 && $2 ~ /^[TDBRWVui]$/ { print $1 }' | sort -u >"$work/archives"
{
  echo "{"
  sort -u "$work/undefined" "$work/weak" | comm -12 - "$work/archives" | sed 's/.*/  "&";/'
  echo "};"
} >"$work/exports"
comm -12 "$work/undefined" "$work/archives" | sed 's/^/--undefined=/' >"$work/required"
mv "$work/exports" "$exports"
mv "$work/required" "$required"
