#include "core/lexicon.h"

#include <algorithm>

namespace deid {

CharSet::CharSet(std::u32string_view chars) : chars_(chars) {
  std::sort(chars_.begin(), chars_.end());
  chars_.erase(std::unique(chars_.begin(), chars_.end()), chars_.end());
}

bool CharSet::contains(char32_t c) const { return std::binary_search(chars_.begin(), chars_.end(), c); }

bool CharSet::any_of(std::u32string_view s) const {
  return std::any_of(s.begin(), s.end(), [this](char32_t c) { return contains(c); });
}

// The one-character surnames in use in Taiwan, commonest first (the first 116 are the
// ones the surname scan works with; the rest are taken where a label, a title or the
// segmenter says a person is meant).
const CharSet SURNAME(
    U"王李張劉陳楊黃趙周吳徐孫朱馬胡郭林何高梁鄭羅宋謝唐韓曹許鄧蕭馮曾程蔡彭潘袁于董余蘇葉呂魏蔣田杜丁沈姜范江傅鍾盧汪"
    U"戴崔任陸廖姚方金邱夏譚韋賈鄒石熊孟秦閻薛侯雷白龍段郝孔邵史毛常萬顧賴武康賀嚴尹錢施牛洪龔翁蒲簡游顏柯詹涂溫莊藍阮"
    U"倪辛紀歐");
const CharSet RARE_SURNAME(
    U"卓黎古湯連官童巫温凃塗鐘尤甘柳伍駱粘饒闕凌陶辜葛池褚殷麥莫文管關向包丘梅華利裴樊房全佘左花安魯靳尚易喬符"
    U"祝岳聶雲鮑艾單冉查封舒談成宮屈宗衛仇齊商謬繆邢鄔蒙賴郁岑苗牟熊盛霍竇時井滕巴虞習甯寧耿晏翟宣紀邊卜邰"
    U"季沙桂承仲平蘭歸勞姬亓厲冷戚哈麻鞠練庄鄞鄺黨璩薩卞臧祁計儲酆浦閔路婁危江覃隋蓋鄂幸陽諶暨胥樂解欒");

const std::vector<std::u32string> COMPOUND = {
    U"歐陽", U"司馬", U"諸葛", U"上官", U"夏侯", U"皇甫", U"尉遲", U"公孫", U"慕容", U"長孫", U"宇文", U"司徒",
    U"令狐", U"鍾離", U"東方", U"赫連", U"澹台", U"宗政", U"濮陽", U"淳于", U"單于", U"太叔", U"申屠", U"公冶",
    U"仲孫", U"司空", U"司寇", U"端木", U"聞人", U"南門", U"西門", U"東門", U"呼延", U"百里", U"万俟", U"尉遟"};

// Two-character surnames born in Taiwan from two families joined (張簡, 范姜, 張廖), read
// as one surname with the given name after them.
const std::vector<std::u32string> TW_COMPOUND = {U"張簡", U"范姜", U"張廖"};

bool two_character_surname(std::u32string_view two) {
  for (const auto* list : {&COMPOUND, &TW_COMPOUND})
    if (std::find(list->begin(), list->end(), two) != list->end()) return true;
  return false;
}

const CharSet GIVEN_STOP(
    U"的了在是有和與及也就都很到說去看天可會這那你我他她它們但等於為跟給向從把被使讓已未並且或又再最太過次周歲年月日時"
    U"分點號位個案務校期間先後上下左右前裡外中表示因所以如果雖然常曾經同工作長狀況般樣種第者理頭地體制解決定義實際媽爸"
    U"師生員話機構願要想能來出入受談訊情緒行為關係題目前次錄市區縣鄉鎮村里路街段樓室");

const CharSet BAD_START(U"之的等在是為與及其本該所現將於以並而或但因此則甚而已被把讓使向對從到由乎者也");

const WordSet NER_STOP = {U"孫子", U"李子", U"張開", U"陳述", U"王國", U"黃色", U"金色", U"白色", U"高度", U"長度",
                          U"馬上", U"毛病", U"史上", U"康復", U"嚴重", U"老王", U"老李", U"老張", U"老陳", U"小王",
                          U"小李", U"小張", U"朱紅", U"龍蝦", U"牛奶", U"洪水", U"石頭", U"江山", U"田地", U"方向",
                          U"任何", U"常常", U"顧慮", U"賴皮", U"武力", U"施行", U"尹始", U"紀錄", U"紀律", U"紀念",
                          U"簡單", U"簡介", U"溫暖", U"溫和", U"游泳", U"顏色", U"莊嚴", U"藍色", U"歐洲"};

// Words of everyday Taiwanese text (greetings, medical and weather words, phrases) that
// the segmenter's dictionary tags as person names and that a person context (謝謝醫生,
// 學生陳述) would otherwise take for names.
const WordSet MISTAGGED_NAMES = {U"謝謝", U"陳述", U"白開水", U"白蛋白", U"雷陣雨", U"段時間", U"嚴格遵守", U"石家莊",
                                 U"馬拉維", U"科索沃", U"高血壓", U"高血糖", U"高血脂", U"方便麵", U"黃金周", U"任務型",
                                 U"常務", U"金額", U"武器", U"周到", U"曾幾何時", U"萬一", U"史無前例", U"任重道遠",
                                 U"林林總總", U"金字塔", U"白金漢宮", U"溫哥華", U"歐佩克"};

const WordSet FIELD_WORDS = {U"備註",  U"出生",  U"受理",  U"單身", U"填寫", U"填表", U"婚姻", U"已婚", U"市話",
                             U"手機",  U"時間",  U"服務",  U"案號", U"機構", U"狀況", U"用藥", U"申請", U"男女",
                             U"科別",  U"緊急",  U"編號",  U"聯絡", U"診斷", U"評估", U"身份", U"身分", U"轉介",
                             U"日 期", U"關 係", U"電 話", U"住址", U"名字", U"地址", U"姓名", U"學歷", U"年齡",
                             U"性別",  U"戶籍",  U"日期",  U"現居", U"生日", U"職業", U"關係", U"電話"};

const std::vector<std::u32string> NAME_FIELD_WORDS = {U"性別", U"生日", U"年齡", U"電話", U"地址",
                                                      U"關係", U"職業", U"學歷", U"日期"};

const std::vector<std::u32string> NAME_LABELS = {
    U"病患姓名", U"病人姓名", U"個案姓名", U"學生姓名",   U"兒少姓名", U"姓名",   U"案主",   U"個案",
    U"當事人",   U"申訴人",   U"被申訴人", U"緊急聯絡人", U"聯絡人",   U"介紹人", U"轉介人", U"家長",
    U"監護人",   U"配偶",     U"受訪者",   U"陳述人",     U"報告人",   U"填表人", U"申請人"};

const std::vector<std::u32string> TITLES = {
    U"老師", U"醫師", U"醫生", U"社工師", U"社工", U"先生", U"小姐", U"太太", U"女士", U"主任", U"護理師", U"心理師",
    U"諮商師", U"治療師", U"督導", U"組長", U"課長", U"經理", U"教授", U"律師", U"檢察官", U"法官", U"警員", U"員警",
    U"所長", U"院長", U"校長", U"導師", U"同學", U"阿姨", U"叔叔", U"伯伯", U"奶奶", U"爺爺", U"阿嬤", U"阿公",
    U"專員", U"個管師", U"營養師", U"藥師", U"里長", U"村長", U"議員", U"委員", U"科長", U"處長", U"局長",
    U"董事長", U"總經理", U"副理", U"助理", U"秘書", U"老闆", U"教官", U"護士", U"師傅", U"學長", U"學姊", U"夫人",
    U"大哥", U"大姐", U"大姊", U"阿伯", U"媽媽", U"爸爸", U"阿嬸", U"舅舅", U"姑姑", U"嬸嬸", U"舅媽", U"姑丈",
    U"姨丈", U"伯母", U"主席", U"總統", U"總理", U"部長", U"市長", U"縣長", U"立委", U"同志", U"教練", U"法師", U"牧師",
    U"記者", U"總裁", U"副總裁", U"社長", U"副院長", U"司令", U"將軍", U"副主席", U"副總理", U"省長", U"書記", U"主編",
    U"導演", U"選手", U"隊長", U"副市長", U"大使", U"代表", U"理事長", U"執行長"};

// Surname characters that before a title are far more often a word of the sentence than
// a person's surname: 向老師報告 (to the teacher), 全班 ... 全老師, 每位, 時 (時醫師說).
const CharSet TITLE_SURNAME_STOP(U"向全每各時和與及在被把讓給從對由將為而但才又是祝");

const std::vector<std::u32string> ROLE_LABELS = {
    U"英文姓名", U"中文姓名", U"姓名", U"名字", U"個案", U"案主", U"案父", U"案母", U"案妻", U"案夫", U"案兄", U"案姊",
    U"案弟", U"案妹", U"案子", U"案女", U"案祖母", U"案祖父", U"案外婆", U"案外公", U"家長", U"監護人", U"聯絡人",
    U"社工員", U"社工", U"導師", U"轉介人", U"病人", U"病患", U"受詢問人", U"詢問人", U"客戶", U"證人", U"記錄人", U"記錄", U"紀錄",
    U"主治醫師", U"輔導老師", U"承辦人", U"個管師", U"督導", U"學生", U"被告", U"原告", U"被害人", U"相對人",
    U"聲請人", U"員工", U"當事人", U"申訴人", U"陳述人", U"報告人", U"填表人", U"申請人", U"受訪者", U"介紹人",
    U"配偶", U"看護", U"移工", U"同住者", U"父親", U"母親", U"同事", U"室友", U"前夫", U"前妻", U"丈夫", U"妻子",
    U"兒子", U"女兒", U"男友", U"女友", U"負責人", U"經辦人", U"簽收人", U"收件人", U"寄件人", U"代理人", U"法定代理人",
    U"妹妹", U"弟弟", U"哥哥", U"姊姊", U"姐姐", U"舅舅", U"姑姑", U"外婆", U"外公", U"祖母", U"祖父", U"伯母", U"嬸嬸",
    U"表哥", U"表姊", U"表妹", U"表弟", U"堂哥", U"鄰居", U"房東", U"主管", U"朋友", U"人資", U"窗口", U"會計", U"出納",
    U"護理長", U"管理員", U"孫子", U"孫女", U"老公", U"老婆", U"未婚夫", U"未婚妻", U"前男友", U"前女友", U"主要照顧者",
    U"照顧者", U"家屬", U"出席", U"列席", U"主席", U"委託人", U"受託人", U"債務人", U"債權人", U"加害人", U"行為人"};

const CharSet PLACE_TAIL(U"路街巷弄村里區市縣鄉鎮段");

const CharSet NUMERAL_CHARS(U"一二三四五六七八九十0123456789");


}  // namespace deid
