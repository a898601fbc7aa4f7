/*
 * morvik-link.h - command and watch a swarm of two-wheeled robots through a USB radio base station.
 *
 * The library keeps one row per robot for up to 100 robots and runs one background thread that
 * exchanges a command packet and a reply packet with the base station about every 4 ms, four
 * robots per packet. Setters store what is to be sent; getters return what the robots last
 * reported. Robots are named by their radio address; only its low 16 bits travel.
 *
 * Conventions shared by every function below:
 * - No function reports an error code and none throws. An address that is not registered makes a
 *   setter do nothing and a getter return a fixed value: -1 for 32-bit results, 255 for 8-bit
 *   results, 0 for truth values; array getters leave the caller's array untouched.
 * - Every function may be called from any thread, before, during and after communication.
 *   A per-robot call waits for a lock only when its robot is in the packet group being exchanged,
 *   and then only for as long as a packet takes to be built or decoded.
 * - Arrays passed to the ...ForAll / ...FromAll functions are indexed by robot index (registration
 *   order) and must hold an entry (8, 4 or 2 where stated) for every registered robot.
 * - A NULL pointer argument makes the call change nothing: a setter stores nothing, a getter writes
 *   nothing, a registration registers nothing. Each function below states it.
 * - Nothing is allocated; the library keeps no pointer to caller memory.
 * - A program may end (return from main, exit) while communication runs: the library then sends
 *   every registered robot speed 0, waits for those stops to be delivered (at most 200 ms plus one
 *   rotation of the packet groups; a pause of the exchanges is lifted for it) and stops
 *   communication before the process ends (since 1.2; before, the robots kept their last speeds).
 * - Every function exists since version 1.0 unless its comment says since which version it does.
 */
#ifndef MORVIK_LINK_H
#define MORVIK_LINK_H

/* The library's version; the build reads it from here. The minor number grows when functions are
 * added, the major number when an existing function changes what it does. */
#define MORVIK_LINK_VERSION_MAJOR 1
#define MORVIK_LINK_VERSION_MINOR 3
#define MORVIK_LINK_VERSION_PATCH 0

#include <stdint.h>

/* ------------------------------------------------------------------------------------------------
 * Shared constants (since 1.2): the table's capacity, how robots travel in packets, and the bits of
 * the command flag bytes and of the status byte a robot reports. Tools and bindings use these
 * rather than copies of their own.
 * --------------------------------------------------------------------------------------------- */

/* The most robots one library instance (one process, one base station) serves. */
#define MORVIK_MAX_ROBOTS 100
/* Robots per command packet and reply packet: robot indexes 4p to 4p+3 form packet group p. */
#define MORVIK_ROBOTS_PER_PACKET 4
/* Packet groups that @p n registered robots (0 to MORVIK_MAX_ROBOTS) fill: n / 4 rounded up. One
 * rotation of the exchanges serves each of them once. */
#define MORVIK_PACKET_GROUPS(n) (((n) + MORVIK_ROBOTS_PER_PACKET - 1) / MORVIK_ROBOTS_PER_PACKET)
/* The spacing of the exchanges in microseconds: one packet group is served every 4 ms, so each
 * robot once per MORVIK_PACKET_GROUPS(n) * MORVIK_EXCHANGE_PERIOD_US. Since 1.3. */
#define MORVIK_EXCHANGE_PERIOD_US 4000

/* The states getBaseStationState() reports (since 1.3; the values are those of 1.1). */
#define MORVIK_BASE_STATION_OPEN 0       /* open and exchanging */
#define MORVIK_BASE_STATION_NOT_OPENED 1 /* none found, opening failed, or communication not started */
#define MORVIK_BASE_STATION_LOST 2       /* unplugged: a transfer answered LIBUSB_ERROR_NO_DEVICE */

/* Command flag byte 0, as getFlagTX(address, 0) gives it and setCompletePacket() takes it. */
#define MORVIK_FLAG0_BACK_IR 0x01u            /* back IR emitter on */
#define MORVIK_FLAG0_FRONT_IR 0x02u           /* front IR emitters on */
#define MORVIK_FLAG0_ALL_IRS 0x03u            /* both of the above */
#define MORVIK_FLAG0_TV_REMOTE 0x04u          /* TV remote receiver enabled */
#define MORVIK_FLAG0_SLEEP 0x08u              /* sleep requested (enableSleep()) */
#define MORVIK_FLAG0_CALIBRATE_SENSORS 0x10u  /* sensor calibration request, withdrawn after 3 sends */
#define MORVIK_FLAG0_OBSTACLE_AVOIDANCE 0x40u /* the robot's own obstacle avoidance */
#define MORVIK_FLAG0_CLIFF_AVOIDANCE 0x80u    /* the robot's own cliff avoidance */
/* Command flag byte 1, as getFlagTX(address, 1) gives it. Bits 1 to 7 have no function. */
#define MORVIK_FLAG1_CALIBRATE_ODOMETRY 0x01u /* odometry calibration request, withdrawn after 3 sends */

/* The status byte a robot reports, as getFlagRX() gives it. */
#define MORVIK_STATUS_CHARGING 0x01u        /* on its charger (robotIsCharging()) */
#define MORVIK_STATUS_BUTTON_RELEASED 0x02u /* set while the button is NOT pressed (buttonIsPressed()) */
#define MORVIK_STATUS_CHARGED 0x04u         /* charged completely (robotIsCharged()) */

