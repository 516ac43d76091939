#!/bin/sh
# Draws every theoretical graph type with the program and with matplotlib, side by side, into a
# folder (default: build-compare/figuras) for people to look at.
#   scripts/compare-with-matplotlib.sh [pasta]
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build="$src/build-compare"
out=${1:-"$build/figuras"}

# Debian's python, where Debian's matplotlib goes (another python3 may come first on PATH).
py=/usr/bin/python3
[ -x "$py" ] || py=python3
if ! "$py" -c "import matplotlib, numpy" 2>/dev/null; then
  echo "Instalando python3-matplotlib (Debian)…"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get install -y python3-matplotlib python3-numpy
fi

cmake -S "$src/scripts/compare" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVELTRANO_SOURCE_DIR="$src" >/dev/null
cmake --build "$build" --target draw_types -j "$(nproc)"

mkdir -p "$out"
QT_QPA_PLATFORM=offscreen "$build/draw_types" "$src/scripts/compare/cases.txt" "$out"
"$py" "$src/scripts/compare_figures.py" "$src/scripts/compare/cases.txt" "$out"
echo "Figuras em $out"
