#!/usr/bin/env python3
"""Writes the message accessors of AppLocalizations from accessor_keys.txt and the English catalogue.

Every accessor looks its key up in the current language and carries the English text as its fallback, so
the English catalogue is read here only to embed those defaults. Problems in the catalogue (a missing key, a
template whose placeholders differ from the accessor's parameters) do not stop the build: they are printed,
the key itself stands in for the missing English text, and the catalogue check in the tests fails on them.
Problems in accessor_keys.txt stop the build.
"""

import argparse
import json
import re
import sys
from pathlib import Path

KEY_LINE = re.compile(r"^([A-Za-z_][A-Za-z0-9_]*)(?:\((.*)\))?$")
PARAMETER = re.compile(r'^(int|QString)\s+([A-Za-z_][A-Za-z0-9_]*)(?:\s*=\s*(-?[0-9]+|"[^"\\]*"))?$')
PLACEHOLDER_NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")

# Keys that cannot be C++ member names as they are: keywords, alternative tokens, and the names that
# AppLocalizations itself declares. The lookup key stays exact; only the function name gets a "_".
RESERVED = set(
    """alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t char32_t
    class compl concept const consteval constexpr constinit const_cast continue co_await co_return co_yield
    decltype default delete do double dynamic_cast else enum explicit export extern false float for friend
    goto if inline int long mutable namespace new noexcept not not_eq nullptr operator or or_eq
    private protected public register reinterpret_cast requires return short signed sizeof static
    static_assert static_cast struct switch template this thread_local throw true try typedef typeid
    typename union unsigned using virtual void volatile wchar_t while xor xor_eq
    current load lookup localeName""".split()
)


class InputError(Exception):
    pass


def parse_keys(path):
    accessors = []
    seen = set()
    previous = None
    for number, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), start=1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        match = KEY_LINE.match(line)
        if not match:
            raise InputError(f"{path}:{number}: cannot read '{line}'")
        key, parameter_text = match.group(1), match.group(2)
        if key in seen:
            raise InputError(f"{path}:{number}: '{key}' is listed twice")
        if previous is not None and key.encode("utf-16-be") < previous.encode("utf-16-be"):
            raise InputError(f"{path}:{number}: '{key}' is out of catalogue order (after '{previous}')")
        seen.add(key)
        previous = key
        parameters = []
        if parameter_text is not None:
            for part in parameter_text.split(","):
                parameter = PARAMETER.match(part.strip())
                if not parameter:
                    raise InputError(f"{path}:{number}: cannot read parameter '{part.strip()}'")
                kind, name, default = parameter.groups()
                if default is not None and (kind == "int") != (not default.startswith('"')):
                    raise InputError(f"{path}:{number}: default of '{name}' does not fit its type")
                parameters.append((kind, name, default))
            names = [name for _, name, _ in parameters]
            if not names or len(set(names)) != len(names):
                raise InputError(f"{path}:{number}: parameters of '{key}' are empty or repeated")
        accessors.append((key, parameters))
    return accessors


def parse_template(text):
    """Splits a catalogue text into ('text', literal) and ('arg', name) pieces; None when malformed."""
    pieces = []
    literal = []
    i = 0
    while i < len(text):
        ch = text[i]
        if ch in "{}" and text[i + 1 : i + 2] == ch:
            literal.append(ch)
            i += 2
        elif ch == "{":
            end = text.find("}", i + 1)
            name = text[i + 1 : end] if end > 0 else ""
            if not PLACEHOLDER_NAME.fullmatch(name):
                return None
            if literal:
                pieces.append(("text", "".join(literal)))
                literal = []
            pieces.append(("arg", name))
            i = end + 1
        elif ch == "}":
            return None
        else:
            literal.append(ch)
            i += 1
    if literal:
        pieces.append(("text", "".join(literal)))
    return pieces


def cpp_string(text):
    """A C++ literal body: ASCII only, everything else as universal character names."""
    out = []
    for ch in text:
        code = ord(ch)
        if ch == "\\" or ch == '"':
            out.append("\\" + ch)
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif 0x20 <= code < 0x7F:
            out.append(ch)
        elif code <= 0xFFFF and code >= 0xA0 and not (0xD800 <= code <= 0xDFFF):
            out.append(f"\\u{code:04X}")
        elif code > 0xFFFF:
            out.append(f"\\U{code:08X}")
        else:
            # Control characters have no universal character name in a literal; a hex escape is closed by
            # splitting the literal so a following hex digit cannot join it.
            out.append(f'\\x{code:X}""')
    return "".join(out)


def function_name(key):
    return key + "_" if key in RESERVED else key


def cpp_parameter(kind, name, default, with_default):
    declared = f"int {name}" if kind == "int" else f"const QString &{name}"
    if with_default and default is not None:
        declared += f" = {default}" if kind == "int" else f" = QStringLiteral({default})"
    return declared


