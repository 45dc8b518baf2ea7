// Acknowledgements of alarms, shared by every operator: the server keeps
// them and tells every open map on the event stream (`ack`, the whole list at
// each change); an acknowledgement ends when its alarm clears. An alarm row
// (alarm-list.js) shows an "Acknowledge" button, or since when its alarm is
// acknowledged. The kind acknowledged is the one the row is listed under.
(function() {
  "use strict";

  var hvd = window.hvdMap;
  var live = window.hvdControllers;
  if (!hvd || !live) {
    return;
  }
  var words = hvd.lcWords;
  var config = hvd.config;
  var base = (config.connectionInfo && config.connectionInfo.baseUrl) || "";

  var acks = {};      // "<lcNo> <kind>" -> when (UTC text)
  var refused = {};   // "<lcNo> <kind>" -> why the last try failed
  var sending = {};   // "<lcNo> <kind>" -> true while a try is on its way

  // A new stream tells the list in its greeting whenever there is one.
  live.on("connect", function() { take([]); });
  live.on("ack", function(data) { take(data.acks || []); });
  if (live.standing("ack")) {
    take(live.standing("ack").acks || []);  // told before this script ran
  }

  function keyOf(lcNo, kind) {
    return lcNo + " " + kind;
  }

  function take(list) {
    acks = {};
    list.forEach(function(ack) { acks[keyOf(ack.lcNo, ack.kind)] = ack.at; });
    hvd.map.fire("hvdacks");
  }

  function acknowledge(lcNo, kind) {
    var key = keyOf(lcNo, kind);
    if (sending[key]) {
      return;
    }
    sending[key] = true;
    delete refused[key];
    hvd.map.fire("hvdacks");
    fetch(base + "/api/lc/acks", {
      method: "POST", cache: "no-store", headers: {"Content-Type": "application/json"},
      body: JSON.stringify({lcNo: lcNo, kind: kind})
    }).then(function(answer) {
      return answer.json().catch(function() { return {}; }).then(function(body) {
        if (!answer.ok) {
          throw new Error(body.error || "HTTP " + answer.status);
        }
        acks[key] = body.at;  // the stream says so too, to every map
      });
    }).catch(function(error) {
      refused[key] = error.message;
    }).then(function() {
      delete sending[key];
      hvd.map.fire("hvdacks");
    });
  }

  // Into an alarm row: the button, or since when it is acknowledged; returns
  // what a screen reader says of it.
  function decorate(item, props) {
    var kind = words.kindOf(props);
    if (kind === "fault") {
      return "";  // no fault named: nothing the server could acknowledge
    }
    var key = keyOf(props.lcNo, kind);
    var box = L.DomUtil.create("span", "hvd-alarm-ack", item);
    if (acks[key]) {
      item.classList.add("hvd-alarm-acknowledged");
      box.textContent = "acknowledged at " + hvd.serverTime.format(acks[key]);
      return box.textContent;
    }
    var button = L.DomUtil.create("button", "hvd-ack-button", box);
    button.type = "button";
    button.tabIndex = -1;  // the row is the list's one Tab stop: A acknowledges it
    button.textContent = sending[key] ? "Acknowledging..." : "Acknowledge";
    button.disabled = !!sending[key];
    L.DomEvent.on(button, "click", function(event) {
      L.DomEvent.stopPropagation(event);
      acknowledge(props.lcNo, kind);
    });
    item.setAttribute("aria-keyshortcuts", "A");
    if (refused[key]) {
      L.DomUtil.create("span", "hvd-ack-refused", box).textContent = "not acknowledged: " + refused[key];
      return "not acknowledged: " + refused[key] + "; press A to try again";
    }
    return "press A to acknowledge";
  }

  hvd.alarmAcks = {decorate: decorate, acknowledge: acknowledge, all: function() { return acks; }};
})();