#if defined(_WIN32)
#if defined(MORVIK_LINK_BUILDING)
#define MORVIK_LINK_API __declspec(dllexport)
#elif defined(MORVIK_LINK_STATIC)
#define MORVIK_LINK_API
#else
#define MORVIK_LINK_API __declspec(dllimport)
#endif
#else
#define MORVIK_LINK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------------------------------
 * Communication lifecycle and robot addressing
 * --------------------------------------------------------------------------------------------- */

/**
 * Open the base station, start the communication thread and register robots.
 *
 * @param robotAddr  list of @p numRobots robot addresses; copied, not kept. NULL with a count above 0
 *                   registers nothing: communication starts, the registration stays as it was.
 *                   NULL with count 0 registers no robot.
 * @param numRobots  number of addresses, 0 to 100. Other counts are refused: the call then starts
 *                   communication but leaves the registration as it was.
 *
 * Does nothing when communication is already started. A missing base station is reported on
 * standard error ("Could not find/open device") and does not stop the start: the thread runs, every
 * exchange fails and is reported (with setAutoReconnect() it waits for one instead). Blocks for the
 * registration waits, at most about 100 ms per packet group plus 100 ms. Any thread; starts, stops
 * and registrations from several threads take turns, so a second start waits for the first to
 * finish and then does nothing.
 *
 * The base station opened is the first one found, unless the environment variable
 * MORVIK_BASE_STATION names a port path as the kernel writes it (bus, "-", the ports from the root,
 * separated by ".": "1-4", "3-1.2"; `morvik-list` prints them): then the base station at that path,
 * and none other. When there is none there, a second line on standard error names the path. The
 * variable is read by each start (since 1.1).
 */
MORVIK_LINK_API void startCommunication(const int32_t *robotAddr, int32_t numRobots);

/**
 * End the communication thread (between two exchanges, also while paused), wait for it, and close
 * the base station. The robot table keeps its values. Does nothing when not started. Any thread: a
 * stop called during a start waits for it and then stops; of several stops at once one stops, the
 * others return. Delivery waits running in other threads end at once with "timed out".
 *
 * This does not stop the robots: a robot keeps the last command it received, so robots that were
 * driving go on driving. To stop them first, call stopRobots() (for example stopRobots(300000))
 * before stopCommunication(); the exit handler of the library does so by itself.
 */
MORVIK_LINK_API void stopCommunication(void);

/**
 * Register robots: robot index i gets @p robotAddr[i] and its command values are cleared.
 *
 * @param robotAddr  list of @p numRobots addresses; copied, not kept. NULL with a count above 0
 *                   changes nothing.
 * @param numRobots  0 to 100; any other count is refused and changes nothing.
 *
 * An index that gets an address other than the one it had also loses the sleep form and the sensor
 * values and delivery state of the robot before (they read 0 until the new robot answers); the same
 * address registered again keeps them. Indexes that leave the registration get their command values
 * cleared, so that the robots there are told to stop; each packet group that leaves the rotation
 * altogether is served once more with that stop, however long the transfers take (the call waits
 * for at most one exchange per packet group before, plus one; not while paused, stopped or waiting
 * for a base station).
 * Blocks until each packet group's first robot and the last robot have been served, at most 100 ms
 * per wait (no wait while communication is stopped). With a duplicate address only its first index
 * can be reached. Any thread; registrations, starts and stops take turns.
 */
MORVIK_LINK_API void setRobotAddresses(const int32_t *robotAddr, int32_t numRobots);

/**
 * Give the registered robot index @p robotIndex a new address and clear its command values.
 *
 * @param robotIndex  0 to the number of registered robots - 1; other indexes change nothing.
 * @param robotAddr   the new address. When it differs from the index's address, the sleep form,
 *                    sensor values and delivery state of the robot before are cleared too.
 *
 * Blocks until the robot has been served, at most 100 ms.
 */
MORVIK_LINK_API void setRobotAddress(int32_t robotIndex, int32_t robotAddr);

/**
 * Copy the registered robot addresses, in registration order (robot index 0 first).
 *
 * @param robotAddr  array of at least @p capacity entries; receives the first min(count, capacity)
 *                   addresses. NULL writes nothing (with any capacity: a way to ask for the count).
 * @param capacity   entries the array holds; 0 or negative writes nothing.
 * @return the number of registered robots, 0 to 100, also when it exceeds @p capacity.
 *
 * Any thread; takes the command side's lock for the copy. A registration running at the same
 * moment may show either list. Since 1.1.
 */
MORVIK_LINK_API int32_t getRobotAddresses(int32_t *robotAddr, int32_t capacity);

/** Reset the robot's delivery state, so that messageIsSent() reports only later deliveries. */
MORVIK_LINK_API void resetMessageIsSentFlag(int32_t robotAddr);

/**
 * @return 1 when a command built after the last resetMessageIsSentFlag() has reached the robot and
 *         the robot answered, 0 when not yet, 0xFF when the address is not registered.
 */
MORVIK_LINK_API uint8_t messageIsSent(int32_t robotAddr);

