# shellcheck shell=bash
# Sourced by the packaging tests: copies the sources as a new clone has them
# (what git tracks, and new files it does not ignore; no build folder) and
# configures a build of the copy as a packager does, with none of the machine's
# compiler flags or test packages in sight.
#   fresh_copy SOURCE_DIR DESTINATION
fresh_copy() {
    local source=$1 destination=$2
    mkdir -p "$destination"
    if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        (cd "$source" && git ls-files -z --cached --others --exclude-standard \
            | xargs -0 cp --parents --no-dereference -t "$destination" 2>/dev/null) || true
    else
        tar -C "$source" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$destination" -xf -
    fi
    [[ -f $destination/CMakeLists.txt ]] || { echo "fresh copy of $source failed" >&2; return 1; }
}

# cmake for a packager's configure: no flags from the environment, and none of
# the test suite's packages visible.
packager_cmake() {
    env -u CPPFLAGS -u CFLAGS -u CXXFLAGS -u LDFLAGS -u DEBFULLNAME -u DEBEMAIL -u CMAKE_GENERATOR \
        cmake -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON "$@"
}
