/*
 * Serves three small pages whose handlers are registered on construction, before a port is open.
 * listen() binds first and then starts the accept loop on a thread; stop() ends the loop and joins
 * the thread, and the destructor calls it too. The server and its thread live together in a struct
 * defined here, which keeps httplib out of the header.
 */
#include "standins/service/loopback_site.h"

#include "standins/service/http_listening.h"

#include <httplib.h>

#include <thread>

namespace velmor::standins {

// Looks at each character once, so the ampersand of an inserted entity is not escaped again. The
// five cases are ASCII, so the bytes of longer UTF-8 characters pass through unchanged.
std::string siteEscapedHtml(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

namespace {

// Escapes the title but puts `body` in as finished HTML: a caller must escape any text from a
// request before adding it there.
std::string sitePage(const std::string& title, const std::string& body)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + siteEscapedHtml(title) + "</title></head><body>"
        + "<h1>" + siteEscapedHtml(title) + "</h1>" + body + "</body></html>";
}

} // namespace

// The thread uses `http` by reference, so it has to be joined before this struct goes; destroying
// a joinable std::thread would also end the program.
struct LoopbackSite::Server {
    httplib::Server http;
    std::thread thread;
};

LoopbackSite::LoopbackSite()
    : m_server(std::make_unique<Server>())
{
    httplib::Server& http = m_server->http;
    http.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(sitePage(kFirstTitle,
                                  "<p><a id=\"second\" href=\"/second\">The second page</a></p>"
                                  "<p><a id=\"mail\" href=\"mailto:someone@example.com\">Write a mail</a></p>"
                                  "<p><a id=\"file\" href=\"file:///etc/hostname\">A local file</a></p>"
                                  "<p><a id=\"script\" href=\"javascript:document.title='script ran'\">A script</a></p>"),
                             "text/html; charset=utf-8");
    });
    http.Get("/second", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(sitePage(kSecondTitle, "<p><a id=\"first\" href=\"/\">The first page</a></p>"),
                             "text/html; charset=utf-8");
    });
    http.Get("/search", [](const httplib::Request& request, httplib::Response& response) {
        const std::string words = request.has_param("q") ? request.get_param_value("q") : std::string();
        // The title gets the raw words because sitePage() escapes them; escaping them here as well
        // would show the entities as text.
        response.set_content(sitePage(std::string(kSearchTitlePrefix) + words,
                                  "<p id=\"words\">" + siteEscapedHtml(words) + "</p>"),
                             "text/html; charset=utf-8");
    });
}

LoopbackSite::~LoopbackSite()
{
    stop();
}

int LoopbackSite::listen(int port)
{
    httplib::Server& http = m_server->http;
    // bind_to_any_port() returns the port it got or a negative number, while bind_to_port() just
    // tells success, so the asked port or -1 is filled in for it.
    m_port = port == 0 ? http.bind_to_any_port("127.0.0.1") : (http.bind_to_port("127.0.0.1", port) ? port : -1);
    if (m_port < 0)
        return -1;
    // listenOnThread() needs the server bound already. Call stop() before listening again, since
    // assigning over a thread that is still joinable ends the program.
    m_server->thread = listenOnThread(http);
    return m_port;
}

void LoopbackSite::stop()
{
    if (!m_server)
        return;
    // The loop must be told to stop before the join, which would otherwise wait forever. The
    // joinable() check lets stop() be called twice, or without a listen() that succeeded.
    m_server->http.stop();
    if (m_server->thread.joinable())
        m_server->thread.join();
}

std::string LoopbackSite::baseUrl() const
{
    // Useful after listen() has succeeded; until then the port is -1. stop() leaves the last port
    // in place.
    return "http://127.0.0.1:" + std::to_string(m_port);
}

} // namespace velmor::standins
