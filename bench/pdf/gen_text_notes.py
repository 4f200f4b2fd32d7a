#!/usr/bin/env python3
"""Writes made-up case notes as flat ODF text for the text-PDF benchmark (text_pdfs.sh).

usage: gen_text_notes.py DIR COUNT [SEED]

Each note is one or two A4 pages in Noto Sans or Noto Serif CJK TC at 10.5 to 14 points,
justified or not: a title, a label-value table, label-value lines ("個案姓名：…"), then
paragraphs of visits with dates, amounts, case numbers, schools and measurements, with a
header and a page-numbered footer. Beside each note.fodt, note.items lists its personal
items (names, IDs, phones, e-mails, addresses), one a line, for the words-lost figure.
"""
import random, sys, os
out = sys.argv[1]; n = int(sys.argv[2]); seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
random.seed(seed)
sur = "陳林黃張李王吳劉蔡楊許鄭謝郭洪曾邱廖賴徐"
given = ["美玲","志偉","淑芬","建宏","雅婷","家豪","怡君","俊傑","佳穎","冠宇","宜蓁","柏翰"]
schools = ["臺北市立大安國民中學","新北市立板橋高級中學","高雄市立前鎮國民小學","臺中市立惠文高級中學","桃園市立中壢國民中學"]
places = ["臺北市中正區重慶南路一段122號","新北市板橋區文化路一段188巷3號5樓","高雄市前鎮區中華五路789號","臺中市西屯區臺灣大道三段99號"]
items = set()
def keep(x):
    items.add(x)
    return x
def name(): return keep(random.choice(sur) + random.choice(given))
def idn(): return keep(random.choice("ABCDEFGHJKLMNPQRSTUVXYWZIO") + random.choice("12") + "".join(random.choice("0123456789") for _ in range(8)))
def phone(): return keep("09%02d-%03d-%03d" % (random.randrange(100), random.randrange(1000), random.randrange(1000)))
def para(i, client, worker, mother):
    kinds = [
      f"{random.randrange(112,114)}年{random.randrange(1,13)}月{random.randrange(1,29)}日家訪：案主{client}（身分證{idn()}）目前就讀{random.choice(schools)}{random.randrange(1,4)}年級，導師反映出席率約{random.randrange(60,99)}%，本月缺席{random.randrange(1,9)}天。",
      f"案號{random.randrange(110,114)}-社-{random.randrange(1000,9999)}，經濟補助新臺幣{random.randrange(3,30)},{random.randrange(100,999)}元已於{random.randrange(1,13)}月{random.randrange(1,29)}日撥付，母親{mother}表示房租每月{random.randrange(8,25)},000元仍感吃力。",
      f"社工{worker}於上午{random.randrange(9,12)}時{random.randrange(0,60):02d}分電話聯繫母親（{phone()}），約定下次訪視時間，並轉介至{random.choice(['家庭教育中心','心理衛生中心','就業服務站','兒童發展中心'])}評估。",
      f"住址：{keep(random.choice(places))}。居住環境整潔，案主與弟弟同住一房，晚間由外婆照顧，週末參加教會課輔班。",
      f"處遇計畫：一、每{random.randrange(1,4)}週家訪一次；二、協助申請{random.choice(['急難救助','學產基金','兒少生活扶助','托育補助'])}；三、與學校輔導室每月聯繫，追蹤學習與情緒狀況。",
      f"評估：案主情緒較上次穩定，睡眠約{random.randrange(5,9)}小時，飲食正常；體重{random.randrange(30,60)}公斤，身高{random.randrange(130,170)}公分，無就醫需求。",
    ]
    return random.choice(kinds)
head = '<?xml version="1.0" encoding="UTF-8"?><office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">'
for k in range(n):
    items.clear()
    font = random.choice(["Noto Sans CJK TC", "Noto Serif CJK TC"])
    size = random.choice([10.5, 11, 12, 14])
    align = random.choice(["justify", "start"])
    client, worker, mother = name(), name(), name()
    paras = random.randrange(6, 22)
    body = f'<text:p text:style-name="H">個案紀錄表</text:p>'
    body += f'<table:table table:name="t"><table:table-column table:number-columns-repeated="4"/>'
    rows = [("個案姓名", client, "身分證字號", idn()), ("聯絡電話", phone(), "承辦社工", worker), ("開案日期", f"{random.randrange(110,114)}年{random.randrange(1,13)}月{random.randrange(1,29)}日", "案號", f"{random.randrange(110,114)}-社-{random.randrange(1000,9999)}")]
    for r in rows:
        body += "<table:table-row>" + "".join(f'<table:table-cell><text:p text:style-name="P">{c}</text:p></table:table-cell>' for c in r) + "</table:table-row>"
    body += "</table:table>"
    body += f'<text:p text:style-name="P">個案姓名：{client}　性別：{random.choice("男女")}　出生日期：{random.randrange(85,105)}年{random.randrange(1,13)}月{random.randrange(1,29)}日</text:p>'
    body += f'<text:p text:style-name="P">身分證字號：{idn()}　電話：{phone()}　Email：{keep(random.choice(["mei","wang","lin"]) + str(random.randrange(10,99)) + "@example.com")}</text:p>'
    body += f'<text:p text:style-name="P">監護人：{mother}　地址：{keep(random.choice(places))}</text:p>'
    for i in range(paras): body += f'<text:p text:style-name="P">{para(i, client, worker, mother)}</text:p>'
    doc = head + f'<office:automatic-styles><style:page-layout style:name="pm"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin="2cm"/><style:header-style><style:header-footer-properties fo:min-height="0.6cm"/></style:header-style><style:footer-style><style:header-footer-properties fo:min-height="0.6cm"/></style:footer-style></style:page-layout><style:style style:name="P" style:family="paragraph"><style:paragraph-properties fo:text-align="{align}" fo:margin-bottom="0.15cm"/><style:text-properties style:font-name="{font}" fo:font-family="{font}" style:font-family-asian="{font}" fo:font-size="{size}pt" style:font-size-asian="{size}pt"/></style:style><style:style style:name="H" style:family="paragraph" style:parent-style-name="P"><style:text-properties fo:font-size="16pt" style:font-size-asian="16pt" fo:font-weight="bold" style:font-weight-asian="bold"/></style:style></office:automatic-styles><office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm"><style:header><text:p text:style-name="P">社會福利服務中心　個案紀錄（機密）</text:p></style:header><style:footer><text:p text:style-name="P">第 <text:page-number text:select-page="current">1</text:page-number> 頁　承辦人：社工員</text:p></style:footer></style:master-page></office:master-styles><office:body><office:text>' + body + '</office:text></office:body></office:document>'
    open(os.path.join(out, f"note{k:03d}.fodt"), "w").write(doc)
    open(os.path.join(out, f"note{k:03d}.items"), "w").write("\n".join(sorted(items)) + "\n")
