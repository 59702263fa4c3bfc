#!/usr/bin/env bash
# Installs every Debian package the build, the programs and the tests need.
# Idempotent: when everything is present it returns at once without touching apt.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libimgui-dev libglfw3-dev libgl-dev libgl1-mesa-dri libfreetype-dev libharfbuzz-dev libx11-dev libxtst-dev
  libvulkan-dev mesa-vulkan-drivers glslang-tools
  libsqlite3-dev sqlite3
  libhidapi-dev
  libcurl4-openssl-dev
  nlohmann-json3-dev libspdlog-dev libfmt-dev
  libpulse-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libserialport-dev
  libicu-dev
  zenity xdg-utils
  fonts-dejavu-core fonts-noto-color-emoji
  xvfb x11-utils xdotool imagemagick
  pulseaudio pulseaudio-utils
  libhamlib-utils socat
  # the desk benchmark's peer: another IC-7300 CAT program, measured beside the desk
  flrig
  python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
