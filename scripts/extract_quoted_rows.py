#!/usr/bin/env python3
"""Collects the catalogue rows that the translation brief quotes word for word.

The brief is a Markdown document with one section per translated catalogue ("# ...: Traditional Chinese
catalogue", "... Japanese catalogue", ...), sections of placeholder templates whose table columns name the
locale ("Russian ("ru")"), and a matrix of language names whose columns name the catalogue ("zh_TW" catalogue).
A quoted row is either a table row `key` | "text" or an inline `key` "text" with nothing between the two (a
key followed by words, "begins", a parenthesis, ... is a partial quote and is left out). Inside a quote, \\n is
a line break. Templates are written with {0} and {1}; they are mapped onto the English template's named
placeholders in the order the English text names them.

Usage: extract_quoted_rows.py BRIEF.md src/l10n/intl/en.json > tests/l10n/data/quoted_rows.json
The output is sorted and stable, so running it again over the same brief changes nothing.
"""

import json
import re
import sys

CATALOGUE_SECTIONS = {
    "Traditional Chinese catalogue": "zh_TW",
    "Japanese catalogue": "ja",
    "Korean catalogue": "ko",
    "Russian catalogue": "ru",
    "Vietnamese catalogue": "vi",
}
LOCALES = ("zh_TW", "ja", "ko", "ru", "vi")

# A quoted text: straight double quotes around anything but a double quote.
QUOTE = r'"([^"]*)"'
KEY = r'`[A-Za-z0-9_]+`'
# `key` "text". In running text "(`a`, `b` "text")" quotes only b; several keys share one text only in a
# list of their own: at the start of a table cell or after a semicolon ("| `a`, `b` "text"; `c` "other" |").
INLINE = re.compile(r'(' + KEY + r') ' + QUOTE)
SHARED = re.compile(r'(?:(?<=\| )|(?<=; )|^)((?:' + KEY + r', )+' + KEY + r') ' + QUOTE)
KEY_LIST = re.compile(r'(?:' + KEY + r'(?:,\s*|\s+and\s+)?)+')
PLACEHOLDER = re.compile(r'\{([A-Za-z0-9_]+)\}')


def unescape(text):
    return text.replace("\\n", "\n")


def sections(lines):
    """Yields (heading, body lines) for every top-level section."""
    heading, body = None, []
    for line in lines:
        if line.startswith("# "):
            if heading is not None:
                yield heading, body
            heading, body = line[2:].strip(), []
        else:
            body.append(line)
    if heading is not None:
        yield heading, body


def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def add(rows, conflicts, locale, key, text):
    held = rows.setdefault(locale, {})
    if key in held and held[key] != text:
        conflicts.append((locale, key, held[key], text))
        return
    held[key] = text


def keys_of(text):
    return re.findall(r'`([A-Za-z0-9_]+)`', text)


def fixed_rows(body, locale, rows, conflicts):
    for line in body:
        if line.startswith("|"):
            parts = cells(line)
            # | `key` | "text" | ... and the reversed | "text" | `key`, `key` | ...
            if len(parts) >= 2:
                for keys, text in ((parts[0], parts[1]), (parts[1], parts[0])):
                    quoted = re.fullmatch(QUOTE, text)
                    if quoted and KEY_LIST.fullmatch(keys):
                        for key in keys_of(keys):
                            add(rows, conflicts, locale, key, unescape(quoted.group(1)))
        for pattern in (INLINE, SHARED):
            for match in pattern.finditer(line):
                for key in keys_of(match.group(1)):
                    add(rows, conflicts, locale, key, unescape(match.group(2)))


def column_locales(header):
    """The locale of each column whose header names one in double quotes."""
    found = {}
    for index, cell in enumerate(cells(header)):
        match = re.search(r'"(zh_TW|ja|ko|ru|vi)"', cell)
        if match:
            found[index] = match.group(1)
    return found


def table_rows(body, english, rows, conflicts, templates):
    columns = {}
    for line in body:
        if not line.startswith("|"):
            columns = {}
            continue
        parts = cells(line)
        if not columns:
            columns = column_locales(line)
            continue
        keys = [re.fullmatch(r"`([A-Za-z0-9_]+)`", c) for c in parts]
        key = next((k.group(1) for k in keys if k and k.group(1) in english), None)
        if key is None:
            continue
        for index, locale in columns.items():
            if index >= len(parts):
                continue
            quoted = re.fullmatch(QUOTE, parts[index])
            if not quoted:
                continue  # a cell given in words
            text = unescape(quoted.group(1))
            if templates:
                names = PLACEHOLDER.findall(english[key])
                text = re.sub(r"\{(\d)\}", lambda m: "{" + names[int(m.group(1))] + "}", text)
            add(rows, conflicts, locale, key, text)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        lines = f.read().splitlines()
    with open(sys.argv[2], encoding="utf-8") as f:
        english = json.load(f)

    rows, conflicts = {}, []
    for heading, body in sections(lines):
        locale = next((loc for name, loc in CATALOGUE_SECTIONS.items() if heading.endswith(name)), None)
        if locale:
            fixed_rows(body, locale, rows, conflicts)
        elif "Placeholder templates" in heading:
            table_rows(body, english, rows, conflicts, templates=True)
        elif "key set" in heading:
            table_rows(body, english, rows, conflicts, templates=False)

    for locale, key, first, second in conflicts:
        print(f"{locale} {key}: quoted as {first!r} and as {second!r}; the first is kept", file=sys.stderr)
    unknown = sorted({(loc, key) for loc, held in rows.items() for key in held if key not in english})
    for locale, key in unknown:
        print(f"{locale} {key}: not a key of the English catalogue; left out", file=sys.stderr)
        del rows[locale][key]

    out = {loc: dict(sorted(rows.get(loc, {}).items())) for loc in LOCALES}
    json.dump(out, sys.stdout, ensure_ascii=False, indent=1)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
