#pragma once

// Overwrites, in the process's own argument memory, the value of --token and the password of a
// --db address, so that the process list (ps, /proc/PID/cmdline) no longer shows them once the
// server has read its command line. Call after parsing: the texts are gone afterwards.
void hideCommandLineSecrets(int argc, char** argv);
