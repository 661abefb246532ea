#!/usr/bin/env bash
# Installs @gutenye/ocr-node 1.4.8 (the same PP-OCRv4 models on onnxruntime-node) for the
# side-by-side run of bench_ocr. Only the benchmark uses it; nothing else needs it.
#   bench/ocr_node_setup.sh [INSTALL_DIR]   (default: build/ocr-node, ignored by git)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$root/build/ocr-node"}
mkdir -p "$dir"
cd "$dir"
[ -f package.json ] || npm init -y >/dev/null
# The package's install scripts would fetch GPU providers; the CPU runtime ships in the package.
npm install --no-audit --no-fund --ignore-scripts @gutenye/ocr-node@1.4.8 >/dev/null
echo "installed in $dir; run: build/bench/bench_ocr (or PELLARO_OCR_NODE_DIR=$dir build/bench/bench_ocr)"
