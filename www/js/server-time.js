// Times as the operators' clocks read them: 24-hour with seconds, in the
// server's time zone (which /api/lc/alarms names), whatever the browser's
// own locale and zone. Until the server has named its zone, times are UTC.
(function() {
  "use strict";

  var hvd = window.hvdMap;
  if (!hvd) {
    return;
  }
  var zone = {name: "UTC", abbreviation: "UTC", utcOffsetSeconds: 0};
  var formatter = makeFormatter("UTC");

  function makeFormatter(name) {
    try {
      return new Intl.DateTimeFormat("en-GB", {
        timeZone: name, hourCycle: "h23", year: "numeric", month: "2-digit", day: "2-digit",
        hour: "2-digit", minute: "2-digit", second: "2-digit"
      });
    } catch (e) {
      return null;  // a zone the browser does not know: the offset is used
    }
  }

  function pad(n) {
    return (n < 10 ? "0" : "") + n;
  }

  // {date: "2026-12-14", time: "19:16:54"} of a Date in the server's zone.
  function partsOf(date) {
    if (formatter) {
      var p = {};
      formatter.formatToParts(date).forEach(function(part) { p[part.type] = part.value; });
      return {date: p.year + "-" + p.month + "-" + p.day, time: p.hour + ":" + p.minute + ":" + p.second};
    }
    var shifted = new Date(date.getTime() + zone.utcOffsetSeconds * 1000);
    return {date: shifted.getUTCFullYear() + "-" + pad(shifted.getUTCMonth() + 1) + "-" + pad(shifted.getUTCDate()),
            time: pad(shifted.getUTCHours()) + ":" + pad(shifted.getUTCMinutes()) + ":" + pad(shifted.getUTCSeconds())};
  }

  hvd.serverTime = {
    // The zone as /api/lc/alarms gives it: {name, abbreviation, utcOffsetSeconds}.
    setZone: function(given) {
      if (!given || typeof given.utcOffsetSeconds !== "number") {
        return;
      }
      zone = {name: given.name || null, abbreviation: given.abbreviation || "", utcOffsetSeconds: given.utcOffsetSeconds};
      formatter = zone.name ? makeFormatter(zone.name) : null;
    },
    // "19:16:54", with the date before it when that is not today's; the text
    // itself when it is no time.
    format: function(value) {
      var date = value instanceof Date ? value : new Date(value);
      if (isNaN(date.getTime())) {
        return String(value);
      }
      var parts = partsOf(date);
      return parts.date === partsOf(new Date()).date ? parts.time : parts.date + " " + parts.time;
    },
    // "KST (Asia/Seoul, UTC+09:00)": which clock the times follow.
    zoneText: function() {
      var offset = Math.abs(zone.utcOffsetSeconds);
      var utc = "UTC" + (zone.utcOffsetSeconds < 0 ? "-" : "+") + pad(Math.floor(offset / 3600)) + ":" +
                pad(Math.floor(offset % 3600 / 60));
      var shown = zone.abbreviation || utc;
      var names = [zone.name, utc].filter(function(n, i, all) { return n && n !== shown && all.indexOf(n) === i; });
      return names.length ? shown + " (" + names.join(", ") + ")" : shown;
    }
  };
})();
