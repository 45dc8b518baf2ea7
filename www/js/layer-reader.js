// Reading a layer's answer: the REST envelope {"result":["<GeoJSON text>"]}
// opened into its feature collection.
//
// Started by map.js as a worker, it also fetches: the page hands it a call and
// gets the features back packed, every coordinate in one array that is moved,
// not copied, to the page. A whole city's answers are megabytes at every
// refresh; received, decoded and parsed here, they leave the page's own thread
// free to draw. Loaded as a page script, it gives map.js the same reading for
// a browser where no worker runs (window.HvdLayerAnswers).
(function(scope) {
  "use strict";

  // The GeoJSON inside a REST answer, or {error}.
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

  function isPoint(geometry) {
    return geometry && geometry.type === "Point" && Array.isArray(geometry.coordinates);
  }

  function isLine(geometry) {
    return geometry && geometry.type === "LineString" && Array.isArray(geometry.coordinates);
  }

  // Features as the page takes them across: their properties, and the points
  // and lines as [x, y, x, y, ...] with where each feature's part begins.
  // Any other geometry travels as it is.
  function pack(features) {
    var count = features.length;
    var properties = new Array(count);
    var types = new Array(count);
    var others = {};
    var pairs = 0;
    for (var i = 0; i < count; i++) {
      var geometry = features[i] && features[i].geometry;
      properties[i] = features[i] && features[i].properties;
      types[i] = isPoint(geometry) ? "Point" : isLine(geometry) ? "LineString" : null;
      if (types[i] === "Point") {
        pairs += 1;
      } else if (types[i] === "LineString") {
        pairs += geometry.coordinates.length;
      } else {
        others[i] = geometry;
      }
    }
    var offsets = new Int32Array(count + 1);
    var coordinates = new Float64Array(pairs * 2);
    var at = 0;
    var put = function(c) {
      // Not a number: NaN, which the page leaves out as it did the raw value.
      coordinates[at++] = Array.isArray(c) ? Number(c[0]) : NaN;
      coordinates[at++] = Array.isArray(c) ? Number(c[1]) : NaN;
    };
    for (var j = 0; j < count; j++) {
      offsets[j] = at;
      if (types[j] === "Point") {
        put(features[j].geometry.coordinates);
      } else if (types[j] === "LineString") {
        features[j].geometry.coordinates.forEach(put);
      }
    }
    offsets[count] = at;
    return {properties: properties, types: types, offsets: offsets, coordinates: coordinates, others: others};
  }

  // A packed feature: its geometry is made only when asked for (a refresh
  // asks only for the features that are new to the map).
  function PackedFeature(set, index) {
    this.properties = set.properties[index];
    this.set_ = set;
    this.index_ = index;
  }
  Object.defineProperty(PackedFeature.prototype, "geometry", {
    get: function() {
      var set = this.set_;
      var i = this.index_;
      if (Object.prototype.hasOwnProperty.call(set.others, i)) {
        return set.others[i];
      }
      var points = [];
      for (var at = set.offsets[i]; at < set.offsets[i + 1]; at += 2) {
        points.push([set.coordinates[at], set.coordinates[at + 1]]);
      }
      return {type: set.types[i], coordinates: set.types[i] === "Point" ? points[0] : points};
    }
  });

  function unpack(set) {
    var features = new Array(set.properties.length);
    for (var i = 0; i < features.length; i++) {
      features[i] = new PackedFeature(set, i);
    }
    return {features: features};
  }

  if (typeof document !== "undefined" || typeof importScripts !== "function") {
    scope.HvdLayerAnswers = {featureCollection: featureCollection, unpack: unpack};
    return;
  }

  // The worker: {id, url, session, timeoutMs} asks for an answer, {abort: id}
  // cancels one. It answers {id, session, packed} or {id, session, error}.
  importScripts("server-function-executor.js");
  var executor = new ServerFunctionExecutor("TServerMethods", null);
  var calls = {};
  scope.onmessage = function(event) {
    var call = event.data;
    if (call.abort !== undefined) {
      var request = calls[call.abort];
      delete calls[call.abort];
      if (request) {
        request.abort();
      }
      return;
    }
    executor.sessionName = call.session;
    executor.connectionInfo = {timeoutMs: call.timeoutMs};
    calls[call.id] = executor.send("GET", call.url, function(answer) {
      if (!calls[call.id]) {
        return;  // cancelled
      }
      delete calls[call.id];
      var collection = featureCollection(answer);
      if (collection.error !== undefined) {
        scope.postMessage({id: call.id, session: executor.sessionName, error: collection.error});
        return;
      }
      var packed = pack(collection.features);
      scope.postMessage({id: call.id, session: executor.sessionName, packed: packed},
                        [packed.offsets.buffer, packed.coordinates.buffer]);
    }, true);
  };
})(self);
