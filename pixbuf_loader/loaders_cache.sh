#!/bin/sh
# Writes a loaders.cache that holds the system's gdk-pixbuf loaders and the
# built module, for the tests (GDK_PIXBUF_MODULE_FILE). A module built with
# the sanitizers is queried with their runtime preloaded.
#
#   loaders_cache.sh QUERY_LOADERS SYSTEM_CACHE MODULE OUT [PRELOAD]
set -eu
query=$1 system=$2 module=$3 out=$4 preload=${5:-}
{
    cat "$system"
    if [ -n "$preload" ]; then
        LD_PRELOAD=$preload ASAN_OPTIONS=detect_leaks=0 "$query" "$module"
    else
        "$query" "$module"
    fi | grep -v '^#'
} >"$out.new"
grep -q '"pcx"' "$out.new"
mv "$out.new" "$out"
