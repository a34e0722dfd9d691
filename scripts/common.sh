# Shared by run.sh and test.sh: installs what is missing, then configures and builds.

# Debian packages the build and the tests use; the X server and a font serve the
# tests and screenshots that need a real window, the XCB headers the main
# window's close under a dialog, fusefat and dosfstools the
# tests on a FAT drive mounted through FUSE.
KRV_PACKAGES=(cmake g++ make ccache qtbase5-dev qt5-image-formats-plugins libgtest-dev libgmock-dev
              libboost-graph-dev libbenchmark-dev libnlopt-dev libnlopt-cxx-dev libcminpack-dev
              libxcb1-dev xvfb xauth fonts-dejavu-core fusefat dosfstools xdotool openbox)

# The compiler cache treats paths inside the checkout as relative, so a fresh
# clone anywhere on the machine reuses what an earlier build compiled. Source
# paths in messages stay relative to the source tree either way (see
# cmake/KrvBuild.cmake); only debuggers see the earlier checkout's directory.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

krv_install_missing() {
    local missing=()
    local pkg
    for pkg in "${KRV_PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" \
            || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "Run as root to install: ${missing[*]}" >&2; return 1; }
        sudo=(sudo)
    fi
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# The optimised configuration users get; ./test.sh runs the tests in it too.
KRV_RELEASE_OPTIONS=(-DCMAKE_BUILD_TYPE=Release)

krv_jobs() {
    nproc 2>/dev/null || echo 2
}

# krv_build <build dir> <cmake options...>
krv_build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" "$@"
    cmake --build "$dir" -j "$(krv_jobs)"
}
