#!/usr/bin/env bash
# Fetches Debian source packages and unpacks them, through a sources list of
# its own, so that the machine's apt configuration is left as it is. The
# archive and the suite are those the machine installs its packages from
# (the first of its entries for the main component of a release itself,
# not of its updates), so a machine behind a mirror or a proxy fetches
# through it.
#
#   scripts/debian-source.sh DIR PACKAGE...
#
# Leaves each package unpacked in DIR/src/PACKAGE-VERSION (anything DIR/src
# held before is removed); apt's lists and downloads stay in DIR/apt.
# Needs dpkg-dev (dpkg-source) and the unpackers of the packages' files.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 DIR PACKAGE..." >&2
  exit 2
fi
dir=$1
shift
apt_dir="$dir/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
# The machine's entries as apt reads them: address and suite a line.
archive=
suite=
while read -r uri release; do
  if [ -z "$archive" ] || { [[ $suite == *-* ]] && [[ $release != *-* ]]; }; then
    archive=$uri
    suite=$release
  fi
done < <(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' \
  'Component: main' 'Target-Of: deb')
if [ -z "$archive" ]; then
  echo "$0: the machine's apt configuration names no archive with a main component" >&2
  exit 1
fi
echo "deb-src $archive $suite main" > "$apt_dir/sources.list"
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
          -o APT::Sandbox::User=root -o Debug::NoLocking=1)
apt-get "${apt_opts[@]}" update >/dev/null
rm -rf "$dir/src" && mkdir -p "$dir/src"
(cd "$dir/src" && apt-get "${apt_opts[@]}" source --download-only "$@" >/dev/null)
for dsc in "$dir/src"/*.dsc; do
  (cd "$dir/src" && dpkg-source --no-check -x "$dsc" >/dev/null)
done
