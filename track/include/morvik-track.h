/*
 * morvik-track.h - where every robot is, from an overhead camera and a fiducial marker on each robot.
 *
 * A tracker reads grey frames from a camera (V4L2), a video file, the simulator's overhead camera
 * or the caller, finds the markers in them and gives each robot of its table a pose in arena
 * coordinates: millimetres, y up when seen from above, heading in degrees counter-clockwise from +x,
 * (-180, 180]. The corner markers of the config, lying at known places, tie the image to the arena.
 *
 * The config is JSON:
 *   {"dictionary": "5X5_250", "robot_marker_mm": 35, "robot_top_mm": 50,
 *    "corners": [{"marker": 200, "x_mm": -45, "y_mm": -45, "size_mm": 60, "height_mm": 50}, ...],
 *    "robots": [{"marker": 3, "address": 3000, "heading_offset_deg": 0}, ...]}
 * "dictionary" names one of the predefined marker dictionaries ("4X4_50" .. "7X7_1000",
 * "ARUCO_ORIGINAL", "APRILTAG_16h5", "APRILTAG_25h9", "APRILTAG_36h10", "APRILTAG_36h11"; case and a
 * "DICT_" prefix do not matter). A robot marker's top edge faces where the robot drives;
 * "heading_offset_deg" (optional, 0) is added to the marker's heading for one mounted otherwise.
 * A corner marker lies with its top edge towards +y, its centre at (x_mm, y_mm), height_mm above
 * the floor. The corners must lie at the height of the robots' top plates (robot_top_mm), or at two
 * or more different heights, so that the camera's position, and with it the parallax of the robots'
 * tops, is known; at two heights, put them so that they lie near no one plane (for example two
 * opposite corners at one height and the other two at the other), or the parallax stays unsure. Optional: "max_speed_mm_s" (250), the fastest a robot drives: a pose further from
 * the last than that allows (plus 15 mm) is held back until the next frame confirms it.
 * At least two corner markers must be seen in a frame for it to give poses.
 *
 * Tracking: a marker seen twice in one frame is counted and not used; a robot not seen keeps its last
 * pose with a growing age. Ages are counted on the source's clock: for a camera and the simulator's
 * camera the time now, for a video file and frames given by the caller the time of the newest frame.
 *
 * Recording: in a process that runs libmorvik-link and records (startRecording()), each frame's
 * poses go into the recording as tracked poses (recordTrackedPose()), aged from their frame.
 *
 * One tracker per process. Every function may be called from any thread; the reads
 * (morvikTrackGetPose(), morvikTrackGetStats(), ...) are safe while the tracking thread runs and
 * while another thread closes the tracker (they then answer as for no tracker). No function throws
 * or keeps caller memory past its return, unless its comment says so.
 *
 * Linking: libmorvik-track.a (and OpenCV, which its CMake target and pkg-config file bring along).
 * The simulator's camera is there only in a process that carries the simulator (libmorvik-link-sim).
 * Every function and type here exists since version 1.3.
 */
#ifndef MORVIK_TRACK_H
#define MORVIK_TRACK_H

#include <stdint.h>

#if defined(_WIN32)
#define MORVIK_TRACK_API
#else
#define MORVIK_TRACK_API __attribute__((visibility("default")))
#endif

/* Results of morvikTrackOpen() and morvikTrackProcessFrame(). */
#define MORVIK_TRACK_OK 0
#define MORVIK_TRACK_ERROR_ARGUMENT (-1) /* NULL or out-of-range argument, or a tracker already open */
#define MORVIK_TRACK_ERROR_CONFIG (-2)   /* the config is missing, not JSON, or refused */
#define MORVIK_TRACK_ERROR_SOURCE (-3)   /* the camera or the video could not be opened or read */
#define MORVIK_TRACK_ERROR_CLOSED (-4)   /* no tracker open, or it reads from a source of its own */

