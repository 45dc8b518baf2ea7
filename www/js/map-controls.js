// What the operator sees around the layers: the layer switcher, the legend,
// each layer's state and age, the banner for a failing server, the scale,
// the mouse position, the home button, and the view kept in the address
// (#zoom/lat/lng&layers=Link,LinkDS). Starts the map once the view is set.
(function() {
  "use strict";

  var hvd = window.hvdMap;
  var map = hvd.map;
  var config = hvd.config;

  // ---- the address ----------------------------------------------------------

  // {zoom, center, layers} from "#15/37.55/127.01&layers=Link,Tfdt", or null.
  function readAddress() {
    var match = /^#(\d+(?:\.\d+)?)\/(-?\d+(?:\.\d+)?)\/(-?\d+(?:\.\d+)?)(?:&layers=([\w,]*))?$/.exec(window.location.hash);
    if (!match) {
      return null;
    }
    return {
      zoom: Number(match[1]),
      center: [Number(match[2]), Number(match[3])],
      layers: match[4] === undefined ? null : match[4].split(",").filter(Boolean)
    };
  }

  var wanted = readAddress();
  map.setView(wanted ? wanted.center : (config.center || [37.55, 127.0]),
              wanted ? wanted.zoom : (config.zoom || 14));
  var wantedLayers = wanted && wanted.layers;

  function writeAddress() {
    var center = map.getCenter();
    var digits = Math.max(4, Math.ceil(Math.log(Math.pow(2, map.getZoom())) / Math.LN10));
    var shown = hvd.feedList().filter(function(feed) { return map.hasLayer(feed.group); })
      .map(function(feed) { return feed.def.name; });
    var hash = "#" + map.getZoom() + "/" + center.lat.toFixed(digits) + "/" + center.lng.toFixed(digits) +
               "&layers=" + shown.join(",");
    if (window.location.hash !== hash) {
      window.history.replaceState(null, "", hash);
    }
  }
  map.on("moveend overlayadd overlayremove", writeAddress);

  // ---- layer switcher -------------------------------------------------------

  var switcher = L.control.layers(null, null, {collapsed: false}).addTo(map);
  function adopt(feed) {
    if (wantedLayers && wantedLayers.indexOf(feed.def.name) < 0 && map.hasLayer(feed.group)) {
      map.removeLayer(feed.group);
    }
    switcher.addOverlay(feed.group, feed.def.title);
    legend.update();
    status.update();
  }

  // ---- legend ---------------------------------------------------------------

  var legend = (function() {
    var control = L.control({position: "bottomright"});
    var panel;
    var body;
    control.onAdd = function() {
      panel = L.DomUtil.create("div", "hvd-panel hvd-legend");
      L.DomEvent.disableClickPropagation(panel);
      var head = L.DomUtil.create("button", "hvd-legend-toggle", panel);
      head.type = "button";
      head.textContent = "Legend";
      head.setAttribute("aria-expanded", "true");
      body = L.DomUtil.create("div", "hvd-legend-body", panel);
      L.DomEvent.on(head, "click", function() {
        var open = panel.classList.toggle("hvd-collapsed") === false;
        head.setAttribute("aria-expanded", String(open));
      });
      return panel;
    };
    control.addTo(map);

    function section(name, title) {
      var box = L.DomUtil.create("div", "hvd-legend-section", body);
      box.setAttribute("data-layer", name);
      var h = L.DomUtil.create("h2", "", box);
      h.textContent = title;
      return L.DomUtil.create("ul", "", box);
    }

    function entry(list, swatch, text) {
      var item = L.DomUtil.create("li", "", list);
      item.appendChild(swatch);
      item.appendChild(document.createTextNode(text));
    }

    // A line as the map draws it: its width and dashes, not only its colour.
    function lineSwatch(colour, weight, dash) {
      var svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
      svg.setAttribute("class", "hvd-swatch");
      svg.setAttribute("width", "28");
      svg.setAttribute("height", "12");
      svg.setAttribute("data-colour", colour);
      var line = document.createElementNS("http://www.w3.org/2000/svg", "line");
      line.setAttribute("x1", "2");
      line.setAttribute("y1", "6");
      line.setAttribute("x2", "26");
      line.setAttribute("y2", "6");
      line.setAttribute("stroke", colour);
      line.setAttribute("stroke-width", String(weight));
      if (dash) {
        line.setAttribute("stroke-dasharray", dash);
      }
      svg.appendChild(line);
      return svg;
    }

    function dotSwatch(fill, border, radius) {
      var svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
      svg.setAttribute("class", "hvd-swatch");
      svg.setAttribute("width", "28");
      svg.setAttribute("height", "12");
      svg.setAttribute("data-colour", fill);
      var dot = document.createElementNS("http://www.w3.org/2000/svg", "circle");
      dot.setAttribute("cx", "14");
      dot.setAttribute("cy", "6");
      dot.setAttribute("r", String(radius));
      dot.setAttribute("fill", fill);
      dot.setAttribute("stroke", border);
      dot.setAttribute("stroke-width", "1.5");
      svg.appendChild(dot);
      return svg;
    }

    function update() {
      if (!body) {
        return;
      }
      body.textContent = "";
      var states = hvd.states.slice().reverse();
      var shown = function(name) { return hvd.feeds[name] && map.hasLayer(hvd.feeds[name].group); };
      if (shown("LinkDS")) {
        var list = section("LinkDS", "Link saturation (the most severe movement of each link)");
        states.forEach(function(state) {
          entry(list, lineSwatch(state.colour, state.weight * 0.8 + (state.rank === 3 ? 1 : 0), state.dash),
                state.label[0].toUpperCase() + state.label.slice(1) + ": " + state.meaning);
        });
      }
      if (shown("Tfdt")) {
        var detectors = section("Tfdt", "Detectors (last 5 minutes)");
        states.forEach(function(state) {
          entry(detectors, state.rank === 3 ? dotSwatch(state.colour, "#5a0003", 5.5) : dotSwatch(state.colour, state.border, 4.5),
                state.rank === 0 ? "No recent data or a detector fault" : state.label[0].toUpperCase() + state.label.slice(1));
        });
      }
      if (shown("Link") || shown("Node")) {
        var plain = section("Link,Node", "Road network (from zoom " + hvd.detailMinZoom + ")");
        if (shown("Link")) {
          entry(plain, lineSwatch("#3d6a9e", 2.5), "Link without saturation data");
        }
        if (shown("Node")) {
          entry(plain, dotSwatch("#ffffff", "#333333", 3.5), "Node (intersection)");
        }
      }
      var note = L.DomUtil.create("p", "hvd-legend-note", body);
      note.textContent = "Close in, the two directions of a road lie side by side, arrow at the signal. " +
                         "Faded: data older than " + Math.round(hvd.staleMs / 1000) + " s.";
      hvd.legendExtras.forEach(function(extra) { extra(body); });
    }
    return {update: update};
  })();
  // Other layers may add a section: function(container).
  hvd.legendExtras = [];
  hvd.updateLegend = function() { legend.update(); };
  map.on("overlayadd overlayremove", function() { legend.update(); });

  // ---- each layer's state, and the banner ----------------------------------

  var status = (function() {
    var control = L.control({position: "bottomleft"});
    var panel;
    control.onAdd = function() {
      panel = L.DomUtil.create("div", "hvd-panel hvd-status");
      return panel;
    };
    control.addTo(map);
    var banner = L.DomUtil.create("div", "hvd-banner", map.getContainer());
    banner.setAttribute("role", "alert");
    banner.hidden = true;

    function seconds(ms) {
      return ms < 60000 ? Math.round(ms / 1000) + " s" : Math.round(ms / 60000) + " min";
    }

    function lineFor(feed) {
      var def = feed.def;
      var line = L.DomUtil.create("div", "hvd-layer-state", panel);
      line.setAttribute("data-layer", def.name);
      var spinner = L.DomUtil.create("span", "hvd-loading", line);
      spinner.title = "loading";
      spinner.hidden = !feed.loading;
      var text = L.DomUtil.create("span", "", line);
      var level = "ok";
      var words;
      var age = hvd.ageOf(feed);
      if (map.getZoom() < (def.minZoom || 0)) {
        level = "note";
        words = "shown from zoom " + def.minZoom + " (zoom in)";
      } else if (feed.error) {
        level = "red";
        words = "not loaded: " + feed.error + (age !== null ? "; last data " + seconds(age) + " old" : "");
      } else if (feed.empty) {
        level = "red";
        words = "no data from the server" + (age !== null ? "; last data " + seconds(age) + " old" : "");
      } else if (age === null) {
        words = feed.loading ? "loading" : "waiting";
      } else {
        words = feed.count + " shown, updated " + seconds(age) + " ago";
        if (def.live && age > hvd.staleMs) {
          level = "red";
        } else if (def.live && age > hvd.lateMs) {
          level = "amber";
        }
      }
      line.className = "hvd-layer-state hvd-" + level;
      line.setAttribute("data-level", level);
      text.textContent = def.title + ": " + words;
    }

    function update() {
      if (!panel) {
        return;
      }
      panel.textContent = "";
      var failing = [];
      hvd.feedList().forEach(function(feed) {
        if (!map.hasLayer(feed.group)) {
          return;
        }
        lineFor(feed);
        if (feed.empty || (feed.error && hvd.ageOf(feed) !== null)) {
          failing.push(feed.def.title);
        }
      });
      banner.hidden = failing.length === 0;
      banner.textContent = failing.length === 0 ? "" :
        "No data from the server for " + failing.join(", ") + ": showing the last data, faded. Retrying.";
    }
    return {update: update};
  })();
  hvd.on("changed", function() { status.update(); });
  map.on("zoomend", function() { status.update(); });
  setInterval(status.update, 1000);

  // ---- scale, mouse position, home ------------------------------------------

  L.control.scale({metric: true, imperial: false, position: "bottomleft"}).addTo(map);

  var position = L.control({position: "bottomright"});
  position.onAdd = function() {
    var box = L.DomUtil.create("div", "hvd-panel hvd-position");
    box.textContent = "lat, lng";
    map.on("mousemove", function(event) {
      box.textContent = event.latlng.lat.toFixed(5) + ", " + event.latlng.lng.toFixed(5);
    });
    return box;
  };
  position.addTo(map);

  // Home: the whole network. Its extent is asked of the server once (the
  // nodes of every box), then kept.
  var homeBounds = config.homeBounds ? L.latLngBounds(config.homeBounds) : null;
  var home = L.control({position: "topleft"});
  home.onAdd = function() {
    var bar = L.DomUtil.create("div", "leaflet-bar");
    var button = L.DomUtil.create("a", "hvd-home", bar);
    button.href = "#";
    button.title = "Whole network";
    button.setAttribute("role", "button");
    button.setAttribute("aria-label", "Whole network");
    button.textContent = "\u2302";
    L.DomEvent.disableClickPropagation(bar);
    L.DomEvent.on(button, "click", function(event) {
      L.DomEvent.preventDefault(event);
      goHome(button);
    });
    return bar;
  };
  home.addTo(map);

  function goHome(button) {
    if (homeBounds) {
      map.fitBounds(homeBounds);
      return;
    }
    button.classList.add("hvd-busy");
    hvd.methods.executor.executeMethod("Node", "GET", ["-180,-90,180,90"], function(answer) {
      button.classList.remove("hvd-busy");
      try {
        var bounds = L.latLngBounds([]);
        JSON.parse(answer.result[0]).features.forEach(function(f) {
          bounds.extend(L.latLng(f.geometry.coordinates[1], f.geometry.coordinates[0]));
        });
        if (bounds.isValid()) {
          homeBounds = bounds;
          map.fitBounds(homeBounds);
        }
      } catch (e) {
        button.title = "Whole network: the server did not say where it is";
      }
    }, true);
  }

  hvd.feedList().forEach(adopt);
  hvd.on("added", adopt);
  writeAddress();
  hvd.start();
})();
