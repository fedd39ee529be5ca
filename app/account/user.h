// The user's session record. Only the fields other rooms read so far are declared here;
// the account code that builds, stores and refreshes the record fills it out.
#pragma once

#include <QString>

#include <optional>

namespace velmor::app {

struct User {
    // The session token; empty when there is none.
    QString token;
    // The app identity the service bound the token to.
    std::optional<QString> app;
    // The account id; "0" or empty means no account.
    std::optional<QString> uid;
    // The account's username.
    std::optional<QString> name;
};

} // namespace velmor::app
