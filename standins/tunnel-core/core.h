#pragma once
// The tunnel core's C interface. Every text is NUL-terminated UTF-8; the results of
// TunnelVersion and TunnelProperty are never null and live as long as the process: the
// caller copies them and never frees them.
#ifndef TUNNEL_CORE_API
#define TUNNEL_CORE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

TUNNEL_CORE_API const char* TunnelVersion(void);
// app, device name, device brand, device model, device OS version. Null reads as "".
TUNNEL_CORE_API int TunnelInit(const char* app, const char* deviceName, const char* deviceBrand, const char* deviceModel,
                               const char* deviceOsVersion);
// The property under `key`, or "" for a key it does not know (and for null).
TUNNEL_CORE_API const char* TunnelProperty(const char* key);
// The split rules: a pattern text, or the rule-set object the client sends for a list too long
// for one pattern (standins/tunnel-core/rule_matcher.h). 0 when taken; -1 when the text is
// neither (null included), and the rules in force stay. Until the first call every host
// matches.
TUNNEL_CORE_API int TunnelSetRules(const char* rules);
// 1 when the rules in force match `host` (the tunnel routes it in split mode), else 0.
TUNNEL_CORE_API int TunnelMatchesHost(const char* host);

#ifdef __cplusplus
}
#endif
