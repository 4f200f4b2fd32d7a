#!/usr/bin/python3
"""Writes the golden document set's text files, hand-built Office packages and the
flat ODF sources that make_docs.sh converts with LibreOffice.

    make_docs.py text   OUTDIR        the .txt .md .csv files and the hand-built
                                      .docx .pptx .xlsx (byte-deterministic)
    make_docs.py odf    WORKDIR       the .fodt .fods .fodp sources for LibreOffice
    make_docs.py scan   JPEG PDF      wraps a JPEG page picture into an image-only PDF

Standard library only. Every person, number and address here is made up; the ID
numbers have valid check digits, the way real ones do.
"""
import sys
import zipfile
from pathlib import Path
from xml.sax.saxutils import escape

# --- the people of the documents -------------------------------------------------------

WANG = dict(name="王小明", id="A123456789", mobile="0912-345-678", tel="(02)2345-6789",
            mail="xiaoming.wang@example.com", addr="臺北市大安區和平東路二段100號5樓")
CHEN = dict(name="陳美玲", id="F222333444", mobile="0987654321", tel="(02)2771-3456",
            mail="meiling.chen@example.org.tw", addr="新北市板橋區文化路一段99號3樓")
LIN = dict(name="林志豪", id="B120987653", mobile="0933 218 765", tel="04-2234-5678",
           mail="chihhao.lin@example.net", addr="臺中市西屯區臺灣大道三段301號")
LEE = dict(name="李淑芬", id="E287654329", mobile="0922-110-334", tel="07-334-5678",
           mail="shufen.lee@example.com.tw", addr="高雄市苓雅區四維三路2號8樓之1")
CHANG = dict(name="張家豪", id="S124680248", mobile="0955-667-788", tel="(03)425-1234",
             mail="chiahao.chang@example.com", addr="桃園市中壢區中央西路二段30號")
WU = dict(name="吳怡君", id="H220135791", mobile="0910-222-333", tel="(06)213-4567",
          mail="yichun.wu@example.org", addr="臺南市東區大學路1號")
HUANG = dict(name="黃建國", id="N122334454", mobile="0968-135-246", tel="(049)222-3344",
             mail="chienkuo.huang@example.com", addr="南投縣南投市中興路660號")
TSAI = dict(name="蔡佩珊", id="R213579137", mobile="0975-864-209", tel="(05)276-8899",
            mail="peishan.tsai@example.com", addr="嘉義市西區中山路100巷5號")
LIU = dict(name="劉俊傑", id="P120012009", mobile="0919-876-543", tel="(037)33-2211",
           mail="chunchieh.liu@example.net", addr="苗栗縣苗栗市為公路8號")
HSU = dict(name="許雅婷", id="T224466885", mobile="0937-246-810", tel="(08)732-1100",
           mail="yating.hsu@example.com", addr="屏東縣屏東市自由路527號")
PEOPLE = [WANG, CHEN, LIN, LEE, CHANG, WU, HUANG, TSAI, LIU, HSU]

ZIP_TIME = (2024, 5, 20, 9, 0, 0)


def write(path, data):
    Path(path).write_bytes(data if isinstance(data, bytes) else data.encode("utf-8"))


def write_zip(path, entries):
    """entries: (name, text) in order; deflated, with one fixed timestamp."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in entries:
            info = zipfile.ZipInfo(name, ZIP_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, text.encode("utf-8") if isinstance(text, str) else text)


# --- plain text ------------------------------------------------------------------------

CASE_NOTE_WANG = f"""個案紀錄（社會福利服務中心）

個案姓名：{WANG['name']}　　性別：男　　生日：民國 98 年 3 月 2 日
身分證字號：{WANG['id']}
聯絡電話：{WANG['mobile']}　　市話：{WANG['tel']}
電子郵件：{WANG['mail']}
住址：{WANG['addr']}
緊急聯絡人：{CHEN['name']}（母）　手機 {CHEN['mobile']}

轉介人：導師{LIN['name']}
會談摘要：
個案{WANG['name']}與母親會談，表示近期在校與同學相處不佳。小明說放學後常到外婆家，
外婆住在{CHEN['addr']}。社工歐陽志明將於下週家訪，並聯絡學校輔導老師{LEE['name']}。
母親{CHEN['name']}希望轉介課後照顧班，聯絡信箱 {CHEN['mail']}。
"""

CASE_NOTE_CHEN = f"""家訪紀錄

日期：113年4月18日　訪視社工：{LEE['name']}
受訪者姓名：{CHEN['name']}（個案母親）
身分證字號：{CHEN['id']}
電話：{CHEN['mobile']}／公司 {CHEN['tel']}
地址：{CHEN['addr']}

訪視內容：
{CHEN['name']}女士目前在板橋的早餐店工作，每日清晨五點出門。
家中另有外婆{WU['name']}同住，外婆電話 {WU['tel']}。
{CHEN['name']}表示前夫{HUANG['name']}（{HUANG['id']}）已三個月未付扶養費。
後續：協助申請急難救助，並轉介法律扶助基金會。
"""

# masks to the same file name as 個案紀錄-陳美玲.txt: the second output gets " (2)"
CASE_NOTE_CHANG = f"""結案摘要

姓名：{CHANG['name']}
身分證字號：{CHANG['id']}
手機：{CHANG['mobile']}
{CHANG['name']}已完成十二次個別會談，情緒穩定，經督導{LEE['name']}同意結案。
"""

PHONE_LOG = [
    "電話訪談紀錄",
    "",
    f"來電者：{LIN['name']}　　來電號碼：{LIN['mobile']}",
    f"關係：個案{WANG['name']}的導師",
    f"回電市話：{LIN['tel']} 轉 215",
    "",
    f"{LIN['name']}老師說明{WANG['name']}本週缺課三天，母親手機 {CHEN['mobile']} 無人接聽。",
    f"已請學校護理師{TSAI['name']}（{TSAI['mail']}）協助了解身體狀況。",
    f"另告知舅舅{LIU['name']}住在{LIU['addr']}，身分證 {LIU['id']}，電話 {LIU['tel']}。",
    "",
    "處理：明日上午再撥一次，並寄送家訪通知。",
]

OLD_EXPORT = f"""舊系統匯出資料
姓名：{HUANG['name']}
身分證字號：{HUANG['id']}
電話：{HUANG['mobile']}
地址：{HUANG['addr']}
備註：{HUANG['name']}於民國一一二年結案。
"""

SMS_LOG = f"""簡訊紀錄
4/20 09:12 {CHEN['name']} {CHEN['mobile']}：社工您好，小明今天發燒請假。
4/20 09:30 回覆：收到，請多休息。如需協助請撥 {LEE['tel']} 找{LEE['name']}。
4/21 18:05 {HSU['name']} {HSU['mobile']}：我是小明的阿姨，住{HSU['addr']}，可以幫忙接送。
"""

MARKDOWN = f"""# 家訪摘要

