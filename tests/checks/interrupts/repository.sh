# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# A making step of tests/checks/interrupts.sh's own kind, copied into its tree as
# scripts/roots/make/repository.sh: clinfo's package, as make/packages.sh fetched it and before
# the making's apt-get clean, kept in the root as a package repository of its own at
# /var/local/repository, which the check's upgrade cases use in place of the network.

make_repository() {
  local repository=$1/var/local/repository deb
  deb=$(compgen -G "$1/var/cache/apt/archives/clinfo_*.deb")
  mkdir -p "$repository"
  cp "$deb" "$repository/"
  deb=$repository/${deb##*/}
  {
    dpkg-deb -f "$deb"
    printf 'Filename: ./%s\nSize: %s\nSHA256: %s\n\n' "${deb##*/}" "$(stat -c %s "$deb")" \
      "$(sha256sum <"$deb" | cut -d ' ' -f 1)"
  } >"$repository/Packages"
  # Its hashes tell apt which index files there are; the date, that it is current.
  printf 'Date: %s\nSHA256:\n %s %s Packages\n' "$(LC_ALL=C date -u '+%a, %d %b %Y %T UTC')" \
    "$(sha256sum <"$repository/Packages" | cut -d ' ' -f 1)" \
    "$(stat -c %s "$repository/Packages")" >"$repository/Release"
  say "clinfo's package kept as the repository /var/local/repository"
}
