# Shared by the benchmarks: sourced after `cd` to the repository's root.

# Serves the folder $1 with nginx on a free loopback port, with its files in $2; prints the
# host and port. The caller stops it with `demo/serve.sh stop $2`.
serve_on_free_port() {
    local host
    for _ in 1 2 3 4 5; do
        host="127.0.0.1:$((20000 + RANDOM % 30000))"
        if demo/serve.sh start "$1" "$host" "$2" 2>/dev/null; then
            echo "$host"
            return 0
        fi
    done
    echo "nginx did not start" >&2
    return 1
}

# Starts build/latency_proxy in front of HOST:PORT $1 with a round trip of $3 ms and $4 Mbit/s
# per connection, its pid and byte counts in the folder $2; prints the address it listens on.
# The caller stops it with `stop_proxy $2`.
start_proxy() {
    mkdir -p "$2"
    # Its output goes to a file: a command substitution would wait for the proxy to end.
    build/latency_proxy --target "$1" --rtt-ms "$3" --rate-mbit "$4" --stats "$2/proxy.stats" \
        >"$2/proxy.address" 2>"$2/proxy.log" &
    echo $! >"$2/proxy.pid"
    for _ in $(seq 50); do
        [ -s "$2/proxy.address" ] && { cat "$2/proxy.address"; return 0; }
        sleep 0.1
    done
    echo "the latency proxy did not start: $(cat "$2/proxy.log")" >&2
    return 1
}

stop_proxy() {
    [ -s "$1/proxy.pid" ] && kill "$(cat "$1/proxy.pid")" 2>/dev/null
    rm -f "$1/proxy.pid"
}

# The bytes the proxy in folder $1 has passed on to its clients so far, once every connection
# has closed (a client's last connections close a round trip after it ends).
proxy_bytes() {
    for _ in $(seq 100); do
        [ "$(awk '$1 == "open" { print $2 }' "$1/proxy.stats")" = 0 ] && break
        sleep 0.1
    done
    awk '$1 == "to_client" { print $2 }' "$1/proxy.stats"
}

now() { date +%s.%N; }
# Seconds since the time $1 taken with `now`.
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f\n", b - a }'; }
median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
largest() { printf '%s\n' "$@" | sort -g | tail -n 1; }

