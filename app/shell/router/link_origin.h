#pragma once

namespace velmor::app {

// Where a route name or link came from. Links from outside the app (application links and
// their push values) are not trusted with the session: the token is never filled into
// them, and a destructive action they name is confirmed first.
enum class LinkOrigin {
    App,
    Outside,
};

} // namespace velmor::app
