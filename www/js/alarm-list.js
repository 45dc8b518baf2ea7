// The alarm list of the whole city: every LC in fault or with communication
// lost, wherever the view is. Read from /api/lc/alarms when the stream has
// greeted the page (and again after a `reset`), kept current by the LCs the
// controllers layer hears of. Severity order (communication lost, then the
// faults by kind, newest first within a kind), counts and a filter by kind,
// and the alarms cleared in the last hour beneath (kept in the browser, so a
// reload keeps them). Each list is one Tab stop whose rows the arrow keys
// walk (Home, End too); Enter or a click on a row zooms to its LC and opens
// its popup. Each alarm row can be acknowledged for every operator (its
// button, or the A key: alarm-acks.js); while the live status does not reach
// the map the rows are marked as the last known. A new alarm may sound a
// tone (sound.js).
(function() {
  "use strict";

  var hvd = window.hvdMap;
  var live = window.hvdControllers;
  if (!hvd || !live) {
    return;
  }
  var map = hvd.map;
  var words = hvd.lcWords;
  var config = hvd.config;
  var base = (config.connectionInfo && config.connectionInfo.baseUrl) || "";
  var CLEARED_KEPT_MS = 3600 * 1000;
  var CLEARED_KEY = "hvd.alarms.cleared";

  var active = {};    // LC number -> {props, latlng}
  var cleared = storedCleared();  // {props, latlng, at (ms)}, newest first
  var filter = null;  // the kind shown alone, or null for all
  var loaded = false;
  var requested = 0;
  var failures = 0;  // failed loads in a row: the next try waits longer
  var loadError = null;

  var panel = L.DomUtil.create("div", "hvd-alarms");
  var title = L.DomUtil.create("h2", "", panel);
  var zoneNote = L.DomUtil.create("div", "hvd-alarm-zone", panel);
  var counts = L.DomUtil.create("div", "hvd-alarm-counts", panel);
  counts.setAttribute("role", "group");
  counts.setAttribute("aria-label", "Show alarms of one kind");
  var list = L.DomUtil.create("ol", "hvd-alarm-list", panel);
  list.setAttribute("aria-label", "Alarms, most severe first");
  var empty = L.DomUtil.create("p", "hvd-alarm-empty", panel);
  var clearedBox = L.DomUtil.create("details", "hvd-alarm-cleared", panel);
  var clearedTitle = L.DomUtil.create("summary", "", clearedBox);
  var clearedList = L.DomUtil.create("ol", "", clearedBox);
  // New alarms are read out; the list itself is not (it is redrawn whole).
  var announcer = L.DomUtil.create("div", "hvd-visually-hidden hvd-alarm-news", panel);
  announcer.setAttribute("role", "status");
  announcer.setAttribute("aria-live", "polite");

  live.on("open", load);
  if (live.stream.events > 0) {
    load();  // the stream greeted the page while this script was still on its way
  }
  live.on("reset", load);
  live.on("lc", function(feature) { take(feature, Date.now(), loaded); });
  live.on("changed", draw);
  live.on("stale", draw);
  map.on("hvdacks", draw);
  setInterval(function() {
    if (dropOldCleared()) {
      draw();
    }
  }, 60000);

  function load() {
    var sequence = ++requested;
    fetch(base + "/api/lc/alarms", {cache: "no-store"})
      .then(function(answer) {
        if (!answer.ok) {
          throw new Error("HTTP " + answer.status);
        }
        return answer.json();
      })
      .then(function(answer) {
        if (sequence !== requested) {
          return;
        }
        hvd.serverTime.setZone(answer.timeZone);
        if (Array.isArray(answer.extent) && answer.extent.length === 4) {
          hvd.cityExtent = L.latLngBounds([answer.extent[1], answer.extent[0]], [answer.extent[3], answer.extent[2]]);
        }
        var listed = {};
        answer.features.forEach(function(feature) {
          listed[feature.properties.lcNo] = true;
          take(feature, Date.now(), false);
        });
        // An alarm the server no longer lists cleared while the stream was broken.
        Object.keys(active).forEach(function(no) {
          if (!listed[no]) {
            clear(active[no], Date.now());
          }
        });
        loaded = true;
        failures = 0;
        loadError = null;
        zoneNote.textContent = "Times in " + hvd.serverTime.zoneText() + ", the server's time zone";
        draw();
      })
      .catch(function(error) {
        if (sequence !== requested) {
          return;
        }
        loadError = "Alarms not loaded (" + error.message + "); the list shows what the map has heard of. " +
                    "Trying again.";
        failures++;
        draw();
        setTimeout(function() {
          if (sequence === requested) {
            load();
          }
        }, Math.min(60, 5 * failures) * 1000);
      });
  }

  // One LC's status, from the alarms answer, the layer or an event.
  function take(feature, now, announce) {
    var props = feature.properties;
    var coords = feature.geometry && feature.geometry.coordinates;
    var entry = {props: props, latlng: coords ? L.latLng(coords[1], coords[0]) : null};
    var was = active[props.lcNo];
    var alarm = props.state === "comm-lost" || props.state === "fault";
    if (alarm) {
      active[props.lcNo] = entry;
      if (!was && announce) {
        announcer.textContent = "New alarm: " + lineText(entry);
        if (hvd.alarmSound) {
          hvd.alarmSound.play();
        }
      }
    } else if (was) {
      clear(entry, Date.parse(props.since) || now);
    }
  }

  function clear(entry, at) {
    var was = active[entry.props.lcNo];
    delete active[entry.props.lcNo];
    cleared.unshift({props: was ? was.props : entry.props, latlng: entry.latlng || (was && was.latlng), at: at});
    cleared.sort(function(a, b) { return b.at - a.at; });
    dropOldCleared();
  }

  function storedCleared() {
    try {
      var kept = JSON.parse(window.localStorage.getItem(CLEARED_KEY) || "[]");
      return kept.filter(function(c) { return c && c.props && typeof c.at === "number"; }).map(function(c) {
        return {props: c.props, latlng: c.latlng ? L.latLng(c.latlng.lat, c.latlng.lng) : null, at: c.at};
      });
    } catch (e) {
      return [];  // nothing kept, or not readable: the list starts empty
    }
  }

  function keepCleared() {
    try {
      window.localStorage.setItem(CLEARED_KEY, JSON.stringify(cleared));
    } catch (e) {
      // a browser that keeps nothing: the list lives as long as the page
    }
  }

  function dropOldCleared() {
    var before = cleared.length;
    var limit = Date.now() - CLEARED_KEPT_MS;
    cleared = cleared.filter(function(c) { return c.at >= limit; });
    keepCleared();
    return cleared.length !== before;
  }

  function lineText(entry) {
    var p = entry.props;
    var what = p.state === "comm-lost" ? "communication lost" : words.faults(p.faults) || "fault";
    return "LC " + p.lcNo + (p.name ? " " + p.name : "") + ": " + what;
  }

  function sorted() {
    return Object.keys(active).map(function(no) { return active[no]; }).sort(function(a, b) {
      var rank = words.kindRank(words.kindOf(a.props)) - words.kindRank(words.kindOf(b.props));
      if (rank !== 0) {
        return rank;
      }
      if (a.props.since !== b.props.since) {
        return a.props.since < b.props.since ? 1 : -1;  // newest first
      }
      return a.props.lcNo - b.props.lcNo;
    });
  }

  function draw() {
    var all = sorted();
    var byKind = {};
    all.forEach(function(entry) {
      var kind = words.kindOf(entry.props);
      byKind[kind] = (byKind[kind] || 0) + 1;
    });
    if (filter && !byKind[filter]) {
      filter = null;  // the last alarm of that kind has cleared
    }
    title.textContent = "Alarms (" + all.length + ")";
    drawCounts(all.length, byKind);
    var focusedLc = list.contains(document.activeElement) && document.activeElement.getAttribute("data-lc");
    var stops = [list, clearedList].map(function(ol) {
      var stop = ol.querySelector('[tabindex="0"]');
      return stop && stop.getAttribute("data-lc");
    });
    list.textContent = "";
    all.filter(function(entry) { return !filter || words.kindOf(entry.props) === filter; })
      .forEach(function(entry) {
        var item = row(list, entry, entry.props.since, "hvd-alarm hvd-alarm-" + entry.props.state);
        var said = [];
        if (live.stale()) {
          item.classList.add("hvd-alarm-stale");
          L.DomUtil.create("span", "hvd-alarm-last-known", item).textContent = "last known";
          said.push("last known");
        }
        if (hvd.alarmAcks) {
          said.push(hvd.alarmAcks.decorate(item, entry.props));
        }
        item.setAttribute("aria-label", [item.getAttribute("aria-label")].concat(said).filter(Boolean).join("; "));
      });
    if (focusedLc) {
      var again = list.querySelector('[data-lc="' + focusedLc + '"]');
      if (again) {
        again.focus();  // a redraw keeps the keyboard where it was
      }
    }
    empty.hidden = all.length > 0 && !loadError;
    empty.textContent = loadError || (loaded ? "No controller in alarm." : "Loading the alarms...");
    clearedTitle.textContent = "Cleared in the last hour (" + cleared.length + ")";
    clearedList.textContent = "";
    cleared.forEach(function(entry) { row(clearedList, entry, entry.at, "hvd-alarm hvd-alarm-cleared-row", "cleared "); });
    rove(list, stops[0]);
    rove(clearedList, stops[1]);
    map.fire("hvdalarms");
  }

  function drawCounts(total, byKind) {
    counts.textContent = "";
    var kinds = Object.keys(byKind).sort(function(a, b) { return words.kindRank(a) - words.kindRank(b); });
    if (kinds.length < 2 && !filter) {
      return;
    }
    [null].concat(kinds).forEach(function(kind) {
      var button = L.DomUtil.create("button", "hvd-alarm-kind", counts);
      button.type = "button";
      button.setAttribute("data-kind", kind || "all");
      button.setAttribute("aria-pressed", String(filter === kind));
      button.textContent = (kind ? words.kindWords(kind) : "all") + " " + (kind ? byKind[kind] : total);
      L.DomEvent.on(button, "click", function() {
        filter = kind;
        draw();
        var pressed = counts.querySelector('[data-kind="' + (kind || "all") + '"]');
        if (pressed) {
          pressed.focus();
        }
      });
    });
  }

  // One row of the list is its Tab stop: the one that was, else the first.
  function rove(ol, lcNo) {
    var stop = (lcNo && ol.querySelector('[data-lc="' + lcNo + '"]')) || ol.firstElementChild;
    Array.prototype.forEach.call(ol.children, function(item) { item.tabIndex = item === stop ? 0 : -1; });
  }

  function moveFocus(item, to) {
    if (to) {
      item.tabIndex = -1;
      to.tabIndex = 0;
      to.focus();
    }
  }

  function row(into, entry, time, className, prefix) {
    var p = entry.props;
    var item = L.DomUtil.create("li", className, into);
    item.setAttribute("data-lc", String(p.lcNo));
    item.tabIndex = -1;
    var swatch = L.DomUtil.create("span", "hvd-dot", item);
    swatch.style.background = live.colours[p.state] || live.colours["no-data"];
    var text = L.DomUtil.create("span", "", item);
    text.textContent = (prefix || "") + hvd.serverTime.format(time) + "  " + lineText(entry);
    item.title = entry.latlng ? "Zoom to LC " + p.lcNo : "LC " + p.lcNo + " has no position";
    item.setAttribute("aria-label", text.textContent + (entry.latlng ? "" : " (no position on the map)"));
    var open = function() {
      if (live.open(p, entry.latlng)) {
        var popup = document.querySelector(".leaflet-popup .hvd-lc-popup");
        if (popup) {
          // Escape closes it and the keyboard goes back to the list.
          popup.focus();
          L.DomEvent.on(popup, "keydown", function(event) {
            if (event.key === "Escape") {
              map.closePopup();
            }
          });
          map.once("popupclose", function() {
            var again = into.querySelector('[data-lc="' + p.lcNo + '"]');
            if (again) {
              again.focus();
            }
          });
        }
      }
    };
    L.DomEvent.on(item, "click", function(event) {
      if (!event.target.closest("button")) {
        open();
      }
    });
    L.DomEvent.on(item, "keydown", function(event) {
      var to = {ArrowDown: item.nextElementSibling, ArrowUp: item.previousElementSibling,
                Home: into.firstElementChild, End: into.lastElementChild}[event.key];
      var acknowledge = item.querySelector(".hvd-ack-button");
      if ((event.key === "a" || event.key === "A") && acknowledge) {
        L.DomEvent.preventDefault(event);
        acknowledge.click();
      } else if (event.key === "Enter" || event.key === " ") {
        L.DomEvent.preventDefault(event);
        open();
      } else if (to !== undefined) {
        L.DomEvent.preventDefault(event);
        moveFocus(item, to);
      }
    });
    return item;
  }

  hvd.alarmList = {element: panel, load: load, active: active, cleared: function() { return cleared; }};
  draw();
})();
