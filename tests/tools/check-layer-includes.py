#!/usr/bin/python3
"""check-layer-includes.py SRC_DIR: fails when a file of a lower layer includes a header of a
higher one. The layers and their files are the source lists of SRC_DIR/CMakeLists.txt; a header
of ours that no list names is an error too, so every file has a layer."""
import os
import re
import sys

src = sys.argv[1]
order = ["QUIVANER_MODEL_SOURCES", "QUIVANER_MEDIA_SOURCES", "QUIVANER_UI_SOURCES", "QUIVANER_PLUGIN_SOURCES"]
text = open(os.path.join(src, "CMakeLists.txt"), encoding="utf-8").read()
layer = {}
for name, body in re.findall(r"set\((QUIVANER_\w+_SOURCES)\n(.*?)\)", text, re.S):
    for line in body.splitlines():
        line = line.strip()
        if line and not line.startswith("#"):
            layer[line] = name
problems = []
for path, name in sorted(layer.items()):
    if name not in order:
        continue
    full = os.path.join(src, path)
    if not os.path.exists(full):
        problems.append(f"{path}: listed but missing")
        continue
    for inc in re.findall(r'^#include "([^"]+)"', open(full, encoding="utf-8").read(), re.M):
        target = inc if "/" in inc else os.path.join(os.path.dirname(path), inc)
        if target in layer:
            if order.index(layer[target]) > order.index(name):
                problems.append(f"{path} ({name}) includes {target} ({layer[target]})")
        elif os.path.exists(os.path.join(src, target)):
            problems.append(f"{path} includes {target}, which no source list names")
for dirpath, _, files in os.walk(src):
    for f in files:
        rel = os.path.relpath(os.path.join(dirpath, f), src)
        if f.endswith((".h", ".cpp")) and rel not in layer:
            problems.append(f"{rel}: in no source list")
for p in problems:
    print("check-layer-includes: " + p, file=sys.stderr)
if problems:
    sys.exit(1)
print(f"check-layer-includes: {len(layer)} files, no include upwards")
