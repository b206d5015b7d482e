# Starts the Windows release under Wine as a player starts it: VsthDemoUpdater.zip unpacked into
# an empty folder, and the program started from there with no DLL from anywhere else. Sourced by
# docs/windows/screenshots.sh and the Windows end-to-end test, after scripts/wizard.sh. The
# caller exports WINEPREFIX and sets `scratch`.

wine=${WINE:-/usr/lib/wine/wine64}

# The default install directory, C:\Games\Vsth\Demo\, existing and empty.
empty_install_dir() {
    install_dir=$WINEPREFIX/drive_c/Games/Vsth/Demo
    rm -rf "$WINEPREFIX/drive_c/Games"
    mkdir -p "$install_dir"
}

# Unpacks the zip $1 into the new folder $2 and starts the program there; sets `app`.
start_release() {
    local zip=$1 folder=$2
    mkdir "$folder"
    unzip -q "$zip" -d "$folder"
    (cd "$folder" && WINEPATH="" WINEDEBUG=-all exec "$wine" VsthDemoUpdater.exe) \
        >"$scratch/app.out" 2>"$scratch/app.err" &
    app=$!
}
