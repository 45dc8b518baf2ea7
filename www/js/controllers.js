// Live controller status on the map: a marker per LC coloured by its summary
// state, fed by the status layer (at load, after every move, after a `reset`
// and after any gap in the event ids: see js/event-ids.js) and, in between,
// by the server's event stream (no polling). The alarm list (alarm-list.js)
// follows what this hears through hvdControllers.on; a banner says when the
// RC cannot be reached or the stream is broken, and since when, and the
// markers are then drawn as stale ("last known"). The stream's standing
// states, the acknowledgements of alarms (`ack`) and the database's state
// (`db`), go to whoever listens for them (alarm-acks.js, database-state.js).
(function() {
  "use strict";

  var hvd = window.hvdMap;
  if (!hvd || !hvd.map) {
    return;  // the map did not start; it says why itself
  }
  var map = hvd.map;
  var config = window.HVD_MAP_CONFIG || {};
  var base = (config.connectionInfo && config.connectionInfo.baseUrl) || "";

  // Summary states as the server names them, in legend order (colours from the palette).
  var STATES = [
    {state: "comm-lost", label: "Communication lost"},
    {state: "fault", label: "Fault"},
    {state: "normal", label: "Normal"},
    {state: "no-data", label: "No data yet"},
    {state: "not-monitored", label: "Not monitored"}
  ];
  var COLOURS = {};
  // The palette (palette.js) chooses the colours; COLOURS follows it.
  function recolour() {
    STATES.forEach(function(entry) { entry.colour = COLOURS[entry.state] = hvd.palette.controller(entry.state); });
  }
  recolour();
  var words = hvd.lcWords;

  map.createPane("hvd-controllers").style.zIndex = "650";
  // Markers of their own in SVG, above the map's one canvas; the SVG lets
  // clicks between markers through to the canvas (see controllers.css).
  var renderer = L.svg({pane: "hvd-controllers"});
  var layer = L.layerGroup().addTo(map);
  // In the layer switcher and the address beside the map's own layers.
  hvd.extraLayers = (hvd.extraLayers || []).concat([{name: "Controllers", title: "Controllers", group: layer}]);
  var lcs = {};      // LC number -> {properties, latlng or null, marker or null}
  var rc = null;     // the last `rc` event's data
  var stream = {open: false, brokenSince: null, events: 0};
  var layerSequence = 0;
  // Who hears of the LCs: "lc" (one LC's feature, from the layer or an
  // event), "changed" (after a batch), "open" (the stream greeted the page
  // first), "reset" (what was missed is no longer held), "connect" (a stream
  // begins: its greeting follows), "ack" and "db" (the standing states'
  // data), "stale" (the markers became stale or current).
  var watchers = {lc: [], changed: [], open: [], reset: [], connect: [], ack: [], db: [], stale: []};
  var stale = false;
  var selected = null;  // the LC number whose popup is open
  var viewSet = false;  // the map has a view: its box can be asked for

  var legend = createLegend();
  var banner = createBanner();

  var events = new EventSource(base + "/api/lc/events");
  var ids = window.hvdEventIds.createIdFollower();
  var greeted = false;
  events.addEventListener("rc", function(message) {
    var missed = ids.see(message.lastEventId);
    rc = JSON.parse(message.data);
    stream.open = true;
    stream.brokenSince = null;
    stream.events++;
    if (!greeted || missed) {
      greeted = true;
      fetchLayer();  // after the stream is open: nothing between them is lost
      tell("open");
    }
    showBanner();
  });
  events.addEventListener("lc", function(message) {
    stream.events++;
    if (ids.see(message.lastEventId)) {
      fetchLayer();  // events were missed before this one
      tell("reset");  // and the alarms outside the view with them
    }
    var changes = JSON.parse(message.data);
    changes.features.forEach(take);
    showAlarms();
  });
  events.addEventListener("reset", function(message) {
    ids.see(message.lastEventId);
    fetchLayer();  // what was missed is no longer held: read it all again
    tell("reset");
  });
  // The standing states, outside the numbering: each event is the whole
  // state, so none is ever missed for good. Kept, for scripts that start
  // after the stream has greeted the page.
  var standing = {};
  events.addEventListener("open", function() {
    delete standing.ack;  // a new stream's greeting tells it whenever there is one
    tell("connect");
  });
  ["ack", "db"].forEach(function(type) {
    events.addEventListener(type, function(message) {
      standing[type] = JSON.parse(message.data);
      tell(type, standing[type]);
    });
  });
  events.addEventListener("error", function() {
    if (stream.open || !stream.brokenSince) {
      stream.brokenSince = new Date();
    }
    stream.open = false;
    showBanner();  // the browser reconnects by itself; the next `rc` clears it
  });

  // Small over the whole city, so that the saturation lines stay readable;
  // a normal LC there is quieter still (those in alarm have markers of their
  // own above every layer: lc-alarm-markers.js).
  function markerStyle(state) {
    var zoom = map.getZoom();
    var quiet = zoom < 13 && state === "normal";
    return {radius: quiet ? 2 : zoom < 13 ? 3 : zoom < 15 ? 5 : 7, weight: quiet ? 0.5 : 1,
            fillOpacity: quiet ? 0.7 : 1, fillColor: COLOURS[state] || COLOURS["no-data"]};
  }
  function restyleAll() {
    Object.keys(lcs).forEach(function(no) {
      if (lcs[no].marker) {
        lcs[no].marker.setStyle(markerStyle(lcs[no].properties.state));
      }
    });
  }
  map.on("zoomend", restyleAll);
  map.on("hvdpalette", function() {
    recolour();
    restyleAll();
    legend.recolour();
  });

  var moveTimer = null;
  map.on("moveend", function() {
    clearTimeout(moveTimer);
    moveTimer = setTimeout(fetchLayer, 300);
  });
  map.on("layeradd", function(event) {
    if (event.layer === layer) {
      fetchLayer();
    }
  });

  function fetchLayer() {
    if (!map.hasLayer(layer)) {
      return;
    }
    if (!viewSet) {
      // The stream may greet the page before the controls have set the view.
      map.whenReady(function() {
        viewSet = true;
        fetchLayer();
      });
      return;
    }
    var box = currentBox();
    var sequence = ++layerSequence;
    fetch(base + "/api/lc/status?bbox=" + encodeURIComponent(box), {cache: "no-store"})
      .then(function(answer) {
        if (!answer.ok) {
          throw new Error("HTTP " + answer.status);
        }
        return answer.json();
      })
      .then(function(collection) {
        if (sequence !== layerSequence) {
          return;  // a newer box has been asked for
        }
        var seen = {};
        collection.features.forEach(function(feature) {
          seen[feature.properties.lcNo] = true;
          take(feature);
        });
        // An LC of this box that the layer no longer has was removed from the registry.
        var bounds = boundsOf(box);
        Object.keys(lcs).forEach(function(key) {
          var lc = lcs[key];
          if (!seen[key] && lc.latlng && bounds.contains(lc.latlng)) {
            if (lc.marker) {
              layer.removeLayer(lc.marker);
            }
            delete lcs[key];
          }
        });
        showAlarms();
        legend.note.textContent = collection.withoutPosition ?
          collection.withoutPosition + " LCs have no position" : "";
      })
      .catch(function(error) {
        legend.note.textContent = "Controllers not loaded (" + error.message + ")";
      });
  }

  // One LC's feature from the layer or an event: its marker made or recoloured.
  function take(feature) {
    var props = feature.properties;
    var coords = feature.geometry && feature.geometry.coordinates;
    var lc = lcs[props.lcNo] || (lcs[props.lcNo] = {marker: null, latlng: null});
    lc.properties = props;
    lc.latlng = coords ? L.latLng(coords[1], coords[0]) : null;
    tell("lc", feature);
    if (!lc.latlng) {
      if (lc.marker) {
        layer.removeLayer(lc.marker);
        lc.marker = null;
      }
      return;
    }
    var style = L.extend({color: "#222222", pane: "hvd-controllers", renderer: renderer,
                          className: "hvd-lc hvd-lc-" + props.lcNo}, markerStyle(props.state));
    if (!lc.marker) {
      lc.marker = L.circleMarker(lc.latlng, style).addTo(layer);
      lc.marker.bindPopup(function() { return describe(lcs[props.lcNo].properties); });
      lc.marker.on("popupopen", function() { choose(props.lcNo); });
      lc.marker.on("popupclose", function() { choose(null, props.lcNo); });
    } else {
      lc.marker.setLatLng(lc.latlng);
      lc.marker.setStyle(markerStyle(props.state));
      if (lc.marker.isPopupOpen()) {
        lc.marker.setPopupContent(describe(props));
      }
    }
    if (lc.marker.getElement()) {
      lc.marker.getElement().setAttribute("data-state", props.state);
    }
  }

  // The alarm list redraws once per batch of LCs, not per LC.
  function showAlarms() {
    tell("changed");
  }

  function tell(what, payload) {
    watchers[what].forEach(function(callback) { callback(payload); });
  }

  // The LC whose popup is open (the address names it); a popup that closes
  // clears it only when it was that LC's.
  function choose(lcNo, closing) {
    if (lcNo !== null || selected === closing) {
      selected = lcNo;
      map.fire("hvdselect");
    }
  }

  // Zooms to an LC and opens its popup: on its marker where there is one,
  // else on its own (the layer is off, or the LC lies outside what was fetched).
  function openLC(props, latlng) {
    if (!latlng) {
      return false;
    }
    map.setView(latlng, Math.max(map.getZoom(), 17));
    var lc = lcs[props.lcNo];
    if (lc && lc.marker && map.hasLayer(layer)) {
      lc.marker.openPopup();
    } else {
      var popup = L.popup().setLatLng(latlng).setContent(describe(props)).openOn(map);
      choose(props.lcNo);
      popup.on("remove", function() { choose(null, props.lcNo); });
    }
    return true;
  }

  function showBanner() {
    var text = "";
    if (!stream.open && stream.brokenSince) {
      text = "Live status stream broken since " + timeOf(stream.brokenSince) +
        ": the controller colours may be stale";
    } else if (rc && !rc.configured) {
      text = "No RC configured: controller states are not monitored";
    } else if (rc && rc.reachable === false) {
      text = "RC unreachable since " + timeOf(rc.since) + ": the controller colours are the last known";
    }
    banner.textContent = text;
    banner.style.display = text ? "" : "none";
    markStale((!stream.open && stream.brokenSince !== null) || (rc !== null && rc.configured && rc.reachable === false));
  }

  // With the RC unreachable or the stream broken, the markers show the last
  // known states: greyed and dashed (alarm-workflow.css), and said in the popup.
  function markStale(now) {
    if (now === stale) {
      return;
    }
    stale = now;
    map.getPane("hvd-controllers").classList.toggle("hvd-lc-stale", stale);
    Object.keys(lcs).forEach(function(no) {
      if (lcs[no].marker && lcs[no].marker.isPopupOpen()) {
        lcs[no].marker.setPopupContent(describe(lcs[no].properties));
      }
    });
    tell("stale", stale);
  }

  function timeOf(utc) {
    return hvd.serverTime.format(utc);
  }

  // The visible box as the server reads it: "W,S,E,N", plain decimals.
  function currentBox() {
    var b = map.getBounds();
    var west = Math.max(-180, Math.floor(b.getWest() * 1e6) / 1e6);
    var south = Math.max(-90, Math.floor(b.getSouth() * 1e6) / 1e6);
    var east = Math.min(180, Math.ceil(b.getEast() * 1e6) / 1e6);
    var north = Math.min(90, Math.ceil(b.getNorth() * 1e6) / 1e6);
    return [west, south, east, north].map(function(v) { return String(Number(v.toFixed(6))); }).join(",");
  }

  function boundsOf(box) {
    var v = box.split(",").map(Number);
    return L.latLngBounds([v[1], v[0]], [v[3], v[2]]);
  }

  // Properties in words, as text nodes: nothing from the server becomes markup.
  function describe(props) {
    var box = document.createElement("div");
    box.className = "hvd-lc-popup";
    box.tabIndex = -1;  // focused when opened from the alarm list, for screen readers
    var heading = document.createElement("h3");
    heading.textContent = "Controller " + props.lcNo + (props.name ? " " + props.name : "");
    box.appendChild(heading);
    if (stale) {
      var note = document.createElement("div");
      note.className = "hvd-lc-last-known";
      note.textContent = "Last known state: the live status is not reaching the map";
      box.appendChild(note);
    }
    words.fields.forEach(function(field) {
      var key = field[0];
      var value = props[key];
      if (value === undefined || key === "lcNo" || key === "name") {
        return;
      }
      var line = document.createElement("div");
      var name = document.createElement("span");
      name.className = "hvd-tip-key";
      name.textContent = field[1];
      line.appendChild(name);
      var shown = value === null ? "-" : key === "state" ? words.state(value) :
        key === "faults" ? (words.faults(value) || "none") : key === "monitored" ? (value ? "yes" : "no") :
        key === "since" ? timeOf(value) + " " + hvd.serverTime.zoneText() : String(value);
      line.appendChild(document.createTextNode(shown));
      box.appendChild(line);
    });
    return box;
  }

  function createLegend() {
    var control = L.control({position: "topright"});
    var dots = [];
    var parts = {
      recolour: function() {
        dots.forEach(function(d) {
          d.dot.style.background = d.entry.colour;
          d.dot.setAttribute("data-colour", d.entry.colour);
        });
      }
    };
    control.onAdd = function() {
      var panel = L.DomUtil.create("div", "hvd-panel hvd-lc-legend");
      L.DomEvent.disableClickPropagation(panel);
      var title = L.DomUtil.create("h2", "hvd-lc-title", panel);
      title.textContent = "Controllers";
      var list = L.DomUtil.create("ul", "", panel);
      STATES.forEach(function(entry) {
        var item = L.DomUtil.create("li", "", list);
        var dot = L.DomUtil.create("span", "hvd-dot", item);
        dots.push({dot: dot, entry: entry});
        item.appendChild(document.createTextNode(entry.label));
      });
      parts.note = L.DomUtil.create("div", "hvd-lc-note", panel);
      parts.recolour();
      return panel;
    };
    control.addTo(map);
    return parts;
  }

  function createBanner() {
    var element = L.DomUtil.create("div", "hvd-lc-banner", hvd.banners);
    element.setAttribute("role", "alert");
    element.style.display = "none";
    return element;
  }

  window.hvdControllers = {
    lcs: lcs, stream: stream, rc: function() { return rc; }, colours: COLOURS, layer: layer,
    stale: function() { return stale; }, standing: function(type) { return standing[type] || null; },
    on: function(what, callback) { watchers[what].push(callback); },
    describe: describe, open: openLC, selected: function() { return selected; }
  };
})();
