/* The tracker's header is plain C: this file must compile as C99 and link against libmorvik-track.
 * It also checks the NULL and range rules C callers meet first. */
#include <morvik-track.h>

#include <stdio.h>
#include <string.h>

static int failures = 0;

static void check(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    failures++;
  }
}

int main(void) {
  MorvikTrackOptions options;
  MorvikTrackStats stats;
  char error[64];
  morvikTrackDefaultOptions(NULL);
  morvikTrackDefaultOptions(&options);
  check(options.configPath == NULL && options.camera == NULL && options.threads == 0, "options start empty");
  check(morvikTrackOpen(&options, error, (int32_t)sizeof error) == MORVIK_TRACK_ERROR_ARGUMENT, "no config");
  check(strcmp(error, "no config given") == 0, "the refusal is said");
  options.configText = "{\"dictionary\": \"5X5_250\"}";
  check(morvikTrackOpen(&options, error, 8) == MORVIK_TRACK_ERROR_CONFIG && strlen(error) == 7,
        "a refusal is cut to the room given, terminated");
  check(morvikTrackGetStats(&stats) == -1, "no stats without a tracker");
  check(morvikTrackGetPose(1, NULL, NULL, NULL, NULL) == -1, "no pose without a tracker");
  return failures == 0 ? 0 : 1;
}