- **個案**：{WANG['name']}（{WANG['id']}）
- **家長**：{CHEN['name']}，手機 `{CHEN['mobile']}`
- **訪視社工**：{LEE['name']} <{LEE['mail']}>

## 家庭狀況

{WANG['name']}與母親{CHEN['name']}、外婆{WU['name']}同住於{WANG['addr']}。
父親{HUANG['name']}目前住在{HUANG['addr']}，聯絡電話 {HUANG['tel']}。

## 聯絡人一覽

| 稱謂 | 姓名 | 電話 | 電子郵件 |
|------|------|------|----------|
| 母親 | {CHEN['name']} | {CHEN['mobile']} | {CHEN['mail']} |
| 外婆 | {WU['name']} | {WU['tel']} | {WU['mail']} |
| 導師 | {LIN['name']} | {LIN['tel']} | {LIN['mail']} |

## 後續計畫

1. 下週三與{LIN['name']}老師召開個案會議。
2. 協助{CHEN['name']}申請育兒津貼，並聯絡區公所承辦人{CHANG['name']}（{CHANG['tel']}）。

> 備註：本摘要僅供機構內部使用，請勿外流。
"""


def csv_text():
    rows = [["序號", "姓名", "身分證字號", "手機", "市話", "電子郵件", "地址", "備註"]]
    for i, p in enumerate(PEOPLE[:8], 1):
        note = f"緊急聯絡人：{PEOPLE[(i + 2) % len(PEOPLE)]['name']}" if i % 3 == 0 else ""
        rows.append([str(i), p["name"], p["id"], p["mobile"], p["tel"], p["mail"], p["addr"], note])
    rows.append(["9", "歐陽志明", "", "0911-000-111", "", "", "臺北市中正區重慶南路一段122號", '"社工",兼任'])

    def field(s):
        return '"' + s.replace('"', '""') + '"' if any(c in s for c in ',"\n') else s

    return "\r\n".join(",".join(field(c) for c in r) for r in rows) + "\r\n"


def write_text_files(out):
    write(out / "個案紀錄-王小明.txt", CASE_NOTE_WANG)
    write(out / "個案紀錄-陳美玲.txt", CASE_NOTE_CHEN)
    write(out / "個案紀錄-張家豪.txt", CASE_NOTE_CHANG)
    # Notepad's UTF-8 with a byte-order mark and Windows line ends
    write(out / "電話訪談-BOM-CRLF.txt", b"\xef\xbb\xbf" + "\r\n".join(PHONE_LOG).encode("utf-8") + b"\r\n")
    # an export of an older system, in Big5: not UTF-8 at all
    write(out / "舊系統匯出-big5.txt", OLD_EXPORT.encode("big5"))
    write(out / "簡訊紀錄.TXT", SMS_LOG)
    write(out / "家訪摘要.md", MARKDOWN)
    # Excel's "CSV UTF-8": a byte-order mark, CRLF, quoted fields with commas
    write(out / "個案名冊.csv", b"\xef\xbb\xbf" + csv_text().encode("utf-8"))


# --- a Word document, built the way Word lays one out ----------------------------------

W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
R_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'


def rels(items):
    return (DECL + f'<Relationships xmlns="{PKG_REL}">' +
            "".join(f'<Relationship Id="{i}" Type="{t}" Target="{g}"/>' for i, t, g in items) +
            "</Relationships>")


def core_props(title, creator):
    return (DECL + '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
            'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" '
            'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
            f"<dc:title>{escape(title)}</dc:title><dc:creator>{escape(creator)}</dc:creator>"
            f"<cp:lastModifiedBy>{escape(creator)}</cp:lastModifiedBy>"
            '<dcterms:created xsi:type="dcterms:W3CDTF">2024-05-20T09:00:00Z</dcterms:created>'
            "</cp:coreProperties>")


def w_run(text, bold=False, east_asia=True):
    rpr = "<w:rPr>" + ('<w:rFonts w:hint="eastAsia"/>' if east_asia else "") + ("<w:b/>" if bold else "") + "</w:rPr>"
    space = ' xml:space="preserve"' if text != text.strip() else ""
    return f"<w:r>{rpr}<w:t{space}>{escape(text)}</w:t></w:r>"


def w_p(*runs, style=None, align=None):
    ppr = ""
    if style or align:
        ppr = "<w:pPr>" + (f'<w:pStyle w:val="{style}"/>' if style else "") + (f'<w:jc w:val="{align}"/>' if align else "") + "</w:pPr>"
    return "<w:p>" + ppr + "".join(r if r.startswith("<") else w_run(r) for r in runs) + "</w:p>"


def w_table(rows, widths):
    grid = "".join(f'<w:gridCol w:w="{w}"/>' for w in widths)
    border = "".join(f'<w:{s} w:val="single" w:sz="4" w:space="0" w:color="000000"/>'
                     for s in ("top", "left", "bottom", "right", "insideH", "insideV"))
    out = (f'<w:tbl><w:tblPr><w:tblW w:w="{sum(widths)}" w:type="dxa"/><w:tblBorders>{border}</w:tblBorders>'
           f"</w:tblPr><w:tblGrid>{grid}</w:tblGrid>")
    for r, row in enumerate(rows):
        out += "<w:tr>"
        for w, cell in zip(widths, row):
            out += f'<w:tc><w:tcPr><w:tcW w:w="{w}" w:type="dxa"/></w:tcPr>{w_p(w_run(cell, bold=(r == 0)))}</w:tc>'
        out += "</w:tr>"
    return out + "</w:tbl>"


def docx_referral(path):
    body = [
        w_p(w_run("社會福利服務轉介單", bold=True), style="Title", align="center"),
        w_p("轉介日期：民國113年5月20日　　轉介單位：大安區社會福利服務中心"),
        # a name split over runs, the way Word leaves it after an edit
        w_p("個案姓名：", w_run("王", bold=True), w_run("小明", bold=True), "（男，15歲）"),
        w_p("身分證字號：", w_run("A12345"), w_run("6789"), "　　手機：", w_run("0912-"), w_run("345-678")),
        w_p(w_run("一、個案基本資料", bold=True), style="Heading1"),
        w_table([["項目", "內容"],
                 ["姓名", WANG["name"]],
                 ["身分證字號", WANG["id"]],
                 ["出生日期", "民國98年3月2日"],
                 ["聯絡電話", f"{WANG['mobile']}／{WANG['tel']}"],
                 ["電子郵件", WANG["mail"]],
                 ["戶籍地址", WANG["addr"]]], [2400, 6600]),
        w_p(w_run("二、家庭成員", bold=True), style="Heading1"),
        w_table([["稱謂", "姓名", "身分證字號", "電話"],
                 ["母親", CHEN["name"], CHEN["id"], CHEN["mobile"]],
                 ["父親", HUANG["name"], HUANG["id"], HUANG["tel"]],
                 ["外婆", WU["name"], WU["id"], WU["tel"]]], [1400, 2000, 2600, 3000]),
        w_p(w_run("三、轉介原因", bold=True), style="Heading1"),
        w_p(f"{WANG['name']}近三個月出席率下降，導師{LIN['name']}（{LIN['mail']}）多次聯繫母親未果。"
            f"經社工歐陽志明家訪，發現母親{CHEN['name']}因工作時間長，無法照顧。"),
        w_p(f"請貴單位協助安排課後照顧，聯絡窗口：{LEE['name']}，電話 {LEE['tel']}，"
            f"地址 {LEE['addr']}。"),
        w_p("承辦人：", w_run(LEE["name"]), "　　主管：", w_run(CHANG["name"])),
    ]
    sect = ('<w:sectPr><w:headerReference w:type="default" r:id="rId2"/>'
            '<w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" '
            'w:left="1440" w:header="720" w:footer="720" w:gutter="0"/></w:sectPr>')
    document = (DECL + f'<w:document xmlns:w="{W_NS}" xmlns:r="{R_NS}"><w:body>' + "".join(body) + sect +
                "</w:body></w:document>")
    styles = (DECL + f'<w:styles xmlns:w="{W_NS}">'
              '<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Calibri" w:eastAsia="新細明體" w:hAnsi="Calibri"/>'
              '<w:sz w:val="24"/><w:lang w:val="en-US" w:eastAsia="zh-TW"/></w:rPr></w:rPrDefault></w:docDefaults>'
              '<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>'
              '<w:style w:type="paragraph" w:styleId="Title"><w:name w:val="Title"/><w:basedOn w:val="Normal"/>'
              '<w:rPr><w:sz w:val="36"/></w:rPr></w:style>'
              '<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/>'
              '<w:rPr><w:sz w:val="28"/></w:rPr></w:style></w:styles>')
    header = (DECL + f'<w:hdr xmlns:w="{W_NS}" xmlns:r="{R_NS}">' +
              w_p(f"大安區社會福利服務中心　承辦：{LEE['name']} {LEE['tel']}") + "</w:hdr>")
    ct = "application/vnd.openxmlformats-officedocument.wordprocessingml."
    types = (DECL + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             f'<Override PartName="/word/document.xml" ContentType="{ct}document.main+xml"/>'
             f'<Override PartName="/word/styles.xml" ContentType="{ct}styles+xml"/>'
             f'<Override PartName="/word/header1.xml" ContentType="{ct}header+xml"/>'
             '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>'
             "</Types>")
    od = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    write_zip(path, [
        ("[Content_Types].xml", types),
        ("_rels/.rels", rels([("rId1", od + "officeDocument", "word/document.xml"),
                              ("rId2", PKG_REL + "/metadata/core-properties", "docProps/core.xml")])),
        ("word/document.xml", document),
        ("word/_rels/document.xml.rels", rels([("rId1", od + "styles", "styles.xml"),
                                               ("rId2", od + "header", "header1.xml")])),
        ("word/styles.xml", styles),
        ("word/header1.xml", header),
        ("docProps/core.xml", core_props("轉介單－王小明", LEE["name"])),
    ])


# --- a presentation of two slides --------------------------------------------------------

P_NS = ('xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
        'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"')
TREE = '<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>'
OD = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
PCT = "application/vnd.openxmlformats-officedocument.presentationml."


def a_para(*runs):
    return "<a:p>" + "".join(
        f'<a:r><a:rPr lang="zh-TW" altLang="en-US" sz="2000" dirty="0"/><a:t>{escape(t)}</a:t></a:r>' for t in runs) + "</a:p>"


def p_shape(sid, name, ph, y, h, paragraphs):
    return (f'<p:sp><p:nvSpPr><p:cNvPr id="{sid}" name="{name}"/><p:cNvSpPr/><p:nvPr>{ph}</p:nvPr></p:nvSpPr>'
            f'<p:spPr><a:xfrm><a:off x="457200" y="{y}"/><a:ext cx="8229600" cy="{h}"/></a:xfrm>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr>'
            '<p:txBody><a:bodyPr wrap="square"><a:normAutofit/></a:bodyPr><a:lstStyle/>' + "".join(paragraphs) +
            "</p:txBody></p:sp>")


def p_table(sid, y, rows):
    cols = len(rows[0])
    out = (f'<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="{sid}" name="表格 {sid}"/>'
           '<p:cNvGraphicFramePr><a:graphicFrameLocks noGrp="1"/></p:cNvGraphicFramePr><p:nvPr/></p:nvGraphicFramePr>'
           f'<p:xfrm><a:off x="457200" y="{y}"/><a:ext cx="8229600" cy="{370840 * len(rows)}"/></p:xfrm>'
           '<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/table">'
           '<a:tbl><a:tblPr firstRow="1" bandRow="1"/><a:tblGrid>' +
           "".join(f'<a:gridCol w="{8229600 // cols}"/>' for _ in range(cols)) + "</a:tblGrid>")
    for row in rows:
        out += '<a:tr h="370840">' + "".join(
            f"<a:tc><a:txBody><a:bodyPr/><a:lstStyle/>{a_para(c)}</a:txBody><a:tcPr/></a:tc>" for c in row) + "</a:tr>"
    return out + "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>"


def p_slide(shapes):
    return (DECL + f"<p:sld {P_NS}><p:cSld><p:spTree>{TREE}" + "".join(shapes) +
            "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>")


THEME = (DECL + '<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Office"><a:themeElements>'
         '<a:clrScheme name="Office">' +
         "".join(f'<a:{k}><a:srgbClr val="{v}"/></a:{k}>' for k, v in [
             ("dk1", "000000"), ("lt1", "FFFFFF"), ("dk2", "44546A"), ("lt2", "E7E6E6"), ("accent1", "4472C4"),
             ("accent2", "ED7D31"), ("accent3", "A5A5A5"), ("accent4", "FFC000"), ("accent5", "5B9BD5"),
             ("accent6", "70AD47"), ("hlink", "0563C1"), ("folHlink", "954F72")]) +
         '</a:clrScheme><a:fontScheme name="Office"><a:majorFont><a:latin typeface="Calibri"/><a:ea typeface=""/>'
         '<a:cs typeface=""/></a:majorFont><a:minorFont><a:latin typeface="Calibri"/><a:ea typeface=""/>'
         '<a:cs typeface=""/></a:minorFont></a:fontScheme><a:fmtScheme name="Office"><a:fillStyleLst>' +
         '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>' * 3 + '</a:fillStyleLst><a:lnStyleLst>' +
         "".join(f'<a:ln w="{w}"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>' for w in (6350, 12700, 19050)) +
         '</a:lnStyleLst><a:effectStyleLst>' + '<a:effectStyle><a:effectLst/></a:effectStyle>' * 3 +
         '</a:effectStyleLst><a:bgFillStyleLst>' + '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>' * 3 +
         '</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>')


def pptx_conference(path):
    slide1 = p_slide([
        p_shape(2, "標題 1", '<p:ph type="title"/>', 300000, 900000, [a_para(f"個案研討：{WANG['name']}")]),
        p_shape(3, "內容版面配置區 2", '<p:ph idx="1"/>', 1300000, 4200000, [
            a_para("案主：", WANG["name"], f"（{WANG['id']}）"),
            a_para(f"母親：{CHEN['name']}，手機 {CHEN['mobile']}"),
            a_para(f"住址：{WANG['addr']}"),
            a_para(f"主責社工：{LEE['name']}　督導：{CHANG['name']}"),
            a_para("討論重點：出席率下降、家庭照顧人力不足"),
        ]),
    ])
    slide2 = p_slide([
        p_shape(2, "標題 1", '<p:ph type="title"/>', 300000, 900000, [a_para("聯絡資訊與分工")]),
        p_table(4, 1300000, [["角色", "姓名", "電話", "電子郵件"],
                             ["導師", LIN["name"], LIN["tel"], LIN["mail"]],
                             ["護理師", TSAI["name"], TSAI["mobile"], TSAI["mail"]],
                             ["舅舅", LIU["name"], LIU["mobile"], LIU["mail"]]]),
        p_shape(5, "文字方塊 4", "", 3200000, 1200000, [
            a_para(f"下次會議：6月3日，地點 {LEE['addr']}"),
            a_para(f"紀錄：{HSU['name']}（{HSU['mail']}）"),
        ]),
    ])
    notes = (DECL + f"<p:notes {P_NS}><p:cSld><p:spTree>{TREE}" +
             p_shape(2, "備忘稿版面配置區 1", '<p:ph type="body" idx="1"/>', 300000, 600000,
                     [a_para(f"報告時提醒：{WANG['name']}的父親{HUANG['name']}不得接觸個案，電話 {HUANG['tel']}。")]) +
             "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:notes>")
    master = (DECL + f"<p:sldMaster {P_NS}><p:cSld><p:spTree>{TREE}</p:spTree></p:cSld>"
              '<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3" '
              'accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/>'
              '<p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst>'
              "<p:txStyles><p:titleStyle/><p:bodyStyle/><p:otherStyle/></p:txStyles></p:sldMaster>")
    layout = (DECL + f'<p:sldLayout {P_NS} type="blank"><p:cSld name="Blank"><p:spTree>{TREE}</p:spTree></p:cSld>'
              "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>")
    presentation = (DECL + f'<p:presentation {P_NS} saveSubsetFonts="1">'
                    '<p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst>'
                    '<p:sldIdLst><p:sldId id="256" r:id="rId2"/><p:sldId id="257" r:id="rId3"/></p:sldIdLst>'
                    '<p:sldSz cx="9144000" cy="6858000" type="screen4x3"/><p:notesSz cx="6858000" cy="9144000"/>'
                    "</p:presentation>")
    types = (DECL + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             f'<Override PartName="/ppt/presentation.xml" ContentType="{PCT}presentation.main+xml"/>'
             f'<Override PartName="/ppt/slideMasters/slideMaster1.xml" ContentType="{PCT}slideMaster+xml"/>'
             f'<Override PartName="/ppt/slideLayouts/slideLayout1.xml" ContentType="{PCT}slideLayout+xml"/>'
             '<Override PartName="/ppt/theme/theme1.xml" ContentType="application/vnd.openxmlformats-officedocument.theme+xml"/>'
             f'<Override PartName="/ppt/slides/slide1.xml" ContentType="{PCT}slide+xml"/>'
             f'<Override PartName="/ppt/slides/slide2.xml" ContentType="{PCT}slide+xml"/>'
             f'<Override PartName="/ppt/notesSlides/notesSlide1.xml" ContentType="{PCT}notesSlide+xml"/>'
             '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>'
             "</Types>")
    write_zip(path, [
        ("[Content_Types].xml", types),
        ("_rels/.rels", rels([("rId1", OD + "officeDocument", "ppt/presentation.xml"),
                              ("rId2", PKG_REL + "/metadata/core-properties", "docProps/core.xml")])),
        ("ppt/presentation.xml", presentation),
        ("ppt/_rels/presentation.xml.rels", rels([("rId1", OD + "slideMaster", "slideMasters/slideMaster1.xml"),
                                                  ("rId2", OD + "slide", "slides/slide1.xml"),
                                                  ("rId3", OD + "slide", "slides/slide2.xml")])),
        ("ppt/slideMasters/slideMaster1.xml", master),
        ("ppt/slideMasters/_rels/slideMaster1.xml.rels",
         rels([("rId1", OD + "slideLayout", "../slideLayouts/slideLayout1.xml"), ("rId2", OD + "theme", "../theme/theme1.xml")])),
        ("ppt/slideLayouts/slideLayout1.xml", layout),
        ("ppt/slideLayouts/_rels/slideLayout1.xml.rels", rels([("rId1", OD + "slideMaster", "../slideMasters/slideMaster1.xml")])),
        ("ppt/theme/theme1.xml", THEME),
        ("ppt/slides/slide1.xml", slide1),
        ("ppt/slides/_rels/slide1.xml.rels", rels([("rId1", OD + "slideLayout", "../slideLayouts/slideLayout1.xml"),
                                                   ("rId2", OD + "notesSlide", "../notesSlides/notesSlide1.xml")])),
        ("ppt/slides/slide2.xml", slide2),
        ("ppt/slides/_rels/slide2.xml.rels", rels([("rId1", OD + "slideLayout", "../slideLayouts/slideLayout1.xml")])),
        ("ppt/notesSlides/notesSlide1.xml", notes),
        ("ppt/notesSlides/_rels/notesSlide1.xml.rels", rels([("rId1", OD + "slide", "../slides/slide1.xml")])),
        ("docProps/core.xml", core_props("個案研討", LEE["name"])),
    ])


# --- a workbook of three sheets ----------------------------------------------------------

X_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
XCT = "application/vnd.openxmlformats-officedocument.spreadsheetml."


def col(i):
    s = ""
    i += 1
    while i:
        i, r = divmod(i - 1, 26)
        s = chr(65 + r) + s
    return s


def xlsx_roster(path):
    shared = []

    def sst(text):
        if text not in shared:
            shared.append(text)
        return shared.index(text)

    def sheet(rows, cols_xml=""):
        out = ""
        for r, row in enumerate(rows, 1):
            out += f'<row r="{r}">'
            for c, cell in enumerate(row):
                ref = f"{col(c)}{r}"
                kind, value = cell
                if kind == "s":
                    out += f'<c r="{ref}" t="s"><v>{sst(value)}</v></c>'
                elif kind == "inline":
                    out += f'<c r="{ref}" t="inlineStr"><is><t>{escape(value)}</t></is></c>'
                elif kind == "n":
                    out += f'<c r="{ref}"><v>{value}</v></c>'
                elif kind == "date":
                    out += f'<c r="{ref}" s="1"><v>{value}</v></c>'
                elif kind == "f":
                    f, cached = value
                    out += f'<c r="{ref}" t="str"><f>{escape(f)}</f><v>{escape(cached)}</v></c>'
            out += "</row>"
        return (DECL + f'<worksheet xmlns="{X_NS}" xmlns:r="{R_NS}">{cols_xml}<sheetData>{out}</sheetData></worksheet>')

    roster = [[("s", h) for h in ("姓名", "身分證字號", "手機", "電子郵件", "地址", "年齡", "開案日期")]]
    for i, p in enumerate(PEOPLE[:6]):
        roster.append([("s", p["name"]), ("s", p["id"]), ("s", p["mobile"]), ("s", p["mail"]), ("s", p["addr"]),
                       ("n", str(15 + i * 7)), ("date", str(45292 + i * 31))])
    contacts = [[("inline", h) for h in ("日期", "聯絡對象", "方式", "內容")],
                [("inline", "4/18"), ("inline", CHEN["name"]), ("inline", f"家訪 {CHEN['addr']}"),
                 ("inline", f"與{CHEN['name']}討論照顧安排")],
                [("inline", "4/19"), ("inline", LIN["name"]), ("inline", f"電話 {LIN['tel']}"),
                 ("inline", f"{WANG['name']}本週缺課三天")],
                [("inline", "4/22"), ("inline", WU["name"]), ("inline", f"電話 {WU['tel']}"),
                 ("inline", "外婆同意協助接送")],
                [("inline", "4/25"), ("inline", "歐陽志明"), ("inline", f"Email {LEE['mail']}"),
                 ("inline", f"轉介{TSAI['name']}護理師評估")]]
    stats = [[("s", "項目"), ("s", "數值"), ("s", "說明")],
             [("s", "本月開案數"), ("n", "12"), ("s", f"承辦：{LEE['name']}")],
             [("s", "家訪次數"), ("n", "7"), ("s", "")],
             [("s", "合計"), ("f", ("B2+B3", "19")), ("f", (f'"督導 "&"{CHANG["name"]}"', f"督導 {CHANG['name']}"))]]
    cols_xml = '<cols><col min="1" max="1" width="12" customWidth="1"/><col min="5" max="5" width="40" customWidth="1"/></cols>'
    sheets = [("個案名冊", sheet(roster, cols_xml)), ("聯絡紀錄", sheet(contacts)), ("統計", sheet(stats))]
    sst_xml = (DECL + f'<sst xmlns="{X_NS}" count="{len(shared)}" uniqueCount="{len(shared)}">' +
               "".join(f"<si><t>{escape(s)}</t></si>" for s in shared) + "</sst>")
    styles = (DECL + f'<styleSheet xmlns="{X_NS}"><fonts count="1"><font><sz val="11"/><name val="新細明體"/></font></fonts>'
              '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
              '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
              '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
              '<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
              '<xf numFmtId="14" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs></styleSheet>')
    workbook = (DECL + f'<workbook xmlns="{X_NS}" xmlns:r="{R_NS}"><sheets>' +
                "".join(f'<sheet name="{n}" sheetId="{i}" r:id="rId{i}"/>' for i, (n, _) in enumerate(sheets, 1)) +
                "</sheets></workbook>")
    types = (DECL + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             f'<Override PartName="/xl/workbook.xml" ContentType="{XCT}sheet.main+xml"/>'
             f'<Override PartName="/xl/styles.xml" ContentType="{XCT}styles+xml"/>'
             f'<Override PartName="/xl/sharedStrings.xml" ContentType="{XCT}sharedStrings+xml"/>' +
             "".join(f'<Override PartName="/xl/worksheets/sheet{i}.xml" ContentType="{XCT}worksheet+xml"/>'
                     for i in range(1, len(sheets) + 1)) +
             '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>'
             "</Types>")
    wb_rels = [(f"rId{i}", OD + "worksheet", f"worksheets/sheet{i}.xml") for i in range(1, len(sheets) + 1)]
    wb_rels += [("rIdStyles", OD + "styles", "styles.xml"), ("rIdStrings", OD + "sharedStrings", "sharedStrings.xml")]
    write_zip(path, [
        ("[Content_Types].xml", types),
        ("_rels/.rels", rels([("rId1", OD + "officeDocument", "xl/workbook.xml"),
                              ("rId2", PKG_REL + "/metadata/core-properties", "docProps/core.xml")])),
        ("xl/workbook.xml", workbook),
        ("xl/_rels/workbook.xml.rels", rels(wb_rels)),
        *[(f"xl/worksheets/sheet{i}.xml", xml) for i, (_, xml) in enumerate(sheets, 1)],
        ("xl/styles.xml", styles),
        ("xl/sharedStrings.xml", sst_xml),
        ("docProps/core.xml", core_props("個案名冊", LEE["name"])),
    ])


# --- flat ODF sources for LibreOffice ----------------------------------------------------

ODF_NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
          'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
          'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
          'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
          'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" '
          'xmlns:dc="http://purl.org/dc/elements/1.1/" '
          'xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" '
          'xmlns:calcext="urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0" office:version="1.3"')
CJK_FONT = "Noto Sans CJK TC"


def t_p(text, style="Standard"):
    return f'<text:p text:style-name="{style}">{escape(text)}</text:p>'


def t_table(name, rows):
    out = f'<table:table table:name="{name}" table:style-name="Tbl"><table:table-column table:number-columns-repeated="{len(rows[0])}"/>'
    for r, row in enumerate(rows):
        out += "<table:table-row>" + "".join(
            f'<table:table-cell table:style-name="Cell" office:value-type="string">{t_p(c, "Head" if r == 0 else "Standard")}</table:table-cell>'
            for c in row) + "</table:table-row>"
    return out + "</table:table>"


def fodt(body, width="21cm", height="29.7cm", margin="2cm", size="12pt", header="", footer="", title=""):
    hf = ""
    if header:
        hf += f"<style:header>{t_p(header)}</style:header>"
    if footer:
        hf += f"<style:footer>{t_p(footer)}</style:footer>"
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document {ODF_NS} office:mimetype="application/vnd.oasis.opendocument.text">
 <office:meta><dc:title>{escape(title)}</dc:title></office:meta>
 <office:font-face-decls><style:font-face style:name="{CJK_FONT}" svg:font-family="'{CJK_FONT}'"/></office:font-face-decls>
 <office:styles>
  <style:default-style style:family="paragraph">
   <style:text-properties style:font-name="{CJK_FONT}" style:font-name-asian="{CJK_FONT}" fo:font-size="{size}" style:font-size-asian="{size}" fo:language="zh" fo:country="TW" style:language-asian="zh" style:country-asian="TW"/>
  </style:default-style>
  <style:style style:name="Standard" style:family="paragraph" style:class="text">
   <style:paragraph-properties fo:margin-bottom="0.15cm"/>
  </style:style>
  <style:style style:name="Head" style:family="paragraph" style:parent-style-name="Standard">
   <style:text-properties fo:font-weight="bold" style:font-weight-asian="bold"/>
  </style:style>
  <style:style style:name="Heading_20_1" style:display-name="Heading 1" style:family="paragraph" style:parent-style-name="Standard" style:default-outline-level="1">
   <style:text-properties fo:font-size="16pt" style:font-size-asian="16pt" fo:font-weight="bold" style:font-weight-asian="bold"/>
  </style:style>
  <style:style style:name="Footnote" style:family="paragraph" style:parent-style-name="Standard">
   <style:text-properties fo:font-size="9pt" style:font-size-asian="9pt"/>
  </style:style>
 </office:styles>
 <office:automatic-styles>
  <style:style style:name="Break" style:family="paragraph" style:parent-style-name="Standard">
   <style:paragraph-properties fo:break-before="page"/>
  </style:style>
  <style:style style:name="Tbl" style:family="table"><style:table-properties style:width="16cm" table:align="left"/></style:style>
  <style:style style:name="Cell" style:family="table-cell"><style:table-cell-properties fo:padding="0.1cm" fo:border="0.5pt solid #000000"/></style:style>
  <style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold" style:font-weight-asian="bold"/></style:style>
  <style:page-layout style:name="pm1">
   <style:page-layout-properties fo:page-width="{width}" fo:page-height="{height}" fo:margin-top="{margin}" fo:margin-bottom="{margin}" fo:margin-left="{margin}" fo:margin-right="{margin}"/>
   <style:header-style><style:header-footer-properties fo:min-height="0.5cm"/></style:header-style>
   <style:footer-style><style:header-footer-properties fo:min-height="0.5cm"/></style:footer-style>
  </style:page-layout>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1">{hf}</style:master-page></office:master-styles>
 <office:body><office:text>
{body}
 </office:text></office:body>
</office:document>
"""


