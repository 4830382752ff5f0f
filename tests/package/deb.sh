#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages from a Release tree of the release preset in WORK and checks them as
# a user meets them, without installing them: their fields and file lists, lintian, the -dbgsym
# packages' debug files (deduplicated, compressed, read by gdb), hardening-check, what the
# Multi-Arch: same packages share, the manual pages, the program run from the extracted tree
# against the tests' vendors folder, the client built against the extracted tree with
# find_package (static and shared) and with pkg-config, and the -dev package's example built
# where it lies and linked statically through tandril-static.pc. The reference output is DEMO's
# (the build tree's program, which the end-to-end tests check) run in the same place.
# The same bytes must come from a second tree built and packed beside the first under the other
# common umask (0002 against 0022), by a user who is not root (nobody, from a copy of the source
# outside the tree, which nobody may not be able to enter; run by a user who is not root, the
# second tree is that user's, and the test, having checked all the rest, ends skipped (77) with
# that reason). A plain Release build (no preset, CMake's default prefix) must give packages that
# lintian finds no error in, and no Multi-Arch: same where the libraries are not in
# /usr/lib/<triplet>.
# Usage: deb.sh SOURCE WORK DEMO [CMAKE_ARGUMENTS...]
set -euo pipefail
source=$1 work=$2 demo=$3
shift 3

rm -rf "$work"
mkdir -p "$work/tmp"
build=$work/build root=$work/root
failures=0
fail() {
  echo "deb.sh: $*" >&2
  failures=$((failures + 1))
}
# Every tool's temporary files (lintian's among them) in the test's own folder, which goes with it.
outerTmp=${TMPDIR:-/tmp}
export TMPDIR=$work/tmp

# Configures, builds and packs a release tree of SOURCE under UMASK, DELAY seconds after its
# build; its logs are named LOG-configure.log, LOG-build.log and LOG-cpack.log.
releaseTree() {
  local source=$1 mask=$2 delay=$3 tree=$4 log=$5
  shift 5
  umask "$mask"
  (cd "$source" && cmake --preset release -B "$tree" "$@") >"$log-configure.log"
  cmake --build "$tree" -j 3 >"$log-build.log"
  sleep "$delay"
  (cd "$tree" && cpack -G DEB) >"$log-cpack.log" 2>&1
}
# The route of CMake's users: no preset, the default prefix (/usr/local, so GNUInstallDirs' lib),
# Release. The tests and benchmarks, which no package holds, are left out.
plainTree() {
  local tree=$1
  shift
  cmake -S "$source" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DTANDRIL_BUILD_TESTS=OFF \
    -DTANDRIL_BUILD_BENCHMARKS=OFF "$@" >"$tree-configure.log"
  cmake --build "$tree" -j 2 >"$tree-build.log"
  (cd "$tree" && cpack -G DEB) >"$tree-cpack.log" 2>&1
}
# The last commit's time, as cmake/debian/source-date.cmake takes it: from a checkout of the
# source tree itself; empty otherwise.
commitTime() {
  [[ $(git -C "$source" rev-parse --show-toplevel 2>/dev/null) == "$(realpath "$source")" ]] &&
    git -C "$source" log -1 --format=%ct
}
# The packages' times are left to their default, the last commit's (or the changelog's).
unset SOURCE_DATE_EPOCH
# The trees at once, so that they see the same sources in a tree others may be editing; the
# commit's time first, so that a commit while they build is seen below. The second is built and
# packed by nobody from a copy of the source in a folder of its own outside the tree (whose
# folders nobody may not enter, as under /root), its time the same commit's.
commit=$(commitTime || true)
plain=$work/plain again=$work/again/build
mkdir -p "$work/again"
if [[ $(id -u) -eq 0 ]]; then
  # shellcheck source=nobody.sh
  source "$(dirname "$0")/nobody.sh"
  # The caller's temporary folder, or /tmp where nobody cannot enter that.
  nobodyFolder tandril-deb "$outerTmp" /tmp
  # A space in its path too, as a user's checkout may have: the packages must not change.
  copyAsNobody "$source" "$other/the source"
  export -f releaseTree
  asNobody ${commit:+SOURCE_DATE_EPOCH=$commit} bash -c 'set -euo pipefail; releaseTree "$@"' \
    releaseTree "$other/the source" 0002 1 \
    "$other/build" "$other/again" "$@" &
  second=$!
