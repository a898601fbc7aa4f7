/*
 * morvik-view.h - a live view of the swarm in a web browser, served by the process that runs the
 * library.
 *
 * Once started, the view samples every registered robot once per exchange of its packet group,
 * twenty to a hundred times a second, through the library's
 * public getters (the same calls any application makes; the communication thread is never
 * waited for) and serves, over plain HTTP:
 *   GET /             the page: the arena with every robot, a table of their state, link plots
 *   GET /api/robots   one snapshot as JSON
 *   GET /events       the same snapshots as server-sent events, ten per second
 * The page ships inside the library and loads nothing from elsewhere, so it works offline.
 * The same port takes a WebSocket with the subprotocol "foxglove.websocket.v1" at "/": Foxglove's
 * connection dialog, given ws://127.0.0.1:8080, shows with every snapshot, in JSON and under the
 * topics and schemas of morvik-export's MCAP files, each robot's reply fields and health on
 * "/robot_<address>/state" (morvik.RobotState), its wheel speeds and LED levels on
 * "/robot_<address>/command" (morvik.RobotCommand), the positions (foxglove.PosesInFrame, frame
 * "arena", metres) on "/robots/poses" from odometry, "/robots/poses/true" on the simulator or
 * "/robots/poses/camera" from a camera, and what changed on "/log" (foxglove.Log). A browser lets
 * any web page open a WebSocket to this machine, so a
 * handshake whose Origin is neither the view's own page nor one given with morvikViewAllowOrigin()
 * gets 403; at most 16 such clients are open, and one that reads slowly skips to the newest
 * snapshot.
 *
 * The server runs in the process that drives the robots, so it bounds what any client can cost
 * it: requests with a body are refused (413) before the body is read; a request head is at most
 * 8 KiB and must arrive whole within 3 s; at most 128 connections are open (a new one closes the
 * longest idle one first) and 48 event streams (more get 503); requests sent back to back are
 * answered in order. It answers only requests whose Host is its bound address (any numeric address
 * when bound to every interface), "localhost" or a name given with morvikViewAllowHost(), with 421
 * otherwise, and sends no CORS header: a page of another origin cannot read the robots.
 *
 * Each snapshot: {"time_us", "mode", "source", "pose_source", "arena_mm", "base_station",
 * "exchanges_per_s", "registered", "answering", "robots": [{"address", "state", "x", "y", "heading", "rgb",
 * "battery_percent", "charging", "link_quality", "last_reply_age_ms", "missed_replies", "timed_out",
 * "speed", "proximity", "ground", "flags_rx", "sleeping", "pose_age_ms"}, ...]}, robots in
 * registration order.
 * Positions are millimetres, headings degrees counter-clockwise; "link_quality" is the percentage of
 * the robot's own exchanges it answered in the last 5-second window; "base_station" is
 * getBaseStationState(); "arena_mm" is the side of the simulated arena, null on the hardware.
 * "mode" is "live" for a program's own swarm. "exchanges_per_s" counts the last second's exchanges;
 * "registered" the robots registered and "answering" those not "silent". Per robot:
 * "last_reply_age_ms" is getLastReplyAgeMs() (null: never answered), "missed_replies"
 * getMissedReplies(), "timed_out" commandTimedOut(), "charging" robotIsCharging(), "speed" the
 * commanded [left, right] wheel speeds, and "state" the robot's health, the first that applies of:
 *   "silent"    no reply with data for 1 s or more, or never
 *   "timeout"   stopped by the command timeout (see setCommandTimeout())
 *   "battery"   battery below 15 %
 *   "weak"      link quality below 80 %
 *   "charging"  on its charger
 *   "ok"
 *
 * On the simulated base station the positions are the simulator's true poses and "source" is
 * "sim"; otherwise each robot's odometry and "source" is "odometry". "pose_source" says where the
 * positions shown come from: "camera" while the process runs an overhead-camera tracker
 * (morvik-track.h; since 1.3), whose poses then win, else as "source". With the camera a robot's
 * "pose_age_ms" is how long ago its pose's frame was taken (x, y and heading null while the camera
 * has not seen it); null otherwise.
 *
 * One view per process. Works before, during and after communication: robots registered later
 * appear in the next snapshot.
 *
 * Linking: libmorvik-view.a calls the library by name only and shows whichever one the program runs
 * on, so link it together with that library, the view first:
 *   CMake       find_package(morvik-link 1.1 REQUIRED COMPONENTS view sim)
 *               target_link_libraries(app PRIVATE morvik::view morvik::link-sim)
 *               (or morvik::link, morvik::link-shared, morvik::link-sim-shared)
 *   pkg-config  cc app.c $(pkg-config --cflags --libs morvik-view morvik-link-sim)
 * Both bring the view's own needs along: threads and the C++ runtime (it is its own HTTP server).
 */
