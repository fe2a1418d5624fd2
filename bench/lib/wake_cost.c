// What one wake-up costs on this machine: a thread that does nothing but sleep to an
// absolute deadline HZ times a second for SECONDS, and its own CPU time over that.
// Usage: wake_cost HZ SECONDS   (prints the share of one core)
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double seconds(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int hz = atoi(argv[1]), secs = atoi(argv[2]);
  if (hz <= 0 || secs <= 0) return 2;
  const long period = 1000000000L / hz;
  struct timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  const double cpu0 = seconds(CLOCK_THREAD_CPUTIME_ID), wall0 = seconds(CLOCK_MONOTONIC);
  for (long i = 0; i < (long)hz * secs; i++) {
    next.tv_nsec += period;
    if (next.tv_nsec >= 1000000000L) {
      next.tv_nsec -= 1000000000L;
      next.tv_sec++;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
  }
  const double cpu = seconds(CLOCK_THREAD_CPUTIME_ID) - cpu0, wall = seconds(CLOCK_MONOTONIC) - wall0;
  printf("%.3f %.1f\n", 100 * cpu / wall, 1e6 * cpu / ((double)hz * secs));
  return 0;
}
