#!/usr/bin/env bash
# Installs a build, and then does what a client would: builds the examples against the package, and holds a call.
# Given a Windows processor (i686 or x86_64), it builds them with the README's steps for a Windows client, which then
# must need no DLL but Windows' own and the engine's; and it holds the call under Wine, with only the engine's DLL
# beside the program.
# Usage: build_against_package.sh BUILD_FOLDER [PROCESSOR [VOICE_CALL_ARGUMENT...]]
source "$(dirname "$0")/../../scripts/common.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$1" --prefix "$work/prefix"
cp -r "$root/examples" "$work/client"
if [ $# = 1 ]; then
  cmake -S "$work/client" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix"
  cmake --build "$work/build"
  "$work/build/voice_call" --out "$work/call" | grep "Echo removed: [0-9]"
  exit
fi

cmake -S "$work/client" -B "$work/build" --toolchain "$root/cmake/mingw-$2.cmake" \
  -Dravoaudio_DIR="$work/prefix/lib/cmake/ravoaudio"
cmake --build "$work/build"
foreign=$(foreign_dlls "$work/build/voice_call.exe" "$2" | grep -vixF ravoaudio_engine.dll || true)
[ -z "$foreign" ] || die "voice_call.exe needs" $foreign
mkdir "$work/run"
cp "$work/build/voice_call.exe" "$work/prefix/bin/ravoaudio_engine.dll" "$work/run"
# Real time and a real sound server promise no figure; but there is one only if the microphone heard the speaker.
"$root/scripts/wine-run" "$work/run/voice_call.exe" --out "$work/call" "${@:3}" | grep "Echo removed: -\?[0-9]"
