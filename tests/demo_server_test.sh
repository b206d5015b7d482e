#!/usr/bin/env bash
# The demo update tree, served by nginx: every file the updater would fetch is there, the
# version file names this build, the section files use every keyword of their format, and the
# release is signed: minisign accepts the manifest, which lists every file with its SHA-256.
#   demo_server_test.sh VERSION PUBLISH
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
version=$1 publish=$2
scratch=$(mktemp -d)
fail() { echo "FAIL: $*" >&2; exit 1; }

# A loopback port that is free now; nginx would refuse to start on a taken one.
for _ in 1 2 3 4 5; do
    host="127.0.0.1:$((20000 + RANDOM % 30000))"
    "$root/demo/make-tree.sh" "$scratch/www" "$host" "$version" "$publish" "$scratch/key" \
        >/dev/null
    "$root/demo/serve.sh" start "$scratch/www" "$host" "$scratch/nginx" 2>/dev/null && break
    host=""
done
[ -n "$host" ] || fail "nginx did not start"
trap '"$root/demo/serve.sh" stop "$scratch/nginx"; rm -rf "$scratch"' EXIT
base="http://$host/qzr/downloads_public/updater/"
fetch() { curl -fsS --max-time 10 "$1"; }

fetch "${base}version.txt" >"$scratch/version.txt" || fail "version.txt"
[ "$(head -n 1 "$scratch/version.txt" | tr -d '\r')" = "$version" ] || fail "version.txt names another version"
for image in top left right; do
    fetch "$base$image.png" >"$scratch/image" || fail "$image.png"
    [ "$(head -c 4 "$scratch/image" | tail -c 3)" = PNG ] || fail "$image.png is no PNG image"
done
fetch "${base}endnote.txt" | grep -q . || fail "endnote.txt"
fetch "${base}VsthDemoUpdater.zip" >/dev/null || fail "VsthDemoUpdater.zip"

# Walk each section file as the updater reads it and fetch every file line from its URL.
keywords=""
for section in $(fetch "${base}filenames.txt" | tr -d '\r'); do
    fetch "$section" | tr -d '\r' >"$scratch/section.txt"
    keywords+=$(awk '
        function arg() { getline; return $0 }
        /^(DESC|NOTE)$/ { print $0; end = "END" $0; while ((getline line) > 0 && line != end) {}; next }
        /^FOLDER$/ { print "FOLDER"; if (arg() == "\\") print "FOLDER-ROOT"; next }
        /^(NAME|VERSION|SUBFOLDER|DELETE)$/ { print $0; arg(); next }
        /^URL$/ { print "URL"; url = arg(); next }
        /^RENAME$/ { print "RENAME"; arg(); arg(); next }
        /^(NOAUTO|END)$/ { print $0; next }
        /^$/ { next }
        { print (toupper(substr($0, length($0) - 2)) == "ZIP" ? "ARCHIVE" : "FILE"), url $0 }
    ' "$scratch/section.txt")$'\n'
done
while read -r kind address; do
    [ -n "$address" ] || continue
    fetch "$address" >"$scratch/payload" || fail "$address"
    if [ "$kind" = ARCHIVE ]; then
        unzip -Z1 "$scratch/payload" >"$scratch/entries" || fail "$address is no zip archive"
        grep -q '/$' "$scratch/entries" || fail "$address has no folder entries"
    fi
done <<<"$keywords"
for keyword in NAME NOAUTO DESC NOTE FOLDER FOLDER-ROOT SUBFOLDER URL DELETE RENAME VERSION END \
    FILE ARCHIVE; do
    grep -q "^$keyword\b" <<<"$keywords" || fail "no section file uses $keyword"
done
[ "$(grep -c '^NAME$' <<<"$keywords")" -ge 4 ] || fail "too few sections"

# The signed release: the signature holds for the served manifest, and every file the manifest
# lists is served with its size and SHA-256.
fetch "${base}release.manifest" >"$scratch/release.manifest" || fail "release.manifest"
fetch "${base}release.manifest.minisig" >"$scratch/release.manifest.minisig" ||
    fail "release.manifest.minisig"
minisign -V -q -p "$scratch/key/minisign.pub" -m "$scratch/release.manifest" ||
    fail "minisign refuses the signature of release.manifest"
[ "$(head -n 1 "$scratch/release.manifest")" = "vsth-release-manifest 1" ] || fail "manifest header"
listed=0
while read -r kind size digest path; do
    [ "$kind" = file ] || continue
    fetch "$base$path" >"$scratch/payload" || fail "$path is listed but not served"
    [ "$(stat -c %s "$scratch/payload")" = "$size" ] || fail "$path: size differs from the manifest"
    [ "$(sha256sum <"$scratch/payload" | cut -d' ' -f1)" = "$digest" ] ||
        fail "$path: SHA-256 differs from the manifest"
    listed=$((listed + 1))
done <"$scratch/release.manifest"
[ "$listed" -ge 15 ] || fail "the manifest lists only $listed files"
echo "the demo update server serves a complete tree on $host"
