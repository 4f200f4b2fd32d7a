#!/bin/sh
# Writes PDFs with the layouts of typeset manuals and case notes for pdf_fallback, made by
# LibreOffice: justified serif text with kerning and ligatures (DejaVu Serif), e-mail
# addresses in parentheses, two columns, footnotes, and justified Chinese case notes whose
# names and numbers wrap anywhere. Usage: make_layouts.sh OUTDIR (needs soffice).
# Terms that occur on these pages: bench/pdf/layout_terms.txt.
set -eu
out=${1:?usage: make_layouts.sh OUTDIR}
mkdir -p "$out"
head='<?xml version="1.0" encoding="UTF-8"?><office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">'

# $1 name, $2 font, $3 size, $4 columns, then the body on standard input.
doc() {
  {
    printf '%s' "$head"
    printf '<office:automatic-styles><style:page-layout style:name="pm"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin="2.5cm"><style:columns fo:column-count="%s" fo:column-gap="0.8cm"/></style:page-layout-properties></style:page-layout>' "$4"
    printf '<style:style style:name="P" style:family="paragraph"><style:paragraph-properties fo:text-align="justify" fo:margin-bottom="0.2cm"/><style:text-properties style:font-name="%s" fo:font-family="%s" style:font-family-asian="%s" fo:font-size="%spt" style:font-size-asian="%spt"/></style:style>' "$2" "$2" "$2" "$3" "$3"
    printf '<style:style style:name="H" style:family="paragraph" style:parent-style-name="P"><style:text-properties fo:font-size="16pt" fo:font-weight="bold"/></style:style>'
    printf '</office:automatic-styles><office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm"/></office:master-styles><office:body><office:text>'
    cat
    printf '</office:text></office:body></office:document>'
  } > "$out/$1.fodt"
}

latin_para() {
  printf '<text:p text:style-name="P">Section %s gives the definitions of the fields that the office files, with the affiliations and offices of every staff member, as agreed by Chen Meiling (chen.meiling@example.org) and Lin Zhiwei. The first draft, offered for review in the fifth week, was finalised after the efficient reflection of the difficult cases; Chen Meiling confirmed the final figures, and questions go to <text:span>support-desk@example.org</text:span> for the affected staff.<text:note text:note-class="footnote"><text:note-citation>%s</text:note-citation><text:note-body><text:p>Filed by Lin Zhiwei (lin.zw@example.net), officer of the fifth floor.</text:p></text:note-body></text:note></text:p>' "$1" "$1"
}

{
  printf '<text:p text:style-name="H">The Office Manual</text:p><text:p text:style-name="P">Chen Meiling, Lin Zhiwei (help-office@example.org)</text:p>'
  i=1; while [ $i -le 40 ]; do latin_para $i; i=$((i + 1)); done
} | doc manual "DejaVu Serif" 10 1

{
  printf '<text:p text:style-name="H">Two columns</text:p>'
  i=1; while [ $i -le 40 ]; do latin_para $i; i=$((i + 1)); done
} | doc twocol "DejaVu Serif" 9 2

{
  i=1; while [ $i -le 45 ]; do
    printf '<text:p text:style-name="P">第%s次訪視紀錄：個案王小明（身分證A123456789，手機0912-345-678）於本週由社工林志偉陪同前往醫院複診，母親陳美玲表示家中經濟仍有困難，聯絡信箱wang.xm@example.com，下次訪視由林志偉安排，王小明的就學狀況持續追蹤。</text:p>' $i
    i=$((i + 1))
  done
} | doc cjk "Noto Serif CJK TC" 11 1

soffice -env:UserInstallation=file://"$out/lo-profile" --headless --convert-to pdf --outdir "$out" \
  "$out/manual.fodt" "$out/twocol.fodt" "$out/cjk.fodt" >/dev/null 2>&1
rm -rf "$out/lo-profile" "$out"/*.fodt
ls "$out"/*.pdf
