// Where it is worst: the links of the whole city with the highest degree of
// saturation, read from /api/links/saturation (every movement's latest
// record), with their road and controller; a filter that shows only
// saturated links, on the list and on the map. A row opens its link: the map
// goes there and its popup opens. The same answer gives the link popup each
// movement's value, name and record time (hvd.linkSaturation), and the
// search its roads. The answer is the whole city (a second of the
// database's time, 1.7 MB): it is read once the first view has drawn, then every
// two refreshes while the list is open and the page seen, and when a link
// popup or a search needs it.
(function() {
  "use strict";

  var hvd = window.hvdMap;
  if (!hvd) {
    return;
  }
  var map = hvd.map;
  var config = hvd.config;
  var base = (config.connectionInfo && config.connectionInfo.baseUrl) || "";
  var SHOWN = 25;  // rows in the list
  var PERIOD_MS = hvd.refreshMs * 2;
  var OPEN_WAIT_MS = 15000;  // how long a chosen link may take to be drawn

  var links = [];    // as the server answered: worst first
  var byId = {};
  var readAt = null;
  var failure = null;
  var reading = null;  // the read on its way: a promise
  var saturatedOnly = false;
  var started = false;  // after the layers' first drawing

  var panel = L.DomUtil.create("div", "hvd-worst");
  var title = L.DomUtil.create("h2", "", panel);
  title.textContent = "Worst links";
  var filterLabel = L.DomUtil.create("label", "hvd-worst-filter", panel);
  var filterBox = L.DomUtil.create("input", "", filterLabel);
  filterBox.type = "checkbox";
  filterLabel.appendChild(document.createTextNode(" Saturated only (list and map)"));
  var note = L.DomUtil.create("p", "hvd-worst-note", panel);
  note.setAttribute("role", "status");
  var list = L.DomUtil.create("ol", "hvd-worst-list", panel);
  list.setAttribute("aria-label", "Links by degree of saturation, highest first");
  var keys = hvd.keyboardList(list, function(row) { openLink(row.getAttribute("data-key"), row); });

  L.DomEvent.on(filterBox, "change", function() {
    saturatedOnly = filterBox.checked;
    var feed = hvd.feeds.LinkDS;
    if (feed && feed.def.setFilter) {
      feed.def.setFilter(saturatedOnly ? function(item) { return item.state.key === "saturated"; } : null);
    }
    draw();
  });

  // The link's state as the map draws it: that of its most severe movement.
  function stateOfLink(link) {
    return link.movements.map(function(m) { return hvd.stateOf(m.colour); })
      .reduce(function(worst, state) { return state.rank > worst.rank ? state : worst; });
  }

  // Reads the list; the promise is settled once it is drawn (or failed).
  function read() {
    if (reading) {
      return reading;
    }
    reading = fetch(base + "/api/links/saturation", {cache: "no-store"})
      .then(function(answer) {
        return answer.json().catch(function() { return {}; }).then(function(body) {
          if (!answer.ok) {
            throw new Error(body.error || "HTTP " + answer.status);
          }
          return body;
        });
      })
      .then(function(body) {
        links = Array.isArray(body.links) ? body.links : [];
        byId = {};
        links.forEach(function(link) { byId[link.linkId] = link; });
        readAt = new Date();
        failure = null;
      })
      .catch(function(error) { failure = error.message; })
      .then(function() {
        reading = null;
        draw();
        hvd.selection.refresh("LinkDS");  // an open link popup gets the values
      });
    return reading;
  }

  // A list no older than a period, read when there is none.
  function ensure() {
    return readAt && Date.now() - readAt.getTime() < PERIOD_MS ? Promise.resolve() : read();
  }

  function listWanted() {
    var section = panel.closest("details");
    return started && document.visibilityState !== "hidden" && (saturatedOnly || !section || section.open);
  }

  function controllerText(link) {
    var m = link.movements[0];
    return "LC " + m.lcNo + (m.lcName ? " " + m.lcName : "");
  }

  function roadText(link) {
    return link.road || "unnamed road";
  }

  function draw() {
    var shown = links.filter(function(link) { return !saturatedOnly || stateOfLink(link).key === "saturated"; });
    title.textContent = "Worst links" + (readAt ? " (" + shown.length + (saturatedOnly ? " saturated" : "") + ")" : "");
    var said = failure ? "Not loaded: " + failure + (readAt ? "; list from " + hvd.serverTime.format(readAt) : "") :
      !readAt ? "Loading..." :
      shown.length === 0 ? (saturatedOnly ? "No link is saturated." : "No link has a record of the last 2 minutes.") :
      "Degree of saturation, highest first; read " + hvd.serverTime.format(readAt) + ".";
    if (note.textContent !== said) {
      note.textContent = said;
    }
    note.classList.toggle("hvd-error", !!failure);
    var before = keys.stop();
    list.textContent = "";
    shown.slice(0, SHOWN).forEach(function(link) {
      var state = stateOfLink(link);
      var row = L.DomUtil.create("li", "hvd-worst-row hvd-worst-" + state.key, list);
      row.setAttribute("data-key", link.linkId);
      row.tabIndex = -1;
      var value = L.DomUtil.create("span", "hvd-worst-ds", row);
      value.textContent = link.ds.toFixed(1);
      value.style.borderColor = hvd.palette.saturation(state.key).colour;
      var words = L.DomUtil.create("span", "hvd-worst-words", row);
      words.textContent = roadText(link) + " \u00b7 " + controllerText(link);
      row.title = "Link " + link.linkId + ": zoom to it";
      row.setAttribute("aria-label", "Degree of saturation " + link.ds.toFixed(1) + ", " + state.label + ", " +
                       roadText(link) + ", " + controllerText(link) + ", link " + link.linkId);
    });
    keys.redrawn(before.key, before.focused);
  }

  // Goes to the link and opens its popup once the saturation layer has drawn it there.
  var waiting = null;  // {id, row, until}
  function openLink(id, row) {
    var link = byId[id];
    if (!link) {
      return;
    }
    var feed = hvd.feeds.LinkDS;
    if (feed && !map.hasLayer(feed.group)) {
      map.addLayer(feed.group);
    }
    if (link.ends) {
      var bounds = L.latLngBounds(link.ends.map(function(c) { return [c[1], c[0]]; }));
      map.fitBounds(bounds.pad(0.6), {maxZoom: 17});
    }
    waiting = {id: id, row: row, until: Date.now() + OPEN_WAIT_MS};
    selectWaiting();
  }

  function selectWaiting() {
    if (!waiting) {
      return;
    }
    var feed = hvd.feeds.LinkDS;
    var item = feed && feed.def.item(waiting.id);
    if (item) {
      var chosen = waiting;
      waiting = null;
      hvd.selectFeature("LinkDS", chosen.id);
      if (chosen.row) {
        hvd.focusPopup(document.querySelector(".leaflet-popup .hvd-popup"), list, chosen.id);
      }
    } else if (Date.now() > waiting.until) {
      waiting = null;
    }
  }
  hvd.on("drawn", function(feed) {
    if (feed.def.name === "LinkDS") {
      selectWaiting();
    }
  });

  function ringName(ring) {
    return ring === 1 ? "A" : ring === 2 ? "B" : String(ring);
  }

  hvd.linkSaturation = {
    link: function(id) { return byId[id] || null; },
    links: function() { return links; },
    // "DS 93.5, movement 4 (phase 2, ring A) of LC 12 Name, recorded 19:16:54"
    movementText: function(m) {
      var time = String(m.recordedAt || "").replace(/^\d{4}-\d\d-\d\d[ T]/, "").replace(/\.\d+$/, "");
      return "DS " + Number(m.ds).toFixed(1) + ", movement " + m.movement + " (phase " + m.phase + ", ring " +
             ringName(m.ring) + ") of LC " + m.lcNo + (m.lcName ? " " + m.lcName : "") + ", recorded " + time;
    },
    open: openLink,
    ensure: ensure
  };
  hvd.worstLinks = {element: panel};

  map.on("hvdpalette", draw);
  // A link popup shows the values of a list no older than a period.
  map.on("hvdselect", function() {
    var chosen = hvd.selection.current();
    if (chosen && chosen.layer === "LinkDS") {
      ensure();
    }
  });
  // Not before every layer of the first view has drawn: the list's query
  // would make theirs wait.
  hvd.on("drawn", function() {
    var drawnAll = hvd.feedList().every(function(feed) {
      return !map.hasLayer(feed.group) || map.getZoom() < (feed.def.minZoom || 0) || feed.at !== null;
    });
    if (!started && drawnAll) {
      started = true;
      read();
    }
  });
  setInterval(function() {
    if (listWanted()) {
      read();
    }
  }, PERIOD_MS);
  draw();
})();
