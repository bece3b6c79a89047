#!/usr/bin/env bash
# The pytest tests of the Python tools (tests/tools/test_*.py): table tests of the package's
# functions, and the tools end to end on hostile names, metadata and timing. Run with the first
# Python 3 that has pytest (Debian: python3-pytest); no test collected (pytest's 5) fails.
#   pytest.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
build=$2
for py in /usr/bin/python3 python3; do
  if "$py" -c 'import pytest' 2>/dev/null; then
    export SMFREQ_BUILD=$build PYTHONDONTWRITEBYTECODE=1
    exec "$py" -m pytest -q -p no:cacheprovider "$src/tests/tools"
  fi
done
echo "FAIL: no python3 with pytest (Debian: python3-pytest)" >&2
exit 1