/* MorvikTrackStats.sourceState */
#define MORVIK_TRACK_SOURCE_CALLER 0      /* frames come from morvikTrackProcessFrame() */
#define MORVIK_TRACK_SOURCE_RUNNING 1     /* frames come from the camera or the video */
#define MORVIK_TRACK_SOURCE_LOST 2        /* the camera went away; it is opened again when it is back */
#define MORVIK_TRACK_SOURCE_ENDED 3       /* the video ended */
#define MORVIK_TRACK_SOURCE_ENDED_EARLY 4 /* the video stopped before the frames its file announces */

#ifdef __cplusplus
extern "C" {
#endif

/** One robot's pose from one frame. */
typedef struct MorvikTrackPose {
  int32_t address;     /* the robot's radio address, as in the config */
  double xMm, yMm;     /* arena position of the centre of its marker */
  double headingDeg;   /* (-180, 180] */
  int64_t frameTimeUs; /* the time of the frame it is from, on the source's clock */
} MorvikTrackPose;

/** What one frame gave. */
typedef struct MorvikTrackFrame {
  int64_t number;           /* frames processed before this one */
  int64_t timeUs;           /* its time: the capture time, or its time in the video */
  int32_t robotsSeen;       /* robots of the table with a pose from this frame */
  int32_t unknownMarkers;   /* markers of neither the robots nor the corners */
  int32_t duplicateMarkers; /* markers seen more than once (each counted once) */
  int32_t cornersSeen;      /* corner markers seen once */
  int32_t jumpsHeld;        /* robots whose pose from this frame was held back as a jump */
  int32_t usable;           /* 1 when enough corner markers were seen to give poses, else 0 */
} MorvikTrackFrame;

/**
 * Called once per frame after its poses are in the table, on the tracking thread (or on the thread
 * of morvikTrackProcessFrame()), with the poses that frame gave (held-back jumps not among them).
 * @p poses is valid during the call only. It must not call morvikTrackClose().
 */
typedef void (*MorvikTrackFrameCallback)(const MorvikTrackFrame *frame, const MorvikTrackPose *poses,
                                         int32_t count, void *user);

/** How to open a tracker. Zero it (or take morvikTrackDefaultOptions()) and fill what you need. */
typedef struct MorvikTrackOptions {
  const char *configPath; /* the config file; or NULL and configText */
  const char *configText; /* the config as JSON text, when configPath is NULL */
  const char *camera;     /* a V4L2 device ("/dev/video0"), "sim" for the simulator's camera, or NULL */
  const char *video;      /* a video file (when camera is NULL), or NULL: frames from the caller */
  int32_t width, height;  /* camera: the frame size to ask for; 0 the device's own (sim: 1920x1080) */
  double fps;             /* camera: frames per second to ask for; 0 the device's own (sim: 30) */
  int32_t threads;        /* threads for the detection: 0 OpenCV's default (all cores, unless the
                             environment's OPENCV_FOR_THREADS_NUM says otherwise), 1 one, ... It
                             sets OpenCV's number of threads for the whole process. */
  MorvikTrackFrameCallback onFrame; /* or NULL */
  void *user;                       /* handed to onFrame */
} MorvikTrackOptions;

/** Counters since the tracker was opened, and the newest frame's figures. */
typedef struct MorvikTrackStats {
  int64_t frames;               /* frames processed */
  int64_t framesWithoutCorners; /* frames with too few corner markers to give poses */
  int64_t unknownMarkers;       /* sum over the frames */
  int64_t duplicateMarkers;     /* sum over the frames */
  int64_t jumpsHeld;            /* poses held back as jumps */
  int64_t sourceLosses;         /* times the camera went away */
  double framesPerSecond;       /* frames processed in the last second of the source's clock */
  int32_t robotsInTable;        /* robots in the config */
  int32_t robotsSeen;           /* robots with a pose from the newest frame */
  int32_t cornersSeen;          /* corner markers in the newest frame */
  int32_t lastUnknownMarkers;   /* in the newest frame */
  int32_t lastDuplicateMarkers; /* in the newest frame */
  int32_t sourceState;          /* MORVIK_TRACK_SOURCE_... */
  int64_t lastFrameTimeUs;      /* time of the newest frame; -1 before the first */
} MorvikTrackStats;

/** Fill @p options with zeros and NULLs (all cores, the device's own size and rate). NULL: nothing. */
MORVIK_TRACK_API void morvikTrackDefaultOptions(MorvikTrackOptions *options);

/**
 * Open the tracker: read and check the config, open the source and start the tracking thread.
 *
 * @param options  what to open; NULL gives MORVIK_TRACK_ERROR_ARGUMENT. The strings are read during
 *                 the call only; onFrame and user are kept until morvikTrackClose().
 * @param error    if not NULL, receives one line (no newline, terminated, cut to @p errorSize) that
 *                 says what was wrong; an empty string on success.
 * @param errorSize  room at @p error; 0 or less writes nothing.
 * @return MORVIK_TRACK_OK, or MORVIK_TRACK_ERROR_* (nothing opened). A video that cannot be read,
 *         a camera device that cannot be opened, and "sim" in a process without the simulator give
 *         MORVIK_TRACK_ERROR_SOURCE. Opening a video silences FFmpeg's own messages
 *         (OPENCV_FFMPEG_LOGLEVEL, unless it is set already).
 */
MORVIK_TRACK_API int morvikTrackOpen(const MorvikTrackOptions *options, char *error, int32_t errorSize);

/**
 * Stop the tracking thread and close the source and the tracker. Blocks until the thread has ended
 * (at most one frame's work). Must not be called from onFrame.
 * @return 0, or MORVIK_TRACK_ERROR_CLOSED when no tracker was open.
 */
MORVIK_TRACK_API int morvikTrackClose(void);

/**
 * Track one frame given by the caller, for a tracker opened with neither camera nor video.
 *
 * @param grey    @p height rows of @p stride bytes, one byte per pixel, rows from the top; read
 *                during the call only.
 * @param width, height  16..16384 each.
 * @param stride  at least @p width.
 * @param timeUs  the frame's time, at or after the previous frame's.
 * @return MORVIK_TRACK_OK, MORVIK_TRACK_ERROR_ARGUMENT, or MORVIK_TRACK_ERROR_CLOSED (no tracker, or
 *         one that reads its own source). Call it from one thread at a time.
 */
MORVIK_TRACK_API int morvikTrackProcessFrame(const uint8_t *grey, int32_t width, int32_t height, int32_t stride,
                                             int64_t timeUs);

/**
 * A robot's latest pose.
 *
 * @param address  the robot's radio address as in the config.
 * @param xMm, yMm, headingDeg  receive the pose; each may be NULL. Untouched unless the result is 0.
 * @param ageUs    receives how long ago its frame was taken (see the ages above); may be NULL.
 * @return 0 seen (its latest pose is written), 1 never seen yet, -1 not in the table or no tracker.
 */
MORVIK_TRACK_API int morvikTrackGetPose(int32_t address, double *xMm, double *yMm, double *headingDeg,
                                        int64_t *ageUs);

/**
 * Copy the counters into @p out.
 * @return 0, or -1 (@p out untouched) when @p out is NULL or no tracker is open.
 */
MORVIK_TRACK_API int morvikTrackGetStats(MorvikTrackStats *out);

/**
 * Copy the addresses of the config's robots, in the config's order, into @p addresses.
 *
 * @param addresses  room for @p capacity addresses; may be NULL when @p capacity is 0.
 * @return the number of robots in the table (may exceed @p capacity: only that many are written),
 *         or -1 when no tracker is open.
 */
MORVIK_TRACK_API int32_t morvikTrackGetAddresses(int32_t *addresses, int32_t capacity);

/**
 * Wait until at least @p frames frames have been processed in all, the source has ended or the
 * tracker is closed, or @p timeoutMs milliseconds have passed (negative: no limit).
 * @return the number of frames processed by then, or -1 when no tracker is open.
 */
MORVIK_TRACK_API int64_t morvikTrackWaitFrames(int64_t frames, int32_t timeoutMs);

#ifdef __cplusplus
}
#endif

#endif /* MORVIK_TRACK_H */
