/*
 * morvik-sim.h - control the simulated base station and the robots behind it.
 *
 * The simulator provides the libusb-1.0 functions the library's transport calls and answers them
 * as base stations with robots behind them would, so that a program linked with
 * libmorvik-link-sim (instead of libmorvik-link and libusb-1.0) runs its robots in a simulated
 * arena. This header sets up that bus, injects faults and reads back what the robots do; the robots
 * themselves are commanded through morvik-link.h as on the hardware.
 *
 * Conventions shared by every function below:
 * - The simulated bus holds base stations numbered from 0. Number 0, at port path "1-1", is always
 *   there; morvikSimAddBaseStation() plugs in more. Each has its own arena, robots, faults, command
 *   log and call counts. A per-device function acts on the selected base station
 *   (morvikSimSelectBaseStation(), 0 by default); the selection is process-wide, not per thread.
 * - Robots are named by their radio address; only its low 16 bits count, as on the radio.
 *   A robot lives in one arena at a time.
 * - Times are microseconds (int64_t); positions millimetres, x to the right, y up; headings degrees
 *   counter-clockwise from +x.
 * - Every function may be called from any thread, also while the communication thread transfers;
 *   each one acts atomically with respect to the transfers. Nothing is kept of caller memory.
 * - No function reports an error but the ones whose result says so; none throws.
 * - Every function and type here exists since version 1.1 of the package (morvik-link.h's
 *   MORVIK_LINK_VERSION_MINOR), unless its comment says "Since 1.2" or "Since 1.3".
 * - Robot address 0: the library sends address 0 in the slots of packet groups it has no robot
 *   for, so a slot addressed to 0 never brings a robot 0 into an arena. Robot 0 exists only once
 *   a program creates it on purpose, with morvikSimPlaceRobot() or any other call below that
 *   creates a robot not met yet; from then on it hears its slots as every robot does.
 */
#ifndef MORVIK_SIM_H
#define MORVIK_SIM_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(MORVIK_SIM_BUILDING) || defined(MORVIK_SIM_STATIC)
#define MORVIK_SIM_API
#else
#define MORVIK_SIM_API __declspec(dllimport)
#endif
#else
#define MORVIK_SIM_API __attribute__((visibility("default")))
#endif

/* The arena: a square with walls at 0 and MORVIK_SIM_ARENA_SIZE_MM on both axes, a dark ring line
 * around its centre and a charger pad in the corner away from the origin. */
#define MORVIK_SIM_ARENA_SIZE_MM 1000.0
#define MORVIK_SIM_ARENA_CENTRE_X_MM 500.0
#define MORVIK_SIM_ARENA_CENTRE_Y_MM 500.0
#define MORVIK_SIM_RING_RADIUS_MM 300.0 /* radius of the middle of the ring line */
#define MORVIK_SIM_RING_WIDTH_MM 20.0
#define MORVIK_SIM_CHARGER_X_MM 850.0 /* charger pad: lower left corner, width and height */
#define MORVIK_SIM_CHARGER_Y_MM 850.0
#define MORVIK_SIM_CHARGER_WIDTH_MM 150.0
#define MORVIK_SIM_CHARGER_HEIGHT_MM 150.0
#define MORVIK_SIM_ROBOT_DIAMETER_MM 74.0

/* How many base stations the simulated bus can hold, the first one included. */
#define MORVIK_SIM_MAX_BASE_STATIONS 16

/* Transfer directions for the fault functions. */
#define MORVIK_SIM_OUT 0 /* host to base station: command packets */
#define MORVIK_SIM_IN 1  /* base station to host: reply packets */