/**
 * Reset the robot's delivery state, then poll until the robot has received a command built after
 * the reset, or until @p us microseconds have passed. Busy-waits on the calling thread. Only a
 * packet that went out and a reply that arrived whole count as delivered.
 *
 * @param robotAddr  the robot.
 * @param us         timeout in microseconds; the whole unsigned range is honoured.
 * @return 0 delivered, 1 timed out (also at once when communication is stopped, or as soon as it is
 *         stopped while waiting), -1 the address is not registered (returned at once) or became
 *         unregistered while waiting.
 */
MORVIK_LINK_API int32_t waitForUpdate(int32_t robotAddr, uint32_t us);

/**
 * Serve this robot alone (registered as robot index 0, every other registration dropped, as by
 * setRobotAddresses()), give it the whole command of setCompletePacket() and wait for its delivery
 * as waitForUpdate() does.
 *
 * @param flags  flag byte 0 then flag byte 1 (2 bytes). NULL changes nothing (no registration, no
 *               command) and gives -1.
 * @return 0 delivered within @p us microseconds, 1 timed out (or communication stopped), -1 the
 *         robot became unregistered while waiting (another thread registered other robots) or
 *         @p flags is NULL.
 */
MORVIK_LINK_API int32_t sendMessageToRobot(int32_t robotAddr, uint8_t red, uint8_t green, uint8_t blue,
                                           const uint8_t *flags, int8_t left, int8_t right, uint8_t leds,
                                           uint32_t us);

/* ------------------------------------------------------------------------------------------------
 * Pausing the exchanges and link quality
 * --------------------------------------------------------------------------------------------- */

/** Hold the exchanges: the one under way completes, no new one starts. Also before a start. */
MORVIK_LINK_API void stopTransferData(void);

/** Let the exchanges go on after stopTransferData(). */
MORVIK_LINK_API void resumeTransferData(void);

/**
 * @return link quality in percent over the last complete 5-second window: the share of the robot's
 *         own exchanges (those of its packet group) in which it sent data, 0.0 to 100.0. A robot
 *         that never answers reads 0.0, however many robots are registered. 100.0 before the first
 *         window ends; a window in which the robot's group was not served at all keeps the value
 *         before. -1.0 when the address is not registered. Any thread.
 *
 * Since 1.2 the share is taken over the robot's own exchanges; before, over every exchange of the
 * window, so that with G packet groups a silent robot read about 100 - 100/G.
 */
MORVIK_LINK_API double getRFQuality(int32_t robotAddr);

/**
 * @return milliseconds since the robot's last reply that brought data, 0 or more; -1 for a robot
 *         that has not answered since it was registered at its index, or an address that is not
 *         registered. The age keeps growing while communication is paused, stopped or waiting for
 *         a base station. Any thread; a cheap read of the table. Since 1.2.
 */
MORVIK_LINK_API int64_t getLastReplyAgeMs(int32_t robotAddr);

/**
 * @return how many of the robot's own exchanges in a row (those of its packet group, the latest
 *         ones) brought no data from it: 0 after every reply with data, growing by one for each
 *         exchange of its group without. -1 when the address is not registered. Any thread; a cheap
 *         read of the table. Since 1.2.
 */
MORVIK_LINK_API int32_t getMissedReplies(int32_t robotAddr);

/**
 * @return the number of exchanges (one command packet and one reply packet, whatever their outcome)
 *         the library has made since it was loaded, over every start and stop; the difference of two
 *         readings over the time between them gives exchanges per second. Any thread. Since 1.2.
 */
MORVIK_LINK_API uint64_t getExchangeCount(void);

/* ------------------------------------------------------------------------------------------------
 * Stopping robots: the command timeout, and stopping them on purpose (since 1.2). A robot keeps its
 * last command, so a program that stalls (a deadlock, a long computation, a breakpoint) would leave
 * its robots driving while the communication thread repeats their speeds. With a command timeout the
 * library stops each robot whose speeds the program has not written for that long.
 * --------------------------------------------------------------------------------------------- */

/**
 * Turn the command timeout on or off.
 *
 * @param ms  0 turns it off (the default, and then nothing below happens). Otherwise a robot whose
 *            wheel speeds the application has not written for more than @p ms milliseconds is sent
 *            speed 0: both its speeds in the table become 0, and commandTimedOut() reads 1 for it
 *            until the application writes a speed for it again, which then takes effect as usual.
 *            The whole uint32_t range is accepted.
 *
 * Writes that count, per robot, also when they write the value it already has (a program that holds
 * a speed rewrites it, as a heartbeat): setLeftSpeed(), setRightSpeed(), setLeftSpeedForAll(),
 * setRightSpeedForAll(), setCompletePacket(), setCompletePacketForAll() and sendMessageToRobot().
 * Each robot counts on its own, so robots the program goes on commanding keep driving. A robot that
 * was never given a speed since its registration is not touched; nor is one that stopRobots() stopped.
 *
 * The check runs in each exchange of the robot's packet group, so the stop goes out within the
 * timeout plus one rotation of the packet groups. While the exchanges are paused (stopTransferData())
 * nothing is sent and the timeout counts on: robots whose time runs out meanwhile are stopped in the
 * table at once, so that on resume their first packet carries the stop. While communication is
 * stopped the timeout also counts on, and the first exchanges after a start carry the stops.
 *
 * Any thread, at any time, before or during communication; a change (also turning it off) applies
 * from the next check on. Robots already stopped by the timeout stay stopped when it is turned off.
 * Process-wide; kept across stopCommunication() and startCommunication(). Since 1.2.
 */
