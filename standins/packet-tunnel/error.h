#pragma once
// An error as the system's VPN framework and the runner report it: a domain, a code and a
// localized description, with any further details in `userInfo`.
#include <QString>

#include <map>

namespace velmor::standins {

struct Error {
    QString domain;
    int code = 0;
    QString localizedDescription;
    std::map<QString, QString> userInfo;

    friend bool operator==(const Error&, const Error&) = default;
};

} // namespace velmor::standins
