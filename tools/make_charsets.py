#!/usr/bin/env python3
"""Writes ledra/charsets.cpp: the kernel's character tables.

Each table maps a source byte to the character it stands for, as the
intermediate stream carries text: the Windows-1252 byte where Windows-1252
has the character, otherwise the UTF-16 code, whose nonzero high byte makes
the module write a wide-character escape.

Documents do not say which code page they were written in. The bytes 1 to 31
and 127 are taken as the graphic characters DOS shows for them, in every
table, since several document kinds write some of them as text; 0 shows as a
blank. No entry may be a single byte below 32 or the byte 92 (those are codes
in the stream); the backslash itself is never looked up by a converter and
stands as the fullwidth reverse solidus.

Run it again after changing the list of code pages:  python3 tools/make_charsets.py
"""
import os

DOS_GRAPHICS = ("\u0020\u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642\u2640"
                "\u266A\u266B\u263C\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8\u2191\u2193"
                "\u2192\u2190\u221F\u2194\u25B2\u25BC")
HOUSE = "\u2302"  # 127
BACKSLASH_STAND_IN = "\uFF3C"

CHARSETS = [
    ("cp850", "850", "DOS Western European (the default)"),
    ("cp437", "437", "DOS United States"),
    ("cp1252", "1252", "Windows Western European"),
    ("cp852", "852", "DOS Central European"),
    ("cp858", "858", "DOS Western European with the euro"),
    ("cp860", "860", "DOS Portuguese"),
    ("cp863", "863", "DOS Canadian French"),
    ("cp865", "865", "DOS Nordic"),
]


def character(codec, b):
    if b < 32:
        return DOS_GRAPHICS[b]
    if b == 127:
        return HOUSE
    if b == 92:
        return BACKSLASH_STAND_IN
    try:
        return bytes([b]).decode(codec)
    except UnicodeDecodeError:
        return "\uFFFD"  # a byte the code page leaves undefined


def entry(ch):
    try:
        single = ch.encode("cp1252")
        if len(single) == 1 and single[0] >= 32 and single[0] != 92:
            return single[0]
    except UnicodeEncodeError:
        pass
    code = ord(ch)
    assert 0x100 <= code <= 0xFFFF, hex(code)
    return code


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "..", "ledra", "charsets.cpp")
    lines = [
        "// charsets.cpp - the kernel's character tables. Written by tools/make_charsets.py.",
        "//",
        "// Entry b is what source byte b stands for in the stream: its Windows-1252",
        "// byte, or its UTF-16 code when Windows-1252 lacks it. The bytes 1 to 31 and",
        "// 127 are DOS's graphic characters in every table; 0 is a blank.",
        '#include "ledra/charsets.h"',
        "",
    ]
    for codec, name, title in CHARSETS:
        lines.append(f"// Code page {name}: {title}.")
        lines.append(f"const uint16_t charset_{name}[256] = {{")
        for row in range(0, 256, 8):
            cells = ", ".join(f"0x{entry(character(codec, b)):04X}" for b in range(row, row + 8))
            lines.append(f"    {cells}, // {row:3d}")
        lines.append("};")
        lines.append("")
    lines.append("const ledra_charset ledra_charsets[] = {")
    for codec, name, title in CHARSETS:
        lines.append(f'    {{"{name}", "{title}", charset_{name}}},')
    lines.append("};")
    lines.append("")
    lines.append("const int ledra_charset_count = (int)(sizeof ledra_charsets / sizeof ledra_charsets[0]);")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