MORVIK_LINK_API void setCommandTimeout(uint32_t ms);

/** @return the command timeout in milliseconds, 0 when off. Any thread. Since 1.2. */
MORVIK_LINK_API uint32_t getCommandTimeout(void);

/**
 * @return 1 while the robot stands because the command timeout stopped it (until its next speed
 *         write), else 0; 0 also when the address is not registered. Any thread. Since 1.2.
 */
MORVIK_LINK_API uint8_t commandTimedOut(int32_t robotAddr);

/**
 * Stop every registered robot and wait until each has its stop: both wheel speeds of every robot
 * become 0 in the table (the other commands stay), then the call waits until each robot has been
 * sent a packet built after that and has answered, or until @p timeoutUs microseconds have passed.
 *
 * @param timeoutUs  microseconds, the whole unsigned range. One rotation of the packet groups takes
 *                   about 4 ms per group (100 ms for 100 robots), so 200000 plus that is generous.
 * @return the number of registered robots that did not confirm: 0 when all did. A robot that does
 *         not answer cannot confirm, so its speeds are stored but it counts. When communication is
 *         not started (or is stopped meanwhile) the speeds are stored, the call returns at once and
 *         every robot not confirmed counts; while the exchanges are paused nothing goes out, so the
 *         call returns the count at its timeout.
 *
 * The stop is not a timeout: commandTimedOut() reads 0 for these robots afterwards, and the command
 * timeout leaves them alone until they are given a speed again. Like waitForUpdate() it resets the
 * robots' delivery state, so a waitForUpdate() on another thread meanwhile takes longer. Busy-waits
 * on the calling thread (with setLowCpuPacing(1) it looks every 200 us). Any thread. Since 1.2.
 */
MORVIK_LINK_API int32_t stopRobots(uint32_t timeoutUs);

/* ------------------------------------------------------------------------------------------------
 * The base station: its state, and coming back after an unplug (since 1.1)
 * --------------------------------------------------------------------------------------------- */

/**
 * @return the state of the base station, any thread, at any time:
 *         MORVIK_BASE_STATION_OPEN (0) open and exchanging;
 *         MORVIK_BASE_STATION_NOT_OPENED (1) not opened: none was found, opening it failed, or
 *           communication is not started (the value before the first startCommunication() and
 *           after stopCommunication());
 *         MORVIK_BASE_STATION_LOST (2) lost: a transfer answered LIBUSB_ERROR_NO_DEVICE (it was
 *           unplugged). Without auto reconnect it stays lost until stopCommunication(); with it,
 *           it goes back to open once the base station is open again.
 *
 * When the environment variable MORVIK_BASE_STATION names a port path, the state is that of the
 * base station at that path. Since 1.1.
 */
MORVIK_LINK_API int32_t getBaseStationState(void);

/**
 * Keep communication alive across a missing or unplugged base station.
 *
 * @param enabled  0 (the default): a lost or missing base station makes every exchange fail and
 *                 report "send error!" and "receive error!" until stopCommunication().
 *                 Any other value: while no base station is open the communication thread does not
 *                 exchange. After a loss it prints "base station lost, waiting for it" once on
 *                 standard error; it then tries to reopen the base station (the same port path when
 *                 MORVIK_BASE_STATION names one) every 500 ms without printing, and once it is open
 *                 prints "base station back" and goes on with the packet group it was serving. The
 *                 robot table is left as it is, so every command set meanwhile goes out.
 *                 startCommunication() with no base station present reports it as usual and the
 *                 thread then waits for one in the same way.
 *
 * May be called at any time from any thread, before or during communication; the setting stays
 * across stopCommunication() and startCommunication(). stopCommunication() returns promptly also
 * while the thread waits for a base station. Since 1.1.
 */
MORVIK_LINK_API void setAutoReconnect(int32_t enabled);

/* ------------------------------------------------------------------------------------------------
 * Pacing
 * --------------------------------------------------------------------------------------------- */

/**
 * Choose how the library waits. Off (the default), the communication thread and every delivery
 * wait poll the clock without sleeping: the spacing of the exchanges is held to one clock reading,
 * and one core stays busy while communication runs, plus one for each thread inside a wait.
 * On, the communication thread sleeps until shortly before each exchange is due and polls only the
 * last few hundred microseconds, sleeps in 1 ms steps while the exchanges are paused, and
 * waitForUpdate(), sendMessageToRobot() and the registration waits look at the delivery state every
 * 200 microseconds: the same exchanges and results for a small part of a core, with a period that
 * a late wake-up on a heavily loaded machine can lengthen now and then (on Windows the sleeps
 * follow the resolution of the system's timer, which can lengthen it more).
 * Either way exchanges start more than 4 ms apart, and every function gives the same results.
 *
 * @param on  0 for busy polling, any other value for low-CPU pacing.
 *
 * Process-wide; kept across stopCommunication() and startCommunication(). Any thread, at any time,
 * also while communication runs: waits under way follow the new setting from their next turn, the
 * communication thread from its next exchange at the latest. Since 1.1.
 */
MORVIK_LINK_API void setLowCpuPacing(int on);