def heading(text):
    return f'<text:h text:style-name="Heading_20_1" text:outline-level="1">{escape(text)}</text:h>'


def interview_fodt():
    """The source of 會談紀錄.docx: a table, a footnote and bold spans."""
    return fodt("\n".join([
        heading("個別會談紀錄"),
        t_p("會談日期：113年5月2日　地點：大安區社會福利服務中心二樓會談室"),
        f'<text:p text:style-name="Standard">個案：<text:span text:style-name="B">{WANG["name"]}</text:span>'
        f'（{WANG["id"]}），陪同者：母親{CHEN["name"]}'
        f'<text:note text:id="ftn1" text:note-class="footnote"><text:note-citation>1</text:note-citation>'
        f'<text:note-body>{t_p("母親手機 " + CHEN["mobile"] + "，白天請撥公司 " + CHEN["tel"], "Footnote")}</text:note-body></text:note></text:p>',
        t_table("Contacts", [["稱謂", "姓名", "電話", "地址"],
                             ["個案", WANG["name"], WANG["mobile"], WANG["addr"]],
                             ["母親", CHEN["name"], CHEN["mobile"], CHEN["addr"]],
                             ["導師", LIN["name"], LIN["tel"], "臺北市大安區信義路三段1號"]]),
        t_p(f"{WANG['name']}表示最近睡不好，常在半夜用手機和網友聊天。網友自稱{LIU['name']}，留下信箱 {LIU['mail']}。"),
        t_p(f"社工{LEE['name']}提醒個案注意網路安全，並約定下次會談時間。"),
        t_p(f"紀錄：{LEE['name']}　督導：{CHANG['name']}（{CHANG['mail']}）"),
    ]), header=f"個別會談紀錄－{WANG['name']}", footer=f"承辦社工 {LEE['name']} {LEE['tel']}", title="會談紀錄")


