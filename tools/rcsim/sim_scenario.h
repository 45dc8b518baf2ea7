// What the simulated RC reports: per LC its type, operating status, status
// block and a list of plans that it steps through, one per answer served.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "monitor/rc_protocol.h"

namespace hvd::rcsim {

struct TSimLC {
  int lcType = 0;
  std::uint8_t opr = 1;
  std::vector<int> plans{0};  // answer k reports plans[k % size]
  std::array<std::uint8_t, 29> status{};
};

class TScenario {
 public:
  // Reads "LCNO LCTYPE [OPR [PLANS [STATUS]]]" lines; '#' starts a comment.
  // PLANS is a comma list (e.g. 1,2,3), STATUS 58 hex digits, '-' keeps a
  // default. Returns false and sets `error` on a malformed line.
  bool Read(std::istream& in, std::string& error);

  void SetPlan(int lcNo, int plan);
  void SetOpr(int lcNo, int opr);
  // The whole status block from 58 hex digits; false (nothing changed) for another text.
  bool SetStatus(int lcNo, const std::string& hex);
  // Sets or clears one fault bit of the status block: "power", "comm",
  // "conflict", "lights-out", "flash" or "door"; false for another name.
  bool SetFault(int lcNo, const std::string& name, bool on);
  // Flips the communication fault of `percent` % of the LCs (at least one),
  // taking the next ones in LC order at every call: the live status churns.
  void Churn(int percent);

  // The snapshot of answer number `answer` (0 for the first).
  void Fill(TRCSnapshot& state, std::uint64_t answer) const;

 private:
  std::map<int, TSimLC> lcs_;
  int churnNext_ = 0;  // the LC number that Churn flips first next time
};

}  // namespace hvd::rcsim
