#!/usr/bin/env bash
# Fails when a C++ file of ours is not laid out as .clang-format says.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files '*.h' '*.cpp' | xargs clang-format --dry-run --Werror
