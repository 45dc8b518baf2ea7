/*
 * Reads the LC table, the map of unused LCs to their main LC and the phase rows into fresh
 * containers, then swaps them in under lock_. reloadLock_ lets one reload run at a time.
 * ApplySnapshot, on the RC thread, writes live status into the same records under lock_, and
 * readers copy out or visit under that lock. A failed reload is logged and rethrown as
 * TRegistryLoadError, leaving the previous data in place.
 */
#include "monitor/lc_registry.h"

#include <stdexcept>
#include <string_view>
#include <utility>

#include "database/database.h"
#include "database/db_log.h"
#include "monitor/rc_protocol.h"
#include "support/log.h"

namespace hvd {
namespace {

// One clause a literal; the runs of blanks belong to the texts as they have
// always been sent.
constexpr const char* kLCQuery =
    " SELECT                                                  "
    "INT_LCNO,                                             "
    "INT_SANO,                                             "
    "INT_IMPORFLAG,                                        "
    "INT_PORT,                                             "
    "INT_REGFLAG,                                          "
    "INT_NAME,                                             "
    "INT_LCTYPE,                                           "
    "COALESCE(T2.NODE_ID, '') NODE_ID,                   "
    "T2.NODE_LAT,                                          "
    "T2.NODE_LNG                                         "
    "FROM                                                    "
    "SCS_M_INTLC T1                                        "
    "LEFT JOIN SCS_M_NODE T2 ON T1.NODE_ID = T2.NODE_ID  "
    "ORDER BY INT_LCNO                                    ";
// Lists LCs not in use that show a main LC's status. LoadData keys them by LC number, and
// ApplySnapshot reads the main LC's snapshot entry for them.
constexpr const char* kDuplicateQuery =
    " SELECT T1.INT_LCNO, T1.MAIN_LCNO                          "
    "FROM SCS_M_INTLC T1                                         "
    "LEFT JOIN SCS_M_INTLC T2 ON T2.INT_LCNO = T1.MAIN_LCNO  "
    "WHERE T1.INT_REGFLAG = 0 AND T1.MAIN_LCNO > 0            ";
// Because of this ordering, when two rows share an LC, plan class, phase and ring, the one with
// the higher flow number is applied last and wins.
constexpr const char* kPhaseQuery =
    " SELECT                                                   "
    "INT_LCNO                                             "
    ",INT_PLANCLSS                                         "
    ",INT_PHASENO                                          "
    ",INT_RING                                             "
    ",INT_FLOWNUMBER                                       "
    ",CASE INT_FLOWNUMBER WHEN 17 THEN 1                                        "
    "WHEN 18 THEN 1 ELSE 0 END PHASETYPE    "
    ",COALESCE(INT_HEAD_LAT, '')   AS INT_HEAD_LAT       "
    ",COALESCE(INT_HEAD_LNG, '')   AS INT_HEAD_LNG       "
    ",COALESCE(INT_MIDDLE_LAT, '') AS INT_MIDDLE_LAT     "
    ",COALESCE(INT_MIDDLE_LNG, '') AS INT_MIDDLE_LNG     "
    ",COALESCE(INT_END_LAT, '')    AS INT_END_LAT        "
    ",COALESCE(INT_END_LNG, '')    AS INT_END_LNG        "
    ",COALESCE(INT_LABEL_LAT, '')  AS INT_LABEL_LAT      "
    ",COALESCE(INT_LABEL_LNG, '')  AS INT_LABEL_LNG      "
    ",COALESCE(INT_HEAD_ANGLE, '') AS INT_HEAD_ANGLE     "
    ",COALESCE(INT_END_ANGLE, '')  AS INT_END_ANGLE      "
    ",INT_MINSPLIT                                         "
    ",INT_MAXSPLIT                                         "
    ",INT_YELLOW                                         "
    "FROM                                                    "
    "SCS_M_INTPHASE                                      "
    "ORDER BY                                                "
    "INT_LCNO, INT_PLANCLSS, INT_PHASENO, INT_FLOWNUMBER ";

int IntegerOf(const TDBQuery& query, std::string_view column) {
  return static_cast<int>(query.AsInteger(column));
}

// A reload's record of one LC row, `row` counting from 1.
TLCInfo RecordFromRow(const TDBQuery& query, int row, int lcNo) {
  TLCInfo info;
  info.rowNumber = row;
  // This is -1 until the first snapshot, which moves operationStatus (0 here) into it. After a
  // first OprStat of 3, the pair reads 0 and 3.
  info.previousOperationStatus = -1;
  info.lcNo = lcNo;
  info.saNo = IntegerOf(query, "INT_SANO");
  info.nodeId = query.AsString("NODE_ID");
  info.importFlag = IntegerOf(query, "INT_IMPORFLAG");
  info.portNo = IntegerOf(query, "INT_PORT");
  info.lcType = IntegerOf(query, "INT_LCTYPE");
  info.inUse = IntegerOf(query, "INT_REGFLAG") == 1;
  info.operationStatus = 0;
  info.latitude = query.AsString("NODE_LAT");
  info.longitude = query.AsString("NODE_LNG");
  info.name = query.AsString("INT_NAME");
  info.flash = 0;
  return info;
}

// A reload's phase row into its LC's movement table, unless the
// row is out of range or names an LC that has no record.
void ApplyPhaseRow(const TDBQuery& query, std::map<int, TLCInfo>& records) {
  const int lcNo = IntegerOf(query, "INT_LCNO");
  const int planClass = IntegerOf(query, "INT_PLANCLSS");
  const int phase = IntegerOf(query, "INT_PHASENO");
  const int ring = IntegerOf(query, "INT_RING");
  const int flowNumber = IntegerOf(query, "INT_FLOWNUMBER");
  // Slot requires in-range indices, so such rows, and flow numbers outside 1-18, are dropped
  // before it is called.
  if (lcNo < 1 || planClass < 1 || planClass > kPlanClasses || phase < 1 || phase > kPhases ||
      ring < 1 || ring > kRings || flowNumber < 1 || flowNumber > 18)
    return;
  const auto record = records.find(lcNo);
  if (record == records.end()) return;
  // A second row for the same slot overwrites the first in place rather than adding a slot.
  TMovement& m = record->second.movements.Slot(planClass, phase, ring);
  m.flowNumber = flowNumber;
  m.headLat = query.AsString("INT_HEAD_LAT");
  m.headLng = query.AsString("INT_HEAD_LNG");
  m.middleLat = query.AsString("INT_MIDDLE_LAT");
  m.middleLng = query.AsString("INT_MIDDLE_LNG");
  m.endLat = query.AsString("INT_END_LAT");
  m.endLng = query.AsString("INT_END_LNG");
  m.labelLat = query.AsString("INT_LABEL_LAT");
  m.labelLng = query.AsString("INT_LABEL_LNG");
  m.headAngle = query.AsString("INT_HEAD_ANGLE");
  m.endAngle = query.AsString("INT_END_ANGLE");
  m.minSplit = IntegerOf(query, "INT_MINSPLIT");
  m.maxSplit = IntegerOf(query, "INT_MAXSPLIT");
  m.yellow = IntegerOf(query, "INT_YELLOW");
  m.phaseType = static_cast<std::uint8_t>(IntegerOf(query, "PHASETYPE"));
}

}  // namespace

TLCRegistry::TLCRegistry(const TDBInfo* db) : db_(db) {
  try {
    // LoadData has already logged the failure. Catching only TRegistryLoadError lets construction
    // finish with no records, so a later LoadData can fill the registry.
    LoadData();
  } catch (const TRegistryLoadError&) {
    // Logged; the registry stays empty and not loaded.
  }
}

void TLCRegistry::LoadData() {
  // lock_ is taken only for the swap, so readers and ApplySnapshot are not held up while the
  // database is read.
  MutexLock reload(reloadLock_);
  // Everything is read aside and replaces the registry only once every query
  // and row has succeeded: a failure at any step leaves it exactly as it was.
  TRecords records;
  TDuplicates duplicates;
  std::string_view step = "connect";  // for the log: how far the reload got
  try {
    TDBConnection connection(ConnectParams(*db_));
    TDBQuery query(connection);
    connection.Connect();
    step = "the LC query";
    query.SetSQL(kLCQuery);
    query.Open();
    if (query.Eof()) {  // an empty LC table never empties the registry
      // Only loaded_ is set: the old records and duplicate map stay, and the other two queries are
      // not run.
      const int kept = Count();
      MarkLoaded();
      Log().Folded(TLogLevel::Warning, "LC registry: the LC table is empty; kept ", kept, " LCs");
      return;
    }
    for (int row = 1; !query.Eof(); ++row, query.Next()) {
      const int lcNo = IntegerOf(query, "INT_LCNO");
      // A row with an LC number below 1 is skipped. For a repeated LC number, the later row's
      // record replaces the earlier one.
      if (lcNo >= 1) records.insert_or_assign(lcNo, RecordFromRow(query, row, lcNo));
    }
    query.Close();

    step = "the duplicate query";
    query.SetSQL(kDuplicateQuery);
    query.Open();
    for (; !query.Eof(); query.Next()) {
      // An LC listed twice fails the whole reload through the catch below.
      if (!duplicates.emplace(IntegerOf(query, "INT_LCNO"), IntegerOf(query, "MAIN_LCNO")).second)
        throw std::runtime_error("LC listed twice in the duplicate map");
    }
    query.Close();

    step = "the phase query";
    query.SetSQL(kPhaseQuery);
    query.Open();
    // Phase rows are read last because ApplyPhaseRow drops a row whose LC has no record yet.
    for (; !query.Eof(); query.Next()) ApplyPhaseRow(query, records);
  } catch (...) {
    std::string failure = DatabaseFailureText(*db_, "LC registry reload", step);
    // Count() still reports the unchanged registry, since nothing has been swapped.
    Log().Folded(TLogLevel::Error, failure, "; the registry keeps its ", Count(), " LCs");
    throw TRegistryLoadError(failure);
  }
  const std::size_t loaded = records.size();
  {
    MutexLock lock(lock_);
    records_.swap(records);
    duplicates_.swap(duplicates);
    // This is set under the same lock as the swap, so Loaded() never turns true before the new
    // records are visible.
    loaded_ = true;
  }  // the old records are freed when `records` goes, after the lock is released
  Log().Folded(TLogLevel::Info, "LC registry: ", loaded,
               loaded == 1 ? " LC loaded" : " LCs loaded");
}

void TLCRegistry::MarkLoaded() {
  MutexLock lock(lock_);
  loaded_ = true;
}

bool TLCRegistry::Loaded() const {
  MutexLock lock(lock_);
  return loaded_;
}

void TLCRegistry::TEST_Clear() {
  // These are declared before the lock, so they are destroyed after it is released, and the old
  // containers are freed outside lock_.
  TRecords oldRecords;
  TDuplicates oldDuplicates;
  MutexLock lock(lock_);
  records_.swap(oldRecords);
  duplicates_.swap(oldDuplicates);
}

int TLCRegistry::Count() const {
  MutexLock lock(lock_);
  return static_cast<int>(records_.size());
}

std::optional<int> TLCRegistry::PlanInfoOf(int lcNo) const {
  MutexLock lock(lock_);
  const auto it = records_.find(lcNo);
  if (it == records_.end()) return std::nullopt;
  // planInfo is a decoded status field that ApplySnapshot may rewrite, so it is read under the
  // lock.
  return it->second.planInfo;
}

std::optional<TLCInfo> TLCRegistry::TEST_Snapshot(int lcNo) const {
  MutexLock lock(lock_);
  const auto it = records_.find(lcNo);
  if (it == records_.end()) return std::nullopt;
  return it->second;
}

void TLCRegistry::ForEach(const std::function<void(const TLCInfo&)>& visit) const {
  MutexLock lock(lock_);
  // visit runs with lock_ held for the whole walk, in LC-number order, and sees no reload or
  // snapshot half applied.
  for (const auto& [lcNo, info] : records_) visit(info);
}

std::map<int, int> TLCRegistry::TEST_DuplicateList() const {
  MutexLock lock(lock_);
  return duplicates_;
}

void TLCRegistry::TEST_SetLCInfo(int lcNo, const TLCInfo& info) {
  MutexLock lock(lock_);
  records_.insert_or_assign(lcNo, info);
}

void TLCRegistry::TEST_SetDuplicate(int lcNo, int mainLcNo) {
  MutexLock lock(lock_);
  duplicates_.insert_or_assign(lcNo, mainLcNo);
}

void TLCRegistry::ApplySnapshot(const TRCSnapshot& state) {
  MutexLock lock(lock_);
  // Records in key order are the LC numbers 1..1024 in ascending order; the
  // duplicate map, sorted too, is walked alongside instead of searched.
  auto dup = duplicates_.begin();
  for (auto it = records_.lower_bound(1); it != records_.end() && it->first <= kSnapshotLCCount;
       ++it) {
    const int lcNo = it->first;
    while (dup != duplicates_.end() && dup->first < lcNo) ++dup;
    int mainLcNo = 0;
    if (dup != duplicates_.end() && dup->first == lcNo) {
      mainLcNo = dup->second;
      // A main of 0, or one above kSnapshotLCCount, skips this LC altogether: its monitored flag
      // and status stay as they were.
      if (mainLcNo < 1 || mainLcNo > kSnapshotLCCount) continue;  // no snapshot record to show
    }
    // The array is 0-based: LC 7 with main LC 3 reads LCStates[2], and LC 7 without a main reads
    // LCStates[6].
    const TLCState& lc = state.LCStates[(mainLcNo != 0 ? mainLcNo : lcNo) - 1];
    TLCInfo& info = it->second;
    info.monitored = true;
    info.previousOperationStatus = info.operationStatus;
    info.operationStatus = lc.OprStat;
    // Other LC types get only operationStatus and monitored. Their decoded fields and mainLcNo
    // keep their earlier values.
    if (info.lcType == 1 || info.lcType == 2) {
      DecodeLCStatus(info, lc.OprStat, lc.Status);
      info.mainLcNo = mainLcNo;
    }
  }
}

}  // namespace hvd