else
  skipReason="not root: the second tree was built by this user, not by nobody (chown and setpriv need root)"
  echo "deb.sh: $skipReason"
  releaseTree "$source" 0002 1 "$again" "$work/again/again" "$@" &
  second=$!
fi
releaseTree "$source" 0022 0 "$build" "$work/release" "$@" &
first=$!
plainTree "$plain" "$@" &
third=$!
built=0
wait "$first" || built=$?
wait "$second" || built=$?
wait "$third" || built=$?
if [[ -n ${other:-} ]]; then
  # nobody's tree where the rest is, for what follows and to be read after.
  cp "$other"/again-*.log "$work/again/" 2>/dev/null || true
  [[ $built -ne 0 ]] || cp -p "$other"/build/*.deb "$work/again/"
  again=$work/again
fi
[[ $built -eq 0 ]] || { echo "deb.sh: a release tree did not build; see $work" >&2; exit 1; }
# CPack says nothing but its own progress: no tool's false error for a packager to learn.
for log in "$work/release-cpack.log" "$work/again/again-cpack.log"; do
  grep -v -E '^CPack(Deb)?: ' "$log" && fail "${log##*/}: lines that are not CPack's"
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -q DEB_HOST_MULTIARCH)
demoDeb=$build/tandril-demo_${version}_$arch.deb
devDeb=$build/libtandril-dev_${version}_$arch.deb
soname=libtandril.so.${version%%.*}
runtime=libtandril${version%%.*}
runtimeDeb=$build/${runtime}_${version}_$arch.deb
packages=("$demoDeb" "$devDeb" "$runtimeDeb")
# The program's and the shared library's debug information.
demoDbgsym=$build/tandril-demo-dbgsym_${version}_$arch.deb
runtimeDbgsym=$build/${runtime}-dbgsym_${version}_$arch.deb
debs=("${packages[@]}" "$demoDbgsym" "$runtimeDbgsym")
diff -u <(printf '%s\n' "${debs[@]##*/}" | sort) <(cd "$build" && ls -- *.deb *.ddeb 2>/dev/null || true) ||
  fail "cpack wrote other packages than these"

# Reproducible: the same bytes from the other folder, umask and user and a later second, every
# time in them the last commit's.
(cd "$build" && sha256sum -- *.deb) >"$work/sha256"
cat "$work/sha256"
if [[ $(commitTime || true) != "$commit" ]]; then
  # Someone committed to the tree while it was packed: the packings took different times.
  echo "deb.sh: a commit came in while packing; the builds' bytes and times are not compared"
else
  (cd "$again" && sha256sum --quiet -c "$work/sha256") || {
    lintian --fail-on none "$again"/*.deb >&2 || true
    fail "the second tree, built and packed by nobody under umask 0002, gave other packages"
  }
  for deb in "${debs[@]}"; do
    [[ -n $commit ]] || break
    times=$( (TZ=UTC LC_ALL=C ar tv "$deb" | awk '{ print $4, $5, $7, $6 }'
      dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar -tv --full-time | awk '{ print $4, $5 }') |
      sort -u)
    expected=$(TZ=UTC LC_ALL=C date -d "@$commit" '+%b %-d %Y %H:%M'; date -u -d "@$commit" '+%F %T')
    diff -u <(sort <<<"$expected") - <<<"$times" || fail "${deb##*/}: times other than the last commit's"
  done
fi

field() { dpkg-deb --field "$1" "$2"; }
# The fields as built: "FIELD VALUE", one a line, VALUE an extended regular expression.
checkFields() {
  local deb=$1 name value
  shift
  while read -r name value; do
    [[ -z "$name" ]] && continue
    grep -q -x -E -- "$value" <<<"$(field "$deb" "$name")" ||
      fail "${deb##*/}: $name is '$(field "$deb" "$name")', not /$value/"
  done <<<"$*"
}
# Every package names its source; CPack's Installed-Size is what its files take, counted as
# dpkg-gencontrol does (regular files and links by their size in KiB rounded up, others 1 KiB,
# the top folder too); every package file is 0644 whatever the umask of its packing.
for deb in "${debs[@]}"; do
  checkFields "$deb" "Source tandril"
  for file in "$deb" "$again/${deb##*/}"; do
    [[ $(stat -c %a "$file") == 644 ]] || fail "$file: mode $(stat -c %a "$file"), not 644"
  done
  size=$(dpkg-deb --contents "$deb" | awk '{
      size = substr($1, 1, 1) == "-" ? $3 : (substr($1, 1, 1) == "l" ? length($8) : 1024)
      total += int((size + 1023) / 1024) } END { print total }')
  checkFields "$deb" "Installed-Size $size"
