#!/usr/bin/env bash
# Installs what building and running the browser needs when it is missing, builds build/norvo in
# this script's folder and runs it in the caller's directory with the caller's arguments.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/tools/install-deps.sh" build >&2
# A tree that test.sh configured keeps its settings; a new one is made without the test programs.
if [ ! -f "$here/build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVO_TESTS=OFF >/dev/null
fi
cmake --build "$here/build" --target norvo >&2
exec "$here/build/norvo" "$@"
