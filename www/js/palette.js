// The colours the map draws in. "system": the signal system's own colours of
// saturation (those the server names the states by) and our controller
// colours; "safe": colours an operator with protanopia or deuteranopia tells
// apart, ordered by lightness as well as hue (free blue, busy orange,
// saturated dark red), with the same widths, dashes and shapes as the other.
// The choice is kept in the address (&palette=safe) and offered in the legend.
(function() {
  "use strict";

  var hvd = window.hvdMap;
  if (!hvd) {
    return;
  }
  var map = hvd.map;

  var PALETTES = {
    system: {
      title: "System colours",
      saturation: {
        nodata: {colour: "#696969", border: "#4c4c4c"},
        free: {colour: "#31c22f", border: "#2baf29"},
        busy: {colour: "#f1ba00", border: "#cfa000"},
        saturated: {colour: "#dc1219", border: "#c11016"}
      },
      controllers: {
        "comm-lost": "#d7191c", "fault": "#fd8d3c", "normal": "#1a9641", "no-data": "#969696",
        "not-monitored": "#d9d9d9"
      }
    },
    safe: {
      title: "Colour-blind safe",
      saturation: {
        nodata: {colour: "#8c8c8c", border: "#5e5e5e"},
        free: {colour: "#2166ac", border: "#174a7c"},
        busy: {colour: "#e69f00", border: "#a87400"},
        saturated: {colour: "#a50f15", border: "#67000d"}
      },
      controllers: {
        "comm-lost": "#1a1a1a", "fault": "#e66101", "normal": "#4f8fc9", "no-data": "#a6a6a6",
        "not-monitored": "#e0e0e0"
      }
    }
  };
  var DEFAULT = "system";
  var current = DEFAULT;

  function set(name) {
    var wanted = PALETTES[name] ? name : DEFAULT;
    if (wanted === current) {
      return;
    }
    current = wanted;
    picker.value = current;
    map.fire("hvdpalette");
  }

  // The chooser, placed in the legend by the side panel.
  var box = L.DomUtil.create("div", "hvd-panel hvd-palette");
  var label = L.DomUtil.create("label", "", box);
  label.textContent = "Colours ";
  var picker = L.DomUtil.create("select", "", label);
  Object.keys(PALETTES).forEach(function(name) {
    var option = L.DomUtil.create("option", "", picker);
    option.value = name;
    option.textContent = PALETTES[name].title;
  });
  picker.value = current;
  L.DomEvent.on(picker, "change", function() { set(picker.value); });

  hvd.palette = {
    element: box,
    name: function() { return current; },
    set: set,
    // The fill and border of a saturation state (its key: nodata, free, busy, saturated).
    saturation: function(key) {
      var table = PALETTES[current].saturation;
      return table[key] || table.nodata;
    },
    controller: function(state) {
      var table = PALETTES[current].controllers;
      return table[state] || table["no-data"];
    }
  };

  // Kept in the address; absent means the system's colours.
  (hvd.addressParts = hvd.addressParts || []).push({
    key: "palette",
    check: function(value) { return PALETTES[value] ? null : "there is no palette \"" + value + "\""; },
    apply: function(value) { set(value || DEFAULT); },
    value: function() { return current === DEFAULT ? null : current; }
  });
})();