def referral_fodt():
    """The source of 轉介摘要-林志豪.doc."""
    return fodt("\n".join([
        heading("轉介摘要"),
        t_p(f"轉介對象：{LIN['name']}（男，42歲）"),
        t_p(f"身分證字號：{LIN['id']}　手機：{LIN['mobile']}"),
        t_p(f"住址：{LIN['addr']}"),
        t_p(f"電子郵件：{LIN['mail']}"),
        t_p(f"{LIN['name']}先生因失業半年，申請中低收入戶資格。配偶{TSAI['name']}（{TSAI['id']}）目前懷孕七個月。"),
        t_p(f"建議轉介就業服務站，聯絡人{HSU['name']}，電話 {HSU['tel']}。"),
    ]), title="轉介摘要")


def counselling_fodt():
    """The source of 輔導紀錄.rtf."""
    return fodt("\n".join([
        heading("學生輔導紀錄"),
        t_p(f"學生姓名：{CHANG['name']}　班級：九年三班　座號：12"),
        t_p(f"身分證字號：{CHANG['id']}"),
        t_p(f"家長：{WU['name']}，電話 {WU['tel']}，手機 {WU['mobile']}"),
        t_p(f"家長信箱：{WU['mail']}"),
        t_p(f"住址：{CHANG['addr']}"),
        t_table("Sessions", [["日期", "輔導老師", "摘要"],
                             ["3/5", LIN["name"], f"{CHANG['name']}與同學衝突，情緒激動"],
                             ["3/12", LIN["name"], "情緒較穩定，願意說明經過"],
                             ["3/19", HSU["name"], f"邀請家長{WU['name']}到校會談"]]),
    ]), title="輔導紀錄")