done
checkFields "$demoDeb" "
Package tandril-demo
Version $version
Architecture $arch
Section utils
Priority optional
Maintainer .+ <.+@.+>
Depends (.*, )?ocl-icd-libopencl1( \([^)]*\))? \| libopencl(-1\.1-1 \| libopencl)?1(, .*)?
Recommends pocl-opencl-icd \| opencl-icd"
checkFields "$devDeb" "
Package libtandril-dev
Version $version
Architecture $arch
Multi-Arch same
Section libdevel
Priority optional
Maintainer .+ <.+@.+>
Depends $runtime \(= $version\), ocl-icd-opencl-dev \| opencl-dev"
checkFields "$runtimeDeb" "
Package $runtime
Version $version
Architecture $arch
Multi-Arch same
Section libs
Priority optional
Maintainer .+ <.+@.+>
Depends (.*, )?ocl-icd-libopencl1( \([^)]*\))? \| libopencl(-1\.1-1 \| libopencl)?1(, .*)?"
checkFields "$demoDbgsym" "
Package tandril-demo-dbgsym
Version $version
Architecture $arch
Section debug
Depends tandril-demo \(= $version\)
Build-Ids [0-9a-f]{40} [0-9a-f]{40} [0-9a-f]{40}"
checkFields "$runtimeDbgsym" "
Package $runtime-dbgsym
Version $version
Architecture $arch
Multi-Arch same
Section debug
Depends $runtime \(= $version\)
Build-Ids [0-9a-f]{40}"
# The program's field is left out, not "no" (which dpkg-deb --field prints for a missing one).
for deb in "$demoDeb" "$demoDbgsym"; do
  if grep -q '^Multi-Arch:' <<<"$(dpkg-deb --info "$deb" control)"; then
    fail "${deb##*/} has a Multi-Arch field"
  fi
done
# grep -q reads the captured text, not a pipe: with pipefail, a grep that stops at the first
# match can fail the pipe by killing dpkg-deb's tar with SIGPIPE.
grep -q -x "libtandril ${version%%.*} $runtime (>= $version)" \
  <<<"$(dpkg-deb --info "$runtimeDeb" shlibs)" ||
  fail "${runtimeDeb##*/}: no shlibs entry that takes later versions"
for deb in "${packages[@]}"; do
  description=$(field "$deb" Description)
  [[ $(wc -l <<<"$description") -ge 3 ]] || fail "${deb##*/}: no extended description"
done

