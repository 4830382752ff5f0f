#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the README gives a user who is not root, step by step, in $HOME, where the source is
# tandril/: the demo built by scripts/demo.sh, installed with cmake --install into ~/.local,
# and the example client, copied from tests/package/example with its kernel, built against it
# with find_package and with pkg-config, each run printing the kernel's ABCDEABCDE.
set -euo pipefail
cd "$HOME"
tandril/scripts/demo.sh >demo.output
tail -n 1 demo.output | diff -u <(echo "Output: ABCDEABCDE") -
cmake --install tandril/build/demo --prefix ~/.local >install.log
cp -r tandril/tests/package/example example
cp ~/.local/share/tandril/test_program.cl example/
cmake -S example -B example/build -DCMAKE_PREFIX_PATH="$HOME/.local" >example.log
cmake --build example/build >>example.log
(cd example/build && ./tandril-example) >example.output
tail -n 1 example.output | diff -u <(echo ABCDEABCDE) -
# The flags as words: the home's path holds no space.
read -r -a flags < <(PKG_CONFIG_PATH=~/.local/lib/pkgconfig pkg-config --cflags --libs tandril)
echo "PKG_CONFIG_PATH=~/.local/lib/pkgconfig pkg-config --cflags --libs tandril: ${flags[*]}"
c++ -std=c++17 example/main.cpp "${flags[@]}" -o example/by-pkg-config
(cd example && ./by-pkg-config) >by-pkg-config.output
tail -n 1 by-pkg-config.output | diff -u <(echo ABCDEABCDE) -
echo "the example ran against ~/.local, built with find_package and with pkg-config, as $(id -un)"
