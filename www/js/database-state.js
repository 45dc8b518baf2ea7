// Whether the database answers, as the server's readiness check sees it (the
// stream's `db` event), so that the layer banner (map-controls.js) can tell
// a database that does not answer from one that answers but has no recent
// traffic records; when it answers again, every layer is fetched at once
// rather than each at the end of its back-off.
(function() {
  "use strict";

  var hvd = window.hvdMap;
  var live = window.hvdControllers;
  if (!hvd || !live) {
    return;
  }
  var state = live.standing("db");  // the last `db` event's data: {answering, reason, since}

  live.on("db", function(data) {
    var back = state !== null && !state.answering && data.answering;
    state = data;
    if (back) {
      hvd.fetchAll();
    }
  });

  // What the banner says of the database, or "" while nothing is known;
  // `emptyTraffic`: the layers that failed are live ones answered empty.
  function words(emptyTraffic) {
    if (!state) {
      return "";
    }
    if (!state.answering) {
      return "the database does not answer (since " + hvd.serverTime.format(state.since) + ")";
    }
    return emptyTraffic ? "the database answers, but has no traffic records of the last 2 minutes" : "";
  }

  hvd.database = {state: function() { return state; }, words: words};
})();
