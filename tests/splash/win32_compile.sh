#!/usr/bin/env bash
# Cross-compiles the Windows splash (its window-system layer and the shared logic) with
# mingw-w64 and checks that the program carries its start-up record. Exit 77: no cross-compiler.
# Usage: win32_compile.sh SOURCE_DIR PICTURE_CPP WORK_DIR
set -euo pipefail
source_dir=$1 picture=$2 work=$3
compiler=x86_64-w64-mingw32-g++-posix
command -v "$compiler" >/dev/null || compiler=x86_64-w64-mingw32-g++
command -v "$compiler" >/dev/null || { echo "no mingw-w64 cross-compiler"; exit 77; }

mkdir -p "$work"
"$compiler" -std=c++20 -Wall -Wextra -Werror -O2 -I"$source_dir" -mwindows -static \
  "$source_dir"/splash/{Splash,SplashLogic,SplashPicture,SplashRecord,StartupRecord}.cpp \
  "$source_dir"/splash/win32/{PeSection,Win32Host,Win32SplashPlatform}.cpp \
  "$picture" "$source_dir"/tests/splash/Win32SplashMain.cpp \
  -o "$work/SplashCheck.exe" -lgdi32 -luser32
x86_64-w64-mingw32-objdump -h "$work/SplashCheck.exe" | grep -q ' \.config ' ||
  { echo ".config section missing from the Windows program"; exit 1; }
echo "Windows splash compiled: $work/SplashCheck.exe"
