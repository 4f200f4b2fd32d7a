/*
 * Builds the text that `deid --help` and `deid --version` print. The help is a fixed usage block
 * with the category lines spliced into its middle; those lines come from a literal included at
 * compile time, so printing the help runs no category code.
 */
#include "app/usage.h"


namespace deid {

namespace {

// The categories' part of the help, written from the category table when the program is
// built (app/usage_lines.cpp): the executable that prints the help links nothing of the
// table's recognisers.
const char* const CATEGORY_LINES =
#include "usage_categories.inc"
    ;

}  // namespace

// The adjacent literals before the first `+` join at compile time into one array, and wrapping
// CATEGORY_LINES in std::string turns each `+` into string concatenation; the literals after it
// are appended in order, so the category list sits between the options and the folder notes.
std::string usage_text() {
  return "用法：\n"
         "  deid [檔案或資料夾…]            開啟視窗（可先放入檔案）\n"
         "  deid --cli [選項] 檔案或資料夾…  命令列批次：遮蓋檔案中的個資，輸出到輸出資料夾\n"
         "  deid --scan 檔案…               只列出找到的個資（檔案、類別、內容，以 Tab 分隔），不寫檔\n"
         "  deid --help                     顯示這段說明\n"
         "  deid --version                  顯示版本\n"
         "\n"
         "命令列選項（用了任何一個就是命令列批次，不開視窗）：\n"
         "  -o, --out 資料夾         輸出資料夾（代替 DEID_OUT）\n"
         "  --terms 檔案             要遮蓋清單（代替 DEID_TERMS；檔案必須存在）\n"
         "  --style label|block|code 遮蓋樣式：［姓名］標籤、█ 方塊，或每人一個代號（甲、乙…）\n"
         "  --categories 類別,…      要遮的類別，從下面的類別中選（以逗號分隔）\n"
         "  --only-terms             只遮要遮蓋清單上的詞，不自動偵測（可再用 --categories\n"
         "                           指定仍要偵測的類別）\n"
         "  --jobs N                 同時處理 N 個檔案（預設：CPU 核心數）\n"
         "  --files-from 檔案        從檔案讀入要處理的路徑，一行一個；「-」表示標準輸入\n"
         "  --json                   每個檔案在標準輸出印一行 JSON（input、output、各類別筆數，\n"
         "                           或 error / skipped）；文字報告改印到標準錯誤\n"
         "  --                       之後的參數都是路徑（給以「-」開頭的檔名用）\n"
         "\n" +
         std::string(CATEGORY_LINES) +
         "\n"
         "資料夾會連同子資料夾整個處理，輸出依原來的資料夾結構放在輸出資料夾裡（資料夾名稱\n"
         "也會遮蓋）；隱藏檔、輸出資料夾本身、指向資料夾外的連結會跳過，不支援的格式只計為略過。\n"
         "\n"
         "結束狀態：0 全部完成；2 有檔案未處理（報告仍列出每個檔案）；1 用法錯誤或無法開始。\n"
         "\n"
         "支援格式：.txt .md .csv .docx .doc .rtf .odt .pptx .xlsx .pdf .png .jpg .jpeg\n"
         "原始檔案不會被更改；檔名中的名字、身分證、電話、Email 也會遮蓋。\n"
         "\n"
         "環境變數：\n"
         "  DEID_OUT         輸出資料夾（預設：桌面的「去識別完成」）\n"
         "  DEID_TERMS       要遮蓋清單（預設：設定資料夾中的「要遮蓋清單.txt」，\n"
         "                   Linux 為 ~/.config/deid；不放在輸出資料夾）\n"
         "  DEID_SOFFICE     LibreOffice 的 soffice 程式路徑（轉換 .doc/.rtf/.odt 用）\n"
         "  DEID_TESSERACT   Tesseract 程式路徑（文字辨識用）\n"
         "  DEID_TESSDATA    Tesseract 語言資料（tessdata）資料夾\n";
}

// The leading std::string makes `+` concatenate with DEID_VERSION, and the trailing newline lets
// callers print the result as it is.
std::string version_text() { return std::string("deid ") + DEID_VERSION + "\n"; }

}  // namespace deid
