#!/usr/bin/env bash
# A studio tries its release on a staging server as docs/publishing.md tells it: the commands
# of "Try it on a staging server" are taken from the guide and run as they stand, on the demo's
# tree, with a staging key pair and nginx on a loopback address. Then an updater for that server
# (this build of it takes the server and the key from the environment, in place of the guide's
# own build) installs every section into an empty folder, twice, and the folder, its logs and
# the server's access log must be what the guide says to look for.
#   staging_guide_test.sh SOURCE_DIR VERSION PUBLISH UPDATER
set -euo pipefail
source_dir=$(realpath "$1") version=$2 publish=$(realpath "$3") updater=$(realpath "$4")
scratch=$(mktemp -d)
fail() { echo "FAIL: $*" >&2; exit 1; }
trap '"$source_dir/demo/serve.sh" stop "$scratch/keys/staging-nginx" 2>/dev/null || true
      rm -rf "$scratch"' EXIT

# The guide's code blocks of that section, one per paragraph, as text to run.
guide_blocks() {
    awk '/^## Try it on a staging server/ { inside = 1; next }
         inside && /^## / { exit }
         inside && /^       / { sub(/^       /, ""); print; code = 1; next }
         inside && code { print "\f"; code = 0 }' "$source_dir/docs/publishing.md"
}

# The live tree, as the studio has it: addresses of a live server that is never started, so
# that any address left unchanged fails the install.
live_host="127.0.0.1:$((20000 + RANDOM % 30000))"
"$source_dir/demo/make-tree.sh" "$scratch/live-www" "$live_host" "$version" >/dev/null
server_dir="$scratch/live-www/qzr/downloads_public/updater"
mkdir -p "$scratch/bin" "$scratch/keys"
ln -s "$publish" "$scratch/bin/vsth-publish"

# The blocks but the staging build run one after the other in one shell, in the key pair's
# folder, as a studio types them, with the guide's placeholders and example addresses replaced by
# this machine's; minisign is given its password as it asks for it.
steps=0
run_guide() {
    local host=$1 block script='minisign() { command minisign "$@" <<<$'"'"'staging\nstaging'"'"'; }'
    steps=0
    while IFS= read -r -d $'\f' block; do
        block=${block#$'\n'}
        case "$block" in cmake*) continue ;; esac
        block=${block//SERVER_DIR/$server_dir}
        block=${block//SOURCE_DIR/$source_dir}
        block=${block//http:\/\/updates.example.com/http://$live_host}
        block=${block//staging.example.com:8080/$host}
        block=${block//127.0.0.1:8080/$host}
        script+=$'\n'$block
        steps=$((steps + 1))
    done < <(guide_blocks)
    (cd "$scratch/keys" && PATH="$scratch/bin:$PATH" bash -euo pipefail -c "$script") \
        >"$scratch/guide.log" 2>&1
}

# nginx refuses a port that another program took meanwhile: then the guide runs again on another.
host=""
for _ in 1 2 3 4 5; do
    candidate="127.0.0.1:$((20000 + RANDOM % 30000))"
    rm -rf "$scratch/keys"/*
    if run_guide "$candidate"; then host=$candidate; break; fi
    grep -q "could not serve" "$scratch/guide.log" || { cat "$scratch/guide.log" >&2; fail "a step of the guide failed"; }
done
[ -n "$host" ] || { cat "$scratch/guide.log" >&2; fail "nginx did not start"; }
# The key pair, the copy, the signing and check, the server: four blocks ran.
[ "$steps" -eq 4 ] || fail "the guide's section has $steps blocks to run, not 4"
grep -q ": 0 errors, " "$scratch/guide.log" || { cat "$scratch/guide.log" >&2; fail "the check found errors"; }
grep -q "lie outside" "$scratch/guide.log" && fail "a section still names another server"

tree="$scratch/keys/staging-www/qzr/downloads_public/updater"
[ -f "$tree/release.manifest.minisig" ] || fail "the staging release is not signed"
grep -rq "$live_host" "$tree"/filenames.txt "$tree"/sections && fail "the copy still names the live server"

# An updater for the staging server, into a new, empty folder, every section ticked.
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" QT_QPA_PLATFORM=offscreen
key=$(sed -n 2p "$scratch/keys/staging.pub")
export UPDATER_TEST_HOST="$host" UPDATER_TEST_KEY="$key"
install_dir="$scratch/install"
names=$(cat "$tree"/sections/*.txt | tr -d '\r' | awk 'previous == "NAME" { print } { previous = $0 }')
sections=$(paste -sd, <<<"$names")
"$updater" --dir "$install_dir" --sections "$sections" --quiet ||
    fail "the staging install ended with $?"

work="$install_dir/Installer"
[ ! -s "$work/installer_error.log.txt" ] || { cat "$work/installer_error.log.txt" >&2; fail "the error log is not empty"; }
grep -q "^Checking: " "$work/installer_status.log.txt" || fail "no Checking: line in the status log"
while IFS= read -r name; do
    grep -qxF "Done with section: $name" <(tr -d '\r' <"$work/installer_status.log.txt") ||
        fail "no \"Done with section: $name\" in the status log"
    grep -qF "$name" "$work/installedversions.txt" || fail "no record of $name"
done <<<"$names"
for published in $(cat "$tree"/sections/*.txt | tr -d '\r' | awk 'previous == "VERSION" { print } { previous = $0 }'); do
    grep -qF "$published" "$work/installedversions.txt" || fail "no record of version $published"
done
[ -f "$install_dir/VsthDemo.txt" ] || fail "the demo's launcher is not installed"
access="$scratch/keys/staging-nginx/access.log"
[ -s "$access" ] || fail "the staging server served nothing"
grep -q '" 404 ' "$access" && { grep '" 404 ' "$access" >&2; fail "the server answered 404"; }

# Once more into the same folder: everything is installed and up to date, nothing fails.
# (--list: name, depth, installed version, offered version, ticked; the wizard greys out a
# section whose installed version is the one offered.)
"$updater" --list --dir "$install_dir" >"$scratch/list.txt"
awk -F'\t' '$3 != $4 || $5 != "ticked" { bad = 1; print } END { exit bad }' "$scratch/list.txt" >&2 ||
    fail "a section is not installed in the version offered"
"$updater" --dir "$install_dir" --sections "$sections" --quiet ||
    fail "the second staging run ended with $?"
[ ! -s "$work/installer_error.log.txt" ] || fail "the second run wrote to the error log"
echo "the guide's staging steps ran on $host; $(wc -l <<<"$names") sections installed"