/* ------------------------------------------------------------------------------------------------
 * Real-time priority of the communication thread (since 1.3)
 * --------------------------------------------------------------------------------------------- */

/**
 * Ask for real-time scheduling of the communication thread, so that the exchanges keep their 4 ms
 * beat while the machine's cores are busy (a camera tracker, a planner, a build): at normal
 * priority every wake-up of the thread waits behind the busy threads of its core, and the period
 * stretches to 8 ms and more. Only that one thread changes: registration and delivery waits and
 * every thread of the application keep their scheduling.
 *
 * @param priority  0 (the default) leaves the thread's scheduling as it was started with (and takes
 *                  back a priority this function gave it); 1 to 99 asks for SCHED_FIFO at that
 *                  priority. The programs' --realtime asks for MORVIK_REALTIME_PRIORITY (10);
 *                  above 49 the thread competes with the kernel's interrupt threads, which the
 *                  USB transfers need.
 *                  On Windows every value from 1 to 99 asks for THREAD_PRIORITY_TIME_CRITICAL.
 * @return 0, or -1 for a priority outside 0 to 99 (nothing changes then).
 *
 * It applies at once when communication runs, else when the thread next starts, and stays across
 * stopCommunication() and startCommunication(). The system may refuse: without CAP_SYS_NICE a
 * process needs an RLIMIT_RTPRIO of at least the priority (the package's limits file
 * morvik-link-realtime.conf gives the group plugdev up to 20 at login), and a container may forbid
 * it altogether. A refusal never stops communication: the thread runs at normal priority, and one
 * line on standard error says why and how to grant it, each time it is refused (once per start, or
 * per call while running). getRealtimePriority() says what was granted.
 * A program that never calls this function follows the environment variable MORVIK_REALTIME
 * (0 to 99; another value is ignored with a line on standard error), read at each
 * startCommunication().
 *
 * While the thread runs at a real-time priority (granted here, or inherited from a program started
 * with chrt) it never polls for long, whatever setLowCpuPacing() says: such a thread that polled
 * would take its core from every normal thread there. It sleeps until 100 us before each exchange
 * and polls the rest, and sleeps in 1 ms steps while the exchanges are paused. Measured with the
 * simulated base station, without a load and beside stress-ng on every core of a 15-core machine:
 *
 *   100 robots, 1 ms transfers     no load: p99   beside a full load: median  p99   exch/s  CPU s/s
 *   normal, busy polling           4036 us   0.70 CPU s/s        7996 us   12001 us   144   0.009
 *   normal, low-CPU pacing         4057 us   0.07 CPU s/s        7999 us   12006 us   132   0.009
 *   real-time, busy polling        4016 us   0.03 CPU s/s        4001 us    4002 us   250   0.035
 *   real-time, low-CPU pacing      4012 us   0.03 CPU s/s        4001 us    4003 us   250   0.034
 *
 * (median 4001 us and 250 exchanges a second without the load in every mode; at normal priority
 * the loaded thread gets almost no CPU because it waits behind the load. morvik-bench
 * --under-load prints these figures for the machine it runs on; with one robot the real-time rows
 * are the same within 10 us.) Any thread, at any time. Since 1.3.
 */
MORVIK_LINK_API int32_t setRealtimePriority(int32_t priority);

/* The priority the programs' --realtime asks for when given no number (since 1.3): above every
 * normal thread, below the kernel's interrupt threads (50). */
#define MORVIK_REALTIME_PRIORITY 10

/**
 * @return the real-time priority the communication thread runs at now: 1 to 99, or 0 when it runs
 *         at a normal priority, also when the system refused, and while communication is not
 *         running. On Windows the priority asked for while the thread runs at
 *         THREAD_PRIORITY_TIME_CRITICAL. Any thread. Since 1.3.
 */
MORVIK_LINK_API int32_t getRealtimePriority(void);

/* ------------------------------------------------------------------------------------------------
 * Actuator commands. Each stores a standing command that every exchange of the robot's packet
 * group repeats; none returns a result; an unregistered address changes nothing.
 * --------------------------------------------------------------------------------------------- */

/** Set the left wheel speed; the sign is the direction (-128 is sent as -127). */
MORVIK_LINK_API void setLeftSpeed(int32_t robotAddr, int8_t value);
/** Set the right wheel speed; the sign is the direction (-128 is sent as -127). */
MORVIK_LINK_API void setRightSpeed(int32_t robotAddr, int8_t value);
/** Set the red power of the RGB LED, 0 to 100; larger values store 100. */
MORVIK_LINK_API void setRed(int32_t robotAddr, uint8_t value);
/** Set the green power of the RGB LED, 0 to 100; larger values store 100. */
MORVIK_LINK_API void setGreen(int32_t robotAddr, uint8_t value);
/** Set the blue power of the RGB LED, 0 to 100; larger values store 100. */
MORVIK_LINK_API void setBlue(int32_t robotAddr, uint8_t value);

