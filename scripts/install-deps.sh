#!/usr/bin/env bash
# Installs the Debian packages Tarnwick needs; quiet and quick when all is there.
#   install-deps.sh          what building and running the program needs
#   install-deps.sh --tests  also what the tests need
set -eu
build_pkgs=(build-essential cmake pkg-config qt6-base-dev libmpv-dev libasound2-dev libpulse-dev libsimpleini-dev libcdio-dev liblo-dev librtmidi-dev
            libgl-dev sox libsox-fmt-all imagemagick xdg-utils ninja-build lld clang)
test_pkgs=(pulseaudio pulseaudio-utils libasound2-plugins xvfb xdotool x11-utils libclang-rt-14-dev mpv liblo-tools iproute2
           pipewire pipewire-jack pipewire-pulse wireplumber dbus dbus-daemon)

want=("${build_pkgs[@]}")
[ "${1:-}" = "--tests" ] && want+=("${test_pkgs[@]}")

missing=()
for p in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
