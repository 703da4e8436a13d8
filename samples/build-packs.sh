#!/usr/bin/env bash
# Zips the sample packs: every folder packs/<category>/<pack>/ becomes
# OUT/cache/<category>/<pack>.zip holding that folder's contents (the collection folder, and a
# "__MACOSX" folder where the sample has one). Files named "*.to-binary" are written as binary
# property lists without that suffix. Members are stored in sorted order, the collection folder
# first and "__MACOSX" last as macOS's archiver does, with fixed dates so that a rebuild gives
# the same archive.
#
# Usage: build-packs.sh SAMPLES_FOLDER OUT_FOLDER PLIST_BINARY_TOOL
set -euo pipefail

samples="$1"
out="$2"
to_binary="$3"

rm -rf "$out/cache" "$out/staging" "$out/seed"
mkdir -p "$out/cache" "$out/staging" "$out/seed"
cp "$samples"/seed/*.json "$out/seed/"

for category_dir in "$samples"/packs/*/; do
  category="$(basename "$category_dir")"
  mkdir -p "$out/cache/$category"
  for pack_dir in "$category_dir"*/; do
    pack="$(basename "$pack_dir")"
    stage="$out/staging/$category/$pack"
    mkdir -p "$(dirname "$stage")"
    cp -R "$pack_dir" "$stage"
    while IFS= read -r -d '' source; do
      "$to_binary" "$source" "${source%.to-binary}"
      rm "$source"
    done < <(find "$stage" -name '*.to-binary' -print0)
    find "$stage" -exec touch -h -d '2024-05-02 09:30:00' {} +
    (
      cd "$stage"
      {
        find . -mindepth 1 -not -path './__MACOSX' -not -path './__MACOSX/*' | LC_ALL=C sort
        [ ! -d __MACOSX ] || find ./__MACOSX | LC_ALL=C sort
      } | sed 's|^\./||' | zip -q -X -@ "$out/cache/$category/$pack.zip"
    )
  done
done
rm -rf "$out/staging"
