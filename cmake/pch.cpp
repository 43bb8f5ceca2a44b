// Compiled once so that its precompiled header exists for the targets that reuse it.
