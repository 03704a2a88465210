#pragma once

#include <sys/types.h>

// CPU time (user and system, in ms) used so far by this process, and by another one, read from
// /proc/PID/stat (counted in clock ticks: sysconf(_SC_CLK_TCK) a second); what the screen
// benchmarks print beside their times for the host and the server process.
double ownCpuMs();
double processCpuMs(pid_t pid);
double clockTickMs();
