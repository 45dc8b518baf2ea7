/*
 * Holds the state of each LC in lcs_, keyed by LC number. Read fills it from scenario lines, and
 * the Set methods edit one field at a time, adding a default entry for a new number. Churn toggles
 * the communication fault over a window of LCs that moves on at each call and resumes at
 * churnNext_. Fill copies every LC into a zeroed snapshot, choosing its plan from the answer count
 * and writing it into the bits its LC type uses.
 */
#include "sim_scenario.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <sstream>

namespace hvd::rcsim {
namespace {

// Base 0 lets stoi take decimal, "0x" hex or leading-zero octal. The used check rejects trailing
// text such as "12a", and the catch turns empty or out-of-int text into false.
bool ParseInt(const std::string& text, int low, int high, int& value) {
  try {
    std::size_t used = 0;
    value = std::stoi(text, &used, 0);
    return used == text.size() && value >= low && value <= high;
  } catch (...) {
    return false;
  }
}

bool ParsePlans(const std::string& text, std::vector<int>& plans) {
  plans.clear();
  std::stringstream items(text);
  for (std::string item; std::getline(items, item, ',');) {
    int plan = 0;
    if (!ParseInt(item, 0, 7, plan)) return false;
    plans.push_back(plan);
  }
  return !plans.empty();
}

// Each pair of digits is parsed as "0x" plus the pair, so "ff" at pair i gives status[i] = 255. On
// failure the bytes before the bad pair are already written.
bool ParseStatus(const std::string& hex, std::array<std::uint8_t, 29>& status) {
  if (hex.size() != 58) return false;
  for (std::size_t i = 0; i < status.size(); ++i) {
    int byte = 0;
    if (!ParseInt("0x" + hex.substr(2 * i, 2), 0, 255, byte)) return false;
    status[i] = static_cast<std::uint8_t>(byte);
  }
  return true;
}

}  // namespace

bool TScenario::Read(std::istream& in, std::string& error) {
  int lineNo = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNo;
    // A line that is blank once the comment is cut has no first field and is skipped.
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    std::string lcNoText, typeText, oprText, plansText, statusText;
    if (!(fields >> lcNoText)) continue;
    fields >> typeText >> oprText >> plansText >> statusText;
    TSimLC lc;
    int lcNo = 0, opr = 1;
    const bool ok = ParseInt(lcNoText, 1, kSnapshotLCCount, lcNo) &&
                    ParseInt(typeText, 0, 255, lc.lcType) &&
                    (oprText.empty() || oprText == "-" || ParseInt(oprText, 0, 255, opr)) &&
                    (plansText.empty() || plansText == "-" || ParsePlans(plansText, lc.plans)) &&
                    (statusText.empty() || statusText == "-" || ParseStatus(statusText, lc.status));
    if (!ok) {
      error = "scenario line " + std::to_string(lineNo) +
              ": expected LCNO(1-1024) LCTYPE [OPR [PLANS [STATUS]]]";
      return false;
    }
    lc.opr = static_cast<std::uint8_t>(opr);
    // A later line for the same LC replaces the earlier one entirely. LCs stored from lines before
    // a failing line stay in lcs_.
    lcs_[lcNo] = lc;
  }
  return true;
}

// operator[] adds an LC with lcType 0 for a new number, and Fill writes no plan bits for that
// type.
void TScenario::SetPlan(int lcNo, int plan) { lcs_[lcNo].plans = {plan}; }
void TScenario::SetOpr(int lcNo, int opr) { lcs_[lcNo].opr = static_cast<std::uint8_t>(opr); }

bool TScenario::SetStatus(int lcNo, const std::string& hex) {
  std::array<std::uint8_t, 29> status{};
  if (!ParseStatus(hex, status)) return false;
  lcs_[lcNo].status = status;
  return true;
}

bool TScenario::SetFault(int lcNo, const std::string& name, bool on) {
  // Where the status block (both layouts) holds each fault: byte, bit.
  static const std::map<std::string, std::pair<int, int>> kFaults = {
      {"power", {0, 7}},      {"comm", {0, 6}},  {"conflict", {3, 3}},
      {"lights-out", {3, 2}}, {"flash", {3, 1}}, {"door", {4, 0}}};
  const auto fault = kFaults.find(name);
  if (fault == kFaults.end()) return false;
  auto& byte = lcs_[lcNo].status[fault->second.first];
  const auto bit = static_cast<std::uint8_t>(1u << fault->second.second);
  byte = static_cast<std::uint8_t>(on ? (byte | bit) : (byte & ~bit));
  return true;
}

void TScenario::Churn(int percent) {
  if (lcs_.empty() || percent <= 0) return;
  // 5 LCs at 10 % give 5*10/100 = 0, which is raised to 1, while 40 LCs at 25 % give 10.
  const std::size_t flips =
      std::max<std::size_t>(1, lcs_.size() * static_cast<std::size_t>(percent) / 100);
  auto it = lcs_.lower_bound(churnNext_);
  for (std::size_t i = 0; i < flips; ++i, ++it) {
    if (it == lcs_.end()) it = lcs_.begin();
    it->second.status[0] ^= 0x40;  // the communication fault
  }
  // If the window ended at the last LC, 0 is stored, and lower_bound(0) then finds the first LC.
  churnNext_ = it == lcs_.end() ? 0 : it->first;
}

void TScenario::Fill(TRCSnapshot& state, std::uint64_t answer) const {
  std::memset(&state, 0, sizeof state);
  for (const auto& [lcNo, lc] : lcs_) {
    TLCState& record = state.LCStates[lcNo - 1];
    record.OprStat = lc.opr;
    std::memcpy(record.Status.Bytes, lc.status.data(), lc.status.size());
    // Read rejects an empty plan list and SetPlan always sets one plan, so the modulo has a
    // nonzero divisor. With plans {1,2,3}, answer 4 reports plans[1] = 2.
    const int plan = lc.plans[answer % lc.plans.size()];
    // Where each layout carries the plan: type 1 a single bit, type 2 three.
    auto& b = record.Status.Bytes;
    // The plan overrides whatever the copied status held in these bits. For type 2, plan 5 makes
    // bits 4-6 of byte 16 read 0x50.
    if (lc.lcType == 1) b[4] = static_cast<std::uint8_t>((b[4] & ~0x08) | (plan != 0 ? 0x08 : 0));
    if (lc.lcType == 2) b[16] = static_cast<std::uint8_t>((b[16] & ~0x70) | ((plan & 7) << 4));
  }
}

}  // namespace hvd::rcsim
