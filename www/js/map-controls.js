// What the operator sees around the layers: the layer switcher, the legend,
// each layer's state and age, the banner for a failing server, the scale,
// the mouse position, the home button, and the view kept in the address
// (#zoom/lat/lng&layers=Link,LinkDS&sel=LinkDS:17): a pasted address and
// Back/Forward move the map, an invalid one gives the default view and says
// why. Starts the map once the view is set.
(function() {
  "use strict";

  var hvd = window.hvdMap;
  var map = hvd.map;
  var config = hvd.config;

  // ---- the address ----------------------------------------------------------

  // Every layer the switcher and the address know: the map's feeds and the
  // other layers (Controllers), as {name, title, group}.
  function allLayers() {
    return hvd.feedList().map(function(feed) { return {name: feed.def.name, title: feed.def.title, group: feed.group}; })
      .concat(hvd.extraLayers || []);
  }

  var VIEW = /^(\d+(?:\.\d+)?)\/(-?\d+(?:\.\d+)?)\/(-?\d+(?:\.\d+)?)$/;
  var SELECTION = /^(\w+):([\w.-]+)$/;

  // {zoom, center, layers (null: as they are), selection ({layer, id} or
  // null)} from "#15/37.55/127.01&layers=Link,Tfdt&sel=Controllers:12";
  // {error} when the address is no view; null without one.
  function readAddress(hash) {
    if (!hash || hash === "#") {
      return null;
    }
    var parts = hash.slice(1).split("&");
    var view = VIEW.exec(parts[0]);
    if (!view) {
      return {error: "it is no view (#zoom/latitude/longitude)"};
    }
    var out = {zoom: Number(view[1]), center: [Number(view[2]), Number(view[3])], layers: null, selection: null,
               parts: {}};
    var minZoom = map.getMinZoom();
    var maxZoom = map.getMaxZoom();
    if (out.zoom < minZoom || out.zoom > maxZoom) {
      return {error: "zoom " + view[1] + " is outside " + minZoom + "-" + maxZoom};
    }
    if (Math.abs(out.center[0]) > 90 || Math.abs(out.center[1]) > 180) {
      return {error: "latitude " + view[2] + " or longitude " + view[3] + " is off the globe"};
    }
    var known = allLayers().map(function(l) { return l.name; });
    for (var i = 1; i < parts.length; i++) {
      var eq = parts[i].indexOf("=");
      var key = eq < 0 ? parts[i] : parts[i].slice(0, eq);
      var value = eq < 0 ? "" : decoded(parts[i].slice(eq + 1));
      if (key === "layers") {
        out.layers = value.split(",").filter(Boolean);
        var unknown = out.layers.filter(function(name) { return known.indexOf(name) < 0; });
        if (unknown.length) {
          return {error: "there is no layer " + unknown.join(", ")};
        }
      } else if (key === "sel" && SELECTION.test(value)) {
        var chosen = SELECTION.exec(value);
        out.selection = {layer: chosen[1], id: chosen[2]};
      } else if (addressPart(key)) {
        var wrong = addressPart(key).check(value);
        if (wrong) {
          return {error: wrong};
        }
        out.parts[key] = value;
      } else {
        return {error: "\"" + parts[i] + "\" means nothing here"};
      }
    }
    return out;
  }

  // What another script keeps in the address (hvd.addressParts: {key,
  // check(value) -> error or null, apply(value or null), value() -> text or null}).
  function addressPart(key) {
    return (hvd.addressParts || []).filter(function(part) { return part.key === key; })[0];
  }

  // The text of an address part, or "" where its escapes are broken.
  function decoded(text) {
    try {
      return decodeURIComponent(text);
    } catch (e) {
      return "";
    }
  }

  var applied = null;  // the address the map shows now, as written or applied

  // Moves the map to `wanted` (from readAddress): view, layers and selection.
  function applyAddress(wanted) {
    map.setView(wanted.center, wanted.zoom, {reset: true});  // exactly there, not to the nearest pixel
    if (wanted.layers) {
      allLayers().forEach(function(l) {
        var on = wanted.layers.indexOf(l.name) >= 0;
        if (on !== map.hasLayer(l.group)) {
          if (on) {
            map.addLayer(l.group);
          } else {
            map.removeLayer(l.group);
          }
        }
      });
    }
    (hvd.addressParts || []).forEach(function(part) {
      part.apply(wanted.parts[part.key] === undefined ? null : wanted.parts[part.key]);
    });
    pendingSelection = wanted.selection;
    trySelection();
  }

  // The address as it should read now.
  function addressNow() {
    var center = map.getCenter();
    var zoom = Math.round(map.getZoom() * 100) / 100;
    var digits = Math.max(4, Math.ceil(Math.log(Math.pow(2, zoom)) / Math.LN10));
    var shown = allLayers().filter(function(l) { return map.hasLayer(l.group); })
      .map(function(l) { return l.name; });
    var hash = "#" + zoom + "/" + center.lat.toFixed(digits) + "/" + center.lng.toFixed(digits) +
               "&layers=" + shown.join(",");
    (hvd.addressParts || []).forEach(function(part) {
      var value = part.value();
      if (value !== null) {
        hash += "&" + part.key + "=" + encodeURIComponent(value);
      }
    });
    var selection = selectedNow() || pendingSelection;
    return selection ? hash + "&sel=" + selection.layer + ":" + selection.id : hash;
  }

  function selectedNow() {
    var lc = window.hvdControllers && window.hvdControllers.selected();
    if (lc !== null && lc !== undefined) {
      return {layer: "Controllers", id: String(lc)};
    }
    return hvd.selection ? hvd.selection.current() : null;
  }

  // A move leaves a step for Back; a change of layers or selection does not.
  function writeAddress(event) {
    var hash = addressNow();
    if (window.location.hash === hash) {
      applied = hash;
      return;
    }
    var viewOf = function(h) { return (h || "").split("&")[0]; };
    if (event && event.type === "moveend" && viewOf(hash) !== viewOf(window.location.hash) && !applying) {
      window.history.pushState(null, "", hash);
    } else {
      window.history.replaceState(null, "", hash);
    }
    applied = hash;
  }

  // A selection named by the address is made once its feature has been drawn.
  var pendingSelection = null;
  function trySelection() {
    var wanted = pendingSelection;
    if (!wanted) {
      return;
    }
    if (wanted.layer === "Controllers") {
      var live = window.hvdControllers;
      var lc = live && live.lcs[wanted.id];
      if (lc && lc.latlng) {
        pendingSelection = null;
        live.open(lc.properties, lc.latlng);
      }
      return;
    }
    var feed = hvd.feeds[wanted.layer];
    var item = feed && feed.def.item && feed.def.item(wanted.id);
    if (item && hvd.selectFeature) {
      pendingSelection = null;
      hvd.selectFeature(wanted.layer, wanted.id);
    }
  }

  var applying = false;
  function onAddressChanged() {
    if (window.location.hash === applied) {
      return;  // our own
    }
    var wanted = readAddress(window.location.hash);
    applying = true;
    if (!wanted || wanted.error) {
      showDefaultView(wanted && wanted.error);
    } else {
      applyAddress(wanted);
      notice.hide();
    }
    applying = false;
    writeAddress();
  }

  function showDefaultView(error) {
    map.setView(config.center || [37.55, 127.0], config.zoom || 14, {reset: true});
    if (error) {
      notice.show("The address " + decoded(window.location.hash).slice(0, 80) + " is not a view of this map (" +
                  error + "): showing the default view.");
    }
  }

  // A banner of its own for the address: it stays until closed or a valid address comes.
  var notice = (function() {
    var box = L.DomUtil.create("div", "hvd-notice", hvd.banners);
    box.setAttribute("role", "alert");
    box.hidden = true;
    var text = L.DomUtil.create("span", "", box);
    var close = L.DomUtil.create("button", "hvd-notice-close", box);
    close.type = "button";
    close.textContent = "\u00d7";
    close.setAttribute("aria-label", "Close this notice");
    L.DomEvent.on(close, "click", function() { box.hidden = true; });
    return {
      show: function(message) {
        text.textContent = message;
        box.hidden = false;
      },
      hide: function() { box.hidden = true; }
    };
  })();

  // ---- layer switcher -------------------------------------------------------

  var switcher = L.control.layers(null, null, {collapsed: false}).addTo(map);
  function adopt(feed) {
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
          entry(list, lineSwatch(hvd.palette.saturation(state.key).colour, state.widths[1], state.dash),
                state.label[0].toUpperCase() + state.label.slice(1) + ": " + state.meaning);
        });
      }
      if (shown("Tfdt")) {
        var detectors = section("Tfdt", "Detectors (last 5 minutes)");
        states.forEach(function(state) {
          var colours = hvd.palette.saturation(state.key);
          entry(detectors, state.rank === 3 ? dotSwatch(colours.colour, "#5a0003", 5.5) : dotSwatch(colours.colour, colours.border, 4.5),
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
  map.on("overlayadd overlayremove hvdpalette", function() { legend.update(); });

  // ---- each layer's state, and the banner ----------------------------------

  var status = (function() {
    var control = L.control({position: "bottomleft"});
    var panel;
    var summary;
    control.onAdd = function() {
      var box = L.DomUtil.create("div", "hvd-panel hvd-status-box");
      // Read out when a layer's state changes, not at every tick of its age.
      summary = L.DomUtil.create("div", "hvd-status-summary", box);
      summary.setAttribute("role", "status");
      summary.setAttribute("aria-live", "polite");
      panel = L.DomUtil.create("div", "hvd-status", box);
      return box;
    };
    control.addTo(map);
    var banner = L.DomUtil.create("div", "hvd-banner", hvd.banners);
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
      // Without its age, which changes every second.
      return {level: level, text: def.title + ": " + (level === "amber" ? "late" : level === "red" ? words.replace(/;.*/, "") : "")};
    }

    function update() {
      if (!panel) {
        return;
      }
      panel.textContent = "";
      var failing = [];
      var troubled = [];
      var onlyEmptyTraffic = true;  // every failing layer is a live one answered empty
      hvd.feedList().forEach(function(feed) {
        if (!map.hasLayer(feed.group)) {
          return;
        }
        var line = lineFor(feed);
        if (line.level === "amber" || line.level === "red") {
          troubled.push(line.text);
        }
        if (feed.empty || (feed.error && hvd.ageOf(feed) !== null)) {
          failing.push(feed.def.title);
          onlyEmptyTraffic = onlyEmptyTraffic && feed.empty && !!feed.def.live;
        }
      });
      var said = troubled.length ? troubled.join(". ") : "All layers current.";
      if (summary.textContent !== said) {
        summary.textContent = said;
      }
      // Why, where the server has said how its database is (database-state.js).
      var why = hvd.database ? hvd.database.words(failing.length > 0 && onlyEmptyTraffic) : "";
      banner.hidden = failing.length === 0 && !why;
      banner.textContent = failing.length === 0 ? (why ? "The server says " + why + "." : "") :
        "No data from the server for " + failing.join(", ") + ": " + (why ? why + "; " : "") +
        "showing the last data, faded. Retrying.";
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

  // Home: the whole city, as the server states its extent (with the alarms;
  // asked for here when they have not come yet), at the zoom that fills the screen.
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
    var bounds = config.homeBounds ? L.latLngBounds(config.homeBounds) : hvd.cityExtent;
    if (bounds && bounds.isValid()) {
      map.fitBounds(bounds, {padding: [8, 8]});
      return;
    }
    button.classList.add("hvd-busy");
    var base = (config.connectionInfo && config.connectionInfo.baseUrl) || "";
    fetch(base + "/api/lc/alarms", {cache: "no-store"})
      .then(function(answer) { return answer.json(); })
      .then(function(answer) {
        button.classList.remove("hvd-busy");
        var e = answer.extent;
        if (!Array.isArray(e) || e.length !== 4) {
          throw new Error("no extent");
        }
        hvd.cityExtent = L.latLngBounds([e[1], e[0]], [e[3], e[2]]);
        map.fitBounds(hvd.cityExtent, {padding: [8, 8]});
      })
      .catch(function() {
        button.classList.remove("hvd-busy");
        button.title = "Whole network: the server did not say where it is";
      });
  }

  hvd.feedList().forEach(adopt);
  hvd.on("added", adopt);
  (hvd.extraLayers || []).forEach(function(l) { switcher.addOverlay(l.group, l.title); });

  var wanted = readAddress(window.location.hash);
  if (wanted && !wanted.error) {
    applyAddress(wanted);
  } else {
    showDefaultView(wanted && wanted.error);
  }
  map.on("moveend overlayadd overlayremove popupopen popupclose hvdselect hvdpalette", writeAddress);
  window.addEventListener("hashchange", onAddressChanged);
  window.addEventListener("popstate", onAddressChanged);
  hvd.on("drawn", trySelection);
  if (window.hvdControllers) {
    window.hvdControllers.on("changed", trySelection);
  }
  writeAddress();
  hvd.start();
})();
