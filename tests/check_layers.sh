#!/usr/bin/env bash
# Includes run one way: platform/ below the script host (the files at the top of manual/), the host
# below the bindings (bindings/ and manual/'s folders), the bindings below Classes/ and proj.linux/.
# Prints every include that points up a floor and fails when there is one.
set -u
cd "${1:?source folder}" || exit 2
found=0
up() {  # up FLOOR-FILES... -- PATTERN
  local files=() pattern
  while [ "$1" != "--" ]; do files+=("$1"); shift; done
  pattern=$2
  if grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]+\"($pattern)" "${files[@]}"; then found=1; fi
}
shopt -s globstar nullglob
up platform/**/*.h platform/**/*.cpp -- 'manual/|bindings/|Classes/|proj\.linux/'
up manual/*.h manual/*.cpp -- 'manual/[^/"]+/|bindings/|Classes/|proj\.linux/'
up bindings/**/*.h bindings/**/*.cpp manual/*/**/*.h manual/*/**/*.cpp -- 'Classes/|proj\.linux/'
exit $found
