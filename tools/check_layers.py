#!/usr/bin/env python3
"""Checks that every include in src/ follows the layer order.

The folders under src/ are layers, lowest first (ORDER below, the one place that holds the order). A
file includes only headers of its own folder or of folders below it; src/main.cpp stands above every
folder. Each include against the order is printed as

    src/core/memory.cpp:10: core includes net/cache.h, but net is above core

and the exit status is 1. A folder under src/ that the order does not name is an error too: a new
folder gets its place in ORDER first.

Usage: tools/check_layers.py [source tree root, default: the repository's src/]
"""
import os
import re
import sys

ORDER = ["data", "core", "platform", "console", "dialogs", "net", "html", "view", "menus", "app"]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inc")


def layer_of_file(relative):
    """The layer of a file given relative to the tree root; len(ORDER) for top-level files."""
    parts = relative.split("/")
    if len(parts) == 1:
        return len(ORDER), "src"
    folder = parts[0]
    return (ORDER.index(folder) if folder in ORDER else None), folder


def check(root):
    problems = []
    for directory, folders, files in os.walk(root):
        folders.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, root).replace(os.sep, "/")
            shown = os.path.join(os.path.basename(os.path.normpath(root)), relative).replace(os.sep, "/")
            rank, folder = layer_of_file(relative)
            if rank is None:
                problems.append("%s:1: folder %s is not in the layer order (%s)"
                                % (shown, folder, " <- ".join(ORDER)))
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = match.group(1)
                    if "/" not in target:
                        continue  # a header beside the file
                    target_folder = target.split("/")[0]
                    if target_folder not in ORDER:
                        problems.append("%s:%d: %s includes %s, whose folder %s is not in the layer order"
                                        % (shown, number, folder, target, target_folder))
                    elif ORDER.index(target_folder) > rank:
                        problems.append("%s:%d: %s includes %s, but %s is above %s"
                                        % (shown, number, folder, target, target_folder, folder))
    return problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src")
    root = os.path.normpath(root)
    if not os.path.isdir(root):
        sys.exit("check_layers: no directory %s" % root)
    problems = check(root)
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print("check_layers: %d include(s) against the layer order %s"
              % (len(problems), " <- ".join(ORDER)), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
