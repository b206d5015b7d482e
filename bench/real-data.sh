#!/usr/bin/env bash
# The benches on real game data from Debian's packages instead of generated files: a tree of
# many files of mixed sizes installed in sections (bench/files.sh, against curl, curl --parallel
# 8 and aria2c -j8) and a large archive of game assets installed as one section
# (bench/install.sh, against curl | bsdtar), each on loopback and through the latency proxy.
# The packages are fetched once with `apt-get download` into build/bench/real-data/cache and
# unpacked beside it; a second run fetches nothing.
#   bench/real-data.sh [--tree PACKAGE] [--archive PACKAGE] [--files N] [--runs N]
#                      [--rtt MS] [--rate MBIT] [--only tree|archive] [--prepare]
#   --tree     the tree's package (default supertuxkart-data): its largest data folder, one
#              section per top-level folder, FOLDER and SUBFOLDER for each level
#   --archive  the archive's package (default 0ad-data): its largest zip archive with its
#              missing folder entries added by vsth-publish fix-zip; a package without one is
#              packed with zip -D and mended the same way
#   --files    only N of the tree's files, spread over all of it (and only those in a packed
#              archive); default all
#   --runs     runs of each bench (default 3); --rtt and --rate: the emulated link (40 ms,
#              50 Mbit/s per connection); --only: the tree or the archive alone; --prepare:
#              fetch and prepare only
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# shellcheck source=scripts/packages.sh
. scripts/packages.sh
# shellcheck disable=SC2086
require_packages $BUILD_PACKAGES nginx curl aria2 libarchive-tools python3 zip unzip

tree_package=supertuxkart-data
archive_package=0ad-data
files=0 runs=3 rtt=40 rate=50 only="" prepare_only=""
while [ $# -gt 0 ]; do
    case $1 in
    --tree) tree_package=$2; shift 2 ;;
    --archive) archive_package=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --rtt) rtt=$2; shift 2 ;;
    --rate) rate=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --prepare) prepare_only=1; shift ;;
    *) sed -n '8,20s/^# \{0,1\}//p' "$0" >&2; exit 2 ;;
    esac
done
build_project vsth-publish >/dev/null
data=$root/build/bench/real-data
mkdir -p "$data/cache" "$data/unpacked"

# Unpacks package $1, fetched into the cache when it is not there yet; prints the folder.
unpacked() {
    local package=$1 deb
    deb=$(find "$data/cache" -maxdepth 1 -name "${package}_*.deb" | sort | tail -n 1)
    if [ -z "$deb" ]; then
        echo "fetching $package with apt-get download" >&2
        (cd "$data/cache" && apt-get download -q "$package" >&2) || {
            echo "apt-get download $package failed; run apt-get update first" >&2
            exit 1
        }
        deb=$(find "$data/cache" -maxdepth 1 -name "${package}_*.deb" | sort | tail -n 1)
    fi
    local folder=$data/unpacked/$package
    if [ "$(cat "$folder.from" 2>/dev/null)" != "$deb" ]; then
        rm -rf "$folder" && mkdir -p "$folder"
        dpkg-deb -x "$deb" "$folder"
        echo "$deb" >"$folder.from"
    fi
    echo "$folder"
}

# The folder of a package's game data: the largest folder under usr/share/games or usr/share
# that is not documentation or desktop integration, and below it as long as it holds only one
# folder. Then the files an updater can install as they are, under that folder, one a line:
# names a URL holds without escapes, that Windows can hold, that are no keyword of the section
# language, and that the updater would not take for archives.
game_files() {
    python3 - "$1" <<'PY'
import os, re, sys
top = sys.argv[1]
skip = {"doc", "doc-base", "lintian", "man", "menu", "applications", "icons", "pixmaps",
        "metainfo", "appdata", "games", "bug"}
def size(folder):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, names in os.walk(folder)
               for f in names if os.path.isfile(os.path.join(d, f)))
candidates = []
for parent in ("usr/share/games", "usr/share"):
    base = os.path.join(top, parent)
    if os.path.isdir(base):
        candidates += [os.path.join(base, n) for n in os.listdir(base)
                       if n not in skip and os.path.isdir(os.path.join(base, n))]
folder = max(candidates, key=size)
while True:
    entries = os.listdir(folder)
    if len(entries) != 1 or not os.path.isdir(os.path.join(folder, entries[0])):
        break
    folder = os.path.join(folder, entries[0])
keywords = {"NAME", "END", "VERSION", "FOLDER", "SUBFOLDER", "URL", "DELETE", "RENAME", "NOTE",
            "ENDNOTE", "DESC", "ENDDESC", "NOAUTO"}
safe = re.compile(r"[A-Za-z0-9._~+-]+")
device = re.compile(r"(con|prn|aux|nul|com[1-9]|lpt[1-9])(\..*)?", re.I)
def fits(path):
    steps = path.split("/")
    return (all(safe.fullmatch(s) and not s.endswith(".") and not device.fullmatch(s)
                and s not in keywords for s in steps)
            and len(steps[-1]) >= 3 and not steps[-1].lower().endswith("zip"))
print(folder)
for d, dirs, names in os.walk(folder):
    dirs.sort()
    for name in sorted(names):
        path = os.path.join(d, name)
        relative = os.path.relpath(path, folder)
        if os.path.isfile(path) and not os.path.islink(path) and fits(relative):
            print(relative)
PY
}

