#!/usr/bin/env bash
# ./run on a copy of the clone's scripts, in a temporary folder of its own,
# with stand-ins for cmake, dpkg-query and the program on PATH and in
# build/: cmake records its arguments, the program its arguments.
#   - the first start of a clean clone configures, a second one only builds;
#   - ./test's build still configures after a ./run;
#   - file arguments are resolved from the folder ./run was started in.
set -uo pipefail
src="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

clone="$tmp/clone"
mkdir -p "$clone" "$tmp/bin" "$tmp/elsewhere/sub"
cp "$src/run" "$src/tools.sh" "$clone/"
cat > "$tmp/bin/cmake" <<'EOS'
#!/usr/bin/env bash
# Records each call; a configure leaves what a configured folder holds.
echo "$*" >> "$QV_FAKE_LOG"
prev=""
for a in "$@"; do
  if [ "$prev" = "-B" ]; then
    mkdir -p "$a" && touch "$a/build.ninja" "$a/CMakeCache.txt"
    printf '#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a"; done > "$QV_FAKE_ARGS"\n' > "$a/quorvanta"
    chmod +x "$a/quorvanta"
  fi
  prev="$a"
done
exit 0
EOS
printf '#!/bin/sh\necho "install ok installed"\n' > "$tmp/bin/dpkg-query"
chmod +x "$tmp/bin/cmake" "$tmp/bin/dpkg-query"
export PATH="$tmp/bin:$PATH" QV_FAKE_LOG="$tmp/cmake.log" QV_FAKE_ARGS="$tmp/args" QT_QPA_PLATFORM=offscreen

configures() { grep -c -- '-S \. -B build ' "$QV_FAKE_LOG"; }
builds() { grep -c -- '^--build build ' "$QV_FAKE_LOG"; }

# A clean clone: configured, then built.
: > "$QV_FAKE_LOG"
(cd "$clone" && ./run) || fail "first ./run exited with $?"
[ "$(configures)" = 1 ] || fail "first ./run: $(configures) configure steps, not 1"
[ "$(builds)" = 1 ] || fail "first ./run: $(builds) builds, not 1"

# A second start of the unchanged clone: built, not configured.
: > "$QV_FAKE_LOG"
(cd "$clone" && ./run) || fail "second ./run exited with $?"
[ "$(configures)" = 0 ] || fail "second ./run configured again: $(cat "$QV_FAKE_LOG")"
[ "$(builds)" = 1 ] || fail "second ./run: $(builds) builds, not 1"

# A configure that stopped half-way (no build.ninja) is done again.
rm "$clone/build/build.ninja"
: > "$QV_FAKE_LOG"
(cd "$clone" && ./run) || fail "./run after a broken configure exited with $?"
[ "$(configures)" = 1 ] || fail "./run after a broken configure: $(configures) configure steps, not 1"

# ./test's build of everything after a ./run still configures and builds all.
: > "$QV_FAKE_LOG"
(cd "$clone" && . ./tools.sh && qv_build build) || fail "qv_build exited with $?"
[ "$(configures)" = 1 ] || fail "qv_build after ./run: $(configures) configure steps, not 1"
grep -q -- '^--build build -j [0-9]*$' "$QV_FAKE_LOG" || fail "qv_build did not build everything: $(cat "$QV_FAKE_LOG")"

# Arguments, from another folder: a relative file name is made absolute from
# there; "trace", options, absolute names and names of nothing there stay.
touch "$tmp/elsewhere/notes.txt" "$tmp/elsewhere/trace"
e="$tmp/elsewhere"
(cd "$e" && "$clone/run" "a dive.qxdive" trace sub/b.qxdive /abs/c.qxdive -platform offscreen notes.txt \
   nothing.txt ../elsewhere/d.qxdive) || fail "./run with arguments exited with $?"
expected="$e/a dive.qxdive
trace
$e/sub/b.qxdive
/abs/c.qxdive
-platform
offscreen
$e/notes.txt
nothing.txt
$e/../elsewhere/d.qxdive"
[ "$(cat "$QV_FAKE_ARGS")" = "$expected" ] || fail "arguments handed over:
$(cat "$QV_FAKE_ARGS")
expected:
$expected"

# Started through a relative path from a folder below the clone.
mkdir -p "$clone/dives"
(cd "$clone/dives" && ../run x.qxdive) || fail "../run exited with $?"
[ "$(cat "$QV_FAKE_ARGS")" = "$clone/dives/x.qxdive" ] || fail "../run x.qxdive handed over $(cat "$QV_FAKE_ARGS")"

# No argument: none handed over.
(cd "$e" && "$clone/run") || fail "./run without arguments exited with $?"
[ ! -s "$QV_FAKE_ARGS" ] || fail "./run without arguments handed over $(cat "$QV_FAKE_ARGS")"

[ $failed = 0 ] && echo "PASS"
exit $failed