# Every file of each package, folders left out.
files() { dpkg-deb --contents "$1" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort; }
expectFiles() { diff -u <(sort <<<"$2") <(files "$1") || fail "${1##*/}: other files than these"; }
expectFiles "$demoDeb" "usr/bin/tandril-demo
usr/bin/tandril-doctor
usr/libexec/tandril/tandril-doctor-probe
usr/share/doc/tandril-demo/changelog.gz
usr/share/doc/tandril-demo/copyright
usr/share/man/man1/tandril-demo.1.gz
usr/share/man/man1/tandril-doctor.1.gz
usr/share/tandril/test_program.cl"
lib=usr/lib/$multiarch
expectFiles "$devDeb" "usr/include/tandril.h
usr/include/tandril_export.h
$lib/cmake/tandril/tandril-shared-targets-release.cmake
$lib/cmake/tandril/tandril-shared-targets.cmake
$lib/cmake/tandril/tandril-static-targets-release.cmake
$lib/cmake/tandril/tandril-static-targets.cmake
$lib/cmake/tandril/tandrilConfig.cmake
$lib/cmake/tandril/tandrilConfigVersion.cmake
$lib/libtandril.a
$lib/libtandril.so
$lib/pkgconfig/tandril-static.pc
$lib/pkgconfig/tandril.pc
usr/share/doc/libtandril-dev/changelog.gz
usr/share/doc/libtandril-dev/copyright
usr/share/doc/libtandril-dev/examples/CMakeLists.txt
usr/share/doc/libtandril-dev/examples/main.cpp
usr/share/doc/libtandril-dev/examples/test_program.cl
usr/share/man/man3/tandril.3.gz"
expectFiles "$runtimeDeb" "$lib/$soname
$lib/$soname.${version#*.}
usr/share/doc/$runtime/changelog.gz
usr/share/doc/$runtime/copyright"
grep -q -F "$lib/libtandril.so -> $soname" <<<"$(dpkg-deb --contents "$devDeb")" ||
  fail "${devDeb##*/}: libtandril.so does not name $soname"
for deb in "$demoDbgsym" "$runtimeDbgsym"; do
  package=$(field "$deb" Package)
  expected="usr/share/doc/$package"
  for id in $(field "$deb" Build-Ids); do
    expected+=$'\n'"usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
  done
  expectFiles "$deb" "$expected"
  grep -q -F "usr/share/doc/$package -> ${package%-dbgsym}" <<<"$(dpkg-deb --contents "$deb")" ||
    fail "${deb##*/}: its documentation is not a link to ${package%-dbgsym}'s"
done

# The control members: the library's trigger registers it with ldconfig, and no maintainer
# script beside it calls ldconfig again; no package has scripts at all.
controlFiles() { dpkg-deb --ctrl-tarfile "$1" | tar -t | sed -n 's|^\./\(.\)|\1|p' | sort | paste -s -d ' '; }
for deb in "${debs[@]}"; do
  expected="control md5sums"
  [[ $deb == "$runtimeDeb" ]] && expected="control md5sums shlibs triggers"
  [[ $(controlFiles "$deb") == "$expected" ]] ||
    fail "${deb##*/}: control members '$(controlFiles "$deb")', not '$expected'"
done
grep -q -x "activate-noawait ldconfig" <<<"$(dpkg-deb --info "$runtimeDeb" triggers)" ||
  fail "${runtimeDeb##*/}: no ldconfig trigger"
# The copyright is the one licence's, in the machine-readable format, in every package.
for deb in "${packages[@]}"; do
  package=$(field "$deb" Package)
  copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/doc/$package/copyright")
  grep -q -x -E 'Format: [a-z]+:[^ ]*/copyright-format/1\.0/' <<<"$copyright" ||
    fail "${deb##*/}: the copyright is not in the DEP-5 format"
  [[ $(grep '^License:' <<<"$copyright" | sort -u) == "License: Expat" ]] ||
    fail "${deb##*/}: the copyright names other licences than Expat"
  grep -q -F 'Permission is hereby granted, free of charge' <<<"$copyright" ||
    fail "${deb##*/}: the copyright holds no Expat text"
  for name in Upstream-Contact Source; do
    grep -q "^$name: ." <<<"$copyright" || fail "${deb##*/}: the copyright has no $name"
  done
  # One licence in the tree and the packages: the same holder and year, the same words.
  [[ $(sed -n 's/^Copyright: //p' <<<"$copyright") == \
    "$(sed -n 's/^Copyright (c) //p' "$source/LICENSE")" ]] ||
    fail "${deb##*/}: the copyright's holder is not LICENSE's"
  diff -u <(sed -n '/^Permission is hereby/,$p' "$source/LICENSE") \
    <(awk '/^License: Expat$/ { text = ""; on = 1; next } on { text = text $0 "\n" }
      END { printf "%s", text }' <<<"$copyright" | sed 's/^ //; s/^\.$//') ||
    fail "${deb##*/}: the copyright's Expat text is not LICENSE's"
done
# Nothing at all at lintian's default, and at its most pedantic only information, none of it of
# the copyright, the modes, the owners or the maintainer scripts. The pedantic run also reports
# every tag of the default one, so one run tells both.
lintian --fail-on none -I -E --pedantic "${debs[@]}" >"$work/lintian-pedantic.log" 2>&1
cat "$work/lintian-pedantic.log"
grep -E '^[EWX]: ' "$work/lintian-pedantic.log" && fail "lintian: errors or warnings"
grep -E '^P: |^I: [^ ]+: [^ ]*(copyright|licen[cs]e|perm|owner|maintscript|ldconfig)' \
  "$work/lintian-pedantic.log" &&
  fail "lintian -I -E --pedantic: more than information, or of the copyright, modes or scripts"

for deb in "${debs[@]}"; do
  dpkg-deb -x "$deb" "$root"
done
# The shipped binaries are stripped, and their debug information is in the -dbgsym package under
# the build ID that each carries.
for pair in "usr/bin/tandril-demo|$demoDbgsym" "usr/bin/tandril-doctor|$demoDbgsym" \
  "usr/libexec/tandril/tandril-doctor-probe|$demoDbgsym" "$lib/$soname.${version#*.}|$runtimeDbgsym"; do
  binary=${pair%%|*} deb=${pair#*|}
  id=$(readelf -n "$root/$binary" | sed -n 's/^ *Build ID: //p')
  [[ " $(field "$deb" Build-Ids) " == *" $id "* ]] || fail "${deb##*/}: not the build ID of $binary, $id"
  grep -q -E '\] \.(symtab|debug_)' <<<"$(readelf -S -W "$root/$binary")" && fail "$binary is not stripped"
  debug=$root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  grep -q -F '] .debug_info' <<<"$(readelf -S -W "$debug" 2>/dev/null)" ||
    fail "${deb##*/}: no debug information for $binary"
  # Compressed: every .debug_ section that holds bytes has the C flag.
  readelf -S -W "$debug" 2>/dev/null | grep -E '\] \.debug_[a-z_]+ +PROGBITS' |
    grep -v -E 'PROGBITS +[0-9a-f]+ [0-9a-f]+ [0-9a-f]+ [0-9a-f]+ +[A-Z]*C' &&
    fail "${deb##*/}: debug sections not compressed"
  # Deduplicated: dwz finds almost nothing more to gain in them, decompressed (a second pass of
  # Debian 13's dwz still takes a few bytes; a file never deduplicated shrinks by a sixth).
  objcopy --decompress-debug-sections "$debug" "$work/dwz-again.debug"
  before=$(stat -c %s "$work/dwz-again.debug")
  dwz "$work/dwz-again.debug" 2>/dev/null || true
  after=$(stat -c %s "$work/dwz-again.debug")
  (((before - after) * 100 < before)) ||
    fail "${deb##*/}: dwz still shrinks the debug information of $binary ($before to $after bytes)"
  echo "${deb##*/}: $(stat -c %s "$debug") bytes of debug information for $binary"
  # As dh_strip links them: the debug file's name, and the CRC of its bytes as packed.
  link=$(readelf --string-dump=.gnu_debuglink "$root/$binary" | sed -n 's/^ *\[ *0\] *//p')
  echo "readelf --string-dump=.gnu_debuglink $binary: $link"
  if [[ $link != "${id:2}.debug" ]]; then
    fail "$binary: its .gnu_debuglink names '$link', not ${id:2}.debug"
  else
    objcopy --dump-section .gnu_debuglink="$work/debuglink" "$root/$binary" "$work/debuglink.elf"
    crc=$(tail -c 4 "$work/debuglink" | od -A n -t x4)
    [[ $crc == "$(gzip -1 -c "$debug" | tail -c 8 | head -c 4 | od -A n -t x4 --endian=little)" ]] ||
      fail "$binary: the CRC of its .gnu_debuglink,$crc, is not its debug file's"
  fi
  # The compressed sections' headers as the zeroing left them: a 64-bit one's reserved word 0,
  # which objcopy may leave as it found it in memory; a 32-bit header has no such word, and its
  # size there must be kept. Then the zeroing itself, on a copy with bytes planted in those words
  # (where objcopy happened to leave zeros): it must give the packed file again.
  class=$(readelf -h "$debug" 2>/dev/null | awk '$1 == "Class:" { print $2 }')
  cp "$debug" "$work/planted.debug"
  while read -r offset; do
    word=$(od -A n -t x4 -j $((0x$offset + 4)) -N 4 "$debug")
    if [[ $class == ELF64 && $word != " 00000000" ]]; then
      fail "${deb##*/}: the reserved word of a compressed section at 0x$offset is$word"
    elif [[ $class == ELF32 && $word == " 00000000" ]]; then
      fail "${deb##*/}: the size of a compressed section at 0x$offset is 0"
    fi
    if [[ $class == ELF64 ]]; then
      printf '\x5a\x5a\x5a\x5a' | dd of="$work/planted.debug" bs=1 seek=$((0x$offset + 4)) conv=notrunc status=none
    fi
  done < <(readelf -S -W "$debug" 2>/dev/null |
    sed -n -E 's/^ *\[ *[0-9]+\] [^ ]+ +[A-Z_]+ +[0-9a-f]+ ([0-9a-f]+) [0-9a-f]+ [0-9a-f]+ +[A-Z]*C.*/\1/p')
  cmake -DTANDRIL_CHDR_FILE="$work/planted.debug" -P "$source/cmake/debian/chdr.cmake"
  cmp "$debug" "$work/planted.debug" ||
    fail "${deb##*/}: the zeroing of the compressed sections' words does not give the packed file"
done
# The packed library exports what the built one does, and no other symbol survives its strip:
# --strip-unneeded keeps the dynamic symbols and drops .symtab.
"$source/tests/package/symbols.sh" "$root/$lib/$soname.${version#*.}" "$source/tests/package/symbols.txt" ||
  fail "the packed $soname does not export the listed symbols"
# gdb finds the lines through the debug files, as it would under /usr/lib/debug.
for pair in "usr/bin/tandril-demo main" "$lib/$soname.${version#*.} Tandril::waitForAll"; do
  binary=${pair% *} function=${pair#* }
  # The file as gdb's argument, which may hold a space, read after the folder is set.
  lines=$(gdb -nx -batch -iex "set debug-file-directory $root/usr/lib/debug" \
    -ex "info line $function" "$root/$binary" 2>&1)
  echo "gdb $binary: info line $function: $lines"
  grep -q -E '^Line [0-9]+ of "[^"]+\.cpp"' <<<"$lines" || fail "gdb finds no line of $function in $binary"
done

# Debian's hardening, as hardening-check reads the binaries: for the library, PIE does not
# apply. Both call protected libc functions (vsnprintf, fprintf), so fortify must say "yes";
# "unknown" (none called) would be a change to look at, not a pass.
hardening() {
  local binary=$1 pie=$2 line
  LC_ALL=C hardening-check "$root/$binary" >"$work/hardening.log" 2>&1 || true
  cat "$work/hardening.log"
  for line in "Position Independent Executable: $pie" "Stack protected: yes" \
    "Fortify Source functions: yes (some protected functions found)" \
    "Read-only relocations: yes" "Immediate binding: yes"; do
    grep -q -x -F " $line" "$work/hardening.log" || fail "$binary: hardening-check does not say '$line'"
  done
}
hardening usr/bin/tandril-demo yes
hardening usr/bin/tandril-doctor yes
hardening usr/libexec/tandril/tandril-doctor-probe yes
hardening "$lib/$soname.${version#*.}" "no, regular shared library (ignored)"

# Multi-Arch: same packages are installed side by side for several architectures, so every file
# they share must be the same on each: outside the triplet's folder (and the debug files, named
# by their build IDs) no machine code and no triplet.
for deb in "$devDeb" "$runtimeDeb" "$runtimeDbgsym"; do
  dpkg-deb --contents "$deb" | awk '$1 ~ /^-/ { sub(/^\.\//, "", $6); print $6 }' >"$work/shared-files"
  while read -r path; do
    [[ $path == "$lib/"* || $path == usr/lib/debug/.build-id/* ]] && continue
    [[ $(od -A n -t x1 -N 4 "$root/$path") == " 7f 45 4c 46" ]] && fail "${deb##*/}: $path is ELF"
    if grep -a -q -F -- "$multiarch" <(zcat -f "$root/$path"); then
      fail "${deb##*/}: $path names $multiarch"
    fi
  done <"$work/shared-files"
done

# The one export header serves both libraries: the shared one's export branch, the static one's
# empty macros under the define that the CMake package and tandril.pc --static give.
grep -q -x -F '#      define TANDRIL_EXPORT __attribute__((visibility("default")))' \
  "$root/usr/include/tandril_export.h" || fail "tandril_export.h has no export branch"
staticFlags=$(PKG_CONFIG_PATH=$root/$lib/pkgconfig pkg-config --static --cflags tandril)
grep -q -F -- -DTANDRIL_STATIC_DEFINE <<<"$staticFlags" ||
  fail "tandril.pc --static does not define TANDRIL_STATIC_DEFINE"
# Installed, the .pc files name /usr, whose folders pkg-config leaves out as the system's, as
# for Debian's libraries; the extracted tree's are read with its prefix given.
threads=$(sed -n 's/^Libs.private: *//p' "$root/$lib/pkgconfig/tandril.pc")
for pair in "tandril|-ltandril -lOpenCL" \
  "tandril-static|-DTANDRIL_STATIC_DEFINE /$lib/libtandril.a ${threads:+$threads }-lOpenCL"; do
  # pkgconf pads with a space at one end or the other, by version: only the words count.
  read -r -a words < <(PKG_CONFIG_PATH=$root/$lib/pkgconfig pkg-config --cflags --libs "${pair%%|*}")
  flags=${words[*]}
  echo "pkg-config --cflags --libs ${pair%%|*}: $flags"
  [[ $flags == "${pair#*|}" ]] || fail "${pair%%|*}.pc gives '$flags', not '${pair#*|}'"
done
inTree=--define-variable=prefix=${root// /\\ }/usr
# The manual pages render without a warning, as check.manpage asks of the sources.
for page in man1/tandril-demo.1.gz man1/tandril-doctor.1.gz man3/tandril.3.gz; do
  zcat "$root/usr/share/man/$page" | groff -man -ww -z 2>"$work/man.log"
  [[ -s "$work/man.log" ]] && fail "the manual page $page: $(cat "$work/man.log")"
done

# The installed program, run where its kernel is installed; it has the library built in.
grep -q -F libtandril <<<"$(readelf -d "$root/usr/bin/tandril-demo")" && fail "the program needs libtandril"
export POCL_CACHE_DIR=$work/pocl-cache
(cd "$root/usr/share/tandril" && "$demo") >"$work/expected"
(cd "$root/usr/share/tandril" && "$root/usr/bin/tandril-demo") >"$work/output" ||
  fail "the extracted program exited with $?"
tail -n 2 "$work/expected" | diff -u <(printf 'Input:  AAAAAAAAAA\nOutput: ABCDEABCDE\n') - ||
  fail "the reference run did not succeed"
cmp "$work/expected" "$work/output" || {
  diff -u "$work/expected" "$work/output" || true
  fail "the extracted program's output differs"
}
# The extracted doctor finds its probe at its installed place, beside it in libexec/tandril.
"$root/usr/bin/tandril-doctor" >"$work/doctor" || true
grep -q -E '^\[.+\] Loader: /' "$work/doctor" ||
  fail "the extracted doctor found no probe or no loader: $(cat "$work/doctor")"

# The client, against the extracted tree alone: find_package takes the static library unless
# the client builds shared libraries, and COMPONENTS static or shared wins over that either way;
# pkg-config's -ltandril takes the shared one.
export LD_LIBRARY_PATH=$root/$lib
for mode in find_package find_package_shared static_component shared_component pkg_config; do
  client=$work/client-$mode
  arguments=(-DTANDRIL_CLIENT_MODE=find_package)
  case $mode in
  find_package_shared) arguments+=(-DBUILD_SHARED_LIBS=ON) ;;
  static_component) arguments+=(-DTANDRIL_CLIENT_COMPONENT=static -DBUILD_SHARED_LIBS=ON) ;;
  shared_component) arguments+=(-DTANDRIL_CLIENT_COMPONENT=shared) ;;
  pkg_config) arguments=(-DTANDRIL_CLIENT_MODE=pkg_config -DPKG_CONFIG_ARGN="$inTree") ;;
  esac
  if PKG_CONFIG_PATH=$root/$lib/pkgconfig cmake -S "$source/tests/package/client" -B "$client" \
    "${arguments[@]}" -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_BUILD_TYPE=Release "$@" \
    >"$client.log" 2>&1 && cmake --build "$client" >>"$client.log" 2>&1; then
    # Nothing of the library may come from outside the extracted tree.
    grep -h -E '^(tandril_DIR|pkgcfg_lib_tandril_tandril):' "$client/CMakeCache.txt" |
      grep -v -F "=$root/$lib/" && fail "the $mode client found the library elsewhere"
    needed=$(readelf -d "$client/libtandril-client-work.so" | grep -c -F "[$soname]" || true)
    [[ $mode == find_package || $mode == static_component ]] && expected=0 || expected=1
    [[ $needed == "$expected" ]] || fail "the $mode client needs $soname $needed times, not $expected"
    (cd "$root/usr/share/tandril" && "$client/tandril-client") >"$client.output"
    diff -u <(echo ABCDEABCDE) "$client.output" || fail "the $mode client's output differs"
  else
    fail "the $mode client did not build: $(cat "$client.log")"
  fi
done

# The -dev package's example, built where it lies from a copy of the folder, as its
# CMakeLists.txt says, and the same source linked statically through tandril-static.pc: that
# program needs no libtandril.so, and only the loader of OpenCL's shared libraries.
examples=$root/usr/share/doc/libtandril-dev/examples
example=$work/example
cp -r "$examples" "$example"
if cmake -S "$example" -B "$example/build" -DCMAKE_PREFIX_PATH="$root/usr" "$@" >"$example.log" 2>&1 &&
  cmake --build "$example/build" >>"$example.log" 2>&1; then
  (cd "$example/build" && ./tandril-example) >"$example.output" || fail "the example exited with $?"
  tail -n 1 "$example.output" | diff -u <(echo ABCDEABCDE) - || fail "the example's output differs"
else
  fail "the example did not build: $(cat "$example.log")"
fi
# The flags as words, split as pkg-config escapes them (a space of the path as "\ ").
mapfile -d "" -t linkFlags < <(PKG_CONFIG_PATH=$root/$lib/pkgconfig \
  pkg-config "$inTree" --cflags --libs tandril-static | xargs printf '%s\0')
if c++ -std=c++17 -Wall -Wextra -Werror "$examples/main.cpp" "${linkFlags[@]}" -o "$example/static"; then
  linked=$(ldd "$example/static")
  echo "ldd of the static example:"
  echo "$linked"
  grep -F libtandril <<<"$linked" && fail "the example linked by tandril-static.pc needs libtandril"
  (cd "$examples" && "$example/static") >"$example.static-output" || fail "the static example exited with $?"
  tail -n 1 "$example.static-output" | diff -u <(echo ABCDEABCDE) - ||
    fail "the static example's output differs"
else
  fail "the example did not link with tandril-static.pc"
fi

# The plain Release build's packages: no lintian error, and Multi-Arch: same only where every
# library and its CMake and pkg-config files lie in /usr/lib/<triplet>.
plainDebs=("$plain"/*.deb)
lintian --fail-on none "${plainDebs[@]}" >"$work/plain-lintian.log" 2>&1
echo "lintian, the plain Release build's packages:"
cat "$work/plain-lintian.log"
grep -E '^E: ' "$work/plain-lintian.log" && fail "lintian: errors in the plain Release build's packages"
for deb in "${plainDebs[@]}"; do
  outside=$(files "$deb" | grep -E '^usr/lib/' | grep -v -E "^usr/lib/$multiarch/" || true)
  if [[ -n $outside && $(field "$deb" Multi-Arch) == same ]]; then
    fail "${deb##*/} is Multi-Arch: same with files outside usr/lib/$multiarch: $outside"
  fi
done
[[ ${#plainDebs[@]} -ge 2 ]] || fail "the plain Release build made ${#plainDebs[@]} packages"

# A package of a client built against the runtime: dpkg-shlibdeps takes its dependency from the
# runtime's shlibs file, and the next version of the same SONAME, installed in a scratch dpkg
# database, satisfies it.
shlibdeps=$work/shlibdeps
mkdir -p "$shlibdeps/debian" "$shlibdeps/admin"
dpkg-deb -R "$runtimeDeb" "$shlibdeps/debian/$runtime"
printf 'Source: client\n\nPackage: client\nArchitecture: any\n' >"$shlibdeps/debian/control"
if cp "$work/client-pkg_config/libtandril-client-work.so" "$shlibdeps/" &&
  depends=$(cd "$shlibdeps" && dpkg-shlibdeps -O libtandril-client-work.so 2>"$shlibdeps.log"); then
  echo "the client's $depends"
  wanted=$(grep -o -E "[=,] $runtime( \([^)]*\))?(,|$)" <<<"$depends" | sed -E 's/^[=,] //; s/,$//')
  [[ $wanted == "$runtime (>= $version)" ]] || fail "the client's package wants '$wanted'"
  printf 'Package: %s\nStatus: install ok installed\nVersion: %s\nArchitecture: %s\n' \
    "$runtime" "${version%%.*}.$((${version#*.} + 1))" "$arch" >"$shlibdeps/admin/status"
  (cd "$shlibdeps" && dpkg-checkbuilddeps --admindir=admin -d "$wanted") ||
    fail "the next $runtime does not satisfy '$wanted'"
else
  fail "dpkg-shlibdeps found no dependencies for the client: $(cat "$shlibdeps.log")"
fi

[[ $failures -eq 0 ]] || exit 1
if [[ -n ${skipReason:-} ]]; then
  echo "skipped: $skipReason; the rest passed"
  exit 77
fi
