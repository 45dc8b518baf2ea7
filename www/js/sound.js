// An optional tone on each new alarm: off unless the operator turns it on
// (the choice is kept in the browser), a short beep made by WebAudio, at most
// one a second however many alarms come at once. A browser lets a page sound
// only after a click on it: turning the tone on is that click.
(function() {
  "use strict";

  var hvd = window.hvdMap;
  if (!hvd || !hvd.alarmList) {
    return;
  }
  var KEY = "hvd.alarms.sound";
  var AudioContext = window.AudioContext || window.webkitAudioContext;
  var on = stored();
  var context = null;
  var lastAt = 0;

  var label = L.DomUtil.create("label", "hvd-alarm-sound");
  var box = L.DomUtil.create("input", "", label);
  box.type = "checkbox";
  box.checked = on;
  box.disabled = !AudioContext;
  label.appendChild(document.createTextNode(AudioContext ? " Sound on a new alarm" : " Sound (not in this browser)"));
  var panel = hvd.alarmList.element;
  panel.insertBefore(label, panel.querySelector(".hvd-alarm-counts"));
  L.DomEvent.on(box, "change", function() {
    on = box.checked;
    keep();
    if (on) {
      play();  // the operator hears what it sounds like
    }
  });

  function stored() {
    try {
      return window.localStorage.getItem(KEY) === "1";
    } catch (e) {
      return false;
    }
  }

  function keep() {
    try {
      window.localStorage.setItem(KEY, on ? "1" : "0");
    } catch (e) {
      // a browser that keeps nothing: off again on the next page
    }
  }

  function play() {
    var now = Date.now();
    if (!on || !AudioContext || now - lastAt < 1000) {
      return;
    }
    lastAt = now;
    context = context || new AudioContext();
    if (context.state === "suspended") {
      context.resume();
    }
    var start = context.currentTime;
    var tone = context.createOscillator();
    var gain = context.createGain();
    tone.type = "sine";
    tone.frequency.value = 880;
    gain.gain.setValueAtTime(0.0001, start);
    gain.gain.exponentialRampToValueAtTime(0.3, start + 0.02);
    gain.gain.exponentialRampToValueAtTime(0.0001, start + 0.3);
    tone.connect(gain);
    gain.connect(context.destination);
    tone.start(start);
    tone.stop(start + 0.35);
    hvd.alarmSound.played++;
  }

  hvd.alarmSound = {play: play, played: 0, enabled: function() { return on; }};
})();
