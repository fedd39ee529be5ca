#include "app/foundation/text/wildcard.h"

#include "app/foundation/text/char_class.h"

#include <vector>

namespace velmor::app {

bool wildcardMatch(QStringView pattern, QStringView text)
{
    // matched[j]: the pattern read so far matches the first j characters of the text.
    // One row per pattern character keeps the work at pattern x text, with no backtracking.
    const qsizetype n = text.size();
    std::vector<char> matched(static_cast<std::size_t>(n) + 1, 0);
    std::vector<char> next(matched.size(), 0);
    matched[0] = 1;
    for (const QChar p : pattern) {
        if (p == u'*') {
            next[0] = matched[0];
            for (qsizetype j = 1; j <= n; ++j) {
                const auto uj = static_cast<std::size_t>(j);
                next[uj] = matched[uj] || (next[uj - 1] && !isLineTerminator(text[j - 1]));
            }
        } else {
            next[0] = 0;
            for (qsizetype j = 1; j <= n; ++j) {
                const auto uj = static_cast<std::size_t>(j);
                const QChar t = text[j - 1];
                const bool one = p == u'?' ? !isLineTerminator(t) : p == t;
                next[uj] = matched[uj - 1] && one;
            }
        }
        matched.swap(next);
    }
    return matched[static_cast<std::size_t>(n)] != 0;
}

} // namespace velmor::app
