/*
 * Chooses symbol visibility for the engine's public classes.
 */
#pragma once

#if defined(VELMOR_ENGINE_BUILDING)
/* Stays exported even under -fvisibility=hidden. */
#define VELMOR_ENGINE_EXPORT __attribute__((visibility("default")))
#else
#define VELMOR_ENGINE_EXPORT
#endif
