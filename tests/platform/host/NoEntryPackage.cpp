// A library that is not a screen package: it exports no IniProc.
extern "C" __attribute__((visibility("default"))) int NotAnEntryRoutine() {
    return 1;
}
