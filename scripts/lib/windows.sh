# The Windows tree in scripts/test: cross-compiled with mingw-w64, its tests
# run under Wine in one prefix made for the run. Sourced after common.sh.

TQ_WIN_BUILD=build/win

# tq_build_windows: configure and build the Windows tree's tests (and with
# them talvenquirrel_cli.exe), warnings as errors.
tq_build_windows() {
  cmake -S "$root" -B "$root/$TQ_WIN_BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DTQ_WERROR=ON -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS=-O1 >/dev/null || return 1
  cmake --build "$root/$TQ_WIN_BUILD" --parallel "$(nproc)" --target tq_windows_tests talvenquirrel_cli
}

# tq_wine_prefix: a fresh 64-bit prefix under the Windows tree, and a Wine
# server that outlives each program by half a minute (so that the programs
# do not each start it again) and then ends by itself.
tq_wine_prefix() {
  export WINEPREFIX="$root/$TQ_WIN_BUILD/wineprefix" WINEARCH=win64 WINEDEBUG=-all
  # No runtime downloads for .NET or the HTML engine: nothing here uses them.
  export WINEDLLOVERRIDES="mscoree=;mshtml="
  # A server left by an earlier, interrupted run would keep serving the old
  # prefix's files: it ends first.
  if [[ -d $WINEPREFIX ]]; then wineserver -k 2>/dev/null || true; fi
  rm -rf "$WINEPREFIX"
  wine wineboot --init >/dev/null 2>&1 || return 1
  # The prefix is written out once its first server has ended.
  wineserver -w
  wineserver -p 30
}

# tq_run_windows_tests <report>: every Windows test program once, under
# Wine on a terminal of its own (scripts/lib/wine-test); their JUnit reports
# are joined into <report>.
tq_run_windows_tests() {
  local report list="$root/$TQ_WIN_BUILD/windows-tests.txt" exe part status=0
  report=$(realpath -m "$1")
  [[ -f $list ]] || return 1
  local parts=()
  while IFS= read -r exe; do
    [[ -n $exe ]] || continue
    part="$report.$(basename "$exe" .exe).xml"
    parts+=("$part")
    echo "--- $(basename "$exe")"
    "$root/scripts/lib/wine-test" "$exe" --gtest_brief=1 "--gtest_output=xml:Z:${part//\//\\}" || status=1
  done <"$list"
  cat "${parts[@]}" >"$report" 2>/dev/null
  rm -f "${parts[@]}"
  wineserver -k 2>/dev/null || true
  return $status
}
