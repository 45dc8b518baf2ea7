// TLCRegistry: the LC registry, one TLCInfo per LC number known to the
// database, plus the duplicate map (an unregistered LC shows its main LC's
// live status). Loaded from the database by LoadData; kept current by the RC
// thread through ApplySnapshot; read by the link saturation layer.
//
// Threads: any thread may call any member. A reload builds the new records
// aside, with the slow database work outside the record lock, and then swaps
// them in under that lock, so a reader or the apply pass sees either the old
// or the new registry, never a half-built one, and never holds a record across
// a reload (readers get values or copies, not pointers).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "database/db_info.h"
#include "monitor/lc_info.h"
#include "support/thread_safety.h"

namespace hvd {

struct TRCSnapshot;

// Raised when a reload of the registry fails; what() is the failure as logged.
class TRegistryLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TLCRegistry {
 public:
  // Keeps the pointer (not owned; read at every reload) and loads at once. A
  // database that cannot be reached leaves the registry empty and not Loaded,
  // never an error.
  explicit TLCRegistry(const TDBInfo* db);
  TLCRegistry(const TLCRegistry&) = delete;
  TLCRegistry& operator=(const TLCRegistry&) = delete;

  // Reloads records, duplicate map and movements from the database, and logs
  // the count loaded or the failure. All or nothing: everything is read aside
  // and replaces the registry only when every query and row succeeded; on any
  // failure the registry stays exactly as it was. An empty LC table is no
  // failure and changes nothing either. Throws TRegistryLoadError on a failure.
  void LoadData() EXCLUDES(reloadLock_, lock_);

  // True once a load has succeeded (an empty LC table counts): until then the
  // registry is empty because the database could not be read.
  bool Loaded() const EXCLUDES(lock_);

  int Count() const EXCLUDES(lock_);

  // planInfo of the LC, or none when the LC is not registered.
  std::optional<int> PlanInfoOf(int lcNo) const EXCLUDES(lock_);

  // Every record in LC number order, under the record lock (keep `visit` short).
  void ForEach(const std::function<void(const TLCInfo&)>& visit) const EXCLUDES(lock_);

  // Adds or replaces a record, and adds or replaces a duplicate entry. No part
  // of the server writes through these: tests, benchmarks and fuzzers set up
  // registries with them.
  void TEST_SetLCInfo(int lcNo, const TLCInfo& info) EXCLUDES(lock_);
  void TEST_SetDuplicate(int lcNo, int mainLcNo) EXCLUDES(lock_);

  // The RC thread's apply pass over LC numbers 1..1024, under the record lock
  // for the whole pass: monitored, previousOperationStatus, operationStatus, and for lcType 1 and
  // 2 the decoded status block and mainLcNo. A duplicate-map entry whose
  // main LC is outside 1..1024 makes that LC skipped (it has no snapshot record).
  void ApplySnapshot(const TRCSnapshot& state) EXCLUDES(lock_);

  // Testing only.
  // Empties both maps.
  void TEST_Clear() EXCLUDES(lock_);
  // A copy of the LC's record, or none when the LC is not registered.
  std::optional<TLCInfo> TEST_Snapshot(int lcNo) const EXCLUDES(lock_);
  // A copy of the duplicate map: LC number -> main LC number.
  std::map<int, int> TEST_DuplicateList() const EXCLUDES(lock_);

 private:
  using TRecords = std::map<int, TLCInfo>;
  using TDuplicates = std::map<int, int>;

  const TDBInfo* const db_;
  // Held by LoadData throughout: one reload at a time.
  Mutex reloadLock_ ACQUIRED_BEFORE(lock_);
  // Held by any thread for a read or a write of the records, never for database work.
  mutable Mutex lock_;
  TRecords records_ GUARDED_BY(lock_);
  TDuplicates duplicates_ GUARDED_BY(lock_);
  bool loaded_ GUARDED_BY(lock_) = false;

  void MarkLoaded() EXCLUDES(lock_);
};

}  // namespace hvd
