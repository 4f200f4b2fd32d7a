#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing deid needs.
# Idempotent: run it as root as often as you like; it only adds what is missing.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config git
  # the Debian package: dpkg-shlibdeps
  dpkg-dev
  # engine core: Unicode and patterns
  libicu-dev libpcre2-dev
  # word segmenter data: dictionary and models, Traditional-to-Simplified table
  python3-jieba libopencc-dev
  # given-name lists for tools/names/make_given_chars.py (regenerating core/given_name_chars.inc)
  python3-fake-factory
  # Office documents: zip packages and their XML parts; LibreOffice converts .doc/.rtf/.odt
  # and lets the tests read outputs back the way users' programs do
  libzip-dev libpugixml-dev libreoffice-writer-nogui libreoffice-impress-nogui libreoffice-calc-nogui zip unzip
  # text recognition and images; fonts for the window and for test images
  tesseract-ocr tesseract-ocr-chi-tra tesseract-ocr-eng libtesseract-dev libleptonica-dev fonts-noto-cjk fonts-noto-color-emoji
  # PDF: MuPDF is a static library whose package declares none of what it links
  libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev libharfbuzz-dev libjpeg-dev
  libfreetype-dev zlib1g-dev
  # the desktop window, and a display for its tests and pictures; Qt's own texts in
  # Chinese; xdg-open, which opens the output folder in the file manager
  qt6-base-dev xvfb xauth qt6-translations-l10n xdg-utils
  # tests and benchmarks (poppler-utils: a second PDF reader to check outputs with)
  libgtest-dev libgmock-dev libbenchmark-dev time poppler-utils
  # the recipe for many machines (README) is tested with GNU parallel
  parallel
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
