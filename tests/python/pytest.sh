#!/usr/bin/env bash
# The Python module's pytest tests, run by the interpreter the module was built for (the first
# of it and Debian's python3 that has numpy, pandas, matplotlib and pytest). A missing package
# fails the test: the module was built, so its tests must run.
#   pytest.sh SOURCE_DIR BUILD_DIR MODULE_DIR PYTHON
set -uo pipefail
src=$1
build=$2
module=$3
for py in "$4" /usr/bin/python3; do
  if "$py" -c 'import numpy, pandas, matplotlib, pytest' 2>/dev/null; then
    export SMFREQ_BUILD=$build PYTHONPATH=$module PYTHONDONTWRITEBYTECODE=1 MPLBACKEND=Agg
    exec "$py" -m pytest -q -p no:cacheprovider "$src/tests/python"
  fi
done
echo "FAIL: no python3 with numpy, pandas, matplotlib and pytest (Debian: python3-numpy" \
  "python3-pandas python3-matplotlib python3-pytest)" >&2
exit 1
