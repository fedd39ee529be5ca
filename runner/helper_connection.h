#pragma once
// The runner's connection to the privileged helper, on a thread of its own. It connects on the
// first message, and only to a socket owned by the configured owner and not writable by
// others, whose peer runs as that owner and greets with the protocol's name.
//
// Each message has a reply handler and an error handler; exactly one of them runs, at most
// once, on the connection's thread. A connection that cannot be made runs the error handlers
// of its messages and then the invalidation handler; it stays invalidated, and later messages
// get their error handler at once. When the helper goes away after the greeting, the waiting
// messages get their error handlers, then the interruption handler runs; the next message
// connects again, and while the helper is being restarted (its socket missing or refusing) it
// retries with back-off for up to the settings' reconnection window before it gives up and
// invalidates.
//
// A message whose frame would pass the helper's frame limit is not sent: `send` refuses it and
// the connection goes on as before.
//
// In helper mode the tunnel runs in the privileged helper, standins/helper
// (`com.brellonet.app.helper`, built into `bin/standins/helper/` with `libcore.so` beside it;
// it loads only that core, whatever library path a caller sends). It listens on a Unix-domain
// socket (frames of a 4-byte big-endian length and one JSON object, 16 MiB at most at both
// ends, far above any setting the service sends; the client refuses a larger message itself,
// which fails that call alone and leaves the connection up; a greeting naming
// "ZorvikHelperProtocol", then {"id", "selector", "args"} requests and {"id", "reply"} answers)
// and serves only peers whose SO_PEERCRED uid it was given (`--allow-uid`, or the root-owned
// list `--allow-uids-file` that the installer extends for each user who installs it, read again
// at each connection; the socket's access list admits those users, and `--admit` extends it for
// a running helper) and whose /proc/<pid>/exe is the installed runner (`--runner`). While its
// tunnel is on in proxy mode it serves the tunnel core's local HTTP proxy on 127.0.0.1:9876,
// through which the client's internet check goes (standins/helper/local_proxy.h). It tells
// its service manager when it listens (sd_notify; the unit is Type=notify and Restart=always,
// so `systemctl restart` returns only once it can be reached, and a peer's exitHelper does not
// leave it down). Its state goes to a 0600 file (the latest calls and a count per message,
// bounded); tests steer it through `--control <socket>` (hold/release replies, refuse access or
// connections, hang up on given messages, set the version, crash). The runner side:
// `HelperSettings` (built-in paths, overlaid by the JSON file VELMOR_RUNNER_CONFIG names;
// unknown keys refused), `HelperConnection` (its own thread; connects on the first message,
// only to a socket of the configured owner not writable by others; one reply-or-error per
// message; invalidation and interruption handlers; once it has reached the helper, a refused
// connect is retried with back-off for 10 s, while a service manager restarts the helper;
// released from one of its own handlers, it ends without waiting on its own thread),
// `checkHelperVersion`/`compareVersionStrings`, and `installHelper` over a `PrivilegeService`
// (pkexec of the installer in production, ended after 120 s; tests run a stand-in installer
// directly), which runs on a worker thread, one installation at a time
// (`installHelperInBackground`: calls of either channel that need the helper meanwhile wait for
// the same one, and the main thread, the time-outs and SIGTERM go on). The plugin's
// invalidation callback is bound to its connection, so a replaced connection's late
// invalidation drops nothing.
//
// Over that connection the plugin keeps a helper session (runner/helper_session.cpp): "on" and
// the four setting calls first wait for it; a set-up asks for access, initialises the helper's
// tunnel core with the stored device strings and replays the stored settings (token, node,
// routing state, rules, with their defaults), and the waiting calls go on in arrival order when
// the replay is acknowledged or after 10 s (the set-up itself fails after 12 s). "init"
// answered by the helper marks the session ready too. A new connection, an invalidation or a
// reconnection starts over: the waiting calls are dropped (their own time-outs answer them) and
// whatever the dropped set-up still has under way no longer counts. An interruption reconnects
// (30 s), turns the tunnel back on when it was meant to be on, or else shows the desktop notice
// "vpn_helper_unavailable", calls "vpn_helper_unavailable" on the channel and counts the tunnel
// as off (the app marks it off too). Reconnections back off: two at once, then 1, 2, 4, 8 s
// apart, at most six a minute. Each helper call makes a `HelperProxy`: replies and the one
// connection error come back on the main queue, so every change of the plugin's state happens
// on the main thread. The one exception is the quit-time stop: the main thread blocks in the
// wait (at most 5 s), so the helper's reply signals it from the connection's thread; without
// the helper's file the stop finishes at once, and quitting never installs the helper. The
// updater channel (`InAppUpdate`, runner/in_app_update.*) keeps a connection of its own
// (installed when missing, never version-checked, no session; an interruption does nothing) and
// hands the installer path and the runner's pid to the helper. The app downloads the installer
// only over https, into its own owner-only folder ("updates" in its data folder), writing the
// bytes as they arrive (a 1 MiB read buffer) to a temporary file that replaces "velmor_mac.pkg"
// once complete: as long as its Content-Length says, not an HTML page, and, when the update
// block gives "sha256", matching it (only the reply that ends a chain of redirects is judged);
// a download fails after 60 s without a byte, after 5 minutes plus its size at 64 KiB/s, or
// past 2 GiB, and the popup's cancel button ends it.
// It waits for the runner's answer up to 170 s (the runner's helper installation, 120 s, then
// the helper's 40 s). The helper takes only a regular file of the caller in its `--updates`
// folder (a leading "~/" is the caller's home, "XDG_DATA_HOME/" the caller's data folder as its
// environment gives it by the base-directory rule, a relative value ignored: the client's own
// rule, platform/xdg_environment.h), which the unit, `scripts/run` and the e2e run
// point at that folder. With `--install-package velmor` (the unit) it installs the package: a
// copy of its own, the name checked with dpkg-deb, dpkg run as a transient unit
// (`--install-in-own-unit yes`) so that the package's scripts may restart the helper; its reply
// is the outcome, which the popup shows ("update_ota_installed" or the install error) with its
// dismiss button.
#include "runner/helper_settings.h"
#include "standins/packet-tunnel/bounded_json.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

class QThread;

namespace velmor::runner {

class HelperConnectionWorker;

// The error text of a message refused for its size.
[[nodiscard]] QString helperMessageTooLarge(std::size_t bytes);

class HelperConnection {
public:
    using ReplyHandler = std::function<void(const standins::Json& values)>;
    using ErrorHandler = std::function<void(const QString& message)>;
    struct Handlers {
        std::function<void()> invalidated;
        std::function<void()> interrupted;
    };

    HelperConnection(HelperSettings settings, Handlers handlers);
    ~HelperConnection();
    HelperConnection(const HelperConnection&) = delete;
    HelperConnection& operator=(const HelperConnection&) = delete;

    // Sends `selector` with `args` (a JSON array). Any thread. False, with nothing sent and no
    // handler run, when the message is over the helper's frame limit (its size in `bytes`).
    [[nodiscard]] bool send(const QString& selector, const standins::Json& args, ReplyHandler onReply,
                            ErrorHandler onError, std::size_t* bytes = nullptr);
    // Ends the connection for good: waiting messages get their error handlers, then the
    // invalidation handler runs (once in the connection's life). Any thread.
    void invalidate();

private:
    std::unique_ptr<QThread> m_thread;
    HelperConnectionWorker* m_worker = nullptr;
    std::atomic<std::int64_t> m_lastId{0};
};

} // namespace velmor::runner
