#!/usr/bin/env bash
# Runs a command on a virtual X server of its own, so that window tests (focus, stacking, injected
# input) can run side by side without taking each other's windows. The server picks a free display
# number itself and says which when it is ready. Keys repeat only after 30 s: on a loaded machine the
# time between an injected press and its release can pass the usual delay and type a key twice.
set -u
# Listing the tests opens no window.
for arg in "$@"; do
  if [ "$arg" = --gtest_list_tests ]; then exec "$@"; fi
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/ready"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -ardelay 30000 3>"$dir/ready" 2>"$dir/log" &
server=$!
if ! read -r number <"$dir/ready"; then
  cat "$dir/log" >&2
  echo "with_own_display: the X server did not start" >&2
  exit 1
fi
DISPLAY=":$number" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit "$status"