# Makes $3 files of $4 bytes of random data in $5 sections under the served folder $1, at
# files/sNNN/fNNNNNN.bin, and for them in the folder $2: the section file files.txt (one
# section per folder, each "Files NNN", version 1) whose addresses start with $6, the curl
# configuration curl.config and the aria2c input file aria2.input, both writing below the
# current folder as the updater does below the install directory.
make_file_tree() {
    python3 - "$@" <<'PY'
import os, sys
www, lists, base = sys.argv[1], sys.argv[2], sys.argv[6]
count, size, sections = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
per = -(-count // sections)
section_lines, curl_lines, aria2_lines = [], [], []
for s in range(sections):
    names = [f"f{i:06d}.bin" for i in range(s * per, min(count, (s + 1) * per))]
    folder = f"files/s{s:03d}"
    os.makedirs(f"{www}/{folder}", exist_ok=True)
    for name in names:
        with open(f"{www}/{folder}/{name}", "wb") as out:
            out.write(os.urandom(size))
        url = f"{base}{folder}/{name}"
        curl_lines += [f'url = "{url}"', f'output = "{folder}/{name}"']
        aria2_lines += [url, f"  out={folder}/{name}"]
    # FOLDER and SUBFOLDER make one level each.
    section_lines += ["NAME", f"Files {s:03d}", "FOLDER", "files", "SUBFOLDER", f"s{s:03d}",
                      "URL", f"{base}{folder}/", *names, "VERSION", "1", "END"]
# The server's files are written for Windows: CR LF line ends.
with open(f"{lists}/files.txt", "w", newline="") as out:
    out.write("".join(line + "\r\n" for line in section_lines))
with open(f"{lists}/curl.config", "w") as out:
    out.write("\n".join(curl_lines) + "\n")
with open(f"{lists}/aria2.input", "w") as out:
    out.write("\n".join(aria2_lines) + "\n")
PY
}

# Writes to $2 the zip archive $1 with one entry changed, as a studio's new build changes one
# asset: the first stored file entry past the middle gets new bytes, 512 fewer of them (the
# updater compares sizes), and the entries after it move up. Prints, for $1 and then $2, the
# changed entry's name, its compressed size and the central directory's size, as make_archive
# does.
change_one_entry() {
    python3 - "$1" "$2" <<'PY'
import os, struct, sys, zipfile, zlib
source, changed = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(source) as archive:
    entries = archive.infolist()
    start = archive.start_dir
entry = next(e for e in entries[len(entries) // 2:]
             if e.compress_type == zipfile.ZIP_STORED and e.file_size > 1024
             and not e.flag_bits & 0x08)
cut = 512

def copy(src, dst, count):
    while count > 0:
        count -= os.copy_file_range(src.fileno(), dst.fileno(), count)

with open(source, "rb", buffering=0) as src, open(changed, "wb", buffering=0) as dst:
    copy(src, dst, entry.header_offset)
    header = bytearray(src.read(30))
    name_length, extra_length = struct.unpack("<HH", header[26:30])
    name_extra = src.read(name_length + extra_length)
    data = bytes(b ^ 0x5A for b in src.read(entry.file_size)[:-cut])
    crc = zlib.crc32(data)
    struct.pack_into("<III", header, 14, crc, len(data), len(data))
    dst.write(bytes(header) + name_extra + data)
    copy(src, dst, start - src.tell())
    directory = dst.tell()
    for e in entries:
        fixed = bytearray(src.read(46))
        lengths = struct.unpack("<HHH", fixed[28:34])
        local = struct.unpack("<I", fixed[42:46])[0]
        assert local != 0xFFFFFFFF, "archives of over 4 GiB are not handled"
        if local == entry.header_offset:
            struct.pack_into("<III", fixed, 16, crc, len(data), len(data))
        elif local > entry.header_offset:
            struct.pack_into("<I", fixed, 42, local - cut)
        dst.write(bytes(fixed) + src.read(sum(lengths)))
    end = bytearray(src.read())
    assert end[:4] == b"PK\x05\x06", "the central directory's end must follow it"
    struct.pack_into("<II", end, 12, dst.tell() - directory, directory)
    dst.write(bytes(end))
with zipfile.ZipFile(changed) as archive:
    assert archive.read(entry.filename) == data
for path, size in ((source, entry.compress_size), (changed, len(data))):
    with open(path, "rb") as f:
        f.seek(-22, os.SEEK_END)
        directory_size = struct.unpack("<4s4xHHII2x", f.read(22))[3]
    print(entry.filename, size, directory_size)
PY
}

# Makes the zip archive $1 of $3 entries of $4 KiB (data/partNN/fileNNNN.bin, base64 of random
# bytes, which packs to about three quarters as game data often does), and when $2 is not
# empty, a second archive $2 with the same entries but for the middle one, whose content and
# length differ (an entry of equal length counts as up to date). Prints, for each archive, the
# middle entry's name and compressed size and the size of the central directory.
make_archive() {
    python3 - "$@" <<'PY'
import base64, os, struct, sys, zipfile
path, changed_path, entries, kib = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
outputs = [zipfile.ZipFile(p, "w", zipfile.ZIP_DEFLATED, compresslevel=1)
           for p in (path, changed_path) if p]
changed = entries // 2
# Folder entries come before their files: the updater makes folders only from those.
for archive in outputs:
    archive.writestr("data/", b"")
for i in range(entries):
    name = f"data/part{i // 100:02d}/file{i:04d}.bin"
    data = base64.b64encode(os.urandom(kib * 768))[: kib * 1024]
    for n, archive in enumerate(outputs):
        if i % 100 == 0:
            archive.writestr(f"data/part{i // 100:02d}/", b"")
        if n == 1 and i == changed:
            archive.writestr(name, base64.b64encode(os.urandom(kib * 768))[: kib * 1024 - 512])
        else:
            archive.writestr(name, data)
for archive in outputs:
    archive.close()
name = f"data/part{changed // 100:02d}/file{changed:04d}.bin"
for p in (path, changed_path):
    if p:
        with open(p, "rb") as f:
            f.seek(-22, os.SEEK_END)
            directory_size = struct.unpack("<4s4xHHII2x", f.read(22))[3]
        print(name, zipfile.ZipFile(p).getinfo(name).compress_size, directory_size)
PY
}
