#pragma once
// The one-line and two-line previews of message titles and bodies: markup dropped, white
// space collapsed. Depends on the text helpers only.
#include <QString>

namespace velmor::app {

// Every tag (a "<", any characters other than ">", the next ">") as one blank, every run
// of white space as one blank, trimmed.
[[nodiscard]] QString htmlToPreviewText(const QString& text);
// Every run of white space as one blank, trimmed.
[[nodiscard]] QString collapsedWhiteSpace(const QString& text);

} // namespace velmor::app