#ifdef __cplusplus
extern "C" {
#endif

/** What a simulated robot currently is and does. */
typedef struct MorvikSimRobot {
  int32_t address;               /* low 16 bits of the radio address */
  double x, y;                   /* position in the arena, millimetres */
  double headingDeg;             /* heading, degrees, (-180, 180] */
  int8_t leftSpeed, rightSpeed;  /* wheel speeds last received, -127..127 */
  uint8_t red, green, blue;      /* RGB LED as last received, 0..100 */
  uint8_t smallLeds;             /* small green LEDs as last received */
  uint8_t flags0, flags1;        /* command flag bytes as last received */
  int sleeping;                  /* 1 while asleep (told to sleep): answers nothing */
  int32_t sensorCalibrations;    /* sensor calibration requests acted on */
  int32_t odometryCalibrations;  /* odometry calibration requests acted on */
  int32_t leftSteps, rightSteps; /* motor encoder steps */
  uint32_t batteryAdc;           /* battery reading as the robot reports it */
  int charging;                  /* 1 while on the charger pad */
  double odomX, odomY;           /* the robot's own odometry, mm from its last calibration */
  double odomThetaDeg;           /* its odometry heading, degrees */
  double batteryCharge;          /* 0 (empty) to 1 (full) */
  uint8_t selector;              /* selector position, 0..15 */
  uint8_t tvRemoteCommand;       /* TV remote command it sees */
  int buttonPressed;             /* 1 while its button is held */
} MorvikSimRobot;

/** One OUT transfer a base station received. */
typedef struct MorvikSimCommand {
  uint8_t bytes[64]; /* the first 64 bytes it carried; zeros beyond length */
  int32_t length;    /* bytes the transfer carried */
  int64_t timeUs;    /* when it arrived, on the clock of morvikSimNowUs() */
} MorvikSimCommand;

/** libusb calls counted since morvikSimReset(). */
typedef struct MorvikSimCallCounts {
  /* Calls on the bus, the same whichever base station is selected. */
  int64_t init, exit;     /* libusb_init, libusb_exit */
  int64_t open;           /* libusb_open_device_with_vid_pid, found or not */
  int64_t getDeviceList;  /* libusb_get_device_list */
  int64_t freeDeviceList; /* libusb_free_device_list */
  /* Calls on the selected base station's device and handles. */
  int64_t openDevice; /* libusb_open of this device, opened or not */
  int64_t claim, release, close;
  int64_t bulkOut, bulkIn; /* libusb_bulk_transfer by direction */
} MorvikSimCallCounts;

/* ------------------------------------------------------------------------------------------------
 * The bus
 * --------------------------------------------------------------------------------------------- */

/**
 * Back to one plugged-in base station (number 0, "1-1", selected) with no faults, a 1000 us round
 * trip, no robots, an empty command log of 4096 records, real-time stepping, a 60 s sleep duration
 * and no init, open or claim error; call counts start again from zero. Base stations added since are
 * unplugged and gone from the bus. Handles the host has open on base station 0 stay open, and
 * libusb stays set up if it was.
 */
MORVIK_SIM_API void morvikSimReset(void);

/**
 * Plug another base station, with the same USB ids, into the bus at a port path.
 *
 * @param portPath  the port path as the kernel writes it: bus number, "-", then the port numbers
 *                  from the root separated by "." (for example "1-4" or "3-1.2"); bus 1..255, one
 *                  to seven ports of 1..255 each. Not kept.
 * @return its number (1 for the first one added), or -1 when @p portPath is NULL, malformed or
 *         already taken, or the bus already holds MORVIK_SIM_MAX_BASE_STATIONS.
 *
 * The new base station starts as morvikSimReset() leaves base station 0. The selection is not
 * changed.
 */
MORVIK_SIM_API int morvikSimAddBaseStation(const char *portPath);

/**
 * Make the following per-device calls act on base station @p number.
 *
 * @return 0, or -1 (selection unchanged) when no base station has that number.
 */
MORVIK_SIM_API int morvikSimSelectBaseStation(int number);

/** The selected base station's number. */
MORVIK_SIM_API int morvikSimSelectedBaseStation(void);

/** How many base stations the bus holds, 1 to MORVIK_SIM_MAX_BASE_STATIONS. */
MORVIK_SIM_API int morvikSimBaseStationCount(void);

/**
 * Copy base station @p number's port path, terminated, into @p buffer.
 *
 * @param buffer  room for @p size bytes; may be NULL when @p size is 0.
 * @return the length of the path (not counting the terminator), or -1 for an unknown number.
 *         A path that does not fit is cut short, still terminated, as snprintf does.
 */
MORVIK_SIM_API int morvikSimGetBaseStationPortPath(int number, char *buffer, int size);

/** libusb_init answers @p code from now on (0: it succeeds). For the whole bus. */
MORVIK_SIM_API void morvikSimSetInitError(int32_t code);

/**
 * The time of the simulator's clock in microseconds, the one MorvikSimCommand.timeUs is on: a
 * monotonic clock with an arbitrary origin, or with simulated time on the simulated time (since
 * 1.2).
 */
MORVIK_SIM_API int64_t morvikSimNowUs(void);

/* ------------------------------------------------------------------------------------------------
 * Simulated time (Since 1.2)
 *
 * With simulated time on, the library's clock is the simulator's: time moves only through the
 * communication thread's turns, and the thread starts a turn only when asked, so that a run goes
 * as fast as the machine allows and repeats exactly. A turn is one exchange; it moves the clock by
 * what the exchange takes in the simulation (the transfers' round trip, morvikSimSetLatencyUs(),
 * and any fault's delay) and then on to just past 4 ms after the previous exchange, as the pacing
 * wait of the wall clock does (4001 us per exchange with the default round trip). While transfers
 * are paused (stopTransferData()) a turn is 4 ms of pause, and while the library waits for a lost
 * base station (setAutoReconnect()) a turn is one short wait of a few milliseconds.
 *
 * Turns are asked for in two ways:
 * - morvikSimStep(n): runs n turns, then returns; between steps nothing moves.
 * - A library call that waits (the registration waits of startCommunication() and
 *   setRobotAddresses(), waitForUpdate(), sendMessageToRobot(), stopRobots()) steps the simulation
 *   itself, one turn at a time, until its condition holds or its timeout has passed in simulated
 *   time; it returns as a wait on the wall clock would, only sooner.
 * Everything that reads the library's clock runs on simulated time: the pacing, the link-quality
 * window, the command timeout, the recording's stamps, and morvikSimNowUs(). With the same seeds
 * (morvikSimSetReplyLoss(), morvikSimSetNoiseSeed()), the same placements and the same calls in
 * the same order, two runs send the same command packets and record the same file, byte for byte,
 * however busy the machine is. Steps from several threads add up; they are not a way to order
 * their calls.
 *
 * In the simulator's libraries only (libmorvik-link-sim); the hardware library has no such switch.
 * ---------------------------------------------------------------------------------------------- */

/**
 * Switch simulated time on (@p on non-zero) or off. Since 1.2.
 *
 * @return 0, or -1 (nothing changed) while communication runs: switch it before
 *         startCommunication() (or after stopCommunication()). Switching it on from off starts
 *         the simulated clock at 0; off, the clock is the monotonic one again. Off at load; not
 *         changed by morvikSimReset(). Start a recording only after switching, so that its stamps
 *         are all on one clock.
 */
MORVIK_SIM_API int morvikSimSetSimulatedTime(int on);

/** 1 while simulated time is on, else 0. Since 1.2. */
MORVIK_SIM_API int morvikSimSimulatedTime(void);

/**
 * Run exactly @p n turns of the communication thread (exchanges, see above) and return. Since 1.2.
 *
 * @param n  turns to run; 0 runs none and gives the time.
 * @return the simulated time in microseconds after them, or -1 when simulated time is off or
 *         communication does not run, or when communication ends before the n turns are done.
 *
 * Blocks the calling thread until the turns are done; call it from any thread but the
 * communication thread (it is never called there by the library). Turns asked for by other
 * threads meanwhile (their steps, or waits that step) run among them, so that every caller gets at
 * least its own.
 */
MORVIK_SIM_API int64_t morvikSimStep(uint32_t n);

/**
 * Start the selected base station's sensor noise again from @p seed: the small random part of
 * every proximity, ground, accelerometer and battery reading. Since 1.2.
 *
 * morvikSimReset() and a newly added base station start from the same fixed seed, so runs repeat
 * without this call too; it lets a batch of runs differ in their noise, each repeatably.
 */
MORVIK_SIM_API void morvikSimSetNoiseSeed(uint32_t seed);

/* ------------------------------------------------------------------------------------------------
 * The selected base station's device: presence and faults
 * --------------------------------------------------------------------------------------------- */

/**
 * Unplug (@p present 0) or plug in (any other value) the selected base station. Unplugged, it is
 * neither listed nor opened, and handles already open on it are dead (as after morvikSimUnplug());
 * plugged in again it is found by the next open, while an old handle stays dead.
 */
MORVIK_SIM_API void morvikSimSetDevicePresent(int present);

/**
 * Pull the selected base station out while the host may use it: every later transfer and claim on
 * a handle opened before fails with LIBUSB_ERROR_NO_DEVICE, and it is not found again until
 * morvikSimSetDevicePresent(1).
 */
MORVIK_SIM_API void morvikSimUnplug(void);

/** libusb_claim_interface on the selected base station answers @p code (0: it succeeds). */
MORVIK_SIM_API void morvikSimSetClaimError(int32_t code);

/**
 * Opening the selected base station fails with @p code (0: it opens), as when its device file is
 * not accessible (LIBUSB_ERROR_ACCESS): libusb_open answers the code, and
 * libusb_open_device_with_vid_pid gives NULL when this is the base station it picks. It stays
 * listed. Handles already open are not affected.
 */
MORVIK_SIM_API void morvikSimSetOpenError(int32_t code);

/**
 * The next @p count transfers in @p direction fail with the libusb code @p code.
 *
 * @param direction  MORVIK_SIM_OUT or MORVIK_SIM_IN; other values change nothing.
 * @param count      transfers to fail; 0 or less changes nothing.
 * @param code       what libusb_bulk_transfer returns, normally a negative LIBUSB_ERROR_ code.
 * @param delayUs    how long each failing transfer takes; negative: the transfer's own timeout
 *                   (an unlimited timeout, 0, then fails at once).
 *
 * A failed OUT transfer does not reach the device: it is neither logged nor acted on. Faults set by
 * several calls are used one after the other, in the order they were set.
 */
MORVIK_SIM_API void morvikSimFailTransfers(int direction, int32_t count, int32_t code, int64_t delayUs);

/**
 * The next @p count transfers in @p direction move only @p bytes bytes and report success.
 *
 * @param direction  MORVIK_SIM_OUT or MORVIK_SIM_IN; other values change nothing.
 * @param count      0 or less changes nothing.
 * @param bytes      clamped to 0..the length asked for.
 *
 * Robots act on a command packet only when its 61 meaningful bytes arrived; a shorter one is logged
 * and gets a reply with no data. Queued with the failures of morvikSimFailTransfers().
 */
MORVIK_SIM_API void morvikSimShortTransfers(int direction, int32_t count, int32_t bytes);

/**
 * Time one OUT+IN round trip takes on the selected base station, split evenly between the two
 * transfers; negative values count as 0. Default 1000 us.
 */
MORVIK_SIM_API void morvikSimSetLatencyUs(int64_t roundTripUs);

/**
 * Lose each robot's reply slot (the host reads kind 0) with @p probability, clamped to 0..1 (NaN
 * counts as 0), drawn from a generator seeded with @p seed, so that a run repeats.
 */
MORVIK_SIM_API void morvikSimSetReplyLoss(double probability, uint32_t seed);

/**
 * Make a robot absent (@p absent non-zero: it hears nothing and its slots stay kind 0) or present
 * again on the selected base station. Its place in the arena is kept.
 */
MORVIK_SIM_API void morvikSimSetRobotAbsent(int32_t address, int absent);

/**
 * Lose one robot's reply slot with @p probability (clamped to 0..1, NaN counts as 0) on the
 * selected base station, on top of morvikSimSetReplyLoss(): a robot with a weak link among good
 * ones. Drawn from the same seeded generator as morvikSimSetReplyLoss(), so a run repeats; 0
 * gives the robot the common loss again. Since 1.2.
 */
MORVIK_SIM_API void morvikSimSetRobotReplyLoss(int32_t address, double probability);

/* ------------------------------------------------------------------------------------------------
 * Robots in the selected base station's arena
 * --------------------------------------------------------------------------------------------- */

/**
 * Put a robot at (@p x, @p y) heading @p headingDeg, before or after its first contact.
 *
 * The position is clamped so that the whole robot is inside the walls; the heading may be any
 * finite value. A NaN or infinite argument makes the call do nothing. A robot not met yet is created; one
 * living in another base station's arena moves to this one. A robot the host commands before it is placed
 * appears on first contact on a 7 x 7 grid spot with a heading derived from its address, unless another arena
 * holds it (then this base station does not hear it).
 */
MORVIK_SIM_API void morvikSimPlaceRobot(int32_t address, double x, double y, double headingDeg);

/**
 * Fill @p out with the robot's state.
 *
 * @param out  where to write; NULL gives -1.
 * @return 0, or -1 (@p out untouched) when the robot is not in the selected arena.
 */
MORVIK_SIM_API int morvikSimGetRobot(int32_t address, MorvikSimRobot *out);

/** How many robots the selected arena holds. */
MORVIK_SIM_API int morvikSimRobotCount(void);

/**
 * Fill @p array with the robots of the selected arena, by ascending address.
 *
 * @param array     room for @p capacity robots; may be NULL when @p capacity is 0.
 * @param capacity  0 or more; negative counts as 0.
 * @return how many were written: the number of robots, at most @p capacity.
 */
MORVIK_SIM_API int morvikSimGetRobots(MorvikSimRobot *array, int capacity);

/**
 * The base station the host has opened (the library's open handle is on it), so that a tool can
 * show the arena the program talks to rather than the selected one.
 *
 * @return its number, 0 to MORVIK_SIM_MAX_BASE_STATIONS - 1 (one whose handle went stale by an
 *         unplug still counts, as the library holds it); -1 while the host has none open. With
 *         handles on several, the lowest number with a live handle. Thread-safe. Since 1.2.
 */
MORVIK_SIM_API int morvikSimOpenedBaseStation(void);

/**
 * Fill @p array with the robots of base station @p number's arena, by ascending address, as
 * morvikSimGetRobots() does for the selected one; the selection is neither used nor changed.
 *
 * @return how many were written, at most @p capacity (negative counts as 0); 0 when no base station
 *         has that number or @p array is NULL. Thread-safe. Since 1.2.
 */
MORVIK_SIM_API int morvikSimGetRobotsOf(int number, MorvikSimRobot *array, int capacity);

/**
 * Set a robot's battery charge, clamped to 0 (empty) .. 1 (full); creates a robot not met yet.
 * A NaN charge makes the call do nothing.
 */
MORVIK_SIM_API void morvikSimSetBatteryCharge(int32_t address, double charge);

/** Set a robot's selector position (0..15 on the robot; reported as given); creates it if needed. */
MORVIK_SIM_API void morvikSimSetSelector(int32_t address, uint8_t position);

/**
 * Set the TV remote command a robot sees; it is reported while its TV remote flag is on. Creates a
 * robot not met yet.
 */
MORVIK_SIM_API void morvikSimSetTvRemoteCommand(int32_t address, uint8_t command);

/** Hold (@p pressed non-zero) or release a robot's button; creates a robot not met yet. */
MORVIK_SIM_API void morvikSimSetButtonPressed(int32_t address, int pressed);

/* ------------------------------------------------------------------------------------------------
 * Time in the selected base station's arena
 * --------------------------------------------------------------------------------------------- */

/**
 * By default the arena moves on by the time between two command packets (the real time, or in
 * simulated time the simulated time), at most 100 ms per packet. A positive @p stepUs moves it by exactly that much per packet instead (repeatable runs),
 * at most 100 ms as well (a larger step counts as 100000 us); 0 or less goes back to real time.
 */
MORVIK_SIM_API void morvikSimSetFixedTimeStepUs(int64_t stepUs);

/** How long a robot told to sleep stays asleep, in arena time; negative counts as 0. Default 60 s. */
MORVIK_SIM_API void morvikSimSetSleepDurationUs(int64_t durationUs);

/* ------------------------------------------------------------------------------------------------
 * What the selected base station received
 * --------------------------------------------------------------------------------------------- */

/** How many records the command log holds now, at most its capacity. */
MORVIK_SIM_API int morvikSimCommandLogSize(void);

/**
 * Copy the newest records of the command log, oldest first.
 *
 * @param array     room for @p capacity records; may be NULL when @p capacity is 0.
 * @param capacity  0 or more; negative counts as 0.
 * @return how many were written: the log's size, at most @p capacity.
 */
MORVIK_SIM_API int morvikSimGetCommandLog(MorvikSimCommand *array, int capacity);

/**
 * Keep at most @p capacity records (the newest; a ring, so that a long run keeps bounded memory).
 * Negative counts as 0, which keeps none. Default 4096.
 */
MORVIK_SIM_API void morvikSimSetCommandLogCapacity(int capacity);

/** Empty the command log; the capacity and morvikSimCommandCount() stay. */
MORVIK_SIM_API void morvikSimClearCommandLog(void);

/** Every OUT transfer that reached the selected base station since morvikSimReset(). */
MORVIK_SIM_API uint64_t morvikSimCommandCount(void);

/**
 * Fill @p out with the libusb calls counted since morvikSimReset(): bus calls and the selected base
 * station's device calls. Does nothing when @p out is NULL.
 */
MORVIK_SIM_API void morvikSimGetCallCounts(MorvikSimCallCounts *out);

/* ------------------------------------------------------------------------------------------------
 * The overhead camera (Since 1.3)
 *
 * Renders the grey frame a camera hanging over the arena would take: the floor with its ring line
 * and charger pad, the walls, each robot's top plate with the fiducial marker it carries, and the
 * fixed markers lying around the arena, drawn from the true poses of the arena of the base station
 * the host opened (the selected one while none is open). A tracker fed these frames must find the
 * poses morvikSimGetRobot() gives. The marker bit patterns come from the caller, so that the
 * simulator needs no vision library; lens distortion and the robots' sides are not drawn.
 *
 * The camera looks at the floor point (centreXMm, centreYMm) from distanceMm away. Untilted it
 * looks straight down with +x to the right of the image and +y up; tiltDeg moves it towards -y
 * around that point, so that it looks at the arena at that angle from vertical. A pinhole with
 * square pixels and the principal point in the middle of the image.
 * ---------------------------------------------------------------------------------------------- */

/** How the simulated camera is placed and what its image suffers. Since 1.3. */
typedef struct MorvikSimCamera {
  int32_t width, height;       /* image size in pixels, 16..8192 each */
  double centreXMm, centreYMm; /* the floor point it looks at */
  double distanceMm;           /* from that point to the camera, above everything drawn */
  double fieldOfViewDeg;       /* horizontal field of view, 1..170 */
  double tiltDeg;              /* 0..80: angle of the view from vertical */
  double robotTopMm;           /* height of the robots' top plates above the floor, >= 0 */
  double blurSigmaPx;          /* Gaussian blur of the image, pixels; 0 none, at most 20 */
  double noiseSigma;           /* Gaussian noise added to each pixel, grey levels; 0 none */
  double brightness;           /* every grey level is scaled by this, 0..1; 1 a well lit arena */
  uint32_t noiseSeed;          /* the noise of a frame is drawn from this seed: frames repeat */
} MorvikSimCamera;

/** One fiducial marker the camera draws. Since 1.3. */
typedef struct MorvikSimMarker {
  int32_t robotAddress; /* the robot whose top plate carries it, or -1: it lies fixed */
  double xMm, yMm;      /* fixed marker: its centre; ignored on a robot (the robot's centre) */
  double heightMm;      /* fixed marker: height above the floor; ignored on a robot (robotTopMm) */
  double sizeMm;        /* side of its outer black square, > 0 */
  double headingDeg;    /* fixed marker: where its top edge faces (90: towards +y); on a robot:
                           added to the robot's heading (0: the top edge faces where it drives) */
  int32_t cells;        /* cells per side, its black border included, 3..16 */
  const uint8_t *bits;  /* cells * cells values, rows from the top edge, left to right; non-zero
                           is white. Read during the call only. */
} MorvikSimMarker;

/**
 * Fill @p camera with the defaults: 1920 x 1080, over the arena's centre from 2000 mm, 58 degrees
 * wide, untilted, robot tops at 50 mm, no blur, no noise, brightness 1, seed 1. Since 1.3.
 * Does nothing when @p camera is NULL.
 */
MORVIK_SIM_API void morvikSimCameraDefaults(MorvikSimCamera *camera);

/**
 * Render one frame. Since 1.3.
 *
 * @param camera       placement and image conditions; NULL gives -1.
 * @param markers      @p markerCount markers; may be NULL when @p markerCount is 0. A robot marker
 *                     whose robot is not in the arena is not drawn; robots without a marker are
 *                     drawn with a plain top plate. Fixed markers lie on a white plate one cell
 *                     wider on each side.
 * @param markerCount  0 or more.
 * @param pixels       room for camera->height rows of @p stride bytes: one byte per pixel, 0 black
 *                     to 255 white, rows from the top of the image.
 * @param stride       bytes from one row to the next, at least camera->width.
 * @param timeUs       if not NULL, receives the time of the frame on morvikSimNowUs()'s clock.
 * @return 0; -1 (nothing written) for a NULL or out-of-range argument; -2 while the camera is
 *         unplugged (morvikSimSetCameraPresent()).
 *
 * Thread-safe; the poses are taken at one instant. Takes tens of milliseconds for a 1080p frame.
 */
MORVIK_SIM_API int morvikSimRenderCamera(const MorvikSimCamera *camera, const MorvikSimMarker *markers,
                                         int32_t markerCount, uint8_t *pixels, int32_t stride,
                                         int64_t *timeUs);

/**
 * Unplug (@p present 0) or plug in again (any other value) the simulated camera, so that a tracker's
 * handling of a camera that goes away can be tried. Plugged in at load; not changed by
 * morvikSimReset(). Thread-safe. Since 1.3.
 */
MORVIK_SIM_API void morvikSimSetCameraPresent(int present);

#ifdef __cplusplus
}
#endif

#endif /* MORVIK_SIM_H */
