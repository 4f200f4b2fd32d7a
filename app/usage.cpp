#include "app/usage.h"

namespace deid {

std::string usage_text() {
  return "用法：\n"
         "  deid [檔案…]            開啟視窗（可先放入檔案）\n"
         "  deid --cli 檔案…        命令列批次：遮蓋檔案中的個資，輸出到輸出資料夾\n"
         "  deid --help             顯示這段說明\n"
         "  deid --version          顯示版本\n"
         "\n"
         "支援格式：.txt .md .csv .docx .doc .rtf .odt .pptx .xlsx .pdf .png .jpg .jpeg\n"
         "原始檔案不會被更改；檔名中的名字也會遮蓋。\n"
         "\n"
         "環境變數：\n"
         "  DEID_OUT         輸出資料夾（預設：桌面的「去識別完成」）\n"
         "  DEID_TERMS       要遮蓋清單（預設：設定資料夾中的「要遮蓋清單.txt」，\n"
         "                   Linux 為 ~/.config/deid；不放在輸出資料夾）\n"
         "  DEID_SOFFICE     LibreOffice 的 soffice 程式路徑（轉換 .doc/.rtf/.odt 用）\n"
         "  DEID_TESSERACT   Tesseract 程式路徑（文字辨識用）\n"
         "  DEID_TESSDATA    Tesseract 語言資料（tessdata）資料夾\n";
}

std::string version_text() { return std::string("deid ") + DEID_VERSION + "\n"; }

}  // namespace deid
