#!/usr/bin/env bash
# script/mutants in a small repository of its own: the faults it lists for
# a change (in code only, not in strings or comments, not in tests or the
# Windows halves), and a planted file that a killed run left is put back.
#
#   script_mutants.sh SCRIPT
set -euo pipefail
script=$(realpath "$1")
repo=$(mktemp -d)
trap 'rm -rf "$repo"' EXIT
cd "$repo"
git init -q -b main
git config user.email tests@localhost
git config user.name tests
mkdir -p script tool tests
cp "$script" script/mutants
cat >tool/count.cpp <<'CODE'
int count(const char* s, int n) {
    int k = 0;
    while (k < n) ++k;
    return k;
}
CODE
printf 'int twice(int n) { return n * 2; }\n' >tool/count_windows.cpp
printf 'int test() { return 1; }\n' >tests/count_test.cpp
git add -A
git commit -qm first
git checkout -qb work
cat >tool/count.cpp <<'CODE'
int count(const char* s, int n) {
    int k = 0;  // "k == 0" and k < 1 here
    while (k <= n && s[k] != '"' && k != 9) ++k;
    report("a < b", k);
    return k;
}
CODE
printf 'int twice(int n) { return n * 3; }\n' >tool/count_windows.cpp
printf 'int test() { return 2; }\n' >tests/count_test.cpp

fail() {
  echo "script_mutants: $*" >&2
  exit 1
}

want='tool/count.cpp:2:13: constant changed: 0 -> 1
tool/count.cpp:3:5: condition negated: while (k <= n && s[k] != '"'"'"'"'"' && k != 9) -> while (!(k <= n && s[k] != '"'"'"'"'"' && k != 9))
tool/count.cpp:3:5: statement deleted: while (k <= n && s[k] != '"'"'"'"'"' && k != 9) ++k; -> {}
tool/count.cpp:3:14: comparison flipped: <= -> >
tool/count.cpp:3:14: bound moved by one: <= -> <
tool/count.cpp:3:27: comparison flipped: != -> ==
tool/count.cpp:3:39: comparison flipped: != -> ==
tool/count.cpp:3:42: constant changed: 9 -> 10
tool/count.cpp:4:5: statement deleted: report("a < b", k); -> {}'
got=$(script/mutants --list) || fail "--list ended with status $?"
[ "$got" = "$want" ] || fail "listed:
$got
wanted:
$want"

# Only the files named; a file of the change's commits counts as its edits do.
git commit -qam second
got=$(script/mutants --list --base main tests/count_test.cpp)
[ "$got" = "no line of the change against main to plant a fault in" ] || fail "listed for a test: $got"

# A run killed with a fault in place (SIGKILL: no way out ran) left its copy.
mkdir -p build/mutants
cp tool/count.cpp build/mutants/tool%count.cpp
sed -i 's/<=/>/' tool/count.cpp
script/mutants --list >/dev/null 2>"$repo/err"
[ "$(cat "$repo/err")" = "put back tool/count.cpp from an earlier run" ] || fail "said: $(cat "$repo/err")"
git diff --quiet HEAD -- tool/count.cpp || fail "the planted file was not put back"
[ -z "$(ls build/mutants)" ] || fail "the copy was kept"
