#pragma once
// Starting a stand-in HTTP server's accept loop on a thread of its own.
#include <thread>

namespace httplib {
class Server;
}

namespace velmor::standins {

// Runs the accept loop of `server`, already bound, on a new thread, and returns that thread
// once the loop runs (or has ended at once). The server ignores a stop() that comes before
// its loop runs, and the thread would then never end: a server started here can be stopped
// and joined straight away.
[[nodiscard]] std::thread listenOnThread(httplib::Server& server);

} // namespace velmor::standins
