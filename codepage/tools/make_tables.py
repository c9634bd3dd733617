#!/usr/bin/env python3
"""Writes the two character tables of the code-page layer as C++ sources.

  codepage/internal/han_simplified_table.cpp
      Traditional to simplified Han characters, one character to one: OpenCC's
      character dictionary TSCharacters, the first candidate of each entry,
      kept where both sides are single Han ideographs and differ.
  codepage/internal/gbk_best_fit_table.cpp
      The best-fit forms of code page 936: the UTF-16 units that have no
      936 form of their own but a close one (U+00A2 to A1 E9, U+00B2 to "2",
      U+F900... to their unified ideographs), read off ICU's
      windows-936-2000 converter with its fallbacks switched on.

Both tables are data only, so every platform's build uses the same ones. Run
from anywhere after the character data changed:

  codepage/tools/make_tables.py [--opencc FILE] [--icu LIBRARY] [--check]

--opencc takes TSCharacters.ocd2 (dumped with OpenCC's opencc_dict) or the
dictionary as text; default /usr/share/opencc/TSCharacters.ocd2 (Debian's
libopencc-data). --icu names ICU's common library (default: the one ctypes
finds). --check writes nothing and exits 1 when a checked-in table differs.
Needs only Python 3, opencc_dict for an .ocd2 file, and ICU's shared library.
"""

import argparse
import ctypes
import ctypes.util
import hashlib
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HAN_OUT = os.path.join(ROOT, "codepage", "internal", "han_simplified_table.cpp")
BEST_FIT_OUT = os.path.join(ROOT, "codepage", "internal", "gbk_best_fit_table.cpp")

# Unicode's blocks of Han ideographs: the unified ones (extension A, the main
# block, extensions B to I) and the compatibility ones.
HAN_RANGES = [
    (0x3400, 0x4DBF), (0x4E00, 0x9FFF), (0xF900, 0xFAFF), (0x20000, 0x2A6DF),
    (0x2A700, 0x2EE5F), (0x2F800, 0x2FA1F), (0x30000, 0x323AF),
]


def is_han(c):
    return any(lo <= ord(c) <= hi for lo, hi in HAN_RANGES)


def opencc_text(path):
    """The dictionary's lines; an .ocd2 file is dumped with opencc_dict."""
    if not path.endswith(".ocd2"):
        with open(path, encoding="utf-8") as f:
            return f.read()
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "dict.txt")
        subprocess.run(["opencc_dict", "-i", path, "-o", out, "-f", "ocd2", "-t", "text"],
                       check=True)
        with open(out, encoding="utf-8") as f:
            return f.read()


def han_pairs(text):
    pairs = {}
    for line in text.splitlines():
        if not line.strip():
            continue
        key, _, values = line.partition("\t")
        first = values.split(" ")[0]
        if len(key) != 1 or len(first) != 1 or key == first:
            continue
        if not (is_han(key) and is_han(first)):
            continue
        if key in pairs:
            sys.exit("make_tables: %s appears twice in the dictionary" % key)
        pairs[key] = first
    return sorted((ord(k), ord(v)) for k, v in pairs.items())


class Icu:
    """The few converter functions needed, through ctypes."""

    def __init__(self, library):
        name = library or ctypes.util.find_library("icuuc")
        if not name:
            sys.exit("make_tables: ICU's common library (libicuuc) not found")
        self.lib = ctypes.CDLL(name)
        self.suffix = self._suffix()
        f = self._function
        self.open = f("ucnv_open", ctypes.c_void_p, [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)])
        self.close = f("ucnv_close", None, [ctypes.c_void_p])
        self.set_callback = f("ucnv_setFromUCallBack", None, [ctypes.c_void_p] * 5 +
                              [ctypes.POINTER(ctypes.c_int)])
        self.set_fallback = f("ucnv_setFallback", None, [ctypes.c_void_p, ctypes.c_byte])
        self.from_uchars = f("ucnv_fromUChars", ctypes.c_int,
                             [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_void_p,
                              ctypes.c_int, ctypes.POINTER(ctypes.c_int)])
        version = (ctypes.c_uint8 * 4)()
        f("u_getVersion", None, [ctypes.c_void_p])(version)
        self.version = ".".join(str(v) for v in version[:3])

    def _suffix(self):
        for suffix in [""] + ["_%d" % v for v in range(99, 40, -1)]:
            if hasattr(self.lib, "ucnv_open" + suffix):
                return suffix
        sys.exit("make_tables: no ucnv_open in ICU's library")

    def _function(self, name, restype, argtypes):
        function = getattr(self.lib, name + self.suffix)
        function.restype = restype
        function.argtypes = argtypes
        return function

    def strict_converter(self, name, fallback):
        status = ctypes.c_int(0)
        converter = self.open(name.encode(), ctypes.byref(status))
        if status.value > 0 or not converter:
            sys.exit("make_tables: ICU lacks the converter " + name)
        stop = ctypes.cast(getattr(self.lib, "UCNV_FROM_U_CALLBACK_STOP" + self.suffix),
                           ctypes.c_void_p)
        self.set_callback(converter, stop, None, None, None, ctypes.byref(status))
        self.set_fallback(converter, 1 if fallback else 0)
        if status.value > 0:
            sys.exit("make_tables: cannot set up " + name)
        return converter

    def encode(self, converter, units):
        """The bytes of the UTF-16 units, or None when they have no form."""
        source = (ctypes.c_uint16 * len(units))(*units)
        out = ctypes.create_string_buffer(16)
        status = ctypes.c_int(0)
        n = self.from_uchars(converter, out, 16, source, len(units), ctypes.byref(status))
        if status.value > 0 or n == 0:
            return None
        return out.raw[:n]


