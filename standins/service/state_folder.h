#pragma once
// The stand-in service's state folder: what its endpoint modules keep that a restart must
// find again (sign-ups and sessions, orders, gift codes, check-ins, points), as one file
// "state.json" ({"version": 1, "modules": {<state name>: <state>}}), written whole (a
// replacement synced and renamed over it, owner-only in an owner-only folder) whenever it
// changed, and read back when a service starts on the same folder. The file holds what a
// service keeps, passwords of the accounts signed up too, so it is the owner's alone.
//
// A file that cannot be read, is larger than kStateFileLimit, is no JSON object, nests too
// deep or is of another version is set aside (nothing is restored, and the next write
// replaces it); reasons go to standard error.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>

namespace velmor::standins {

inline constexpr std::size_t kStateFileLimit = 64u * 1024u * 1024u;

class StateFolder {
public:
    using Json = nlohmann::ordered_json;

    explicit StateFolder(std::filesystem::path folder);

    [[nodiscard]] const std::filesystem::path& folder() const { return m_folder; }
    [[nodiscard]] std::filesystem::path file() const { return m_folder / "state.json"; }

    // The modules' states as last written ({<state name>: <state>}); an empty object when
    // there is none or it was set aside.
    [[nodiscard]] Json load();
    // Writes the modules' states whole, unless they are what was written or read last.
    // False when the write failed (the file keeps what it had). Safe from any thread.
    bool save(const Json& modules);

private:
    std::filesystem::path m_folder;
    std::mutex m_mutex;
    std::string m_written;
};

} // namespace velmor::standins
