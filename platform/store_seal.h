#pragma once
// The file secure store's own key: 32 random bytes made once per store, in a 0600 file
// beside it, so that a store file copied elsewhere reads nothing there. Values are sealed
// with AES-256-GCM under that key; a sealed text is "sealed:" and the base64 of the 12-byte
// nonce, the ciphertext and the 16-byte tag. Texts written before a store had its key lack
// the prefix and are read as they are.
#include <QByteArray>
#include <QString>

#include <optional>

namespace velmor::platform {

inline constexpr qsizetype kStoreKeyBytes = 32;

// The key kept at `path`; with `create`, made (0600) when there is none. None when the file
// cannot be read or made, or holds no key of the right size.
[[nodiscard]] std::optional<QByteArray> storeKey(const QString& path, bool create);

[[nodiscard]] bool isSealed(const QString& text);
// The empty text on failure.
[[nodiscard]] QString sealText(const QByteArray& key, const QString& text);
// None when the text is not sealed under this key.
[[nodiscard]] std::optional<QString> unsealText(const QByteArray& key, const QString& sealed);

} // namespace velmor::platform
