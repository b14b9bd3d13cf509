// Worker threads of the host, for the one kind of work the toolkit may spread over processors:
// work inside a codec run that has no order and touches no device (colour conversion and the
// transforms of a band). Everything else, the virtual PC included, stays on the calling thread.
//
// One stream of tasks at a time (the codec runs one operation at a time): after OpenWork, each
// AddWork hands out more numbered tasks (numbers keep counting up within the stream); workers run
// them in any order, and the calling thread runs unclaimed ones too while it waits for one. A
// task must only read what no one changes while it may run, and write what belongs to it alone.
//
//   ORVA_THREADS   threads a codec run uses, the calling thread included (default: the host's
//                  processors; 1 = no workers, everything on the calling thread)
#pragma once

#include <cstdint>

using WorkTask = void (*)(void* context, uint32_t number);

// Threads a codec run may use, the calling thread included (1 or more).
uint16_t WorkThreadCount();
// Opens a stream whose tasks run `task(context, number)`. An open stream is finished first.
void OpenWork(WorkTask task, void* context);
// Adds `count` tasks to the open stream and returns the number of the first; the numbers of a
// stream start at 0. At most kWorkInFlight tasks are unfinished at a time: older ones are
// waited for first.
uint32_t AddWork(uint32_t count);
// Returns when task `number` is done, running unclaimed tasks meanwhile.
void AwaitTask(uint32_t number);
// Waits for every task of the open stream and closes it; afterwards no worker touches the
// stream's context.
void FinishWork();

inline constexpr uint32_t kWorkInFlight = 1024;

// One long task next to the stream, on a thread kept for it (not one of the workers): work that
// must run in order but apart from the calling thread, such as decoding ahead. At most one runs
// at a time; the task itself waits for what it needs and returns when SideTaskStopping says so.
using SideTask = void (*)(void* context);
// Starts `task(context)` on the side thread (a side task still running is stopped first).
void StartSideTask(SideTask task, void* context);
// True once the side task has been asked to stop (checked by the task while it waits).
bool SideTaskStopping();
// The calling thread's signal that something the side task may wait for has changed.
void SignalSideTask();
// For the side task: the signals so far, and a wait (spinning first, then asleep) until there
// are more than `seen` or the task is asked to stop.
uint32_t SideSignals();
void AwaitSideSignal(uint32_t seen);
// Asks the side task to stop and waits until it has returned; nothing if none runs. FinishWork
// does this too.
void StopSideTask();

// Machine reset: the thread count to use from now on (0 = the host's processors). Workers
// already started are stopped when the count changes.
void ResetWorkers(uint16_t threads);
