#!/usr/bin/python3
"""Makes the segmenter's golden fixture: generated sentences and what jieba says of them.

Sentences are Traditional Chinese case notes (social work, counselling, school, medical)
with made-up names, phone numbers, ID numbers, addresses and dates, plus other text that
pushes the segmenter's edges (Simplified prose, Latin words and numbers, white space,
rare characters, random dictionary words and random Han runs for the HMM). Each one is
folded to Simplified with the same character table as our segmenter (dumped by
deid_jieba_pack --fold-table) and cut by jieba.posseg.cut, which is why this must run
under Debian's own /usr/bin/python3 with python3-jieba.

Output, one sentence a line:  TEXT <TAB> LEN/TAG LEN/TAG ... <TAB> NAMES
TEXT has \\, TAB, LF and CR escaped as \\\\, \\t, \\n, \\r; LEN is the word's length in
code points; NAMES lists the person names planted in the sentence, comma-separated.

    tools/segmenter/make_golden.py FOLD_TSV OUT_TSV [COUNT]
"""
import random
import sys

import jieba
import jieba.posseg

SURNAMES = list("陳林黃張李王吳劉蔡楊許鄭謝郭洪曾邱廖賴周徐蘇葉莊呂江何蕭羅高簡朱鍾施游詹沈彭胡余盧潘顏梁趙柯翁魏方孫戴范宋鄧杜傅侯曹薛丁卓馬阮董唐溫")
COMPOUND = ["歐陽", "司馬", "諸葛", "上官", "張簡", "范姜"]
GIVEN = list("志明雅婷淑芬美玲俊傑家豪怡君宗翰欣建宏冠宇佩珊詩涵承恩子軒宜蓁品妍柏秀英文華國強惠如麗珠信裕民嘉慧瑋庭昱辰育誠偉琪靜萱心瑜思妤振廷書豪佳穎")
RELATIVES = ["母親", "父親", "外婆", "阿嬤", "祖父", "姊姊", "哥哥", "舅舅", "阿姨", "案母", "案父", "繼父"]
SCHOOLS = ["大安國中", "信義國小", "板橋高中", "建國中學", "文化國小", "明德國中", "中正高工"]
CITIES = ["臺北市大安區", "新北市板橋區", "桃園市中壢區", "臺中市西屯區", "高雄市三民區", "臺南市東區", "新竹市北區", "基隆市仁愛區"]
ROADS = ["和平東路二段", "文化路", "中山北路三段", "民生路", "復興南路一段", "忠孝東路四段", "成功路", "自由街", "林森路", "中正路"]
SYMPTOMS = ["胸悶", "頭痛", "腹痛", "發燒", "失眠", "焦慮", "憂鬱情緒", "呼吸困難", "手腕割傷", "暈眩"]
FEELINGS = ["情緒低落", "人際關係緊張", "學業壓力大", "經濟困難", "親子衝突", "睡眠品質不佳", "出現自傷念頭", "適應不良"]
AGENCIES = ["家庭暴力防治中心", "社會局", "學生輔導諮商中心", "心理衛生中心", "兒童福利聯盟", "區公所"]


def name(r):
    kind = r.random()
    if kind < 0.08:
        return r.choice(COMPOUND) + "".join(r.choices(GIVEN, k=r.choice([1, 2])))
    if kind < 0.14:
        return r.choice(SURNAMES) + r.choice(SURNAMES) + "".join(r.choices(GIVEN, k=2))
    if kind < 0.22:
        return r.choice(SURNAMES) + r.choice(GIVEN)
    return r.choice(SURNAMES) + "".join(r.choices(GIVEN, k=2))


def phone(r):
    return r.choice([
        lambda: "09%02d-%03d-%03d" % (r.randrange(100), r.randrange(1000), r.randrange(1000)),
        lambda: "09%08d" % r.randrange(10**8),
        lambda: "(0%d)%04d-%04d" % (r.randrange(2, 9), r.randrange(10000), r.randrange(10000)),
        lambda: "0%d-%08d" % (r.randrange(2, 9), r.randrange(10**8)),
    ])()


def date(r):
    return r.choice([
        lambda: "民國%d年%d月%d日" % (r.randrange(100, 114), r.randrange(1, 13), r.randrange(1, 29)),
        lambda: "%d/%02d/%02d" % (r.randrange(2015, 2025), r.randrange(1, 13), r.randrange(1, 29)),
        lambda: "%d月%d日" % (r.randrange(1, 13), r.randrange(1, 29)),
        lambda: "%d年%d月%d日下午%d時" % (r.randrange(2015, 2025), r.randrange(1, 13), r.randrange(1, 29), r.randrange(1, 6)),
    ])()


def address(r):
    return "%s%s%d號%d樓" % (r.choice(CITIES), r.choice(ROADS), r.randrange(1, 300), r.randrange(1, 15))


