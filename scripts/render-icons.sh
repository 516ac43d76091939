#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the committed PNG icons from data/icons/veltrano.svg (needs librsvg2-bin). Run after
# editing the SVG; the build itself only copies the files.
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
for s in 16 24 32 48 64 128 256; do
  mkdir -p "hicolor/${s}x${s}/apps"
  rsvg-convert -w "$s" -h "$s" veltrano.svg -o "hicolor/${s}x${s}/apps/veltrano.png"
done
