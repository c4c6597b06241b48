# Sourced by the build scripts: compiler-cache settings that let a clone in any folder reuse what an
# earlier build compiled. Paths below the repository are hashed relative to it and the build folder is
# left out of the hash, so the same source compiled in /work/a and /tmp/b is one cache entry. The
# precompiled headers need their own leniencies: their definitions and time stamps are not hashed.
# Settings the caller has already made win.
ZELTO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ZELTO_ROOT}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
