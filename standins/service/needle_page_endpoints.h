#pragma once
// Fallback configuration pages, served over HTTPS as the ordinary web pages they stand for
// (no signature): "/pages/<name>" answers an HTML page that carries the page's host list as
// an encrypted payload between the marker texts, wrapped the way edited web pages wrap it
// (markup between its characters, character references, \u escapes). Tests set each page's
// hosts and form; an unknown page is 404. Safe to call from the service's worker threads.
#include "standins/service/endpoint_module.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmor::standins {

struct NeedlePage {
    enum class Form {
        // The payload as one run of text inside a paragraph.
        Plain,
        // The payload split over several lines, with tags, spaces and character references
        // between its characters.
        Markup,
        // Letters and "+", "/", "=" of the payload written as \u escapes.
        Escaped,
        // The same payload twice.
        Twice,
        // No markers at all: an ordinary page.
        NoMarkers,
    };

    std::vector<std::string> hosts;
    Form form = Form::Markup;
    // The base64 key the payload is encrypted with; none: the service's app key.
    std::optional<std::string> key;
    // Instead of the joined hosts: this exact plain text is encrypted.
    std::optional<std::string> plainPayload;
    int status = 200;
};

class NeedlePageEndpoints final : public EndpointModule {
public:
    static constexpr const char* kStartMarker = "em9ydmlrbmVlZGxl";
    static constexpr const char* kEndMarker = "L3pvcnZpa25lZWRsZQ";

    // `appKey`: the deployment's base64 app key.
    explicit NeedlePageEndpoints(std::string appKey);

    [[nodiscard]] static std::string pathOf(const std::string& name) { return "/pages/" + name; }

    void setPage(const std::string& name, NeedlePage page);
    void removePage(const std::string& name);

    // The encrypted payload text (base64 IV, then base64 ciphertext) of `plain`, with a
    // fresh random IV; empty when the key is not 32 bytes of base64.
    [[nodiscard]] static std::string encryptPayload(const std::string& plain, const std::string& base64Key);
    // The whole page text of `page`.
    [[nodiscard]] std::string pageText(const NeedlePage& page) const;

    [[nodiscard]] bool handles(const std::string& path, const std::string& cmd) const override;
    [[nodiscard]] bool signedEndpoint(const std::string& /*path*/) const override { return false; }
    [[nodiscard]] EndpointReply answer(const EndpointRequest& request) override;

private:
    std::string m_appKey;
    mutable std::mutex m_mutex;
    std::map<std::string, NeedlePage> m_pages;
};

} // namespace velmor::standins
