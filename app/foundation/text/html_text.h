#pragma once
// The text content of HTML as a page's document model gives it: the text read as an HTML
// document, then every text of the body in document order, with character references
// decoded and tags dropped. Nothing is added between elements (no line breaks for blocks),
// comments and template contents are left out, and no-break spaces stay what they are.
#include <QString>

namespace velmor::app {

[[nodiscard]] QString htmlTextContent(const QString& html);

} // namespace velmor::app