/** @return the red power being sent, 0 to 100 (as stored by setRed()); 255 when unregistered. Since 1.1. */
MORVIK_LINK_API uint8_t getRed(int32_t robotAddr);
/** @return the green power being sent, 0 to 100; 255 when unregistered. Since 1.1. */
MORVIK_LINK_API uint8_t getGreen(int32_t robotAddr);
/** @return the blue power being sent, 0 to 100; 255 when unregistered. Since 1.1. */
MORVIK_LINK_API uint8_t getBlue(int32_t robotAddr);
/**
 * @return the left wheel speed being sent, -128 to 127, as last stored (by a setter, a registration,
 *         the command timeout or stopRobots()); INT32_MIN when the address is not registered. Any
 *         thread. Since 1.2.
 */
MORVIK_LINK_API int32_t getLeftSpeed(int32_t robotAddr);
/** @return the right wheel speed being sent, as getLeftSpeed(); INT32_MIN when unregistered. Since 1.2. */
MORVIK_LINK_API int32_t getRightSpeed(int32_t robotAddr);
/**
 * @return the small green LEDs being sent as a mask 0 to 255 (bit n is LED n); -1 when the address
 *         is not registered. Any thread. Since 1.2.
 */
MORVIK_LINK_API int32_t getSmallLeds(int32_t robotAddr);

/** Switch the front IR emitters on (flag byte 0, bit 1). */
MORVIK_LINK_API void turnOnFrontIRs(int32_t robotAddr);
/** Switch the front IR emitters off. */
MORVIK_LINK_API void turnOffFrontIRs(int32_t robotAddr);
/** Switch the back IR emitter on (flag byte 0, bit 0). */
MORVIK_LINK_API void turnOnBackIR(int32_t robotAddr);
/** Switch the back IR emitter off. */
MORVIK_LINK_API void turnOffBackIR(int32_t robotAddr);
/** Switch all IR emitters on. */
MORVIK_LINK_API void turnOnAllIRs(int32_t robotAddr);
/** Switch all IR emitters off. */
MORVIK_LINK_API void turnOffAllIRs(int32_t robotAddr);
/** Enable the TV remote receiver (flag byte 0, bit 2). */
MORVIK_LINK_API void enableTVRemote(int32_t robotAddr);
/** Disable the TV remote receiver. */
MORVIK_LINK_API void disableTVRemote(int32_t robotAddr);
/**
 * Put the robot to sleep: flag byte 0 becomes exactly 0x08 (every other bit cleared) and the robot's
 * slot goes out in the sleep form (no speeds, colours, small LEDs or flag byte 1) until disableSleep().
 */
MORVIK_LINK_API void enableSleep(int32_t robotAddr);
/** Wake the robot: clears the sleep bit; the stored speeds and colours are sent again. */
MORVIK_LINK_API void disableSleep(int32_t robotAddr);
/** Enable obstacle avoidance (flag byte 0, bit 6). */
MORVIK_LINK_API void enableObstacleAvoidance(int32_t robotAddr);
/** Disable obstacle avoidance. */
MORVIK_LINK_API void disableObstacleAvoidance(int32_t robotAddr);
/** Enable cliff avoidance (flag byte 0, bit 7). */
MORVIK_LINK_API void enableCliffAvoidance(int32_t robotAddr);
/** Disable cliff avoidance. */
MORVIK_LINK_API void disableCliffAvoidance(int32_t robotAddr);
/** Request a sensor calibration: sent in the next three packets of the robot's group. */
MORVIK_LINK_API void calibrateSensors(int32_t robotAddr);
/** Request an odometry calibration: sent in the next three packets of the robot's group. */
MORVIK_LINK_API void startOdometryCalibration(int32_t robotAddr);
/** Clear both command flag bytes (the sleep form, if enabled, stays until disableSleep()). */
MORVIK_LINK_API void resetFlagTX(int32_t robotAddr);

/**
 * Switch one small green LED.
 * @param ledNum  LED 0 to 7; any other number changes nothing.
 * @param state   0 off, any other value on.
 */
MORVIK_LINK_API void setSmallLed(int32_t robotAddr, int32_t ledNum, int32_t state);
/** Switch all eight small green LEDs on. */
MORVIK_LINK_API void turnOnSmallLeds(int32_t robotAddr);
/** Switch all eight small green LEDs off. */
MORVIK_LINK_API void turnOffSmallLeds(int32_t robotAddr);

/**
 * Store the robot's whole command at once. Colours are stored unclamped.
 * @param flags  flag byte 0 then flag byte 1 (2 bytes); NULL stores nothing at all.
 * @param leds   small LEDs, bit n is LED n.
 */
MORVIK_LINK_API void setCompletePacket(int32_t robotAddr, uint8_t red, uint8_t green, uint8_t blue,
                                       const uint8_t *flags, int8_t left, int8_t right, uint8_t leds);

/** Left wheel speeds of every registered robot, by robot index; NULL stores nothing. */
MORVIK_LINK_API void setLeftSpeedForAll(const int8_t *value);
/** Right wheel speeds of every registered robot, by robot index; NULL stores nothing. */
MORVIK_LINK_API void setRightSpeedForAll(const int8_t *value);
/**
 * Red powers by robot index; entries above 100 are set to 100 in the caller's array too.
 * NULL stores nothing.
 */
MORVIK_LINK_API void setRedForAll(uint8_t *value);
/**
 * Green powers by robot index; entries above 100 are set to 100 in the caller's array too.
 * NULL stores nothing.
 */
MORVIK_LINK_API void setGreenForAll(uint8_t *value);
/**
 * Blue powers by robot index; entries above 100 are set to 100 in the caller's array too.
 * NULL stores nothing.
 */
