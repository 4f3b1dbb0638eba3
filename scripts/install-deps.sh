#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Only packages that are missing are installed.
set -euo pipefail

PKGS=(
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-dev python3 mold lld
  libgtest-dev libgmock-dev googletest libbenchmark-dev libeigen3-dev
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libtiff-dev libopenexr-dev libimath-dev
  libapriltag-dev libraw-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libceres-dev
  libopencv-dev opencv-doc python3-opencv python3-scipy opencolorio-tools python3-pyopencolorio
  wine64 wine64-tools libwine-dev fonts-wine fonts-liberation fonts-dejavu-core fonts-wqy-microhei
  xvfb xauth x11-utils xdotool libx11-dev imagemagick libgl1-mesa-dri libosmesa6-dev
  ffmpeg libimage-exiftool-perl openimageio-tools libjpeg-turbo-progs openexr
  python3-numpy libopencv-dnn-dev python3-onnx blender assimp-utils libassimp-dev
  libcurl4-openssl-dev libssl-dev openssl
  libosmesa6-dev
  lua5.4
  libembree-dev
  colmap
  python3-hypothesis
  python3-ezdxf python3-pandas
  python3-shapely libgeos-dev
  redis-server
)

# One query for all (the run command asks this at every start).
declare -A installed=()
while read -r name state; do
  [ "$state" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PKGS[@]}" 2>/dev/null || true)
missing=()
for p in "${PKGS[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
