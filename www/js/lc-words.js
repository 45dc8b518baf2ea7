// The words an operator reads for an LC's state, its fault flags and its
// fields, and the order of severity the alarm list keeps.
(function() {
  "use strict";

  var hvd = window.hvdMap;
  if (!hvd) {
    return;
  }
  var STATES = {
    "comm-lost": "Communication lost", "fault": "Fault", "normal": "Normal",
    "no-data": "No data yet", "not-monitored": "Not monitored"
  };
  // Most severe first: a conflict shows green to crossing streams.
  var FAULTS = [
    {key: "conflict", words: "signal conflict"},
    {key: "lightsOut", words: "lights out"},
    {key: "powerFail", words: "power failure"},
    {key: "flash", words: "flashing"},
    {key: "pedTrouble", words: "pedestrian signal trouble"},
    {key: "dbError", words: "database error"},
    {key: "doorOpen", words: "cabinet door open"},
    {key: "commFail", words: "communication failure"}
  ];
  var FAULT_WORDS = {};
  var FAULT_RANK = {};
  FAULTS.forEach(function(fault, rank) {
    FAULT_WORDS[fault.key] = fault.words;
    FAULT_RANK[fault.key] = rank;
  });
  var FIELDS = [
    ["lcNo", "Controller"], ["name", "Name"], ["nodeId", "Node"], ["lcType", "Controller type"],
    ["state", "State"], ["faults", "Faults"], ["mode", "Operating mode"], ["plan", "Plan"],
    ["phaseA", "Ring A phase"], ["stepA", "Ring A step"], ["phaseB", "Ring B phase"], ["stepB", "Ring B step"],
    ["cycle", "Cycle"], ["monitored", "Heard from the RC"], ["since", "State since"]
  ];

  function rankOf(fault) {
    return FAULT_RANK[fault] !== undefined ? FAULT_RANK[fault] : FAULTS.length;
  }

  // The kind an alarm is listed and counted under: "comm-lost", else its most severe fault.
  function kindOf(props) {
    if (props.state === "comm-lost") {
      return "comm-lost";
    }
    var worst = null;
    (props.faults || []).forEach(function(f) {
      if (worst === null || rankOf(f) < rankOf(worst)) {
        worst = f;
      }
    });
    return worst || "fault";
  }

  hvd.lcWords = {
    state: function(state) { return STATES[state] || String(state); },
    fault: function(key) { return FAULT_WORDS[key] || String(key); },
    faults: function(list) {
      return (list || []).slice().sort(function(a, b) { return rankOf(a) - rankOf(b); })
        .map(function(f) { return FAULT_WORDS[f] || String(f); }).join(", ");
    },
    kindOf: kindOf,
    // Comm-lost first, then the faults by severity, then the rest.
    kindRank: function(kind) {
      return kind === "comm-lost" ? -1 : rankOf(kind);
    },
    kindWords: function(kind) {
      return kind === "comm-lost" ? "communication lost" : FAULT_WORDS[kind] || "other fault";
    },
    fields: FIELDS
  };
})();
