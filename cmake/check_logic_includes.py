#!/usr/bin/env python3
"""Fails when a source of the logic library includes a QML, Qt Quick or UI header, or (with
`--kind runner`) when a source of the program includes any of the application's headers but its
entry header.

The logic library links neither Qt Qml nor Qt Quick, but Qt's top include folder is on its path,
so `#include <QtQml/qqmlengine.h>` would still compile; this check is what refuses it. It reads
the list of sources from a file (one path a line), prints every offending line in the compiler's
`file:line:` form and exits 1; otherwise it touches the stamp file and exits 0.
"""

import argparse
import re
import sys
from pathlib import Path

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"]([^>"]+)[>"])')

# What the logic may not include: the Qt Qml and Quick modules (by folder, module header or class
# header), QCoro's QML and Quick parts, and the UI library's own headers.
FORBIDDEN = [
    re.compile(r"^Qt(Qml|Quick)\w*(/|$)"),
    re.compile(r"^(QQml|QQuick|QJS)\w*$"),
    re.compile(r"^(qqml|qquick|qjs(?!on))\w*\.h$"),
    re.compile(r"^(QCoroQml|QCoroQuick|QCoroImageProvider)"),
    re.compile(r"^qcoro/(qml/|quick/|qcoroqml|qcoroquick|qcoroimageprovider)"),
    re.compile(r"^app/(presentation/|app_entry\.h$)"),
]

# The program knows the application only through its one entry point; everything it shares with
# the application (method names, argument keys, the UTF-8 codec) lives in channel/.
FORBIDDEN_IN_RUNNER = [re.compile(r"^app/(?!app_entry\.h$)")]

ADVICE = {
    "logic": "it is a QML, Qt Quick or UI header. Code that needs it belongs in app/presentation/.",
    "runner": "the program reaches the application only through app/app_entry.h; what both ends "
              "share belongs in channel/.",
}


def offending_includes(path, forbidden):
    with open(path, encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, start=1):
            match = INCLUDE_RE.match(line)
            if match and any(pattern.search(match.group(2)) for pattern in forbidden):
                yield number, match.group(1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sources", required=True, type=Path, help="file listing the sources")
    parser.add_argument("--stamp", required=True, type=Path, help="touched when the check passes")
    parser.add_argument("--target", default="the logic library", help="name used in messages")
    parser.add_argument("--kind", choices=sorted(ADVICE), default="logic", help="which rule holds")
    args = parser.parse_args()
    forbidden = FORBIDDEN_IN_RUNNER if args.kind == "runner" else FORBIDDEN

    failures = 0
    for path in args.sources.read_text(encoding="utf-8").splitlines():
        if not path:
            continue
        for number, header in offending_includes(path, forbidden):
            print(f"{path}:{number}: error: {args.target} must not include {header}: "
                  f"{ADVICE[args.kind]}", file=sys.stderr)
            failures += 1
    if failures:
        return 1
    args.stamp.parent.mkdir(parents=True, exist_ok=True)
    args.stamp.touch()
    return 0


if __name__ == "__main__":
    sys.exit(main())
