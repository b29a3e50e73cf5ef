# shellcheck shell=bash
# Sourced by tools/test and tools/fuzz, which set $root to the tree:
# configures a build folder, reusing one that is there whatever generator made it.
#
#   configure_build_folder DIR COMPILER [CMAKE_ARGUMENTS...]
#
# COMPILER is g++ or clang++. A new folder is made with Ninja and that
# compiler. A folder that is there keeps its generator (asking for another one
# makes CMake refuse) and its compiler, which must be of the same family: a
# folder made with the other compiler is refused with a word on what to do,
# since switching it would silently throw its whole cache away.

# The family of a C++ compiler: gnu, clang or unknown.
compiler_family() {
    local banner
    banner=$("$1" -v 2>&1) || true
    case $banner in
        *"clang version"*) echo clang ;;
        *"gcc version"*) echo gnu ;;
        *) echo unknown ;;
    esac
}

configure_build_folder() {
    local dir=$1 compiler=$2
    shift 2
    local cache="$dir/CMakeCache.txt"
    if [[ -f $cache ]]; then
        local cached wanted
        cached=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")
        wanted=$(compiler_family "$compiler")
        if [[ -n $cached && $(compiler_family "$cached") != "$wanted" ]]; then
            echo "$(basename "$0"): $dir was configured with $cached; this build needs $compiler." >&2
            echo "$(basename "$0"): remove $dir, or configure it with -DCMAKE_CXX_COMPILER=$compiler." >&2
            return 2
        fi
        cmake -S "$root" -B "$dir" "$@" >/dev/null
    else
        cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" "$@" >/dev/null
    fi
}
