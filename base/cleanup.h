// What an interrupted process leaves behind: nothing. Unmasked data lives outside the
// output folder only in the process's temporary folders and in the children working on
// it (a converter, a recognition helper), and half-written outputs only in temporary
// files in the output folder. When the process is told to stop (SIGINT, SIGTERM, SIGHUP,
// or the window closed during a run), every child is stopped with its process group and
// all of these are removed before the process ends.
//
// This is process plumbing, like a signal handler must be, not the state of a run: one
// process-wide registry knows the running child groups and the outputs being written,
// and a thread of its own waits for the signals and cleans up outside any handler.
#pragma once
#include <filesystem>
#include <functional>

namespace deid {

// Blocks SIGINT, SIGTERM and SIGHUP (those not ignored already) in the calling thread (and so in every thread it
// starts afterwards) and starts the thread that takes them: it stops and cleans up, then
// ends the process with status 128 + the signal's number. Call once at start-up, before
// any other thread exists. Does nothing on Windows (not handled there yet).
void handle_interrupts();

// Stops every registered child with its process group (asked to end first, killed when
// it has not ended after a short grace), removes every output still being written and
// the process's temporary folder. From then on no child starts, no temporary folder is
// made and no output is placed: the process is ending. Safe to call more than once.
void stop_and_clean_up();

// True once stop_and_clean_up has begun.
bool stopping();

// Blocks for good when the process is stopping, so that a run cut short by a signal
// neither reports nor ends the process before the cleanup does.
void wait_if_stopping();

#ifndef _WIN32
// Runs `spawn`, which starts a child as the leader of its own process group and returns
// its id (or a negative value when it did not start), and registers that group, both
// while no cleanup can run in between. Throws Error without calling `spawn` when the
// process is stopping.
int spawn_registered_child(const std::function<int()>& spawn);
// Reaps the registered child `pid` (waiting for it to end) and forgets its group. Returns
// its wait status.
int reap_registered_child(int pid);
#endif

// Registers `tmp`, the temporary file an output is being written to (and the files its
// writer makes beside it, named after it). Throws Error when the process is stopping.
void register_pending_output(const std::filesystem::path& tmp);
// Forgets `tmp`: it has been placed or removed.
void forget_pending_output(const std::filesystem::path& tmp);

}  // namespace deid
