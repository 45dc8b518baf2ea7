// Finds a controller by number or name, a node by id or name and a road by
// name, and goes there. Controllers come from the status layer of the whole
// city, nodes from the Node layer over the city's extent (both read at the
// first search and kept a minute), roads from the saturation list
// (worst-links.js) and the plain links drawn now. The first match is shown at
// once; the others are listed to choose from.
(function() {
  "use strict";

  var hvd = window.hvdMap;
  if (!hvd) {
    return;
  }
  var map = hvd.map;
  var config = hvd.config;
  var base = (config.connectionInfo && config.connectionInfo.baseUrl) || "";
  var KEPT_MS = 60000;
  var PER_KIND = 6;  // results listed of each kind: a common name does not hide the other kinds
  var WORLD = "-180,-90,180,90";

  var form = L.DomUtil.create("form", "hvd-search");
  form.setAttribute("role", "search");
  var input = L.DomUtil.create("input", "", form);
  input.type = "search";
  input.placeholder = "Controller, node or road";
  input.setAttribute("aria-label", "Find a controller by number or name, a node by id or name, or a road by name");
  var button = L.DomUtil.create("button", "", form);
  button.type = "submit";
  button.textContent = "Find";
  var note = L.DomUtil.create("p", "hvd-search-note", form);
  note.setAttribute("role", "status");
  var list = L.DomUtil.create("ol", "hvd-search-results", form);
  list.setAttribute("aria-label", "Places found");
  var keys = hvd.keyboardList(list, function(row) { go(results[Number(row.getAttribute("data-key"))], row); });
  var results = [];

  var sources = {controllers: {at: 0, items: null}, nodes: {at: 0, items: null}};

  function fetchJson(url) {
    return fetch(url, {cache: "no-store"}).then(function(answer) {
      if (!answer.ok) {
        throw new Error("HTTP " + answer.status);
      }
      return answer.json();
    });
  }

  function fresh(source) {
    return source.items && Date.now() - source.at < KEPT_MS;
  }

  function controllers() {
    var source = sources.controllers;
    if (fresh(source)) {
      return Promise.resolve(source.items);
    }
    return fetchJson(base + "/api/lc/status?bbox=" + WORLD).then(function(answer) {
      source.items = answer.features.filter(function(f) { return f.geometry; }).map(function(f) {
        return {props: f.properties, latlng: L.latLng(f.geometry.coordinates[1], f.geometry.coordinates[0])};
      });
      source.at = Date.now();
      return source.items;
    });
  }

  // The nodes of the city's extent (from the alarms' answer), else of the view.
  function nodes() {
    var source = sources.nodes;
    if (fresh(source)) {
      return Promise.resolve(source.items);
    }
    var box = hvd.boxText(hvd.cityExtent && hvd.cityExtent.isValid() ? hvd.cityExtent : map.getBounds());
    return new Promise(function(resolve, reject) {
      hvd.methods.executor.executeMethod("Node", "GET", [box], function(answer) {
        try {
          source.items = JSON.parse(answer.result[0]).features.map(function(f) {
            var c = f.geometry.coordinates;
            return {id: String(f.properties.NODE_ID), name: f.properties.NODE_NAME || "",
                    latlng: L.latLng(Number(c[1]), Number(c[0]))};
          });
          source.at = Date.now();
          resolve(source.items);
        } catch (e) {
          reject(new Error("the nodes could not be read"));
        }
      }, true);
    });
  }

  // Roads by name: the ends of each of their links.
  function roads() {
    var byName = {};
    function add(name, latlngs) {
      if (!name || name === "-") {
        return;
      }
      var road = byName[name] || (byName[name] = {name: name, bounds: L.latLngBounds([])});
      latlngs.forEach(function(ll) { road.bounds.extend(ll); });
    }
    (hvd.linkSaturation ? hvd.linkSaturation.links() : []).forEach(function(link) {
      if (link.ends) {
        add(link.road, link.ends.map(function(c) { return L.latLng(c[1], c[0]); }));
      }
    });
    var plain = hvd.feeds.Link && hvd.feeds.Link.def.items();
    Object.keys(plain || {}).forEach(function(id) {
      add(plain[id].road, plain[id].layer.getLatLngs());
    });
    return Object.keys(byName).map(function(name) { return byName[name]; });
  }

  function contains(text, wanted) {
    return String(text || "").toLowerCase().indexOf(wanted) >= 0;
  }

  function nameRank(name, wanted) {
    return String(name).toLowerCase() === wanted ? 1 : 2;
  }

  // Exact numbers and ids first, then whole names, then names that hold the text.
  function find(text) {
    var wanted = text.toLowerCase();
    var found = [];
    var failures = [];
    var lcs = controllers().catch(function(e) { failures.push("controllers: " + e.message); return []; });
    var nodeList = nodes().catch(function(e) { failures.push("nodes: " + e.message); return []; });
    var roadList = hvd.linkSaturation ? hvd.linkSaturation.ensure() : Promise.resolve();
    return Promise.all([lcs, nodeList, roadList]).then(function(both) {
      both[0].forEach(function(lc) {
        if (String(lc.props.lcNo) === text) {
          found.push({rank: 0, kind: "Controller", text: "LC " + lc.props.lcNo + (lc.props.name ? " " + lc.props.name : ""), lc: lc});
        } else if (contains(lc.props.name, wanted)) {
          found.push({rank: nameRank(lc.props.name, wanted), kind: "Controller",
                      text: "LC " + lc.props.lcNo + " " + lc.props.name, lc: lc});
        }
      });
      both[1].forEach(function(node) {
        var exact = node.id.toLowerCase() === wanted;
        if (exact || contains(node.name, wanted)) {
          found.push({rank: exact ? 0 : nameRank(node.name, wanted), kind: "Node",
                      text: (node.name || "node") + " (" + node.id + ")",
                      bounds: L.latLngBounds([node.latlng]), zoom: 17});
        }
      });
      roads().forEach(function(road) {
        if (contains(road.name, wanted)) {
          found.push({rank: nameRank(road.name, wanted), kind: "Road", text: road.name,
                      bounds: road.bounds, zoom: 16});
        }
      });
      found.sort(function(a, b) { return a.rank - b.rank || a.text.localeCompare(b.text); });
      var listed = {};
      var shown = found.filter(function(result) {
        listed[result.kind] = (listed[result.kind] || 0) + 1;
        return listed[result.kind] <= PER_KIND;
      });
      return {found: shown, total: found.length, failures: failures};
    });
  }

  function go(result, row) {
    if (!result) {
      return;
    }
    if (result.lc) {
      window.hvdControllers.open(result.lc.props, result.lc.latlng);
      if (row) {
        hvd.focusPopup(document.querySelector(".leaflet-popup .hvd-lc-popup"), list, row.getAttribute("data-key"));
      }
    } else if (result.bounds.getNorthEast().equals(result.bounds.getSouthWest())) {
      map.setView(result.bounds.getCenter(), Math.max(map.getZoom(), result.zoom));
    } else {
      map.fitBounds(result.bounds.pad(0.1), {maxZoom: result.zoom});
    }
    map.fire("hvdfound", {kind: result.kind, text: result.text});
  }

  L.DomEvent.on(form, "submit", function(event) {
    L.DomEvent.preventDefault(event);
    var text = input.value.trim();
    list.textContent = "";
    results = [];
    if (!text) {
      note.textContent = "";
      return;
    }
    note.textContent = "Searching...";
    find(text).then(function(answer) {
      results = answer.found;
      results.forEach(function(result, index) {
        var row = L.DomUtil.create("li", "hvd-search-result", list);
        row.setAttribute("data-key", String(index));
        row.tabIndex = -1;
        var kind = L.DomUtil.create("span", "hvd-search-kind", row);
        kind.textContent = result.kind;
        row.appendChild(document.createTextNode(" " + result.text));
      });
      keys.redrawn(null, false);
      var unread = answer.failures.length ? " (not read: " + answer.failures.join("; ") + ")" : "";
      note.textContent = results.length === 0 ? "Nothing found for \"" + text + "\"" + unread + "." :
        "Showing " + results[0].kind.toLowerCase() + " " + results[0].text +
        (answer.total > 1 ? "; " + answer.total + " found" + (answer.total > results.length ? ", " + results.length + " listed" : "") : "") +
        unread + ".";
      go(results[0]);
    });
  });

  hvd.search = {element: form};
})();