def ident(r):
    return r.choice("ABCDEFGHJKLMNPQRSTUVXYWZIO") + r.choice("12") + "%08d" % r.randrange(10**8)


def email(r):
    user = "".join(r.choices("abcdefghijklmnopqrstuvwxyz", k=r.randrange(3, 9)))
    return "%s%s@%s" % (user, r.choice(["", ".tw", "_01", "2023"]), r.choice(["gmail.com", "example.com.tw", "mail.edu.tw"]))


# Each template takes the random source and returns (text, planted names).
def case_note(r):
    a, b, c = name(r), name(r), name(r)
    t = r.randrange(24)
    if t == 0:
        s = f"個案{a}（{r.randrange(6, 80)}歲）於{date(r)}由{r.choice(RELATIVES)}陪同至本中心會談，主訴近期{r.choice(FEELINGS)}。"
        return s, [a]
    if t == 1:
        return f"社工員{a}於{date(r)}進行家訪，{r.choice(RELATIVES)}{b}表示家中{r.choice(FEELINGS)}，聯絡電話{phone(r)}。", [a, b]
    if t == 2:
        return f"{a}同學目前就讀{r.choice(SCHOOLS)}{r.randrange(1, 7)}年級，導師{b}反映其上課注意力不集中。", [a, b]
    if t == 3:
        return f"病患{a}，身分證字號{ident(r)}，住{address(r)}，因{r.choice(SYMPTOMS)}至急診就醫。", [a]
    if t == 4:
        return f"轉介人:導師{a}，聯絡方式{email(r)}。", [a]
    if t == 5:
        return f"緊急聯絡人：{a}（{r.choice(RELATIVES)}）　手機 {phone(r)}", [a]
    if t == 6:
        return f"個案姓名：{a}　　性別：{r.choice('男女')}　　生日：{date(r)}", [a]
    if t == 7:
        return f"{a}表示與{b}發生口角後{r.choice(FEELINGS)}，已轉介{r.choice(AGENCIES)}協助。", [a, b]
    if t == 8:
        return f"案主{a}的{r.choice(RELATIVES)}{b}住在{address(r)}，平日由{c}照顧。", [a, b, c]
    if t == 9:
        return f"輔導老師{a}於{date(r)}與{b}會談，討論其{r.choice(FEELINGS)}的情形。", [a, b]
    if t == 10:
        return f"{date(r)}，{a}的母親來電（{phone(r)}），表示{a}已兩天未返家。", [a]
    if t == 11:
        return f"醫師{a}診斷{b}為{r.choice(SYMPTOMS)}，建議住院觀察三天。", [a, b]
    if t == 12:
        return f"通報人{a}，電子郵件{email(r)}，通報事由：疑似{r.choice(['家庭暴力', '兒少疏忽', '性騷擾', '霸凌'])}。", [a]
    if t == 13:
        return f"本週由{a}督導，{b}與{c}共同參與個案研討會。", [a, b, c]
    if t == 14:
        return f"{a}今年{r.randrange(6, 90)}歲，現居{address(r)}，與{r.choice(RELATIVES)}同住。", [a]
    if t == 15:
        return f"會談摘要：{a}說放學後常到{r.choice(RELATIVES)}家，{r.choice(RELATIVES)}住在{r.choice(CITIES)}{r.choice(ROADS)}。", [a]
    if t == 16:
        return f"護理師{a}協助量測血壓{r.randrange(90, 180)}/{r.randrange(50, 110)}mmHg，體溫{r.randrange(35, 40)}.{r.randrange(10)}度。", [a]
    if t == 17:
        return f"學生{a}（學號{r.randrange(10**7, 10**8)}）與{b}在{r.choice(SCHOOLS)}操場發生衝突。", [a, b]
    if t == 18:
        return f"心理師{a}評估{b}有{r.choice(FEELINGS)}風險，建議每週追蹤一次。", [a, b]
    if t == 19:
        return f"{a}、{b}、{c}三人皆為本案相關人。", [a, b, c]
    if t == 20:
        return f"據{a}所述，{b}於{date(r)}在家中跌倒，右手骨折。", [a, b]
    if t == 21:
        return f"志工{a}陪同{b}至{r.choice(AGENCIES)}申請補助，承辦人為{c}。", [a, b, c]
    if t == 22:
        return f"案家經濟來源為{a}打零工，月收入約{r.randrange(1, 5)}萬元，另有{b}每月資助{r.randrange(3, 9)}千元。", [a, b]
    return f"聯絡窗口：{a}先生／{b}小姐，Tel: {phone(r)}，E-mail: {email(r)}", [a, b]