def plan_fodt():
    """The source of 服務計畫.odt."""
    return fodt("\n".join([
        heading("個案服務計畫"),
        t_p(f"案主：{LEE['name']}　身分證字號：{LEE['id']}"),
        t_p(f"聯絡方式：{LEE['mobile']}／{LEE['tel']}／{LEE['mail']}"),
        t_p(f"居住地：{LEE['addr']}"),
        t_p("服務目標："),
        t_p(f"一、協助{LEE['name']}女士穩定就醫，每月由志工{HUANG['name']}陪同回診。"),
        t_p(f"二、連結居家服務，由督導{CHANG['name']}（{CHANG['tel']}）評估時數。"),
        t_p(f"三、每季與女兒{HSU['name']}（{HSU['mobile']}）聯繫一次。"),
    ]), header="個案服務計畫", title="服務計畫")


def summary_fodt():
    """The source of 個案摘要.pdf: two pages, with a header and a table."""
    page1 = [
        heading("個案摘要（第一頁）"),
        t_p(f"個案姓名：{WANG['name']}　身分證字號：{WANG['id']}"),
        t_p(f"聯絡電話：{WANG['mobile']}　市話：{WANG['tel']}"),
        t_p(f"電子郵件：{WANG['mail']}"),
        t_p(f"住址：{WANG['addr']}"),
        t_table("Family", [["稱謂", "姓名", "電話"],
                           ["母親", CHEN["name"], CHEN["mobile"]],
                           ["外婆", WU["name"], WU["tel"]],
                           ["舅舅", LIU["name"], LIU["mobile"]]]),
        t_p(f"主責社工：{LEE['name']}（{LEE['mail']}）"),
    ]
    page2 = [
        t_p("處遇經過（第二頁）", "Break"),  # starts a new page
        t_p(f"4月18日家訪，{CHEN['name']}表示需要托育協助。"),
        t_p(f"4月25日聯絡導師{LIN['name']}，電話 {LIN['tel']}。"),
        t_p(f"5月2日轉介課後照顧班，窗口{TSAI['name']}，手機 {TSAI['mobile']}。"),
        t_p(f"父親{HUANG['name']}（{HUANG['id']}）住{HUANG['addr']}，暫不聯繫。"),
    ]
    return fodt("\n".join(page1 + page2), header=f"機密－{WANG['name']}個案摘要", footer="大安區社會福利服務中心", title="個案摘要")


