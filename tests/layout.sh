#!/usr/bin/env bash
# Every #include of a library's folder, its sub-folders included, names only the folder itself or a
# library it links (directly or through another): the links of src/*/CMakeLists.txt point downward,
# and the code follows them. And the code of each folder src/NAME is in the namespace smfreq::NAME.
#
#   layout.sh LAYERS-FILE SOURCE-DIR      (LAYERS-FILE: lines NAME:DEP;DEP... written by CMake)
set -euo pipefail
layers=$1
src=$2/src
declare -A deps
while IFS=: read -r name list; do
  [[ -n $name ]] && deps[$name]=$list
done <"$layers"

# All libraries reachable from NAME, NAME included.
reach() {
  local todo=("$1") seen=" " n d
  while ((${#todo[@]})); do
    n=${todo[0]}
    todo=("${todo[@]:1}")
    [[ $seen == *" $n "* ]] && continue
    seen+="$n "
    for d in ${deps[$n]:-}; do todo+=("$d"); done
  done
  echo "$seen"
}

bad=0
for dir in "$src"/*/; do
  name=$(basename "$dir")
  if [[ -z ${deps[$name]+x} ]]; then
    echo "src/$name is no library of src/CMakeLists.txt"
    bad=1
    continue
  fi
  allowed=$(reach "$name")
  while IFS= read -r hit; do
    file=${hit%%:*}
    inc=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$hit")
    if [[ $allowed != *" $inc "* ]]; then
      echo "${file#"$2"/}: includes $inc/, which src/$name does not link"
      bad=1
    fi
  done < <(grep -rHE --include='*.h' --include='*.cpp' '^#include "[a-z_]+/' "$dir" || true)
done

# One namespace per folder: what src/NAME (its sub-folders included) declares is in smfreq::NAME.
while IFS= read -r hit; do
  file=${hit%%:*}
  name=${file#"$src"/}
  name=${name%%/*}
  ns=$(sed -E 's/^[^:]*:[0-9]+:namespace ([a-z_:]+) \{.*/\1/' <<<"$hit")
  if [[ $ns != "smfreq::$name" ]]; then
    echo "${file#"$2"/}: namespace $ns, where src/$name's code is in smfreq::$name"
    bad=1
  fi
done < <(grep -rnHE --include='*.h' --include='*.cpp' '^namespace smfreq(::[a-z_:]+)? \{' "$src" || true)
exit $bad
