# Sourced by scripts/cross-test.sh and scripts/cross-package.sh: the
# architectures they build for, and what a machine needs for either.

# Sets triple (the cross compiler's) and qemu (the emulator) for ARCH; fails
# for an architecture not built for.
cross_target() {
    case "$1" in
        arm64) triple=aarch64-linux-gnu qemu=qemu-aarch64 ;;
        armhf) triple=arm-linux-gnueabihf qemu=qemu-arm ;;
        s390x) triple=s390x-linux-gnu qemu=qemu-s390x ;;
        *) return 1 ;;
    esac
}

# Adds to the array need the Debian packages of the tools both scripts use
# that this machine lacks.
cross_needs() {
    command -v cmake >/dev/null || need+=(cmake)
    command -v ninja >/dev/null || need+=(ninja-build)
    command -v "$triple-g++" >/dev/null || need+=("g++-$triple")
    command -v "$qemu" >/dev/null || need+=(qemu-user)
    command -v gzip >/dev/null || need+=(gzip)
}

# Installs the packages in need, which takes root; WHO names the script in
# its refusal otherwise.
install_needs() {
    local who=$1
    [ ${#need[@]} -gt 0 ] || return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "$who: needs ${need[*]}; run as root to have them installed" >&2
        exit 1
    fi
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}"
}