# Makes the tree $2 from the files of package folder $1: www/ holds N of them (all when N is
# 0) as hard links, lists/ the section file (one section per top-level folder, FOLDER and
# SUBFOLDER for each level), the curl and aria2c lists for the base address @BASE@, the count
# and a line about the tree.
make_tree() {
    local chosen
    chosen=$(mktemp)
    game_files "$1" >"$chosen"
    python3 - "$chosen" "$2" "$files" "$tree_package" <<'PY'
import os, shutil, statistics, sys
listing, out, wanted, package = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
with open(listing) as f:
    folder, *paths = f.read().splitlines()
if 0 < wanted < len(paths):
    paths = [paths[i * len(paths) // wanted] for i in range(wanted)]
shutil.rmtree(out, ignore_errors=True)
for path in paths:
    target = os.path.join(out, "www", path)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    try:
        os.link(os.path.join(folder, path), target)
    except OSError:
        shutil.copyfile(os.path.join(folder, path), target)
by_folder = {}
for path in paths:
    by_folder.setdefault(os.path.dirname(path), []).append(os.path.basename(path))
sections = {}
for where in sorted(by_folder):
    sections.setdefault(where.split("/")[0] if where else "", []).append(where)
lines, curl, aria2 = [], [], []
for top in sorted(sections):
    lines += ["NAME", f"Data {top}" if top else "Data", "DESC", f"The files of {top or 'the top folder'}.",
              "ENDDESC"]
    for where in sections[top]:
        steps = where.split("/") if where else []
        # FOLDER makes one level, SUBFOLDER each further one.
        lines += ["FOLDER", steps[0] if steps else "\\"]
        for step in steps[1:]:
            lines += ["SUBFOLDER", step]
        lines += ["URL", "@BASE@" + (where + "/" if where else "")]
        lines += by_folder[where]
    lines += ["VERSION", "1", "END"]
for path in paths:
    curl += [f'url = "@BASE@{path}"', f'output = "{path}"']
    aria2 += [f"@BASE@{path}", f"  out={path}"]
os.makedirs(os.path.join(out, "lists"))
def write(name, text, newline=None):
    with open(os.path.join(out, "lists", name), "w", newline=newline) as f:
        f.write(text)
# The server's files are written for Windows: CR LF line ends.
write("files.txt.in", "".join(line + "\r\n" for line in lines), "")
write("curl.config.in", "\n".join(curl) + "\n")
write("aria2.input.in", "\n".join(aria2) + "\n")
write("count", f"{len(paths)}\n")
sizes = sorted(os.path.getsize(os.path.join(folder, p)) for p in paths)
write("about", f"{sum(sizes) / 1048576:.0f} MiB in {len(sections)} sections, median "
      f"{statistics.median(sizes) / 1024:.1f} KiB, largest {sizes[-1] / 1048576:.1f} MiB, from {package}\n")
PY
    rm -f "$chosen"
}

# Makes the archive $2/game.zip from package folder $1: its largest zip archive (by content,
# whatever its name), or its game files packed by zip -D; either way through fix-zip, which
# adds the folder entries that the updater needs.
make_archive_of() {
    local folder=$1 out=$2 largest chosen
    mkdir -p "$out"
    largest=$(python3 - "$folder" <<'PY'
import os, sys
found = []
for d, _, names in os.walk(sys.argv[1]):
    for name in names:
        path = os.path.join(d, name)
        if os.path.isfile(path) and not os.path.islink(path):
            with open(path, "rb") as f:
                if f.read(4) == b"PK\x03\x04":
                    found.append((os.path.getsize(path), path))
print(max(found)[1] if found else "")
PY
)
    if [ -z "$largest" ]; then
        chosen=$(mktemp)
        game_files "$folder" >"$chosen"
        python3 - "$chosen" "$files" <<'PY' >"$chosen.list"
import sys
with open(sys.argv[1]) as f:
    paths = f.read().splitlines()[1:]
wanted = int(sys.argv[2])
if 0 < wanted < len(paths):
    paths = [paths[i * len(paths) // wanted] for i in range(wanted)]
print("\n".join(paths))
PY
        largest=$out/packed-without-folders.zip
        rm -f "$largest"
        (cd "$(head -n 1 "$chosen")" && zip -q -D -X "$largest" -@ <"$chosen.list")
        rm -f "$chosen" "$chosen.list"
    fi
    build/vsth-publish fix-zip "$largest" "$out/game.zip" >&2
    echo "$largest" >"$out/from"
}

if [ "$only" != archive ]; then
    tree_folder=$(unpacked "$tree_package")
    make_tree "$tree_folder" "$data/tree"
    echo "tree: $(cat "$data/tree/lists/count") files, $(cat "$data/tree/lists/about")"
fi
if [ "$only" != tree ]; then
    archive_folder=$(unpacked "$archive_package")
    prepared=$data/archive-$archive_package-$files
    [ -s "$prepared/game.zip" ] || make_archive_of "$archive_folder" "$prepared"
    echo "archive: $prepared/game.zip, from $(cat "$prepared/from")"
fi
[ -n "$prepare_only" ] && exit 0

if [ "$only" != archive ]; then
    for link in 0 "$rtt"; do
        echo
        echo "== the tree of $tree_package, $([ "$link" = 0 ] && echo "on loopback" ||
            echo "through the latency proxy") =="
        BENCH_TREE=$data/tree bench/files.sh 0 "$link" "$rate" "$runs"
    done
fi
if [ "$only" != tree ]; then
    for link in 0 "$rtt"; do
        echo
        echo "== the archive of $archive_package, $([ "$link" = 0 ] && echo "on loopback" ||
            echo "through the latency proxy") =="
        BENCH_ARCHIVE=$prepared/game.zip bench/install.sh 0 0 "$link" "$rate" "$runs"
    done
fi
