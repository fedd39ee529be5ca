#include "app/foundation/text/html_text.h"

#include "app/foundation/text/html_parse.h"

#include <string>
#include <vector>

namespace velmor::app {
namespace {

// Walks with a stack of its own: content may nest far deeper than the call stack allows.
void appendTextContent(const GumboNode* top, std::string& out)
{
    std::vector<const GumboNode*> pending{top};
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE:
            out += node->v.text.text;
            break;
        case GUMBO_NODE_ELEMENT: {
            const GumboVector& children = node->v.element.children;
            for (unsigned int i = children.length; i > 0; --i)
                pending.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
            break;
        }
        case GUMBO_NODE_TEMPLATE: // its contents belong to a fragment of their own
        case GUMBO_NODE_DOCUMENT:
        case GUMBO_NODE_COMMENT:
            break;
        }
    }
}

} // namespace

QString htmlTextContent(const QString& html)
{
    const BoundedHtmlParse parsed(html);
    std::string text;
    if (const GumboNode* body = parsed.body())
        appendTextContent(body, text);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace velmor::app
