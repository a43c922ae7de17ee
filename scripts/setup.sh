#!/usr/bin/env bash
# Installs what building and testing tfind needs, when it is missing and we may (root, apt).
set -euo pipefail
packages=(cmake ninja-build g++ clang clang-format clang-tidy libclang-rt-14-dev libgtest-dev libgmock-dev
          tmux libvterm-dev libasound2-dev pkg-config python3 procps scdoc man-db groff-base bsdextrautils zsh fish
          locales
          # tfind in real terminals on a virtual X display (tests/terminals)
          xvfb xdotool x11-utils x11-xserver-utils numlockx xfonts-base xterm rxvt-unicode
          python3-pyte)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
    echo "setup: installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "setup: missing packages: ${missing[*]} (install them, or run as root)" >&2
    exit 1
  fi
fi