def note_fodt(lines, width="16cm", height="10cm"):
    """A short note on a small page: rendered into the pictures and the scanned PDF."""
    return fodt("\n".join(t_p(l) for l in lines), width=width, height=height, margin="0.8cm", size="15pt")


NOTE_PICTURE = [
    "個案便條",
    f"姓名：{WANG['name']}",
    f"身分證：{WANG['id']}",
    f"手機：{WANG['mobile']}",
    f"住址：{WANG['addr']}",
    f"母親：{CHEN['name']} {CHEN['mobile']}",
]
NOTE_SCAN = [
    "家訪紀錄（掃描）",
    f"受訪者：{CHEN['name']}",
    f"身分證：{CHEN['id']}",
    f"電話：{CHEN['tel']}",
    f"地址：{CHEN['addr']}",
    f"社工：{LEE['name']}",
]
NOTE_PHOTO = [
    "聯絡卡",
    f"姓名：{LIN['name']}",
    f"手機：{LIN['mobile']}",
    f"Email：{LIN['mail']}",
    f"地址：{LIN['addr']}",
]


def fods_contacts():
    """The source of 聯絡清單.xlsx: two sheets, strings and numbers."""
    def cell(v):
        if isinstance(v, int):
            return f'<table:table-cell office:value-type="float" office:value="{v}" calcext:value-type="float"><text:p>{v}</text:p></table:table-cell>'
        return f'<table:table-cell office:value-type="string" calcext:value-type="string"><text:p>{escape(v)}</text:p></table:table-cell>'

    def table(name, rows):
        return (f'<table:table table:name="{name}"><table:table-column table:number-columns-repeated="{len(rows[0])}"/>' +
                "".join("<table:table-row>" + "".join(cell(c) for c in r) + "</table:table-row>" for r in rows) +
                "</table:table>")

    contacts = [["姓名", "電話", "手機", "電子郵件", "地址"]] + [
        [p["name"], p["tel"], p["mobile"], p["mail"], p["addr"]] for p in PEOPLE[4:]]
    visits = [["日期", "對象", "身分證字號", "次數", "備註"],
              ["5/1", WANG["name"], WANG["id"], 3, f"與母親{CHEN['name']}同住"],
              ["5/8", LIN["name"], LIN["id"], 1, f"聯絡電話 {LIN['mobile']}"],
              ["5/15", LEE["name"], LEE["id"], 2, f"住{LEE['addr']}"]]
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document {ODF_NS} office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet>
  {table("聯絡人", contacts)}
  {table("訪視次數", visits)}
 </office:spreadsheet></office:body>
