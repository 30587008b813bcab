#!/usr/bin/env bash
# check-install.sh BUILD_DIR: installs the build into a scratch DESTDIR and
# checks the tree: exactly the files of installed-files.txt, programs that
# carry no path of the build tree, an installed quillon-strip that reads a
# fixture, and an installed quillon-gfx that shows the icons of its installed
# share folder. The tree is then moved elsewhere, without pin.png, and must
# still find the other icons there, leaving the pin's icon empty.
set -u
here=$(cd "$(dirname "$0")" && pwd)
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ $# -eq 1 ] || fail "usage: $0 BUILD_DIR"
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-install.XXXXXX") || fail "no temporary folder"
trap 'rm -rf "$work"' EXIT

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
  fail "install failed: $(cat "$work/install.log")"
prefix="$work/root/usr"
(cd "$prefix" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort) >"$work/files"
LC_ALL=C sort "$here/installed-files.txt" | diff -u - "$work/files" ||
  fail "the installed files differ from installed-files.txt"

for program in quillon-gfx quillon-strip; do
  [ -x "$prefix/bin/$program" ] || fail "$program is not executable"
  if readelf -d "$prefix/bin/$program" | grep -Eq 'RPATH|RUNPATH'; then
    fail "$program carries a library path"
  fi
  # Debug information names the source files; the program itself must not
  # name any folder of the source or build tree.
  objcopy --strip-debug "$prefix/bin/$program" "$work/stripped" || fail "objcopy $program"
  for tree in "$(cd "$build" && pwd)" "$(cd "$here/../.." && pwd)"; do
    grep -qF "$tree" "$work/stripped" && fail "$program names $tree"
  done
done

fixture="$here/../fixtures/library/rgb.png"
info=$("$prefix/bin/quillon-strip" --info "$fixture") || fail "quillon-strip --info failed"
[ "$info" = "$fixture: png 4x2 24-bit" ] || fail "quillon-strip --info printed: $info"

session="$here/../app/xvfb-session.sh"
"$session" "$here/e2e-icons.sh" "$prefix/bin/quillon-gfx" "$prefix/share/quillon-gfx" ||
  fail "the installed quillon-gfx"

mv "$prefix" "$work/moved"
rm "$work/moved/share/quillon-gfx/pin.png"
"$session" "$here/e2e-icons.sh" "$work/moved/bin/quillon-gfx" "$work/moved/share/quillon-gfx" \
  pin.png || fail "the moved quillon-gfx without pin.png"
echo "PASS"