MORVIK_LINK_API void setBlueForAll(uint8_t *value);
/** Request a sensor calibration of every registered robot. */
MORVIK_LINK_API void calibrateSensorsForAll(void);
/**
 * Store the whole command of every registered robot and give each its new address (the count of
 * robots stays). @p flags holds two bytes per robot; colours are stored unclamped. An index whose
 * address changes loses the previous robot's sleep form, sensor values and delivery state, as in
 * setRobotAddresses(). If any of the eight arrays is NULL, nothing is stored.
 */
MORVIK_LINK_API void setCompletePacketForAll(const int32_t *robotAddr, const uint8_t *red,
                                             const uint8_t *green, const uint8_t *blue, const uint8_t *flags,
                                             const int8_t *left, const int8_t *right, const uint8_t *leds);

/* ------------------------------------------------------------------------------------------------
 * Sensor readings. Each returns the value decoded from the robot's latest reply of the matching
 * kind (0 before the first one) and never waits for the radio.
 * --------------------------------------------------------------------------------------------- */

/** @param sensor 0 to 7. @return proximity value; -1 when unregistered or @p sensor out of range. */
MORVIK_LINK_API int32_t getProximity(int32_t robotAddr, int32_t sensor);
/** @param sensor 0 to 7. @return ambient light of a proximity sensor; -1 as getProximity(). */
MORVIK_LINK_API int32_t getProximityAmbient(int32_t robotAddr, int32_t sensor);
/** @param sensor 0 to 3. @return ground value; -1 when unregistered or @p sensor out of range. */
MORVIK_LINK_API int32_t getGround(int32_t robotAddr, int32_t sensor);
/** @param sensor 0 to 3. @return ambient light of a ground sensor; -1 as getGround(). */
MORVIK_LINK_API int32_t getGroundAmbient(int32_t robotAddr, int32_t sensor);
/**
 * Copy the 8 proximity values, from one reply state, into @p result (untouched if unregistered).
 * NULL writes nothing.
 */
MORVIK_LINK_API void getAllProximity(int32_t robotAddr, int32_t *result);
/** Copy the 8 ambient proximity values into @p result (untouched if unregistered); NULL: nothing. */
MORVIK_LINK_API void getAllProximityAmbient(int32_t robotAddr, int32_t *result);
/** Copy the 4 ground values into @p result (untouched if unregistered); NULL writes nothing. */
MORVIK_LINK_API void getAllGround(int32_t robotAddr, int32_t *result);
/** Copy the 4 ambient ground values into @p result (untouched if unregistered); NULL: nothing. */
MORVIK_LINK_API void getAllGroundAmbient(int32_t robotAddr, int32_t *result);
/** Copy 8 proximity values per registered robot into @p result (result[8i + k]); NULL: nothing. */
MORVIK_LINK_API void getAllProximityFromAll(int32_t *result);
/** Copy 8 ambient proximity values per registered robot into @p result; NULL writes nothing. */
MORVIK_LINK_API void getAllProximityAmbientFromAll(int32_t *result);
/** Copy 4 ground values per registered robot into @p result (result[4i + k]); NULL: nothing. */
MORVIK_LINK_API void getAllGroundFromAll(int32_t *result);
/** Copy 4 ambient ground values per registered robot into @p result; NULL writes nothing. */
MORVIK_LINK_API void getAllGroundAmbientFromAll(int32_t *result);

/** @return accelerometer X axis; -1 when unregistered. */
MORVIK_LINK_API int32_t getAccX(int32_t robotAddr);
/** @return accelerometer Y axis; -1 when unregistered. */
MORVIK_LINK_API int32_t getAccY(int32_t robotAddr);
/** @return accelerometer Z axis; -1 when unregistered. */
MORVIK_LINK_API int32_t getAccZ(int32_t robotAddr);
/** @return the robot's angle on a vertical wall, 0 to 359 degrees, from X and Y; -1 unregistered. */
MORVIK_LINK_API int32_t getVerticalAngle(int32_t robotAddr);
/**
 * @return the raw battery measurement (ADC counts); -1 when unregistered. Also computes the battery
 *         percentage that getBatteryPercent() returns.
 */
MORVIK_LINK_API int32_t getBatteryAdc(int32_t robotAddr);
/**
 * @return the battery charge 0 to 100 computed by the latest getBatteryAdc() call for the robot
 *         (0 before the first); -1 when unregistered.
 */
MORVIK_LINK_API int32_t getBatteryPercent(int32_t robotAddr);
/** @return the selector position; 255 when unregistered. */
MORVIK_LINK_API uint8_t getSelector(int32_t robotAddr);
/** @return the last TV remote command the robot received; 255 when unregistered. */
MORVIK_LINK_API uint8_t getTVRemoteCommand(int32_t robotAddr);
/** @return the status flag byte the robot sent, 0 to 255; -1 when unregistered. */
MORVIK_LINK_API int32_t getFlagRX(int32_t robotAddr);
/** @return 1 while the robot is on its charger (status bit 0), else 0; 0 when unregistered. */
MORVIK_LINK_API uint8_t robotIsCharging(int32_t robotAddr);
/** @return status bit 1 as sent: 0 = button pressed, 1 = not pressed; 0 when unregistered. */
MORVIK_LINK_API uint8_t buttonIsPressed(int32_t robotAddr);
/** @return 1 when the battery is charged completely (status bit 2), else 0; 0 when unregistered. */
MORVIK_LINK_API uint8_t robotIsCharged(int32_t robotAddr);
/**
 * @param flagInd  command flag byte number, 0 or 1.
 * @return the command flag byte the library sends, 0 to 255; -1 when unregistered or @p flagInd is
 *         neither 0 nor 1.
 */
