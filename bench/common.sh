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
