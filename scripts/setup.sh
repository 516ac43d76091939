#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages VELTRANO needs that are missing. Safe to run again.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  libeigen3-dev libceres-dev libboost-dev libfftw3-dev
  libquazip1-qt6-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core fonts-noto-color-emoji
  poppler-utils   # the export tests read PDFs back with pdftotext
  qt6-translations-l10n   # Qt's own dialog texts in Portuguese, loaded at start
  desktop-file-utils      # a test validates the installed desktop entry
  libfast-float-dev   # correctly rounded decimal-to-double conversion in the text loader
  libdeflate-dev      # fast deflate for PNG export
  pybind11-dev python3-dev python3-numpy python3-pytest   # the Python module and its tests
  python3-distributed   # batches on a Dask cluster
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Instalando: ${missing[*]}"
SUDO=()
if [[ $(id -u) -ne 0 ]]; then
  SUDO=(sudo)
fi
# A fresh machine has stale package lists.
"${SUDO[@]}" apt-get update
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