def generate(accessors, english, problems):
    header = [
        "#pragma once",
        "// Generated by src/l10n/generate_accessors.py from accessor_keys.txt and intl/en.json; do not edit.",
        "",
        "#include <QString>",
        "",
        "#include <span>",
        "",
        "// An accessor as generated: its message key and its parameter names, comma-separated, in order.",
        "struct MessageAccessorSpec",
        "{",
        "    const char *key;",
        "    const char *parameters;",
        "};",
        "",
        "std::span<const MessageAccessorSpec> messageAccessorSpecs();",
        "",
        "// One accessor per message key read by name. Each answers in the current language, or in English",
        "// when the current language has no catalogue or its catalogue lacks the key.",
        "class MessageAccessors",
        "{",
        "public:",
    ]
    source = [
        "// Generated by src/l10n/generate_accessors.py from accessor_keys.txt and intl/en.json; do not edit.",
        '#include "l10n/message_accessors.h"',
        "",
        '#include "l10n/intl/messages_all.h"',
        "",
    ]
    specs = []
    for key, parameters in accessors:
        name = function_name(key)
        english_text = english.get(key) if english is not None else None
        if english is not None and english_text is None:
            problems.append(f"'{key}' is missing from the English catalogue")
        pieces = parse_template(english_text) if english_text is not None else None
        if english_text is not None and pieces is None:
            problems.append(f"'{key}': malformed braces in the English text")
        placeholders = [value for kind, value in pieces if kind == "arg"] if pieces is not None else []
        parameter_names = [p[1] for p in parameters]
        if pieces is not None and sorted(placeholders) != sorted(parameter_names):
            problems.append(f"'{key}': English placeholders {placeholders} differ from parameters {parameter_names}")
        note = f"  // key \"{key}\"" if name != key else ""
        declared = ", ".join(cpp_parameter(k, n, d, True) for k, n, d in parameters)
        defined = ", ".join(cpp_parameter(k, n, d, False) for k, n, d in parameters)
        header.append(f"    QString {name}({declared}) const;{note}")
        source.append(f"QString MessageAccessors::{name}({defined}) const")
        source.append("{")
        if not parameters:
            if pieces is not None and not placeholders:
                default = "".join(value for _, value in pieces)
            else:
                default = english_text if english_text is not None else key
            source.append(f'    return lookupMessage(QStringLiteral("{key}"), QStringLiteral("{cpp_string(default)}"));')
        else:
            template = english_text if pieces is not None else key
            arguments = ", ".join(
                f'{{u"{n}", {"QString::number(" + n + ")" if k == "int" else n}}}' for k, n, _ in parameters
            )
            source.append(f'    return lookupMessage(QStringLiteral("{key}"), u"{cpp_string(template)}",')
            source.append(f"                         {{{arguments}}});")
        source.append("}")
        source.append("")
        specs.append(f'    {{"{key}", "{",".join(parameter_names)}"}},')
    header += ["};", ""]
    source += [
        "std::span<const MessageAccessorSpec> messageAccessorSpecs()",
        "{",
        "    static constexpr MessageAccessorSpec specs[] = {",
        *specs,
        "    };",
        "    return specs;",
        "}",
        "",
    ]
    return "\n".join(header), "\n".join(source)


def write_if_changed(path, text):
    # Unchanged output keeps its time stamp, so a touched catalogue does not rebuild every includer.
    if path.exists() and path.read_text(encoding="utf-8") == text:
        return
    path.write_text(text, encoding="utf-8")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--keys", required=True, type=Path)
    parser.add_argument("--english", required=True, type=Path)
    parser.add_argument("--out-dir", required=True, type=Path)
    args = parser.parse_args()
    try:
        accessors = parse_keys(args.keys)
    except InputError as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    problems = []
    english = None
    if args.english.exists():
        try:
            loaded = json.loads(args.english.read_text(encoding="utf-8"))
            if isinstance(loaded, dict):
                english = {k: v for k, v in loaded.items() if isinstance(v, str)}
            else:
                problems.append("the English catalogue is not a JSON object")
        except (ValueError, UnicodeDecodeError) as error:
            problems.append(f"the English catalogue cannot be read: {error}")
    else:
        problems.append(f"{args.english} does not exist; keys stand in for the English texts")
    header, source = generate(accessors, english, problems)
    for problem in problems:
        print(f"message accessors: {problem}", file=sys.stderr)
    args.out_dir.mkdir(parents=True, exist_ok=True)
    write_if_changed(args.out_dir / "message_accessors.h", header)
    write_if_changed(args.out_dir / "message_accessors.cpp", source)
    return 0


if __name__ == "__main__":
    sys.exit(main())
