#!/usr/bin/env bash
# .ci/check-commits in a scratch repository: each case is one commit on top of the commit that
# added the scope list (with an older, badly named commit below it, which is not judged).
#   check-commits.sh SOURCE_DIR
# shellcheck source=tests/tools/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../tools/common.sh"
src=$1

export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.invalid
export GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.invalid
git init -q -b main repo
cd repo
mkdir -p .ci src/cpu apps tools docs
cp "$src/.ci/check-commits" .ci/
touch src/cpu/cpu.h apps/smfreq.cpp tools/smfreq-batch docs/x.md
git add -A
git commit -q -m 'Old style: a long subject without a scope, from before the rule'
printf '%s\n' '# scopes' cpu smfreq batch docs ci >.ci/scopes
git add .ci/scopes
git commit -q -F - <<<$'ci: add the scope list\n\nThe rule starts here.'
git tag base

# commit MESSAGE: a commit of MESSAGE (printf escapes) on a fresh branch from base.
commit() {
  git checkout -q -B case base
  printf '%b' "$1" >msg.txt
  git commit -q --allow-empty --cleanup=verbatim -F msg.txt
}
check() { bash .ci/check-commits >../out.txt 2>&1; }

long72="docs: $(printf 'a%.0s' {1..66})"
long73="docs: $(printf 'a%.0s' {1..67})"
# message | expected status | words the report must hold
cases=(
  "docs: add the manual\n\nWhy.|0|follow the rule"
  "$long72\n\nWhy.|0|follow the rule"
  "$long73\n\nWhy.|1|73 characters"
  "add the manual\n\nWhy.|1|not 'scope: text'"
  "web: add the page\n\nWhy.|1|'web' is not a scope"
  "docs, cpu: add both\n\nWhy.|1|not 'scope: text'"
  "docs:add the manual\n\nWhy.|1|not 'scope: text'"
  "docs: Add the manual\n\nWhy.|1|not a word in lower case"
  "docs: added the manual\n\nWhy.|1|'added' is past tense"
  "docs: wrote the manual\n\nWhy.|1|'wrote' is past tense"
  "docs: adding the manual\n\nWhy.|1|'adding' is an -ing form"
  "docs: embed the page\n\nWhy.|0|follow the rule"
  "docs: bring back the page\n\nWhy.|0|follow the rule"
  "docs: add the manual|1|no body"
  "docs: add the manual\n\n\n|1|no body"
  "docs: add the manual\nWhy, on the second line.|1|no body"
)
for c in "${cases[@]}"; do
  IFS='|' read -r message want words <<<"$c"
  commit "$message"
  status=0
  check || status=$?
  [[ $status == "$want" ]] || fail "'$message': status $status, expected $want: $(cat ../out.txt)"
  grep -qF -- "$words" ../out.txt || fail "'$message': the report lacks '$words': $(cat ../out.txt)"
done

# A merge commit, however well named.
commit 'docs: add one side\n\nWhy.'
git checkout -q -b side base
git commit -q --allow-empty -m 'docs: add the other side' -m 'Why.'
git checkout -q case
git merge -q --no-ff -m 'docs: join both sides' -m 'Why.' side
status=0
check || status=$?
((status == 1)) && grep -qF 'a merge commit' ../out.txt || fail "a merge passed: $(cat ../out.txt)"

# The scope list against the tree: a src/ folder it lacks, a name that is nothing here.
git checkout -q -B case base
mkdir src/newpart && touch src/newpart/a.h
printf '%s\n' gone >>.ci/scopes
status=0
check || status=$?
((status == 1)) || fail "a stale scope list passed: $(cat ../out.txt)"
grep -qF "lacks 'newpart'" ../out.txt || fail "the new src/ folder is not named: $(cat ../out.txt)"
grep -qF "names 'gone'" ../out.txt || fail "the stale scope is not named: $(cat ../out.txt)"
git checkout -q -- .ci/scopes
rm -r src/newpart

# A shallow clone is said and skipped.
commit 'docs: add the manual\n\nWhy.'
cd ..
git clone -q --depth 1 "file://$work/repo" shallow
status=0
bash shallow/.ci/check-commits >out.txt 2>&1 || status=$?
((status == 0)) && grep -qF 'shallow clone' out.txt || fail "shallow clone: status $status: $(cat out.txt)"

finish
