#pragma once
// A bought plan (order) as the account room sees it: the session attaches the access whose
// order id matches its own. The store room owns the full record (state, payment, remaining
// time); until it lands, this is the part the account code reads.
#include <QString>

#include <optional>

namespace velmor::app {

struct Access {
    std::optional<QString> oid;
};

} // namespace velmor::app
