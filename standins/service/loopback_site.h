#pragma once
// A small plain-HTTP web site on loopback for the in-app browser: two linked pages (with a
// mail link, a link to a local file and a "javascript:" link on the first) and "/search",
// which shows the words of its "q" query. Runs on a thread of its own until stopped.
#include <memory>
#include <string>

namespace velmor::standins {

// The text with the characters that HTML gives a meaning escaped, for the stand-in's pages.
[[nodiscard]] std::string siteEscapedHtml(const std::string& text);

class LoopbackSite {
public:
    LoopbackSite();
    ~LoopbackSite();
    LoopbackSite(const LoopbackSite&) = delete;
    LoopbackSite& operator=(const LoopbackSite&) = delete;

    // Listens on 127.0.0.1 (port 0: an ephemeral one); the port, or -1 when it cannot.
    int listen(int port = 0);
    void stop();
    // "http://127.0.0.1:<port>".
    [[nodiscard]] std::string baseUrl() const;

    // The pages, for tests that check what the view shows.
    static constexpr const char* kFirstTitle = "Velmor test site";
    static constexpr const char* kSecondTitle = "Velmor test site, second page";
    static constexpr const char* kSearchTitlePrefix = "Search: ";

private:
    struct Server;
    std::unique_ptr<Server> m_server;
    int m_port = -1;
};

} // namespace velmor::standins
