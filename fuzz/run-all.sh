#!/usr/bin/env bash
# Runs every fuzz target for a fixed number of executions over a copy of its
# committed corpus. Any crash fails the run.
set -euo pipefail
BIN=${1:?usage: run-all.sh FUZZ_BUILD_DIR}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
RUNS=${FUZZ_RUNS:-20000}
passed=0; failed=0
for exe in "$BIN"/fuzz_*; do
  [ -f "$exe" ] && [ -x "$exe" ] || continue
  name=$(basename "$exe"); name=${name#fuzz_}
  work=$(mktemp -d)
  if [ -d "$HERE/corpus/$name" ]; then cp -r "$HERE/corpus/$name/." "$work/"; fi
  echo "== fuzz $name ($RUNS runs)"
  if "$exe" -runs="$RUNS" -max_len=70000 -rss_limit_mb=4096 -artifact_prefix="$work/" "$work" > "$work.log" 2>&1; then
    passed=$((passed+1))
  else
    failed=$((failed+1)); tail -40 "$work.log"
  fi
  rm -rf "$work" "$work.log"
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
