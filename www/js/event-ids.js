// The ids of the live status stream's events, "<run>-<number>": the server
// numbers its events one by one within a run, and a stream sends them without
// a gap (a returning stream's greeting names the last id it was given). A
// number that skips one, or an id of another run, means events were missed:
// the status layer must be read again. Loaded before js/controllers.js.
(function(scope) {
  "use strict";

  var ID = /^([0-9a-f]+)-([0-9]+)$/;

  // Follows one page's stream, across its reconnects. see(id) takes the last
  // event id as the browser holds it (MessageEvent.lastEventId, which an
  // event without an id line leaves as it was) and answers whether events
  // were missed before it.
  function createIdFollower() {
    var run = null;
    var number = 0;
    return {
      see: function(id) {
        var parts = ID.exec(id || "");
        if (!parts) {
          return false;  // none yet, or not the server's: nothing to compare
        }
        var missed = run !== null && (parts[1] !== run || Number(parts[2]) > number + 1);
        if (run === null || parts[1] !== run || Number(parts[2]) > number) {
          run = parts[1];
          number = Number(parts[2]);
        }
        return missed;
      }
    };
  }

  scope.hvdEventIds = {createIdFollower: createIdFollower};
})(window);
