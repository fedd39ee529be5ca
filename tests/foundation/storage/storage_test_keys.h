#pragma once

// The app keys the storage tests encrypt with, base64 as the app stores them.
#include <QString>

namespace velmor::app::storage_test {

// 32 bytes 00..1f.
inline const QString kKey = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
// Another valid key: 32 bytes 01..20.
inline const QString kOtherKey = QStringLiteral("AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA=");

} // namespace velmor::app::storage_test
