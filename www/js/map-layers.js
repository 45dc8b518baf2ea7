// The map's own layers: plain links, link saturation, nodes and detectors.
// Each keeps its features by identifier and updates them in place when an
// answer comes (a colour changes, a feature comes or goes); nothing is
// cleared and drawn again. Tooltips are made when the pointer rests on a
// feature, popups when one is clicked.
(function() {
  "use strict";

  var hvd = window.hvdMap;
  var map = hvd.map;
  var config = hvd.config;
  // Below this zoom the nodes and plain links are not fetched: over a whole
  // city they would cover the saturation lines, and cost the most bytes.
  var DETAIL_MIN_ZOOM = config.detailMinZoom || 14;
  // From this zoom on, the two directions of a road are drawn side by side,
  // each with an arrowhead at its controlled end.
  var SIDE_BY_SIDE_ZOOM = config.sideBySideZoom || 16;
  var SIDE_OFFSET_PX = 4;
  var ARROW_LENGTH_PX = 9;
  var ARROW_HALF_WIDTH_PX = 5;

  // Saturation states by severity. The server names them by colour (field DS);
  // they are drawn in the palette's colours (palette.js). Widths (over the
  // whole city, from zoom 13, from zoom 15) and dashes make them readable
  // without colour: free, busy and saturated each at least half again as
  // wide as the one below, no data thin and dashed.
  var STATES = [
    {key: "nodata", label: "no recent data", colour: "#696969", widths: [1, 1.5, 2], dash: "2 6",
     meaning: "no record of the controller in the last 2 minutes, or no thresholds for it"},
    {key: "free", label: "free", colour: "#31c22f", widths: [1.25, 2, 3],
     meaning: "degree of saturation at or below the controller's lower threshold"},
    {key: "busy", label: "busy", colour: "#f1ba00", widths: [2.5, 3.5, 5],
     meaning: "degree of saturation between the controller's lower and upper thresholds"},
    {key: "saturated", label: "saturated", colour: "#dc1219", widths: [4.5, 6, 9],
     meaning: "degree of saturation at or above the controller's upper threshold"}
  ];
  var STATE_BY_COLOUR = {};
  STATES.forEach(function(state, rank) {
    state.rank = rank;
    STATE_BY_COLOUR[state.colour] = state;
  });
  function stateOf(colour) {
    return STATE_BY_COLOUR[String(colour || "").toLowerCase()] || STATES[0];
  }
  // A line's width at the current zoom.
  function widthOf(state) {
    var zoom = map.getZoom();
    return state.widths[zoom >= 15 ? 2 : zoom >= 13 ? 1 : 0];
  }

  // Lines and circles are thinner over a whole city, so that they stay apart.
  function zoomScale() {
    var zoom = map.getZoom();
    return zoom >= 15 ? 1 : zoom >= 13 ? 0.75 : 0.55;
  }

  // Node names, from every Node answer: the popups of links name their ends.
  var nodeNames = {};

  // ---- shapes ---------------------------------------------------------------

  function toLatLngs(coordinates) {
    var out = [];
    (coordinates || []).forEach(function(c) {
      if (Array.isArray(c) && isFinite(c[0]) && isFinite(c[1])) {
        out.push(L.latLng(Number(c[1]), Number(c[0])));
      }
    });
    return out;
  }

  // The line as drawn at the current zoom: close in, moved to its right-hand
  // side (the opposite direction lies on the other side) with an arrowhead
  // at its end, where its controller stands.
  function shapeOf(latlngs) {
    if (map.getZoom() < SIDE_BY_SIDE_ZOOM || latlngs.length < 2) {
      return latlngs;
    }
    var zoom = map.getZoom();
    var points = latlngs.map(function(ll) { return map.project(ll, zoom); });
    var normals = [];
    for (var i = 0; i + 1 < points.length; i++) {
      var d = points[i + 1].subtract(points[i]);
      var length = Math.sqrt(d.x * d.x + d.y * d.y) || 1;
      normals.push(L.point(-d.y / length, d.x / length));
    }
    var moved = points.map(function(p, index) {
      var a = normals[Math.max(0, index - 1)];
      var b = normals[Math.min(normals.length - 1, index)];
      var n = L.point(a.x + b.x, a.y + b.y);
      var length = Math.sqrt(n.x * n.x + n.y * n.y) || 1;
      return p.add(L.point(n.x / length * SIDE_OFFSET_PX, n.y / length * SIDE_OFFSET_PX));
    });
    var end = moved[moved.length - 1];
    var last = end.subtract(moved[moved.length - 2]);
    var size = Math.sqrt(last.x * last.x + last.y * last.y) || 1;
    var back = L.point(-last.x / size * ARROW_LENGTH_PX, -last.y / size * ARROW_LENGTH_PX);
    var side = L.point(-last.y / size * ARROW_HALF_WIDTH_PX, last.x / size * ARROW_HALF_WIDTH_PX);
    moved.push(end.add(back).add(side), end, end.add(back).subtract(side));
    return moved.map(function(p) { return map.unproject(p, zoom); });
  }

  // ---- a layer of features kept by identifier -------------------------------

  // kind: {idOf(feature), summarise(item) (what the features of one id show),
  //        changed(old, item) (its look must change), make(item, stale) ->
  //        Leaflet layer, restyle(item, stale), rankOf(item) (optional: drawing
  //        order within the layer), describe(item) -> popup element, tip(item) -> text}
  var keyedLayers = [];
  function keyedLayer(def, kind) {
    var items = {};  // id -> {id, features, layer, ...}
    var stale = false;
    var filter = null;  // item -> whether it is drawn; null: all are
    hvd.addLayer(def);  // makes def.group
    keyedLayers.push(def);

    def.update = function(features) {
      var fresh = {};
      features.forEach(function(feature) {
        var id = kind.idOf(feature);
        var item = fresh[id];
        if (!item) {
          item = fresh[id] = {id: id, features: []};
        }
        item.features.push(feature);
      });
      var orderChanged = false;
      Object.keys(items).forEach(function(id) {
        if (!fresh[id]) {
          def.group.removeLayer(items[id].layer);
          delete items[id];
        }
      });
      Object.keys(fresh).forEach(function(id) {
        var item = fresh[id];
        kind.summarise(item);
        var old = items[id];
        if (old) {
          var rankBefore = kind.rankOf ? kind.rankOf(old) : 0;
          item.layer = old.layer;
          item.latlngs = old.latlngs;  // the line as the server gave it, before any offset
          item.layer.hvdItem = item;
          items[id] = item;
          if (kind.changed(old, item)) {
            kind.restyle(item, stale);
            applyFilter(item);
            if (kind.rankOf && kind.rankOf(item) !== rankBefore) {
              orderChanged = true;
            }
          }
        } else {
          item.layer = kind.make(item, stale);
          item.layer.hvdItem = item;
          items[id] = item;
          applyFilter(item);
          orderChanged = true;
        }
      });
      if (orderChanged) {
        hvd.reorder();
      }
      selection.refresh(def.name);
      return Object.keys(items).length;
    };
    def.clear = function() {
      def.group.clearLayers();
      items = {};
      selection.refresh(def.name);
    };
    def.hasFeaturesIn = function(bounds) {
      for (var id in items) {
        var layer = items[id].layer;
        var where = layer.getBounds ? layer.getBounds() : L.latLngBounds([layer.getLatLng()]);
        if (bounds.intersects(where)) {
          return true;
        }
      }
      return false;
    };
    def.setStale = function(value) {
      stale = value;
      Object.keys(items).forEach(function(id) { kind.restyle(items[id], stale); });
    };
    def.order = function() {
      var list = Object.keys(items).map(function(id) { return items[id]; });
      if (kind.rankOf) {
        list.sort(function(a, b) { return kind.rankOf(a) - kind.rankOf(b); });
      }
      list.forEach(function(item) { item.layer.bringToFront(); });
    };
    // After a zoom: widths and sizes follow it, and lines their side of the road.
    def.rezoom = function(reshape) {
      Object.keys(items).forEach(function(id) {
        var item = items[id];
        kind.restyle(item, stale);
        if (reshape && item.latlngs) {
          item.layer.setLatLngs(shapeOf(item.latlngs));
        }
      });
    };
    // Draws only the items `predicate` passes (null: all), as the answers come.
    def.setFilter = function(predicate) {
      filter = predicate;
      Object.keys(items).forEach(function(id) { applyFilter(items[id]); });
      hvd.reorder();
    };
    function applyFilter(item) {
      var wanted = !filter || filter(item);
      if (wanted !== def.group.hasLayer(item.layer)) {
        if (wanted) {
          def.group.addLayer(item.layer);
        } else {
          def.group.removeLayer(item.layer);
        }
      }
    }
    def.item = function(id) { return items[id]; };
    def.items = function() { return items; };
    def.describe = kind.describe;
    def.tip = kind.tip;

    // One tooltip for the whole layer, filled when the pointer rests on a feature.
    var tip = L.tooltip({direction: "top", offset: L.point(0, -6), opacity: 0.95});
    def.group.on("mouseover", function(event) {
      tip.setContent(kind.tip(event.layer.hvdItem));
      map.openTooltip(tip, event.latlng);
    });
    def.group.on("mousemove", function(event) { tip.setLatLng(event.latlng); });
    def.group.on("mouseout", function() { map.closeTooltip(tip); });
    def.group.on("click", function(event) {
      L.DomEvent.stopPropagation(event);
      selection.select(def, event.layer.hvdItem.id, event.latlng);
    });
    return def;
  }

  // ---- selection and popup ---------------------------------------------------

  var selection = (function() {
    var chosen = null;  // {def, id, latlng}
    var halo = null;
    var popup = L.popup({maxWidth: 340, autoPanPaddingTopLeft: L.point(10, 60)});
    map.on("popupclose", function(event) {
      if (event.popup === popup) {
        chosen = null;
        drawHalo();
      }
    });

    function drawHalo() {
      if (halo) {
        map.removeLayer(halo);
        halo = null;
      }
      var item = chosen && chosen.def.item(chosen.id);
      if (!item) {
        return;
      }
      var layer = item.layer;
      var style = {renderer: hvd.renderer, interactive: false, color: "#1a73e8", opacity: 0.55};
      if (layer.getLatLngs) {
        style.weight = (layer.options.weight || 3) + 10;
        halo = L.polyline(layer.getLatLngs(), style);
      } else {
        style.weight = 4;
        style.fill = false;
        halo = L.circleMarker(layer.getLatLng(), L.extend(style, {radius: (layer.options.radius || 4) + 5}));
      }
      halo.addTo(map);
      halo.bringToFront();
      layer.bringToFront();
    }

    return {
      select: function(def, id, latlng) {
        // Opened first: opening closes the popup of the previous choice.
        popup.setLatLng(latlng).setContent(def.describe(def.item(id))).openOn(map);
        chosen = {def: def, id: id, latlng: latlng};
        drawHalo();
        fillNodeNames(def.item(id));
        map.fire("hvdselect");
      },
      // After a layer's update: the popup shows the new state, or closes when
      // its feature is gone.
      refresh: function(name) {
        if (!chosen || chosen.def.name !== name) {
          return;
        }
        var item = chosen.def.item(chosen.id);
        if (!item) {
          map.closePopup(popup);
          return;
        }
        // A popup opened by the keyboard keeps the focus across its new content.
        var container = popup.getElement();
        var focused = container && container.contains(document.activeElement);
        var content = chosen.def.describe(item);
        popup.setContent(content);
        if (focused) {
          content.tabIndex = -1;
          content.focus();
        }
        drawHalo();
      },
      // After the canvas has been put in order: the selected feature stays on top.
      raise: function() {
        if (chosen && halo) {
          halo.bringToFront();
          var item = chosen.def.item(chosen.id);
          if (item) {
            item.layer.bringToFront();
          }
        }
      },
      current: function() { return chosen && {layer: chosen.def.name, id: chosen.id}; }
    };

    // A link's end nodes are named from the Node layer; when that has not
    // been fetched there (zoomed out), the nodes around the link are asked for.
    function fillNodeNames(item) {
      if (!item || !item.nodes) {
        return;
      }
      var missing = item.nodes.filter(function(id) { return id && nodeNames[id] === undefined; });
      if (missing.length === 0 || !item.layer.getBounds) {
        return;
      }
      var box = hvd.boxText(item.layer.getBounds().pad(0.1));
      hvd.methods.executor.executeMethod("Node", "GET", [box], function(answer) {
        try {
          JSON.parse(answer.result[0]).features.forEach(rememberNode);
        } catch (e) {
          return;  // the popup keeps the identifiers
        }
        if (chosen) {
          selection.refresh(chosen.def.name);
        }
      }, true);
    }
  })();

  var baseReorder = hvd.reorder;
  hvd.reorder = function() {
    baseReorder();
    selection.raise();
  };
  hvd.selection = selection;
  // Selects a drawn feature by layer and id (from the address).
  hvd.selectFeature = function(name, id) {
    var def = hvd.feeds[name] && hvd.feeds[name].def;
    var item = def && def.item && def.item(id);
    if (item) {
      selection.select(def, id, item.layer.getBounds ? item.layer.getBounds().getCenter() : item.layer.getLatLng());
    }
  };

  function rememberNode(feature) {
    var p = feature.properties || {};
    if (p.NODE_ID !== undefined) {
      nodeNames[p.NODE_ID] = p.NODE_NAME;
    }
  }

  // ---- popup contents, built from text nodes: properties never become markup --

  function panel(title, rows, extra) {
    var box = document.createElement("div");
    box.className = "hvd-popup";
    var heading = document.createElement("h3");
    heading.textContent = title;
    box.appendChild(heading);
    var table = document.createElement("table");
    rows.forEach(function(row) {
      var tr = document.createElement("tr");
      var th = document.createElement("th");
      th.textContent = row[0];
      var td = document.createElement("td");
      if (row[1] instanceof Node) {
        td.appendChild(row[1]);
      } else {
        td.textContent = row[1];
      }
      tr.appendChild(th);
      tr.appendChild(td);
      table.appendChild(tr);
    });
    box.appendChild(table);
    if (extra) {
      box.appendChild(extra);
    }
    return box;
  }

  function nodeText(id) {
    if (!id) {
      return "unknown";
    }
    var name = nodeNames[id];
    return name && String(name).trim() && name !== "-" ? name + " (" + id + ")" : "node " + id;
  }

  function roadText(name) {
    return name && String(name).trim() && name !== "-" ? String(name) : "unnamed";
  }

  function stateBadge(state) {
    var span = document.createElement("span");
    span.className = "hvd-state hvd-state-" + state.key;
    span.textContent = state.label;
    return span;
  }

  function stateSentence(state) {
    var box = document.createElement("span");
    box.appendChild(stateBadge(state));
    box.appendChild(document.createTextNode(": " + state.meaning));
    return box;
  }

  function ageText() {
    var feed = hvd.feeds.LinkDS;
    var age = feed && hvd.ageOf(feed);
    return age === null || age === undefined ? "" : "updated " + Math.round(age / 1000) + " s ago";
  }

  // ---- the layers -----------------------------------------------------------

  function lineProps(item) {
    var p = item.features[0].properties || {};
    return {
      from: p.F_NODE !== undefined ? p.F_NODE : p.NODE_FID,
      to: p.T_NODE !== undefined ? p.T_NODE : p.NODE_TID,
      road: p.ROAD_NAME
    };
  }

  function lineLayer(item, style) {
    item.latlngs = toLatLngs(item.features[0].geometry && item.features[0].geometry.coordinates);
    return L.polyline(shapeOf(item.latlngs), L.extend({renderer: hvd.renderer}, style));
  }

  var linkStyle = function(stale) {
    return {color: "#3d6a9e", weight: 2.5 * zoomScale(), opacity: stale ? 0.3 : 0.7, lineCap: "butt"};
  };
  keyedLayer({name: "Link", title: "Links", live: false, minZoom: DETAIL_MIN_ZOOM, rank: 10}, {
    idOf: function(f) { return String((f.properties || {}).LINK_ID); },
    summarise: function(item) {
      var p = lineProps(item);
      item.nodes = [p.from, p.to];
      item.road = p.road;
    },
    changed: function() { return false; },
    make: function(item, stale) { return lineLayer(item, linkStyle(stale)); },
    restyle: function(item, stale) { item.layer.setStyle(linkStyle(stale)); },
    tip: function(item) { return "Link " + item.id + ", " + roadText(item.road); },
    describe: function(item) {
      return panel("Link " + item.id, [
        ["Road", roadText(item.road)],
        ["From", nodeText(item.nodes[0])],
        ["To", nodeText(item.nodes[1])]
      ]);
    }
  });

  function saturationStyle(state, stale) {
    return {
      color: hvd.palette.saturation(state.key).colour,
      weight: widthOf(state),
      opacity: stale ? 0.3 : 0.92,
      dashArray: state.dash || null,
      lineCap: state.dash ? "butt" : "round"
    };
  }
  keyedLayer({name: "LinkDS", title: "Link saturation", live: true, rank: 20}, {
    idOf: function(f) { return String((f.properties || {}).LINK_ID); },
    // One answer feature per movement: the link shows its most severe one.
    summarise: function(item) {
      var p = lineProps(item);
      item.nodes = [p.from, p.to];
      item.road = p.road;
      item.movements = item.features.map(function(f) { return stateOf((f.properties || {}).DS); });
      item.state = item.movements.reduce(function(worst, s) { return s.rank > worst.rank ? s : worst; }, STATES[0]);
    },
    changed: function(old, item) { return old.state !== item.state; },
    rankOf: function(item) { return item.state.rank; },
    make: function(item, stale) { return lineLayer(item, saturationStyle(item.state, stale)); },
    restyle: function(item, stale) { item.layer.setStyle(saturationStyle(item.state, stale)); },
    tip: function(item) { return "Link " + item.id + ": " + item.state.label; },
    describe: function(item) {
      // Each movement's value, name and record time where the saturation
      // list has the link (worst-links.js), else its state alone.
      var detail = hvd.linkSaturation && hvd.linkSaturation.link(item.id);
      var list = document.createElement("ol");
      list.className = "hvd-movements";
      (detail ? detail.movements : item.movements).forEach(function(movement) {
        var li = document.createElement("li");
        li.appendChild(stateBadge(detail ? stateOf(movement.colour) : movement));
        if (detail) {
          li.appendChild(document.createTextNode(" " + hvd.linkSaturation.movementText(movement)));
        }
        list.appendChild(li);
      });
      var count = list.children.length;
      var movements = document.createElement("div");
      movements.className = "hvd-popup-note";
      movements.textContent = count === 1 ? "Its one movement:" :
        "Its " + count + " movements (the link shows the most severe):";
      movements.appendChild(list);
      var age = document.createElement("div");
      age.className = "hvd-popup-age";
      age.textContent = ageText();
      movements.appendChild(age);
      return panel("Link " + item.id, [
        ["Road", roadText(detail && detail.road ? detail.road : item.road)],
        ["From", nodeText(item.nodes[0])],
        ["To", nodeText(item.nodes[1])],
        ["State", stateSentence(item.state)]
      ], movements);
    }
  });

  var nodeStyle = function(stale) {
    return {radius: 3.5 * zoomScale() + 0.5, color: "#333333", weight: 1.2, fillColor: "#ffffff",
            fillOpacity: stale ? 0.4 : 1, opacity: stale ? 0.4 : 1};
  };
  keyedLayer({name: "Node", title: "Nodes", live: false, minZoom: DETAIL_MIN_ZOOM, rank: 30}, {
    idOf: function(f) { return String((f.properties || {}).NODE_ID); },
    summarise: function(item) {
      rememberNode(item.features[0]);
      item.name = (item.features[0].properties || {}).NODE_NAME;
    },
    changed: function() { return false; },
    make: function(item, stale) {
      var c = item.features[0].geometry.coordinates;
      return L.circleMarker([Number(c[1]), Number(c[0])], L.extend({renderer: hvd.renderer}, nodeStyle(stale)));
    },
    restyle: function(item, stale) { item.layer.setStyle(nodeStyle(stale)); },
    tip: function(item) { return nodeText(item.id); },
    describe: function(item) {
      return panel("Node " + item.id, [["Name", roadText(item.name)]]);
    }
  });

  // Detectors: small over a whole city, where the lines matter most.
  // Close in, a saturated detector is larger, with a dark ring: told apart
  // without colour (over a whole city the rings would hide the lines).
  function detectorStyle(item, stale) {
    var zoom = map.getZoom();
    var saturated = item.state.key === "saturated" && zoom >= 13;
    return {radius: (zoom >= 15 ? 5 : zoom >= 13 ? 3 : 1.8) + (saturated ? 1 : 0),
            color: saturated ? "#5a0003" : hvd.palette.saturation(item.state.key).border,
            weight: (zoom >= 13 ? 1.5 : 1) + (saturated ? 0.5 : 0),
            fillColor: hvd.palette.saturation(item.state.key).colour, fillOpacity: stale ? 0.3 : 1,
            opacity: stale ? 0.3 : 1};
  }
  keyedLayer({name: "Tfdt", title: "Detectors", live: true, rank: 40}, {
    idOf: function(f) { return String((f.properties || {}).TFDT_ID); },
    // A detector served by two controllers comes twice: it shows the more severe.
    summarise: function(item) {
      item.name = (item.features[0].properties || {}).TFDT_NAME;
      item.state = item.features.map(function(f) { return stateOf((f.properties || {}).DS); })
        .reduce(function(worst, s) { return s.rank > worst.rank ? s : worst; }, STATES[0]);
    },
    changed: function(old, item) { return old.state !== item.state; },
    make: function(item, stale) {
      var c = item.features[0].geometry.coordinates;
      return L.circleMarker([Number(c[1]), Number(c[0])], L.extend({renderer: hvd.renderer}, detectorStyle(item, stale)));
    },
    restyle: function(item, stale) { item.layer.setStyle(detectorStyle(item, stale)); },
    tip: function(item) { return "Detector " + roadText(item.name) + ": " + item.state.label; },
    describe: function(item) {
      return panel("Detector " + item.id, [
        ["Name", roadText(item.name)],
        ["State", stateSentence(item.state.rank === 0 ?
          L.extend({}, item.state, {meaning: "no record in the last 5 minutes, a detector fault, or no thresholds"}) :
          item.state)]
      ]);
    }
  });

  map.on("hvdpalette", function() {
    keyedLayers.forEach(function(def) { def.rezoom(false); });
  });

  var zoomBefore = map.getZoom();
  map.on("zoomend", function() {
    var zoom = map.getZoom();
    var reshape = zoom >= SIDE_BY_SIDE_ZOOM || zoomBefore >= SIDE_BY_SIDE_ZOOM;
    zoomBefore = zoom;
    keyedLayers.forEach(function(def) { def.rezoom(reshape); });
    selection.refresh(selection.current() && selection.current().layer);
  });

  hvd.states = STATES;
  hvd.stateOf = stateOf;
  hvd.widthOf = widthOf;
  hvd.detailMinZoom = DETAIL_MIN_ZOOM;
})();
