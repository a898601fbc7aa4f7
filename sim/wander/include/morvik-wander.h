/*
 * morvik-wander.h - a simple obstacle-avoiding wander for a swarm, on the public API only.
 *
 * Each step reads every robot's front proximity sensors through morvik-link.h and sets its wheel
 * speeds: straight ahead when the way is clear, turning away from the nearer side when something
 * is close, backing off when something is very close. It works the same on the hardware and on the
 * simulator; it is the behaviour of morvik-sim-wander and of the web view's demo.
 */
#ifndef MORVIK_WANDER_H
#define MORVIK_WANDER_H

#include <stdint.h>

/* The step is a static library; the macro keeps it visible when linked into a shared one. */
#if defined(_WIN32)
#define MORVIK_WANDER_API
#else
#define MORVIK_WANDER_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/**
 * One control step for the robots at @p addresses: switches their front IR emitters on (the
 * proximity sensors need them) and sets each robot's left and right speed from its latest
 * proximity values.
 *
 * @param addresses  @p count registered robot addresses; not kept. NULL is allowed when @p count is 0.
 * @param count      number of addresses; 0 or less does nothing. Unregistered addresses are
 *                   skipped by the library's own rules (their setters do nothing).
 *
 * Call it periodically, every 50 to 200 ms, while communication runs. It never waits for the radio.
 * Call it from one thread at a time; it keeps no state between calls but what it sets on the robots.
 */
MORVIK_WANDER_API void morvikWanderStep(const int32_t *addresses, int32_t count);

#ifdef __cplusplus
}
#endif

#endif /* MORVIK_WANDER_H */
