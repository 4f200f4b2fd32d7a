#!/usr/bin/env bash
# install_test.sh prefix|deb BUILD_DIR SOURCE_DIR
#   prefix: cmake --install into a temporary prefix, move the prefix, mask the sample
#           case note with the moved copy.
#   deb:    build the .deb with cpack, apt-get install it, mask the sample with
#           /usr/bin/deid, then remove the package again. Skipped (77) unless root.
set -euo pipefail
mode=$1 build=$2 src=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sample="$src/samples/個案紀錄-王小明.txt"

check_masked() {  # check_masked DEID OUTDIR
  local deid=$1 out=$2
  mkdir -p "$work/in"
  cp "$sample" "$work/in/"
  DEID_OUT="$out" DEID_TERMS="$out/terms.txt" "$deid" --cli "$work/in/個案紀錄-王小明.txt" > "$work/report.txt"
  grep -q '^✅ 完成 1 個 → 輸出資料夾$' "$work/report.txt" || { cat "$work/report.txt"; echo "no success report"; exit 1; }
  local masked="$out/個案紀錄-OOO.txt"
  [ -f "$masked" ] || { ls "$out"; echo "masked output missing"; exit 1; }
  for secret in 王小明 A123456789 0912-345-678 xiaoming.wang@example.com 和平東路二段100號 陳美玲 歐陽志明; do
    if grep -q "$secret" "$masked"; then echo "$secret survived in the output"; exit 1; fi
  done
  "$deid" --version | grep -q '^deid [0-9]'
}

case "$mode" in
  prefix)
    cmake --install "$build" --prefix "$work/a" > /dev/null
    mv "$work/a" "$work/moved"
    for f in bin/deid lib/deid/libdeid_program.so lib/deid/libdeid_documents.so lib/deid/deid-window lib/deid/libdeid_tesseract.so share/deid/jieba/deid-jieba.bin share/applications/deid.desktop \
             share/icons/hicolor/scalable/apps/deid.svg; do
      [ -e "$work/moved/$f" ] || { echo "not installed: $f"; exit 1; }
    done
    check_masked "$work/moved/bin/deid" "$work/out"
    # A Word document: the moved copy finds its documents module beside its program module.
    DEID_OUT="$work/out-docx" DEID_TERMS="$work/out-docx/terms.txt" "$work/moved/bin/deid" --cli \
      "$src/tests/formats/fixtures/case_record.docx" > "$work/report-docx.txt"
    grep -q '^✅ 完成 1 個 → 輸出資料夾$' "$work/report-docx.txt" || { cat "$work/report-docx.txt"; echo "Word document not masked"; exit 1; }
    # The moved copy loads its own segmenter data, not the build's or the system's.
    # (A sanitizer build's leak check cannot run under strace; the run above had it.)
    if command -v strace > /dev/null; then
      ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
      DEID_OUT="$work/out2" DEID_TERMS="$work/out2/t.txt" strace -f -e trace=openat -o "$work/trace" \
        "$work/moved/bin/deid" --cli "$work/in/個案紀錄-王小明.txt" > /dev/null
      grep -q "$work/moved/share/deid/jieba/deid-jieba.bin" "$work/trace" || { echo "segmenter data not loaded from the prefix"; exit 1; }
    fi
    ;;
  deb)
    if [ "$(id -u)" -ne 0 ] || ! command -v apt-get > /dev/null; then echo "needs root and apt-get"; exit 77; fi
    if dpkg-query -W -f='${Status}' deid 2>/dev/null | grep -q 'install ok installed'; then
      echo "a deid package is already installed; not touching it"; exit 77
    fi
    (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" > "$work/cpack.log") ||
      { cat "$work/cpack.log"; exit 1; }
    deb=$(ls "$work"/pkg/deid_*.deb)
    dpkg-deb -f "$deb" Depends | tee "$work/depends"
    deps="tesseract-ocr-chi-tra tesseract-ocr-eng fonts-noto-cjk qt6-translations-l10n xdg-utils"
    ldd "$build/app/deid-window" | grep -q libQt6Widgets && deps="$deps libqt6widgets6"
    ldd "$build/ocr/libdeid_tesseract.so" | grep -q libtesseract && deps="$deps libtesseract5"
    for dep in $deps; do
      grep -q "$dep" "$work/depends" || { echo "missing dependency: $dep"; exit 1; }
    done
    dpkg-deb -f "$deb" Recommends | grep -q libreoffice || { echo "LibreOffice not recommended"; exit 1; }
    trap 'apt-get remove -y deid > /dev/null 2>&1 || true; rm -rf "$work"' EXIT
    DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb" > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
    check_masked /usr/bin/deid "$work/out"
    [ -f /usr/share/applications/deid.desktop ] || { echo "desktop entry not installed"; exit 1; }
    DEBIAN_FRONTEND=noninteractive apt-get remove -y deid > /dev/null
    [ ! -e /usr/bin/deid ] || { echo "package not removed"; exit 1; }
    ;;
esac
echo ok
