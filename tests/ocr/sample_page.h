// The page the recognition tests read: Traditional Chinese case-note lines holding a
// name, an ID number, a mobile number, an e-mail address and an address.
#pragma once
#include <string>
#include <vector>

#include "page_render.h"

namespace testimg {

// The planted items, each on the page exactly once.
inline const std::vector<std::u32string>& planted_items() {
  static const std::vector<std::u32string> items = {U"王小明", U"A123456789", U"0912-345-678", U"wang.xm@example.com",
                                                    U"臺北市中正區重慶南路一段122號"};
  return items;
}

// The sample page at 40 pixels per em (about 14 pt at 200 dpi).
inline const Page& sample_page() {
  static const Page page = render_page({U"個案姓名：王小明，身分證字號：A123456789",
                                        U"手機：0912-345-678　Email：wang.xm@example.com",
                                        U"地址：臺北市中正區重慶南路一段122號",
                                        U"今天與個案討論就業與家庭的狀況。"},
                                       40);
  return page;
}

}  // namespace testimg
