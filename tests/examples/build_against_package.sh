#!/usr/bin/env bash
# Installs a build, and then does what a client would: builds the examples against the package, and holds a call.
# Usage: build_against_package.sh BUILD_FOLDER
set -euo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$1" --prefix "$work/prefix"
cp -r "$(dirname "$0")/../../examples" "$work/client"
cmake -S "$work/client" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix"
cmake --build "$work/build"
"$work/build/voice_call" --out "$work/call" | grep "Echo removed: [0-9]"
