// The traffic map: nodes, links, detectors and link saturation for the visible
// box, fetched through the generated proxy (TServerMethods). The saturation
// layers refresh on a timer; every layer is fetched again when the map moves.
(function() {
  "use strict";

  var config = window.HVD_MAP_CONFIG || {};

  // The colours that the server gives the saturation layers (field DS), in
  // legend order. A feature without a colour is drawn as "no recent data".
  var SATURATION = [
    {colour: "#31c22f", label: "Free: at or below the lower threshold"},
    {colour: "#f1ba00", label: "Busy: between the thresholds"},
    {colour: "#dc1219", label: "Saturated: at or above the upper threshold"},
    {colour: "#696969", label: "No recent data"}
  ];
  var NO_DATA = "#696969";
  var NO_DATA_BORDER = "#4c4c4c";

  // Drawing order follows the list: each layer has a pane of its own above
  // the one before, so saturation lines lie over plain links and points on top.
  var LAYERS = [
    {name: "Link", title: "Links", live: false, tip: ["LINK_ID", "F_NODE", "T_NODE", "ROAD_NAME"],
     style: function() { return {color: "#3d6a9e", weight: 2, opacity: 0.75}; }},
    {name: "LinkDS", title: "Link saturation", live: true,
     tip: ["LINK_ID", "F_NODE", "T_NODE", "NODE_FID", "NODE_TID", "ROAD_NAME", "DS"],
     style: function(feature) {
       return {color: feature.properties.DS || NO_DATA, weight: 5, opacity: 0.9, lineCap: "butt"};
     }},
    {name: "Node", title: "Nodes", live: false, tip: ["NODE_ID", "NODE_NAME"],
     point: function() {
       return {radius: 4, color: "#333333", weight: 1.5, fillColor: "#ffffff", fillOpacity: 1};
     }},
    {name: "Tfdt", title: "Detectors", live: true, tip: ["TFDT_ID", "TFDT_NAME", "DS"],
     point: function(feature) {
       return {radius: 5, color: feature.properties.BORDER || NO_DATA_BORDER, weight: 2,
               fillColor: feature.properties.DS || NO_DATA, fillOpacity: 1};
     }}
  ];

  var methods = new TServerMethods(config.connectionInfo || null);
  var map = L.map("map", {zoomControl: true});
  map.setView(config.center || [37.55, 127.0], config.zoom || 14);
  if (config.tileUrl) {
    L.tileLayer(config.tileUrl, {
      attribution: config.tileAttribution || "",
      maxZoom: config.tileMaxZoom || 19
    }).addTo(map);
  }

  // What each layer last drew: {box, count, at}; read by the status line and
  // by the browser test.
  var drawn = {};
  var feeds = {};
  var status = createStatus();

  LAYERS.forEach(function(def, index) {
    var paneName = "hvd-" + def.name.toLowerCase();
    map.createPane(paneName).style.zIndex = String(410 + index * 10);
    var options = {pane: paneName, style: def.style, onEachFeature: function(feature, layer) {
      layer.bindTooltip(describe(feature.properties, def.tip), {sticky: true});
    }};
    if (def.point) {
      options.pointToLayer = function(feature, latlng) {
        var style = def.point(feature);
        style.pane = paneName;
        return L.circleMarker(latlng, style);
      };
    }
    feeds[def.name] = {def: def, layer: L.geoJSON(null, options).addTo(map), sequence: 0, pending: false};
  });

  var overlays = {};
  LAYERS.forEach(function(def) { overlays[def.title] = feeds[def.name].layer; });
  L.control.layers(null, overlays, {collapsed: false}).addTo(map);
  createLegend().addTo(map);

  map.on("overlayadd", function(event) {
    var feed = feedOf(event.layer);
    if (feed) {
      fetchLayer(feed, currentBox());
    }
  });
  map.on("overlayremove", function(event) {
    var feed = feedOf(event.layer);
    if (feed) {
      // Whatever is still on its way for a hidden layer is dropped.
      feed.sequence++;
      feed.pending = false;
      feed.layer.clearLayers();
      delete drawn[feed.def.name];
      showStatus();
    }
  });

  var moveTimer = null;
  map.on("moveend", function() {
    // A drag or a zoom animation ends in bursts: fetch once it settles.
    clearTimeout(moveTimer);
    moveTimer = setTimeout(fetchAll, 300);
  });

  var refreshMs = Math.max(1, Number(config.refreshSeconds) || 5) * 1000;
  setInterval(function() {
    var box = currentBox();
    LAYERS.forEach(function(def) {
      var feed = feeds[def.name];
      // A refresh never piles up behind a slow answer.
      if (def.live && !feed.pending) {
        fetchLayer(feed, box);
      }
    });
  }, refreshMs);

  fetchAll();

  function fetchAll() {
    var box = currentBox();
    LAYERS.forEach(function(def) { fetchLayer(feeds[def.name], box); });
  }

  function fetchLayer(feed, box) {
    if (!map.hasLayer(feed.layer)) {
      return;
    }
    var sequence = ++feed.sequence;
    feed.pending = true;
    methods[feed.def.name](box, function(answer) {
      if (sequence !== feed.sequence) {
        return;  // a newer request for this layer has been sent
      }
      feed.pending = false;
      var collection = featureCollection(answer);
      if (collection.error) {
        drawn[feed.def.name] = {box: box, error: collection.error, at: new Date()};
      } else {
        feed.layer.clearLayers();
        feed.layer.addData(collection);
        drawn[feed.def.name] = {box: box, count: collection.features.length, at: new Date()};
      }
      showStatus();
    });
  }

  // The GeoJSON inside a REST answer {"result":["<json text>"]}, or {error}.
  function featureCollection(answer) {
    if (!answer || answer.error !== undefined) {
      return {error: String(answer ? answer.error : "no answer")};
    }
    if (!Array.isArray(answer.result) || typeof answer.result[0] !== "string") {
      return {error: "unexpected answer"};
    }
    try {
      var collection = JSON.parse(answer.result[0]);
      if (collection && Array.isArray(collection.features)) {
        return collection;
      }
    } catch (e) {
      return {error: "answer is not JSON: " + e.message};
    }
    return {error: "answer is not a feature collection"};
  }

  // The visible box as the server reads it: "W,S,E,N", plain decimals,
  // rounded outward to a millionth of a degree.
  function currentBox() {
    var b = map.getBounds();
    var west = Math.max(-180, Math.floor(b.getWest() * 1e6) / 1e6);
    var south = Math.max(-90, Math.floor(b.getSouth() * 1e6) / 1e6);
    var east = Math.min(180, Math.ceil(b.getEast() * 1e6) / 1e6);
    var north = Math.min(90, Math.ceil(b.getNorth() * 1e6) / 1e6);
    return [west, south, east, north].map(function(v) { return String(Number(v.toFixed(6))); }).join(",");
  }

  function feedOf(layer) {
    for (var name in feeds) {
      if (feeds[name].layer === layer) {
        return feeds[name];
      }
    }
    return null;
  }

  // A tooltip built from text nodes: feature properties never become markup.
  function describe(properties, keys) {
    var box = document.createElement("div");
    keys.forEach(function(key) {
      if (properties && properties[key] !== undefined) {
        var line = document.createElement("div");
        var name = document.createElement("span");
        name.className = "hvd-tip-key";
        name.textContent = key;
        line.appendChild(name);
        line.appendChild(document.createTextNode(String(properties[key])));
        box.appendChild(line);
      }
    });
    return box;
  }

  function createLegend() {
    var legend = L.control({position: "bottomright"});
    legend.onAdd = function() {
      var panel = L.DomUtil.create("div", "hvd-panel hvd-legend");
      var title = L.DomUtil.create("h2", "", panel);
      title.textContent = "Degree of saturation";
      var list = L.DomUtil.create("ul", "", panel);
      SATURATION.forEach(function(entry) {
        var item = L.DomUtil.create("li", "", list);
        var swatch = L.DomUtil.create("span", "hvd-swatch", item);
        swatch.style.background = entry.colour;
        swatch.setAttribute("data-colour", entry.colour);
        item.appendChild(document.createTextNode(entry.label));
      });
      return panel;
    };
    return legend;
  }

  function createStatus() {
    var control = L.control({position: "bottomleft"});
    control.onAdd = function() {
      return L.DomUtil.create("div", "hvd-panel hvd-status");
    };
    control.addTo(map);
    return control.getContainer();
  }

  function showStatus() {
    status.textContent = "";
    LAYERS.forEach(function(def) {
      var state = drawn[def.name];
      if (!state) {
        return;
      }
      var line = L.DomUtil.create("div", state.error ? "hvd-error" : "", status);
      line.textContent = def.title + ": " + (state.error ? "not loaded (" + state.error + ")"
                                                          : state.count + " at " + state.at.toLocaleTimeString());
    });
  }

  window.hvdMap = {map: map, drawn: drawn};
})();