SIMPLIFIED = [
    "我来到北京清华大学，他来到了网易杭研大厦。",
    "小明硕士毕业于中国科学院计算所，后在日本京都大学深造。",
    "永和服装饰品有限公司的工作人员表示今年营收成长百分之二十。",
    "如果放到post中将出错。",
    "今天天气不错，我们去公园散步吧。",
    "李小福是创新办主任也是云计算方面的专家。",
    "工信处女干事每月经过下属科室都要亲口交代24口交换机等技术性器件的安装工作。",
    "结婚的和尚未结婚的都应该参加这次活动。",
    "他说的确实在理。",
    "研究生命起源是一个重要的课题。",
    "乒乓球拍卖完了。",
    "中华人民共和国成立于1949年10月1日。",
    "市长江大桥于2023年正式通车，全长3.5公里。",
    "张三和李四在上海浦东新区的一家咖啡店见面。",
    "欧阳修是北宋著名的文学家。",
    "他用iPhone 15 Pro拍了一张照片，上传到Facebook和Instagram。",
    "C++和Python都是常用的编程语言，C#也不错。",
    "请拨打0912-345-678或发送邮件到test@example.com联系我们。",
]

TRADITIONAL = [
    "臺灣的健保制度在國際上享有盛名。",
    "他們在圖書館裡討論這學期的專題報告。",
    "這個週末我們要去陽明山賞花。",
    "經濟部統計處公布最新的工業生產指數。",
    "颱風來襲，各縣市政府宣布停班停課。",
    "請於繳費期限前至便利商店繳納學雜費。",
    "醫院急診室擠滿了等候看診的民眾。",
    "畢業典禮將於六月十五日在體育館舉行。",
]

ODD = [
    "ＡＢＣ１２３全形字母與數字",
    "表情符號😀也要處理，還有罕用字𠀋𡃁。",
    "第一行\r\n第二行\n第三行\r第四行",
    "Tab\t分隔\t欄位",
    "  前後有空白  ",
    "全形空白　隔開　的　句子",
    "數字3.14159與版本v2.0.1、編號A-12_b#3&4+5。",
    "COVID-19疫苗第3劑，covid19確診率0.5%。",
    "…………！！？？、、",
    "",
    "a",
    "中",
    "。",
    "1234567890",
    "abc.def_ghi#jkl&mno+pqr",
    "《紅樓夢》與「西遊記」都是經典小說——值得一讀。",
    "Ｅ－ｍａｉｌ：ｔｅｓｔ＠ｅｘａｍｐｌｅ．ｃｏｍ",
    "ⅠⅡⅢ①②③㈠㈡",
    "한국어와 日本語のテキストも混ざる。",
    "乾隆皇帝的乾坤與乾燥的衣服",
    "後來他發現頭髮裡有隻蟲。",
]


def dict_words():
    words = []
    with open("/usr/lib/python3/dist-packages/jieba/dict.txt", encoding="utf-8") as f:
        for line in f:
            words.append(line.split(" ")[0])
    return words


def fold_table(path):
    table = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            a, b = line.rstrip("\n").split("\t")
            table[ord(a)] = b
    return table


def escape(s):
    return s.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def main():
    fold_tsv, out_tsv = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 3000
    r = random.Random(20240515)
    fold = fold_table(fold_tsv)
    words = dict_words()
    sentences = []  # (text, names)
    n_notes = count * 2 // 3
    for _ in range(n_notes):
        sentences.append(case_note(r))
    # A few whole notes of several sentences joined by line ends.
    for _ in range(count // 30):
        parts = [case_note(r) for _ in range(r.randrange(2, 5))]
        sentences.append(("\n".join(p[0] for p in parts), [n for p in parts for n in p[1]]))
    for s in SIMPLIFIED + TRADITIONAL + ODD:
        sentences.append((s, []))
    while len(sentences) < count:
        k = r.random()
        if k < 0.4:  # random dictionary words, Simplified
            s = "".join(r.choices(words, k=r.randrange(2, 9)))
        elif k < 0.6:  # random Han characters: long unknown runs for the HMM
            s = "".join(chr(r.randrange(0x4E00, 0x9FD6)) for _ in range(r.randrange(2, 25)))
        elif k < 0.8:  # dictionary words with punctuation, digits and Latin in between
            parts = []
            for _ in range(r.randrange(2, 7)):
                parts.append(r.choice(words))
                parts.append(r.choice(["，", "。", " ", "、", str(r.randrange(1000)), "abc", "3.5", "：", ""]))
            s = "".join(parts)
        else:  # common prose mixed from the lists above
            s = r.choice(SIMPLIFIED + TRADITIONAL) + r.choice(TRADITIONAL)
        sentences.append((s, []))

    jieba.setLogLevel(60)
    with open(out_tsv, "w", encoding="utf-8", newline="\n") as out:
        for text, names in sentences:
            folded = text.translate(fold)
            assert len(folded) == len(text)
            tokens = []
            for w, t in jieba.posseg.cut(folded):
                tokens.append("%d/%s" % (len(w), t))
            assert sum(int(x.split("/")[0]) for x in tokens) == len(text), text
            out.write("%s\t%s\t%s\n" % (escape(text), " ".join(tokens), ",".join(names)))


if __name__ == "__main__":
    main()
