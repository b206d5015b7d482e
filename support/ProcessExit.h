#pragma once

/// Ends the process at once with the given status. Output streams are flushed first; no
/// destructor runs, so a worker thread that is still busy cannot race the teardown.
[[noreturn]] void exitNow(int status);
