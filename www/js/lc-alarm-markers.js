// Controllers in alarm, drawn so that an operator finds them over a whole
// city: larger than any detector, a shape of their own (a diamond when
// communication is lost, a triangle for a fault) on a white halo, in a pane
// above every other layer. They belong to the Controllers layer (on and off
// with it); a click opens the controller's popup.
(function() {
  "use strict";

  var hvd = window.hvdMap;
  var live = window.hvdControllers;
  if (!hvd || !live) {
    return;
  }
  var map = hvd.map;
  var PANE = "hvd-alarm-markers";
  // Above the controllers' own markers (650), below popups (700).
  map.createPane(PANE).style.zIndex = "660";

  var SHAPES = {
    "comm-lost": "M12 2 L22 12 L12 22 L2 12 Z",
    "fault": "M12 3 L22 20 L2 20 Z"
  };
  var markers = {};  // LC number -> {marker, state}

  function sizeNow() {
    var zoom = map.getZoom();
    return zoom < 13 ? 22 : zoom < 15 ? 26 : 30;
  }

  function iconFor(props) {
    var size = sizeNow();
    var svg = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="' + size + '" height="' + size + '">' +
      '<circle cx="12" cy="12" r="11.2" class="hvd-alarm-halo"/>' +
      '<path d="' + SHAPES[props.state] + '" fill="' + hvd.palette.controller(props.state) + '" class="hvd-alarm-shape"/>' +
      "</svg>";
    return L.divIcon({html: svg, className: "hvd-alarm-marker hvd-alarm-marker-" + props.state,
                      iconSize: [size, size], iconAnchor: [size / 2, size / 2]});
  }

  function sync() {
    Object.keys(live.lcs).forEach(function(no) {
      var lc = live.lcs[no];
      var state = lc.properties && lc.properties.state;
      var kept = markers[no];
      if (!SHAPES[state] || !lc.latlng) {
        if (kept) {
          live.layer.removeLayer(kept.marker);
          delete markers[no];
        }
        return;
      }
      if (!kept) {
        var marker = L.marker(lc.latlng, {pane: PANE, keyboard: false, icon: iconFor(lc.properties),
                                          title: "LC " + no + ": " + hvd.lcWords.state(state)});
        // The popup of the controller's own marker, where the map is.
        marker.on("click", function() {
          var own = live.lcs[no];
          if (own.marker) {
            own.marker.openPopup();
          } else {
            live.open(own.properties, own.latlng);
          }
        });
        markers[no] = {marker: marker, state: state};
        live.layer.addLayer(marker);
      } else {
        kept.marker.setLatLng(lc.latlng);
        if (kept.state !== state) {
          kept.state = state;
          kept.marker.setIcon(iconFor(lc.properties));
        }
      }
    });
    Object.keys(markers).forEach(function(no) {
      if (!live.lcs[no]) {
        live.layer.removeLayer(markers[no].marker);
        delete markers[no];
      }
    });
  }

  function redrawAll() {
    Object.keys(markers).forEach(function(no) {
      markers[no].marker.setIcon(iconFor(live.lcs[no].properties));
    });
  }

  live.on("changed", sync);
  map.on("zoomend hvdpalette", redrawAll);
  hvd.alarmMarkers = {markers: markers};
})();
