#include "app/foundation/text/html_text.h"

#include <gumbo.h>

#include <string>
#include <vector>

namespace velmor::app {
namespace {

const GumboNode* bodyOf(const GumboNode* root)
{
    if (!root || root->type != GUMBO_NODE_ELEMENT)
        return nullptr;
    const GumboVector& children = root->v.element.children;
    for (unsigned int i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY)
            return child;
    }
    return nullptr;
}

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
    const QByteArray utf8 = html.toUtf8();
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(),
                                                   static_cast<std::size_t>(utf8.size()));
    if (!output)
        return QString();
    std::string text;
    if (const GumboNode* body = bodyOf(output->root))
        appendTextContent(body, text);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace velmor::app
