/*
 * Renders web pages that carry a list of hosts, encrypted with AES-256-CTR, between two marker
 * texts. A request is looked up by name in a map guarded by a mutex, and the copied page is then
 * rendered: the hosts are joined, encrypted, encoded as base64 and dressed in the form the page
 * asks for. The payload is encrypted anew for each rendering, with a new random IV, so its text is
 * not stable between requests.
 */
#include "standins/service/needle_page_endpoints.h"

#include <QByteArray>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <memory>

namespace velmor::standins {
namespace {

std::string base64(const std::string& bytes)
{
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
}

// AES-256-CTR of `plain` with `iv` as the first counter block; empty on any failure.
std::string aes256Ctr(const std::string& key, const std::string& iv, const std::string& plain)
{
    // OpenSSL takes the key and IV as bare pointers and reads 32 and 16 bytes, so shorter strings
    // would be read past their end.
    if (key.size() != 32 || iv.size() != 16)
        return {};
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                   &EVP_CIPHER_CTX_free);
    if (!context)
        return {};
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.data());
    const auto* ivBytes = reinterpret_cast<const unsigned char*>(iv.data());
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_ctr(), nullptr, keyBytes, ivBytes) != 1)
        return {};
    // Leaves room for one extra block, as the cipher interface may need in general. CTR adds no
    // padding, so the resize below brings the text back to the length of the input.
    std::string out(plain.size() + 16, '\0');
    int written = 0;
    int tail = 0;
    if (EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                          reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()))
            != 1
        || EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(out.data()) + written, &tail) != 1)
        return {};
    out.resize(static_cast<std::size_t>(written + tail));
    return out;
}

// Puts "|" between hosts and none at the ends: "a" and "b" give "a|b", and an empty list gives an
// empty text.
std::string joined(const std::vector<std::string>& hosts)
{
    std::string text;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        if (i > 0)
            text += '|';
        text += hosts[i];
    }
    return text;
}

// The payload spread over lines, with tags, blanks and character references between its
// characters, as a page editor leaves it.
std::string wrappedInMarkup(const std::string& payload)
{
    std::string out = "<span class=\"n\">";
    for (std::size_t i = 0; i < payload.size(); ++i) {
        const char c = payload[i];
        // The three symbols use a decimal, a hexadecimal and a named reference, so a reader of the
        // page meets each kind.
        if (c == '+')
            out += "&#43;";
        else if (c == '/')
            out += "&#x2F;";
        else if (c == '=')
            out += "&equals;";
        else
            out += c;
        // Breaks the line after indexes 16, 33, 50 and so on, and puts a <wbr> after 6, 13, 20 and
        // so on. Where both fall together, first at index 118, the line break wins.
        if (i % 17 == 16)
            out += "</span>\n  <span class=\"n\"> ";
        else if (i % 7 == 6)
            out += "<wbr>";
    }
    out += "</span>";
    return out;
}

std::string escapedAsUnicode(const std::string& payload)
{
    std::string out;
    for (std::size_t i = 0; i < payload.size(); ++i) {
        const char c = payload[i];
        const bool escape = c == '+' || c == '/' || c == '=' || (i % 3 == 0 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')));
        if (escape) {
            // An escape takes six characters and the terminating zero, so eight bytes are enough.
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned char>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

NeedlePageEndpoints::NeedlePageEndpoints(std::string appKey)
    : m_appKey(std::move(appKey))
{
}

void NeedlePageEndpoints::setPage(const std::string& name, NeedlePage page)
{
    std::lock_guard lock(m_mutex);
    m_pages[name] = std::move(page);
}

void NeedlePageEndpoints::removePage(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    m_pages.erase(name);
}

std::string NeedlePageEndpoints::encryptPayload(const std::string& plain, const std::string& base64Key)
{
    const QByteArray key = QByteArray::fromBase64(QByteArray::fromStdString(base64Key));
    std::string iv(16, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), static_cast<int>(iv.size())) != 1)
        return {};
    const std::string cipher = aes256Ctr(key.toStdString(), iv, plain);
    // The ciphertext is as long as the plain text, so an empty result for a non-empty input can
    // only mean failure.
    if (cipher.empty() && !plain.empty())
        return {};
    // The parts are encoded separately. The 16-byte IV always takes 24 characters including its
    // "==" padding, so the ciphertext starts at character 24.
    return base64(iv) + base64(cipher);
}

std::string NeedlePageEndpoints::pageText(const NeedlePage& page) const
{
    std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Notes</title></head>\n<body>\n"
                       "<h1>Weekly notes</h1>\n<p>Nothing to see here &amp; nothing to change.</p>\n";
    // Returns before any encryption, so hosts, key and plainPayload have no effect on this form.
    if (page.form == NeedlePage::Form::NoMarkers)
        return html + "<p>Just an ordinary page.</p>\n</body></html>\n";

    const std::string payload =
        encryptPayload(page.plainPayload ? *page.plainPayload : joined(page.hosts), page.key ? *page.key : m_appKey);
    std::string carried;
    switch (page.form) {
    case NeedlePage::Form::Plain:
    case NeedlePage::Form::Twice:
        carried = payload;
        break;
    case NeedlePage::Form::Markup:
        carried = wrappedInMarkup(payload);
        break;
    case NeedlePage::Form::Escaped:
        carried = escapedAsUnicode(payload);
        break;
    case NeedlePage::Form::NoMarkers:
        break;
    }
    // Built once, so the Twice form repeats the same IV and ciphertext instead of encrypting
    // again.
    const std::string block = std::string("<div class=\"post\">") + kStartMarker + "\n" + carried + "\n" + kEndMarker
        + "</div>\n";
    html += block;
    if (page.form == NeedlePage::Form::Twice)
        html += "<p>Again, for the mirror:</p>\n" + block;
    return html + "<footer>&copy; notes</footer>\n</body></html>\n";
}

bool NeedlePageEndpoints::handles(const std::string& path, const std::string& /*cmd*/) const
{
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    return path.rfind("/pages/", 0) == 0;
}

EndpointReply NeedlePageEndpoints::answer(const EndpointRequest& request)
{
    NeedlePage page;
    {
        // The lock covers only the lookup and the copy. Encryption and rendering run without it,
        // and a concurrent setPage() cannot change the page halfway.
        std::lock_guard lock(m_mutex);
        const auto it = m_pages.find(request.path.substr(std::string("/pages/").size()));
        if (it == m_pages.end())
            return EndpointReply{404, "<html><body>Not found</body></html>", "text/html; charset=utf-8"};
        page = it->second;
    }
    // The status comes from the page, so an error status can still be sent with a full page body.
    return EndpointReply{page.status, pageText(page), "text/html; charset=utf-8"};
}

} // namespace velmor::standins
