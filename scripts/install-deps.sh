#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need,
# and only those that are missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ make clang-format git
  libgtest-dev libbenchmark-dev libcli11-dev libhdf5-dev
  nlohmann-json3-dev slurmctld slurmd slurm-client
  qt6-base-dev qt6-svg-dev libqcustomplot-dev libx11-dev libxcb1-dev fonts-liberation2 fonts-dejavu-core
  xvfb xdotool x11-utils python3-h5py time
  python3-dev python3-numpy pybind11-dev
  python3-pip python3-setuptools python3-wheel python3-venv
  librandom123-dev
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
