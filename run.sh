#!/usr/bin/env bash
# Installs what is missing, builds build/norvo and runs it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh >&2
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target norvo >&2
exec build/norvo "$@"
