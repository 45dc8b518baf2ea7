#!/usr/bin/env bash
# Plants an upward include (support including app) and expects both guards to
# refuse it: scripts/check-layers on a copy of the sources, and the compiler
# given the support library's view of src/.
# Usage: plant_upward_include.sh SOURCE_DIR CXX SUPPORT_VIEW
set -uo pipefail
source_dir=$1 cxx=$2 view=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp -r "$source_dir/src" "$work/src"
echo '#include "app/application.h"' >>"$work/src/support/ansi_text.h"
if "$source_dir/scripts/check-layers" "$work/src" 2>"$work/check.err"; then
  echo "check-layers accepted support including app" >&2; exit 1
fi
grep -q "support may not include app" "$work/check.err" || { cat "$work/check.err" >&2; exit 1; }

printf '#include "support/ansi_text.h"\n#include "app/application.h"\n' >"$work/plant.cpp"
if "$cxx" -std=c++20 -fsyntax-only -I "$view" "$work/plant.cpp" 2>"$work/compile.err"; then
  echo "the support view compiled an include of app" >&2; exit 1
fi
grep -q "app/application.h: No such file" "$work/compile.err" || { cat "$work/compile.err" >&2; exit 1; }
echo "both guards refused the planted include"