</office:document>
"""


def fodp_meeting():
    """The source of 家庭會議.pptx: two slides with a title and text."""
    def frame(cls, y, h, paras):
        c = f'presentation:class="{cls}" ' if cls else ""
        return (f'<draw:frame {c}draw:style-name="gr1" svg:x="1.5cm" svg:y="{y}" svg:width="25cm" svg:height="{h}">'
                "<draw:text-box>" + "".join(f"<text:p>{escape(p)}</text:p>" for p in paras) + "</draw:text-box></draw:frame>")

    def page(name, title, body):
        return (f'<draw:page draw:name="{name}" draw:master-page-name="Default" presentation:presentation-page-layout-name="AL1T2">' +
                frame("title", "1cm", "3cm", [title]) + frame("outline", "5cm", "12cm", body) + "</draw:page>")

    return f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document {ODF_NS} office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:font-face-decls><style:font-face style:name="{CJK_FONT}" svg:font-family="'{CJK_FONT}'"/></office:font-face-decls>
 <office:styles>
  <style:default-style style:family="graphic">
   <style:text-properties fo:font-size="22pt" style:font-name-asian="{CJK_FONT}" style:font-size-asian="22pt"/>
  </style:default-style>
  <style:presentation-page-layout style:name="AL1T2">
   <presentation:placeholder presentation:object="title" svg:x="1.5cm" svg:y="1cm" svg:width="25cm" svg:height="3cm"/>
   <presentation:placeholder presentation:object="outline" svg:x="1.5cm" svg:y="5cm" svg:width="25cm" svg:height="12cm"/>
  </style:presentation-page-layout>
 </office:styles>
 <office:automatic-styles>
  <style:page-layout style:name="PM1"><style:page-layout-properties fo:margin-top="0cm" fo:margin-bottom="0cm" fo:margin-left="0cm" fo:margin-right="0cm" fo:page-width="28cm" fo:page-height="21cm" style:print-orientation="landscape"/></style:page-layout>
  <style:style style:name="dp1" style:family="drawing-page"/>
  <style:style style:name="gr1" style:family="graphic"><style:graphic-properties draw:stroke="none" draw:fill="none" draw:auto-grow-height="true"/></style:style>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1" draw:style-name="dp1"/></office:master-styles>
 <office:body><office:presentation>
  {page("會議", f"家庭會議：{CHANG['name']}", [f"出席：{CHANG['name']}、母親{WU['name']}、導師{LIN['name']}", f"家長電話：{WU['tel']}", f"住址：{CHANG['addr']}"])}
  {page("決議", "會議決議", [f"由{HSU['name']}老師每週追蹤出席（{HSU['mail']}）", f"{CHANG['name']}（{CHANG['id']}）參加課後社團", f"緊急聯絡：{WU['mobile']}"])}
 </office:presentation></office:body>
</office:document>
"""


