// The one side panel that holds every panel of the console: alarms, layers
// with their state, and the legend, in sections that fold, beside the map
// (below it on a narrow screen) rather than over it, so that no panel covers
// another or a control of the map. The panel folds away whole; whether it
// is open is kept in the browser.
(function() {
  "use strict";

  var hvd = window.hvdMap;
  if (!hvd || !hvd.map) {
    return;
  }
  var map = hvd.map;
  var OPEN_KEY = "hvd.console.open";
  var NARROW = window.matchMedia("(max-width: 600px)");

  var side = document.createElement("aside");
  side.className = "hvd-side";
  side.id = "hvd-side";
  side.setAttribute("aria-label", "Find, alarms, worst links, layers and legend");
  var toggle = L.DomUtil.create("button", "hvd-side-toggle", side);
  toggle.type = "button";
  toggle.setAttribute("aria-controls", "hvd-side-body");
  var toggleText = L.DomUtil.create("span", "", toggle);
  var body = L.DomUtil.create("div", "hvd-side-body", side);
  body.id = "hvd-side-body";
  document.body.appendChild(side);

  // The panels the other scripts made, moved out of the map's corners.
  section("find", hvd.search && hvd.search.element, "Find");
  var alarms = section("alarms", hvd.alarmList && hvd.alarmList.element, "Alarms");
  section("worst", hvd.worstLinks && hvd.worstLinks.element, "Worst links");
  section("layers", [".leaflet-control-layers", ".hvd-status-box"], "Layers");
  section("legend", [hvd.palette && hvd.palette.element, ".hvd-lc-legend", ".hvd-legend"], "Legend");
  // The alarm count is the section's own heading, seen while it is folded.
  var alarmTitle = alarms && alarms.body.querySelector("h2");
  if (alarmTitle) {
    alarms.summary.textContent = "";
    alarms.summary.appendChild(alarmTitle);
  }

  function section(name, what, title) {
    var elements = [];
    (Array.isArray(what) ? what : [what]).forEach(function(item) {
      var element = typeof item === "string" ? document.querySelector(item) : item;
      if (element) {
        elements.push(element);
      }
    });
    if (elements.length === 0) {
      return null;
    }
    var box = L.DomUtil.create("details", "hvd-section hvd-section-" + name, body);
    box.open = true;
    var summary = L.DomUtil.create("summary", "", box);
    summary.textContent = title;
    var inside = L.DomUtil.create("div", "hvd-section-body", box);
    elements.forEach(function(element) { inside.appendChild(element); });
    return {box: box, summary: summary, body: inside};
  }

  function storedOpen() {
    try {
      var kept = window.localStorage.getItem(OPEN_KEY);
      return kept === null ? null : kept === "1";
    } catch (e) {
      return null;
    }
  }

  // Open unless the operator folded it; on a narrow screen folded unless opened.
  function setOpen(open, keep) {
    document.body.classList.toggle("hvd-side-open", open);
    document.body.classList.toggle("hvd-side-closed", !open);
    toggle.setAttribute("aria-expanded", String(open));
    toggleText.textContent = open ? "Hide panel" : "Alarms, layers, legend";
    body.hidden = !open;
    if (keep) {
      try {
        window.localStorage.setItem(OPEN_KEY, open ? "1" : "0");
      } catch (e) {
        // a browser that keeps nothing: the panel starts as the screen suggests
      }
    }
    keepCentre();
  }

  // The map's new size keeps the centre exactly where it was (the address names it).
  function keepCentre() {
    var centre = map.getCenter();
    map.invalidateSize({pan: false});
    map.setView(centre, map.getZoom(), {reset: true});
  }
  L.DomEvent.on(toggle, "click", function() {
    setOpen(toggle.getAttribute("aria-expanded") !== "true", true);
  });
  var kept = storedOpen();
  setOpen(kept === null ? !NARROW.matches : kept, false);
  NARROW.addEventListener("change", keepCentre);

  // While folded, the toggle shows the alarm count.
  map.on("hvdalarms", function() {
    if (toggle.getAttribute("aria-expanded") !== "true" && alarmTitle) {
      toggleText.textContent = alarmTitle.textContent + " - show panel";
    }
  });

  hvd.consolePanel = {element: side, setOpen: function(open) { setOpen(open, true); }};
})();
