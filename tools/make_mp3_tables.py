#!/usr/bin/env python3
"""Writes src/codec/mp3/standard_tables.h from the figures of ISO/IEC 11172-3 and 13818-3 that no formula gives.

Usage: tools/make_mp3_tables.py FOLDER

FOLDER holds tab-separated files with one heading line:
  huffman_pairs.tsv     table, x, y, code
  huffman_quads.tsv     table, v, w, x, y, code
  synthesis_window.tsv  i, D[i] times 65536
  band_starts.tsv       rate, "long" or "short", the starts separated by blanks
"""
import sys
import textwrap
from itertools import groupby
from pathlib import Path


def rows(name):
    return [line.split("\t") for line in (Path(sys.argv[1]) / name).read_text().splitlines()[1:]]


def array(declaration, items):
    text = " ".join(item.replace(" ", "\0") + "," for item in items)
    body = textwrap.fill(text, 120, initial_indent="    ", subsequent_indent="    ", break_on_hyphens=False)
    return f"inline constexpr {declaration} = {{\n{body}\n}};\n".replace("\0", " ")


def codes(name, bits_per_value):
    for table, entries in groupby(rows(name), key=lambda row: row[0]):
        items = []
        for _, *values, code in entries:
            packed = sum(int(value) << bits_per_value * place for place, value in enumerate(reversed(values)))
            items.append(f"{{0x{packed:02X}, {len(code):2}, 0x{int(code, 2):02X}}}")
        yield array(f"HuffmanCode kCodes{table}[]", items)


def bands():
    starts = {(rate, block): values.split() for rate, block, values in rows("band_starts.tsv")}
    for rate in dict.fromkeys(rate for rate, _ in starts):
        long, short = (", ".join(starts[rate, block]) for block in ("long", "short"))
        yield f"inline constexpr BandStarts kBands{rate} = {{\n    {{{long}}},\n    {{{short}}},\n}};\n"


def main():
    sections = [
        "// Written by tools/make_mp3_tables.py.\n#pragma once\n",
        '#include "codec/mp3/table_types.h"\n',
        "// clang-format off\nnamespace varadid::mp3 {\n",
        *codes("huffman_pairs.tsv", 4),
        *codes("huffman_quads.tsv", 1),
        *bands(),
        array("int32_t kSynthesisWindowQ16[512]", [value for _, value in rows("synthesis_window.tsv")]),
        "}  // namespace varadid::mp3\n// clang-format on\n",
    ]
    (Path(__file__).resolve().parent.parent / "src/codec/mp3/standard_tables.h").write_text("\n".join(sections))


main() if len(sys.argv) == 2 else sys.exit(__doc__)
