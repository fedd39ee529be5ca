#pragma once
// What the code request and completion pages show around a verification code: the
// code-sent dialog's title and text, and the code-send failure dialog. KIND is the page's
// account kind and MODE its mode; the code request page's key lists begin with one more,
// "code_"-prefixed key.
#include "app/foundation/text/json.h"
#include "app/shell/views/message_dialog.h"

#include <QString>

namespace velmor::app {

enum class CodeTextKeys { CodeRequestPage, CompletionPage };

// The kind of a contact by the input rules: "phone", "email", else "username"; `fallback`
// for an empty contact.
[[nodiscard]] QString contactKindOf(const QString& contact, const QString& fallback);
// The code-sent dialog's title; empty when no key has a translation.
[[nodiscard]] QString codeSentTitle(CodeTextKeys keys, const QString& kind, const QString& mode);
// The confirmation text of a code request's reply (its `contact` and `contact_type`),
// with the placeholders contact and contact_type filled; empty when no key has a text.
[[nodiscard]] QString codeSentMessage(CodeTextKeys keys, const Json& reply, const QString& kind, const QString& mode);
// The code-send failure dialog: MODE before KIND in its title, the message, the error
// image and the red accent.
[[nodiscard]] MessageDialogOptions codeSendFailureDialog(const QString& kind, const QString& mode, const QString& message);

} // namespace velmor::app
