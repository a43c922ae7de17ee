#!/usr/bin/env bash
# Installs what building and testing tfind needs, when it is missing and we may (root, apt).
set -euo pipefail
packages=(cmake ninja-build g++ clang clang-format clang-tidy libclang-rt-14-dev libgtest-dev libgmock-dev
          tmux libvterm-dev libasound2-dev pkg-config python3 procps scdoc man-db groff-base bsdextrautils zsh fish
          locales vim neovim mc lintian
          # tfind in real terminals on a virtual X display (tests/terminals)
          xvfb xdotool x11-utils x11-xserver-utils numlockx xfonts-base xterm rxvt-unicode
          python3-pyte)
missing=()
for p in "${packages[@]}"; do
  # Installed, also while dpkg configures it again or runs its triggers (another dpkg -i on the
  # machine, a package test's, leaves man-db so for a moment).
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null |
    grep -qE "install ok (installed|half-configured|triggers-(pending|awaited))" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
    echo "setup: installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null
    # Another dpkg on the machine: wait for it rather than fail.
    apt-get install -y -qq -o DPkg::Lock::Timeout=300 --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "setup: missing packages: ${missing[*]} (install them, or run as root)" >&2
    exit 1
  fi
fi

# A Latin-1 locale, for the tests of tfind in a locale that is not UTF-8 (and for trying it by hand:
# LC_ALL=en_US.ISO-8859-1 tfind). Through locale.gen, so that a later locale-gen keeps it.
if ! locale -a 2>/dev/null | grep -qix 'en_US.iso88591'; then
  if [[ $(id -u) -eq 0 ]] && [[ -f /etc/locale.gen ]] && command -v locale-gen >/dev/null; then
    echo "setup: generating the locale en_US.ISO-8859-1" >&2
    grep -qx 'en_US ISO-8859-1' /etc/locale.gen || echo 'en_US ISO-8859-1' >>/etc/locale.gen
    locale-gen >/dev/null
  else
    echo "setup: no locale en_US.ISO-8859-1 (the tests build one of their own)" >&2
  fi
fi
