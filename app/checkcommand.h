#pragma once

// tarnwick --check FILE: checks a show without a window, prints the report
// and returns the exit status: 0 nothing wrong, 1 problems found, 2 the show
// could not be checked at all.
bool IsCheckCommand(int argc, char **argv);
int RunCheckCommand(int argc, char **argv);