def write_odf_sources(work):
    sources = {
        "會談紀錄.fodt": interview_fodt(),
        "轉介摘要-林志豪.fodt": referral_fodt(),
        "輔導紀錄.fodt": counselling_fodt(),
        "服務計畫.fodt": plan_fodt(),
        "個案摘要.fodt": summary_fodt(),
        "便條.fodt": note_fodt(NOTE_PICTURE),
        "掃描家訪.fodt": note_fodt(NOTE_SCAN, width="14.8cm", height="10.5cm"),
        "聯絡卡.fodt": note_fodt(NOTE_PHOTO, width="15cm", height="9cm"),
        "聯絡清單.fods": fods_contacts(),
        "家庭會議.fodp": fodp_meeting(),
    }
    for name, text in sources.items():
        write(work / name, text)


# --- a scanned page: a JPEG inside a PDF, no text ---------------------------------------

def jpeg_size(data):
    i = 2
    while i < len(data):
        if data[i] != 0xFF:
            raise ValueError("not a JPEG marker")
        marker = data[i + 1]
        length = int.from_bytes(data[i + 2:i + 4], "big")
        if marker in (0xC0, 0xC1, 0xC2):
            return int.from_bytes(data[i + 7:i + 9], "big"), int.from_bytes(data[i + 5:i + 7], "big")
        i += 2 + length
    raise ValueError("no frame header")


def scanned_pdf(jpeg_path, pdf_path, dpi=150):
    jpg = Path(jpeg_path).read_bytes()
    w, h = jpeg_size(jpg)
    pw, ph = w * 72 / dpi, h * 72 / dpi
    content = f"q {pw:.2f} 0 0 {ph:.2f} 0 0 cm /Im0 Do Q\n".encode()
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {pw:.2f} {ph:.2f}] "
        f"/Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>".encode(),
        f"<< /Type /XObject /Subtype /Image /Width {w} /Height {h} /ColorSpace /DeviceRGB "
        f"/BitsPerComponent 8 /Filter /DCTDecode /Length {len(jpg)} >>\nstream\n".encode() + jpg + b"\nendstream",
        f"<< /Length {len(content)} >>\nstream\n".encode() + content + b"endstream",
        b"<< /Producer (scanner) >>",
    ]
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{n} 0 obj\n".encode() + body + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for off in offsets:
        out += f"{off:010d} 00000 n \n".encode()
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R /Info 6 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    write(pdf_path, bytes(out))


def main(argv):
    if len(argv) == 3 and argv[1] == "text":
        out = Path(argv[2])
        write_text_files(out)
        docx_referral(out / "轉介單.docx")
        pptx_conference(out / "個案研討.pptx")
        xlsx_roster(out / "個案名冊.xlsx")
    elif len(argv) == 3 and argv[1] == "odf":
        write_odf_sources(Path(argv[2]))
    elif len(argv) == 4 and argv[1] == "scan":
        scanned_pdf(argv[2], argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
