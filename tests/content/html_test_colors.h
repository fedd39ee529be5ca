// The colours the HTML tests build their style maps with: distinct, so a test can tell
// which one a rule took.
#pragma once

#include "app/shell/html/html_style.h"

namespace velmor::test {

inline const app::HtmlStyleColors kHtmlTestColors{QColor(Qt::black), QColor(0x11, 0x22, 0x33),
                                                  QColor(0x01, 0x02, 0x03), QColor(0xEE, 0xEE, 0xEE)};

} // namespace velmor::test
