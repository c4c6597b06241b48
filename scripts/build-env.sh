# Sourced by the build scripts: compiler-cache settings that let a clone in any folder reuse what an
# earlier build compiled. Paths below the repository are hashed relative to it and the build folder is
# left out of the hash, so the same source compiled in /work/a and /tmp/b is one cache entry. The
# precompiled headers need their own leniencies: their definitions and time stamps are not hashed.
# Settings the caller has already made win.
ZELTO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ZELTO_ROOT}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

# The asan preset builds with clang. A build folder configured earlier with another compiler starts
# afresh: changing the compiler of an existing cache makes CMake drop the preset's other settings
# (the sanitizers among them) for one configure.
zelto_forget_other_compiler() {
  local cache="build/$1/CMakeCache.txt"
  if [ "$1" = asan ] && [ -f "$cache" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$cache"; then
    echo "build/$1 was configured with another compiler; configuring it afresh with clang"
    rm -rf "$cache" "build/$1/CMakeFiles"
  fi
}
