// Staging: every new content of a plan, assembled complete and verified in the staging
// folder before a client file is touched. Used by Apply; exposed for its tests.
//
// Each distinct content is staged once under its SHA-256: "<h>.part" made at the final size
// and filled blob by blob at the blobs' offsets, "<h>.done" listing the blobs written and
// verified (one decimal index and a line feed each, in the order they finished), and
// "<h>.ready", the flushed part file renamed once every blob is done and the whole content
// has its hash (taken in file order as the blobs pass through, reading back only those that
// finished out of order). An interrupted apply leaves part and done files; the next one keeps
// every listed blob that still verifies.
// A ready file left by an earlier run is hashed again before it is used; one that no longer
// matches is staged again from its blobs that still verify.
// Blobs come from fresh local files and contents staged earlier, else from the server; a
// blob that several contents of a batch need is downloaded once and copied for the rest.
//
// Threads: runs on the calling task with Options::workers() download workers and two
// local-copy workers; progress reports arrive from all of them through the throttle.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "updates/client/check_internal.h"
#include "updates/client/options.h"

namespace updates::client {

// Fails wrapping ErrNoSpace when the staging folder's volume has less free space than the
// contents still to stage plus kSpaceMargin; passes when the free space is unknown. Creates
// the staging folder.
[[nodiscard]] base::Error checkSpace(const planRecord& p);
// A test seam: when set, asked instead of fsutil::FreeSpace (-1 meaning unknown).
extern std::function<int64_t(const std::string&)> freeSpaceForTesting;

// Stages every content of p.files; the first failure ends it. A content whose blobs all
// verify but whose whole hash is not the manifest's fails wrapping ErrMismatch, naming its
// path, and is never made ready. progress is the apply's throttle.
[[nodiscard]] base::Error stage(const planRecord& p, const base::Context& ctx, const ProgressFunc& progress);

}  // namespace updates::client