MORVIK_LINK_API int32_t getFlagTX(int32_t robotAddr, int32_t flagInd);
/** @return left motor encoder steps; -1 when unregistered. */
MORVIK_LINK_API int32_t getLeftMotSteps(int32_t robotAddr);
/** @return right motor encoder steps; -1 when unregistered. */
MORVIK_LINK_API int32_t getRightMotSteps(int32_t robotAddr);
/** @return odometry heading (the wire value in tenths, divided by 10); -1 when unregistered. */
MORVIK_LINK_API int32_t getOdomTheta(int32_t robotAddr);
/** @return odometry x position; -1 when unregistered. */
MORVIK_LINK_API int32_t getOdomXpos(int32_t robotAddr);
/** @return odometry y position; -1 when unregistered. */
MORVIK_LINK_API int32_t getOdomYpos(int32_t robotAddr);

/**
 * Angle in whole degrees, 0 to 359, of the two-argument arc tangent of @p y over @p x.
 * A pure function; any thread.
 */
MORVIK_LINK_API int32_t computeVerticalAngle(int32_t y, int32_t x);

/* ------------------------------------------------------------------------------------------------
 * Recording every exchange (since 1.1). The communication thread hands each exchange to a queue as
 * it happens: a monotonic microsecond stamp, the packet group, the 64-byte command packet as sent,
 * the 64-byte reply packet as received and both transfer results; registration changes are noted
 * too. A writer thread of the recorder writes them to the file, so the exchanges never wait for the
 * disk. When the queue is full a record is dropped, counted, and the file marks the gap. The file
 * format is described in docs/recording-format.md; `morvik-export` turns a file into CSV.
 * --------------------------------------------------------------------------------------------- */

/**
 * Start recording to the file @p path, replacing it if it exists. Recording runs independently of
 * startCommunication()/stopCommunication(): exchanges are recorded whenever they happen between
 * this call and stopRecording(). The file's header names the robots registered at this call.
 *
 * @param path  file name; must not be NULL or empty; a new file or an existing regular file.
 * @return 0 when recording has started; -1, with one line on standard error naming @p path and the
 *         reason, when @p path is NULL or empty, the file cannot be created, it names something
 *         that is not a regular file (a FIFO, a device, a folder: refused at once, without waiting
 *         for a reader; since 1.2), or a recording is already running (it goes on unchanged).
 *
 * A write error later (a full disk, for example) ends the recording with one line on standard
 * error; communication goes on untouched, and the file keeps every record written before. Any
 * thread; start and stop calls are serialised. Since 1.1.
 */
MORVIK_LINK_API int32_t startRecording(const char *path);

/**
 * Stop recording: write what the queue still holds, mark the end and close the file. When records
 * were dropped, their count is reported on standard error.
 *
 * @return 0 when the file holds every exchange since startRecording(); 1 when some were dropped
 *         (the file marks each gap); -1 when no recording was running or it had ended on a write
 *         error (reported when it happened).
 *
 * Waits for the writer to finish, on the calling thread; never holds up the communication thread.
 * Any thread. A program that ends while recording on Linux gets its file closed properly; elsewhere
 * call this before the program ends. Since 1.1.
 */
MORVIK_LINK_API int32_t stopRecording(void);

/**
 * Add a tracked pose of a robot (measured by a tracker, an overhead camera for example) to the
 * running recording. The pose waits in a fixed mailbox and the next exchange packs it into the
 * file, stamped with that exchange's time and aged by the time it waited; stopRecording() packs
 * what is still waiting. Arena coordinates are the simulator's: millimetres, y up when seen from
 * above, heading 0 along +x, counter-clockwise positive. Values are kept as 32-bit floats.
 *
 * @param address     the robot's address, 0 or above (need not be registered).
 * @param x_mm, y_mm  position, finite, at most 1e9 in magnitude.
 * @param heading_deg heading in degrees, finite, at most 1e9 in magnitude; kept as given.
 * @param age_us      how long ago the pose was measured, microseconds, 0 or above (ages beyond
 *                    about 71 minutes are recorded as 4294967295).
 * @return 0 when the pose was taken; 1 when no recording is running (nothing is kept); -1 when
 *         an argument is out of range (nothing is kept); -2 when the mailbox is full because poses
 *         come faster than exchanges take them (the pose is dropped, counted in the file's end
 *         record and reported by stopRecording() on standard error).
 *
 * Never blocks and allocates nothing: a lock-free push. Any thread, several at once. Poses that
 * arrive while communication is stopped wait for the next exchange or stopRecording(). Since 1.3.
 */
MORVIK_LINK_API int32_t recordTrackedPose(int32_t address, double x_mm, double y_mm, double heading_deg,
                                          int64_t age_us);

#ifdef __cplusplus
}
#endif

#endif /* MORVIK_LINK_H */
