#!/usr/bin/env bash
# Makes the demo update server's tree: everything the updater fetches, drawn and packed here.
#   make-tree.sh OUT HOST VERSION [PUBLISH KEY_DIR]
# OUT receives qzr/downloads_public/updater/; HOST (with port) is the server the files name;
# VERSION is the updater version string that version.txt announces. With PUBLISH (the
# vsth-publish program) and KEY_DIR, the release is signed as a studio signs it: the manifest
# is written and signed with the demo's throw-away key pair in KEY_DIR, made there when missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1 host=$2 version=$3 publish=${4:-} keys=${5:-}
base="http://$host/qzr/downloads_public/updater/"
tree="$out/qzr/downloads_public/updater"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rm -rf "$tree"
mkdir -p "$tree/sections"

# The server's files are written for Windows: CR LF line ends.
crlf() { sed 's/\r*$/\r/'; }

printf '%s\r\n' "$version" >"$tree/version.txt"
printf '%s\r\n' "${base}sections/game.txt" "${base}sections/patches.txt" >"$tree/filenames.txt"
for section in game patches; do
    sed "s|@BASE@|$base|g" "$here/sections/$section.txt" | crlf >"$tree/sections/$section.txt"
done
crlf <"$here/endnote.txt" >"$tree/endnote.txt"

# Payload: small texts, and files large enough that the progress display moves.
payload() { mkdir -p "$(dirname "$1")"; cat >"$1"; }
mkdir -p "$tree/files"/{game,maps,sound,textures,patch101,editor}
printf 'Vestrahold demo launcher (stand-in for the game program)\r\n' >"$tree/files/game/VsthDemo.txt"
printf '[Video]\r\nWidth=1280\r\nHeight=720\r\n[Start]\r\nIntro=yes\r\n' >"$tree/files/game/settings.ini"
printf 'Vestrahold demo 1.0\r\n- first public demo\r\n' >"$tree/files/game/changes_1.0.txt"
seq -f 'sound sample %g' 1 150000 >"$tree/files/sound/soundbank.bin"
printf '[Video]\r\nWidth=1920\r\nHeight=1080\r\n[Start]\r\nIntro=no\r\n' >"$tree/files/patch101/settings.ini"
printf 'Vestrahold demo 1.01\r\n- the intro can be skipped\r\n- full HD by default\r\n' \
    >"$tree/files/patch101/changes_1.01.txt"

# Archives hold folder entries ("Maps/") ahead of the files in them.
pack() {
    local archive=$1 folder=$2
    (cd "$work/$folder" && zip -q -X -r "$archive" .)
}
seq -f 'harbour tile %g' 1 40000 | payload "$work/maps/Maps/harbour.map"
seq -f 'fortress tile %g' 1 30000 | payload "$work/maps/Maps/fortress.map"
seq -f 'harbour theme %g' 1 90000 | payload "$work/music/Music/harbour.ogg"
seq -f 'fortress theme %g' 1 90000 | payload "$work/music/Music/fortress.ogg"
seq -f 'stone texel %g' 1 120000 | payload "$work/textures/Large/stone.dds"
seq -f 'wood texel %g' 1 120000 | payload "$work/textures/Large/wood.dds"
printf 'Vestrahold map editor preview 0.3b\r\n' | payload "$work/editor/Editor/VsthEdit.txt"
seq -f 'island tile %g' 1 5000 | payload "$work/editor/Editor/Samples/island.map"
printf 'The newest updater would be offered here.\r\n' | payload "$work/updater/README.txt"
pack "$tree/files/maps/maps.zip" maps
pack "$tree/files/sound/music.zip" music
pack "$tree/files/textures/textures_hd.zip" textures
pack "$tree/files/editor/editor.zip" editor
pack "$tree/VsthDemoUpdater.zip" updater

# Banners: a night sky over a hill fort, drawn from shapes.
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
sky=(-define png:exclude-chunks=date,time +set date:create +set date:modify)
convert -size 760x84 gradient:'#101a26-#2c4660' \
    -fill '#0a1119' -draw 'polygon 0,84 90,40 170,62 260,30 360,70 470,36 560,58 660,28 760,50 760,84' \
    -fill '#e8d9a8' -font "$font" -pointsize 34 -annotate +24+50 'Vestrahold' \
    -fill '#b9c7d6' -pointsize 16 -annotate +250+50 'Demo Updater' \
    "${sky[@]}" "$tree/top.png"
for side in left right; do
    convert -size 120x420 gradient:'#2c4660-#101a26' \
        -fill '#e8d9a8' -draw 'circle 30,60 38,60' -draw 'circle 88,140 92,140' \
        -fill '#0a1119' -draw 'polygon 0,420 0,300 30,300 30,250 50,250 50,300 70,300 70,220 100,220 100,300 120,300 120,420' \
        -fill '#e8d9a8' -draw 'rectangle 78,240 90,256' \
        "${sky[@]}" "$tree/$side.png"
done
convert "$tree/right.png" -flop "${sky[@]}" "$tree/right.png"

if [ -n "$publish" ]; then
    # A key pair for the demo only, without a password; it never leaves the build folder.
    if [ ! -f "$keys/minisign.key" ]; then
        mkdir -p "$keys"
        minisign -G -W -p "$keys/minisign.pub" -s "$keys/minisign.key" >/dev/null
    fi
    "$publish" check "$tree" "$base" >/dev/null
    "$publish" manifest "$tree" >/dev/null
    minisign -S -s "$keys/minisign.key" -m "$tree/release.manifest" >/dev/null
    echo "Signed the release with the demo key $keys/minisign.pub"
fi
echo "Demo update tree made in $tree for $base"