def best_fit_pairs(icu):
    strict = icu.strict_converter("windows-936-2000", fallback=False)
    loose = icu.strict_converter("windows-936-2000", fallback=True)
    pairs = []
    for unit in range(0x10000):
        if 0xD800 <= unit <= 0xDFFF:
            continue
        if icu.encode(strict, [unit]) is not None:
            continue
        fit = icu.encode(loose, [unit])
        if fit is None:
            continue
        if len(fit) > 2 or 0 in fit:
            sys.exit("make_tables: unexpected best fit %r for U+%04X" % (fit, unit))
        pairs.append((unit, fit[0] if len(fit) == 1 else fit[0] << 8 | fit[1]))
    # Code page 936 has no form for anything beyond the BMP; make sure the
    # fallbacks do not add one.
    for cp in range(0x10000, 0x30000):
        high, low = 0xD800 + ((cp - 0x10000) >> 10), 0xDC00 + ((cp - 0x10000) & 0x3FF)
        if icu.encode(loose, [high, low]) is not None:
            sys.exit("make_tables: U+%X has a 936 form; the table has no room for it" % cp)
    icu.close(strict)
    icu.close(loose)
    return pairs


def rows(pairs, per_line, fmt):
    lines = []
    for i in range(0, len(pairs), per_line):
        lines.append("    " + " ".join(fmt % p for p in pairs[i:i + per_line]))
    return "\n".join(lines)


HEADER = """\
// Generated by codepage/tools/make_tables.py; do not edit. Regenerate with
// that script when the character data changes.
// {source}
// {licence}
#include "codepage/internal/char_tables.h"

namespace pellora::internal {{
namespace {{

// {what}
// clang-format off
constexpr {type} kTable[] = {{
{rows}
}};
// clang-format on

}}  // namespace

std::span<const {type}> {function}() {{ return kTable; }}

}}  // namespace pellora::internal
"""

# The licences of the data the tables derive from; the notices are in
# packaging/notices/THIRD-PARTY-NOTICES.txt.
HAN_LICENCE = ("Derived from OpenCC's data, Copyright 2010-2022 BYVoid, under the Apache\n"
               "// License 2.0 (packaging/notices/THIRD-PARTY-NOTICES.txt).")
BEST_FIT_LICENCE = ("Derived from ICU's data, Copyright 1991-2022 Unicode, Inc., under the\n"
                    "// Unicode licence (packaging/notices/THIRD-PARTY-NOTICES.txt).")


def han_source(pairs, source_name, digest):
    return HEADER.format(
        source="Source: OpenCC's %s,\n// SHA-256 %s." % (source_name, digest),
        licence=HAN_LICENCE,
        what="%d pairs {traditional, simplified}, sorted by the traditional character." % len(pairs),
        type="HanSimplification", function="HanSimplifications",
        rows=rows(pairs, 5, "{0x%04X, 0x%04X},"))


def best_fit_source(pairs, icu_version):
    return HEADER.format(
        source="Source: ICU %s, converter windows-936-2000 with its fallbacks." % icu_version,
        licence=BEST_FIT_LICENCE,
        what="%d pairs {UTF-16 unit, 936 bytes}, sorted by unit; two bytes are packed high\n"
             "// byte first." % len(pairs),
        type="GbkBestFit", function="GbkBestFits",
        rows=rows(pairs, 5, "{0x%04X, 0x%04X},"))


def write(path, text, check):
    old = None
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            old = f.read()
    # The source line names versions; only the data decides whether it is
    # out of date.
    strip = lambda s: re.sub(r"^// (Source:|SHA-256) .*$", "", s or "", flags=re.M)
    if check:
        if strip(old) != strip(text):
            print("out of date: " + os.path.relpath(path, ROOT))
            return False
        return True
    if old != text:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        print("wrote " + os.path.relpath(path, ROOT))
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--opencc", default="/usr/share/opencc/TSCharacters.ocd2")
    parser.add_argument("--icu", default=None)
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()

    with open(args.opencc, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    han = han_pairs(opencc_text(args.opencc))
    icu = Icu(args.icu)
    best_fit = best_fit_pairs(icu)
    ok = write(HAN_OUT, han_source(han, os.path.basename(args.opencc), digest), args.check)
    ok = write(BEST_FIT_OUT, best_fit_source(best_fit, icu.version), args.check) and ok
    print("%d Han pairs, %d best-fit pairs" % (len(han), len(best_fit)))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
