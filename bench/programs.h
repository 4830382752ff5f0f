// SPDX-License-Identifier: MIT
// The doctor's whole report against the demo's run, each a fresh process on a cold PoCL cache.
#pragma once

// Registers "coldRun/doctor" and "coldRun/demo" with Google Benchmark, repetitions times each.
void registerProgramPair(int repetitions);
// True once a program of the pair has failed (which its benchmark reports as its error).
bool anyProgramFailed();