#ifndef MORVIK_VIEW_H
#define MORVIK_VIEW_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(MORVIK_VIEW_BUILDING)
#define MORVIK_VIEW_API __declspec(dllexport)
#else
#define MORVIK_VIEW_API
#endif
#else
#define MORVIK_VIEW_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/**
 * Start serving the view.
 *
 * @param bindAddress  numeric IPv4 or IPv6 address to listen on ("0.0.0.0" for every interface),
 *                     or "localhost"; NULL means "127.0.0.1", so that only this machine sees it.
 * @param port         TCP port, 1 to 65535; 0 picks a free port (see morvikViewPort()).
 * @return 0 when serving; -1 when the view could not start, with one line on standard error that
 *         names the reason (bad address, port in use, address not on this machine, already
 *         serving).
 *
 * Returns once the port is listening and the first snapshot is taken. Thread-safe: calls to
 * morvikViewStart() and morvikViewStop() from several threads are serialised. Since 1.1.
 */
MORVIK_VIEW_API int morvikViewStart(const char *bindAddress, uint16_t port);

/**
 * Stop serving: close every connection (open pages' streams, half-sent requests, idle ones), stop
 * sampling and release the port. Returns within about a second whatever the clients do. Does
 * nothing when not serving.
 * Thread-safe, as morvikViewStart(). Since 1.1.
 */
MORVIK_VIEW_API void morvikViewStop(void);

/**
 * Answer requests that name @p name as their host, too. The view answers only requests whose Host
 * is the address it is bound to (any numeric address when bound to every interface) or
 * "localhost": a web page of another origin that points its own name at this machine must not read
 * the robots. Add the names by which others reach this machine on purpose (its host name, a name
 * in DNS); other requests get 421.
 *
 * @param name  a host name (letters, digits, '-' and '.', at most 253 characters) or a numeric
 *              address, without port or brackets; compared without regard to case. NULL or an
 *              empty or malformed name is refused.
 * @return 0 when the name is allowed (also when it already was), -1 when it is refused or 32 names
 *         are allowed already.
 *
 * The names hold for the rest of the process, for the view running now and every later one.
 * Thread-safe. Since 1.2.
 */
MORVIK_VIEW_API int morvikViewAllowHost(const char *name);

/**
 * Lets the pages of another web origin open the view's Foxglove WebSocket, for example
 * "https://app.foxglove.dev" for Foxglove's web app. Handshakes without an Origin field (programs,
 * the desktop app) and from the view's own page need none.
 *
 * @param origin  "http://" or "https://" and a host with an optional port, nothing after it;
 *                compared without regard to case. NULL or a malformed origin is refused.
 * @return 0 when the origin is allowed (also when it already was), -1 when it is refused or 32
 *         origins are allowed already.
 *
 * The origins hold for the rest of the process, for the view running now and every later one.
 * Thread-safe. Since 1.3.
 */
MORVIK_VIEW_API int morvikViewAllowOrigin(const char *origin);

/**
 * Lets Foxglove clients drive robots (teleop): the WebSocket then offers client publishing, and a
 * client may advertise "/robot_<address>/cmd_vel" (geometry_msgs/msg/Twist in JSON, as Foxglove's
 * Teleop panel sends it) for a robot the view shows; each message sets the robot's wheel speeds
 * from linear.x (m/s) and angular.z (rad/s) as morvik-dds does. Off by default: a client's
 * channel is then refused with an error status.
 *
 * @param enabled  nonzero to let clients drive, 0 not to.
 *
 * For the views started after the call. With teleop on and no command timeout set
 * (getCommandTimeout() 0), morvikViewStart() sets one of 500 ms, so that a closed panel or a lost
 * client stops its robot. Thread-safe. Since 1.3.
 */
MORVIK_VIEW_API void morvikViewFoxgloveTeleop(int enabled);

/** @return the port being served (the chosen one when started with port 0); 0 when not serving. Since 1.1. */
MORVIK_VIEW_API uint16_t morvikViewPort(void);

#ifdef __cplusplus
}
#endif

#endif /* MORVIK_VIEW_H */
