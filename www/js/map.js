// The traffic map and its layer feeds. Each layer registers itself with
// hvdMap.addLayer (map-layers.js holds the built-in ones; another script may
// add more, before or after the map has started) and is fetched for the
// visible box with a margin: every layer when the view leaves what was
// fetched, the live ones on a timer. A feed keeps its layer's age, retries a
// failed fetch on the next ticks with back-off, and cancels an outstanding
// request when a newer view is asked for. The controls (map-controls.js)
// read the feeds' state; the browser test reads it through window.hvdMap.
(function() {
  "use strict";

  var config = window.HVD_MAP_CONFIG || {};
  var refreshMs = Math.max(1, Number(config.refreshSeconds) || 5) * 1000;
  // A live layer is late after two missed refreshes, stale after 30 s.
  var LATE_MS = refreshMs * 2 + 1000;
  var STALE_MS = 30000;
  // A failed layer waits 1, 2, 4, ... ticks before its next try, at most 10 s
  // (and not at all once the database answers again: database-state.js).
  var MAX_BACKOFF_TICKS = Math.max(1, Math.floor(10000 / refreshMs));
  // The view is fetched with this much more on every side (a share of its size),
  // so that a drag does not show empty edges and short moves need no fetch.
  var FETCH_MARGIN = 0.25;

  var methods = new TServerMethods(config.connectionInfo || null);
  var answers = window.HvdLayerAnswers;
  var readerCalls = {};     // call id -> done, for the calls the worker has
  var readerSequence = 0;
  var reader = startReader();
  var map = L.map("map", {
    preferCanvas: true,
    zoomControl: true,
    // Fractional zoom: the home view fills the screen with the whole city.
    zoomSnap: 0.1,
    zoomDelta: 1,
    minZoom: config.minZoom || 10,
    maxZoom: config.maxZoom || 19
  });
  // One canvas for every vector layer: a canvas above another would take the
  // clicks meant for the features below it. Order is kept by hvdMap.reorder.
  // Little margin: the whole canvas goes to the screen at every redraw.
  var renderer = L.canvas({padding: 0.1, tolerance: 3});
  if (config.tileUrl) {
    L.tileLayer(config.tileUrl, {
      attribution: config.tileAttribution || "",
      maxZoom: config.tileMaxZoom || 19
    }).addTo(map);
  }

  var feeds = [];           // in drawing order
  var feedsByName = {};
  var drawn = {};           // name -> {box, count, at, error}: what each layer last drew
  var fetchedBounds = null; // the box the static layers were last fetched for
  var fetchedZoom = null;
  var listeners = {added: [], changed: [], drawn: []};
  var started = false;
  var tick = 0;

  var hvdMap = {
    map: map,
    renderer: renderer,
    methods: methods,
    config: config,
    drawn: drawn,
    feeds: feedsByName,
    feedList: function() { return feeds.slice(); },
    refreshMs: refreshMs,
    lateMs: LATE_MS,
    staleMs: STALE_MS,
    addLayer: addLayer,
    on: function(event, callback) { listeners[event].push(callback); },
    fetchAll: fetchAll,
    reorder: reorder,
    boxText: boxText,
    ageOf: ageOf
  };
  window.hvdMap = hvdMap;
  // Banners stack here, one under the other, never one over another.
  hvdMap.banners = L.DomUtil.create("div", "hvd-banners", map.getContainer());

  // Registers a layer. def: {name (the operation of TServerMethods that
  // answers it), title (in the switcher), update(features, bounds) -> how many
  // it shows, clear()}, and optionally: live (refreshed on every tick), minZoom
  // (not fetched below it), on (false: off at start), rank (drawing order),
  // hasFeaturesIn(bounds) (for telling an empty answer from a failure),
  // setStale(stale) (fade), order() (bring its features to the front in its
  // own order), request(box, done) -> {abort()} (another source than the operation).
  // It gets def.group, the Leaflet layer to draw into.
  function addLayer(def) {
    var group = L.featureGroup();
    var feed = {
      def: def, group: group, request: null, sequence: 0, failures: 0, retryAt: 0,
      at: null, count: 0, error: null, empty: false, stale: false, loading: false
    };
    def.group = group;
    def.rank = def.rank === undefined ? feeds.length : def.rank;
    feeds.push(feed);
    feeds.sort(function(a, b) { return a.def.rank - b.def.rank; });
    feedsByName[def.name] = feed;
    if (def.on !== false) {
      group.addTo(map);
    }
    emit("added", feed);
    if (started) {
      fetchFeed(feed, fetchedBounds || currentFetchBox());
    }
    return feed;
  }

  function emit(event, feed) {
    listeners[event].forEach(function(callback) { callback(feed); });
  }

  function isShown(feed) {
    return map.hasLayer(feed.group) && map.getZoom() >= (feed.def.minZoom || 0);
  }

  // The box to fetch: the view with its margin.
  function currentFetchBox() {
    return map.getBounds().pad(FETCH_MARGIN);
  }

  // A box as the server reads it: "W,S,E,N", plain decimals, rounded outward
  // to a millionth of a degree.
  function boxText(bounds) {
    var west = Math.max(-180, Math.floor(bounds.getWest() * 1e6) / 1e6);
    var south = Math.max(-90, Math.floor(bounds.getSouth() * 1e6) / 1e6);
    var east = Math.min(180, Math.ceil(bounds.getEast() * 1e6) / 1e6);
    var north = Math.min(90, Math.ceil(bounds.getNorth() * 1e6) / 1e6);
    return [west, south, east, north].map(function(v) { return String(Number(v.toFixed(6))); }).join(",");
  }

  function fetchAll() {
    var bounds = currentFetchBox();
    fetchedBounds = bounds;
    fetchedZoom = map.getZoom();
    feeds.forEach(function(feed) { fetchFeed(feed, bounds); });
  }

  // Asks the server for `feed`'s layer in `bounds`; a request still on its way
  // for an older view is cancelled.
  function fetchFeed(feed, bounds) {
    cancel(feed);
    if (!isShown(feed)) {
      return;
    }
    var box = boxText(bounds);
    var sequence = ++feed.sequence;
    feed.loading = true;
    emit("changed", feed);
    var done = function(answer) {
      if (sequence !== feed.sequence) {
        return;  // cancelled, or a newer request for this layer has been sent
      }
      feed.request = null;
      feed.loading = false;
      settle(feed, bounds, box, answer);
    };
    feed.request = feed.def.request ? feed.def.request(box, done) : requestOperation(feed.def.name, box, done);
  }

  // Drops what is on its way for `feed`: its answer, should it still come, is ignored.
  function cancel(feed) {
    feed.sequence++;
    if (feed.request) {
      feed.request.abort();
      feed.request = null;
    }
    if (feed.loading) {
      feed.loading = false;
      emit("changed", feed);
    }
  }

  // What the layer showed goes: fetched anew when it shows again.
  function forget(feed) {
    cancel(feed);
    feed.def.clear();
    feed.at = null;
    feed.count = 0;
    feed.error = null;
    feed.empty = false;
    delete drawn[feed.def.name];
    emit("changed", feed);
  }

  function requestOperation(name, box, done) {
    if (!reader) {
      return methods.executor.executeMethod(name, "GET", [box], done, true);
    }
    var id = ++readerSequence;
    readerCalls[id] = done;
    reader.postMessage({id: id, url: methods.executor.getMethodURL(name, "GET", [box])[0],
                        session: methods.executor.sessionName, timeoutMs: methods.executor.timeoutMs()});
    return {
      abort: function() {
        if (readerCalls[id]) {
          delete readerCalls[id];
          reader.postMessage({abort: id});
        }
      }
    };
  }

  // The layers' answers are fetched and read by a worker (layer-reader.js),
  // off the page's own thread; where none can start, by the page itself.
  function startReader() {
    try {
      var script = document.currentScript && document.currentScript.src;
      var worker = new Worker(script ? script.replace(/map\.js(\?.*)?$/, "layer-reader.js") : "js/layer-reader.js");
      worker.onmessage = function(event) {
        var reply = event.data;
        var done = readerCalls[reply.id];
        delete readerCalls[reply.id];
        if (reply.session) {
          methods.executor.sessionName = reply.session;
        }
        if (done) {
          done(reply);
        }
      };
      // A worker that fails leaves its calls and every later one to the page.
      worker.onerror = function(event) {
        reader = null;
        var waiting = readerCalls;
        readerCalls = {};
        Object.keys(waiting).forEach(function(id) {
          waiting[id]({error: "layer reader failed: " + (event.message || "not loaded")});
        });
      };
      return worker;
    } catch (e) {
      return null;
    }
  }

  function settle(feed, bounds, box, answer) {
    var collection = answer && answer.packed ? answers.unpack(answer.packed) : answers.featureCollection(answer);
    var now = Date.now();
    if (!collection.error && collection.features.length === 0 && feed.count > 0 && feed.def.hasFeaturesIn &&
        feed.def.hasFeaturesIn(bounds)) {
      // The server answers its empty answer on any failure of its own: where
      // the layer had features, nothing is a failure, not an empty city.
      collection = {empty: true};
    }
    if (collection.error || collection.empty) {
      // What is shown is no longer current: faded until an answer comes.
      if (feed.def.live) {
        setStale(feed, true);
      }
      feed.failures++;
      feed.retryAt = tick + Math.min(MAX_BACKOFF_TICKS, Math.pow(2, feed.failures - 1));
      feed.error = collection.error || null;
      feed.empty = !!collection.empty;
      drawn[feed.def.name] = {box: box, error: feed.error, empty: feed.empty, at: new Date(now)};
    } else {
      feed.failures = 0;
      feed.retryAt = 0;
      feed.error = null;
      feed.empty = false;
      feed.at = now;
      feed.count = feed.def.update(collection.features, bounds);
      drawn[feed.def.name] = {box: box, count: feed.count, at: new Date(now)};
      setStale(feed, false);
      emit("drawn", feed);
    }
    emit("changed", feed);
  }

  // How old the layer's data is (ms), or null when it has drawn nothing yet.
  function ageOf(feed) {
    return feed.at === null ? null : Date.now() - feed.at;
  }

  function setStale(feed, stale) {
    if (feed.stale !== stale) {
      feed.stale = stale;
      if (feed.def.setStale) {
        feed.def.setStale(stale);
      }
    }
  }

  // Keeps the canvas's drawing order: the layers by rank, and within a layer
  // the order its own `order` gives (the most severe on top).
  function reorder() {
    feeds.forEach(function(feed) {
      if (!map.hasLayer(feed.group)) {
        return;
      }
      if (feed.def.order) {
        feed.def.order();
      } else {
        feed.group.eachLayer(function(layer) { if (layer.bringToFront) { layer.bringToFront(); } });
      }
    });
  }

  function onTick() {
    tick++;
    var bounds = fetchedBounds || currentFetchBox();
    feeds.forEach(function(feed) {
      if (!isShown(feed)) {
        return;
      }
      var age = ageOf(feed);
      if (feed.def.live && age !== null && age > STALE_MS) {
        setStale(feed, true);
      }
      if (feed.loading) {
        return;  // a refresh never piles up behind a slow answer
      }
      var failed = feed.error !== null || feed.empty;
      if (failed) {
        if (tick >= feed.retryAt) {
          fetchFeed(feed, bounds);
        }
      } else if (feed.def.live || feed.at === null) {
        fetchFeed(feed, bounds);
      }
    });
    feeds.forEach(function(feed) { emit("changed", feed); });
  }

  // The static layers are fetched again only when the view leaves what was fetched.
  var moveTimer = null;
  map.on("moveend", function() {
    clearTimeout(moveTimer);
    moveTimer = setTimeout(function() {
      var view = map.getBounds();
      var zoomedIn = fetchedZoom !== null && map.getZoom() > fetchedZoom + 2;
      if (!fetchedBounds || !fetchedBounds.contains(view) || zoomedIn) {
        fetchAll();
      } else {
        // Layers that a zoom has just revealed are fetched for what was fetched before.
        feeds.forEach(function(feed) {
          if (isShown(feed) && feed.at === null && !feed.loading) {
            fetchFeed(feed, fetchedBounds);
          }
        });
      }
    }, 250);
  });
  map.on("zoomend", function() {
    feeds.forEach(function(feed) {
      if (map.getZoom() < (feed.def.minZoom || 0) && (feed.at !== null || feed.loading)) {
        forget(feed);  // below its zoom
      }
    });
  });
  map.on("layeradd", function(event) {
    var feed = feedOf(event.layer);
    if (feed && started) {
      fetchFeed(feed, fetchedBounds || currentFetchBox());
    }
  });
  map.on("layerremove", function(event) {
    var feed = feedOf(event.layer);
    if (feed) {
      forget(feed);
    }
  });

  function feedOf(layer) {
    for (var i = 0; i < feeds.length; i++) {
      if (feeds[i].group === layer) {
        return feeds[i];
      }
    }
    return null;
  }

  // Started by map-controls.js once the view is set (from the address or the settings).
  hvdMap.start = function() {
    if (started) {
      return;
    }
    started = true;
    fetchAll();
    setInterval(onTick, refreshMs);
  };
})();
