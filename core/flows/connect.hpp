#pragma once

namespace zelvo::launcher {

class JobContext;

// The jobs that reach the CDN: they pick a node and load what the window
// shows from it. Each returns whether a host is selected afterwards, which
// the core's offline retry schedule goes by.

// What follows reaching a node: the server list, then the update offer.
void after_connect(JobContext& job);

// Start-up: selects the host, then after_connect.
bool connect(JobContext& job);

// A region change: forgets the host and selects one again, then loads the
// server list.
bool reconnect_in_region(JobContext& job);

// Refresh: the server list again, selecting a host first when none is.
bool refresh_servers(JobContext& job);

// How one attempt of the offline retry ended.
enum class RetryOutcome { Connected, NoNodeAnswered, SelectionFailed };

// An attempt to come back (number numbers it in the log). With a host
// selected, the server list that failed is loaded again. Without one, the
// nodes are pinged first without a word in the log, and only when one
// answers is the host selected and after_connect run the usual way, so a
// long time offline costs one log line per attempt (the caller's).
RetryOutcome retry_connect(JobContext& job, int number);

}  // namespace zelvo::launcher
