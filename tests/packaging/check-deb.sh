#!/usr/bin/env bash
# check-deb.sh BUILD_DIR: packs the build (already built) into the .deb as
# `make package` does, but into a scratch folder, and checks its control
# fields, that its files are exactly those of installed-files.txt under /usr,
# that Depends names the package of every shared library the programs load
# directly or open by name (apt brings the rest through those packages' own
# dependencies),
# and that lintian finds no error.
set -u
here=$(cd "$(dirname "$0")" && pwd)
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ $# -eq 1 ] || fail "usage: $0 BUILD_DIR"
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-deb.XXXXXX") || fail "no temporary folder"
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$work/cpack.log")"
deb="$work/quillon-gfx_0.3.0_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb: $(ls "$work")"

field() { dpkg-deb --field "$deb" "$1"; }
dpkg-deb --info "$deb" >/dev/null || fail "dpkg-deb --info cannot read the package"
[ "$(field Package)" = quillon-gfx ] || fail "Package: $(field Package)"
[ "$(field Version)" = 0.3.0 ] || fail "Version: $(field Version)"
[ "$(field Section)" = graphics ] || fail "Section: $(field Section)"
[ "$(field Maintainer)" = "The Quillon GFX team <team@quillon-gfx.example.org>" ] ||
  fail "Maintainer: $(field Maintainer)"
[ "$(field Recommends)" = xdg-utils ] || fail "Recommends: $(field Recommends)"
[ -n "$(field Description)" ] || fail "no Description"

dpkg-deb --contents "$deb" | awk '{print $6}' | grep -v '/$' | sed 's|^\./usr/||' |
  LC_ALL=C sort >"$work/files"
LC_ALL=C sort "$here/installed-files.txt" | diff -u - "$work/files" ||
  fail "the packed files differ from installed-files.txt"

# Every library that a program names as NEEDED, by the package that holds
# it here, must be a dependency.
dpkg-deb --extract "$deb" "$work/root"
depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
for program in "$work"/root/usr/bin/*; do
  ldd "$program" >"$work/ldd" || fail "ldd $program"
  for soname in $(objdump -p "$program" | awk '$1 == "NEEDED" {print $2}'); do
    # ldd names the dynamic loader by its path alone ("/lib64/ld-linux... (0x...)"),
    # every other library as "name => path"; programs that use thread-local
    # storage through libstdc++ name the loader too.
    path=$(awk -v name="$soname" '$1 == name {print $3; next}
                                  {n = split($1, part, "/"); if (n > 1 && part[n] == name) print $1}' \
      "$work/ldd")
    [ -n "$path" ] || fail "$soname of $program is not found"
    package=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -n 1 | cut -d: -f1)
    [ -n "$package" ] || package=$(dpkg -S "$path" | head -n 1 | cut -d: -f1)
    printf '%s\n' "$depends" | grep -qx "$package" ||
      fail "$(basename "$program") needs $soname from $package, which Depends lacks: $(field Depends)"
  done
done

# The same for the libraries that a program opens by soname at first use
# (FreeType, libheif, libjxl): their names stand in its read-only data.
for program in "$work"/root/usr/bin/*; do
  needed=$(objdump -p "$program" | awk '$1 == "NEEDED" {print $2}')
  for soname in $(strings "$program" | grep -E '^lib[A-Za-z0-9_+-]+\.so(\.[0-9]+)+$' | sort -u); do
    printf '%s\n' "$needed" | grep -qxF "$soname" && continue
    path=$(ldconfig -p | awk -v name="$soname" '$1 == name {print $NF; exit}')
    [ -n "$path" ] || fail "$(basename "$program") opens $soname, which is not installed here"
    package=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -n 1 | cut -d: -f1)
    [ -n "$package" ] || package=$(dpkg -S "$path" | head -n 1 | cut -d: -f1)
    printf '%s\n' "$depends" | grep -qx "$package" ||
      fail "$(basename "$program") opens $soname from $package, which Depends lacks: $(field Depends)"
  done
done

lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1
status=$?
grep -v 'running with root privileges' "$work/lintian.log"
[ $status -eq 0 ] || fail "lintian found errors"
echo "PASS"
