// A list whose rows the keyboard walks: the list is one Tab stop (its
// current row), the arrow keys, Home and End move between rows, and Enter,
// Space or a click opens a row.
(function() {
  "use strict";

  var hvd = window.hvdMap;
  if (!hvd) {
    return;
  }

  // `list`: an <ol> or <ul> whose <li> rows carry data-key; open(row) opens one.
  hvd.keyboardList = function(list, open) {
    function rowOf(target) {
      var row = target && target.closest ? target.closest("li") : null;
      return row && row.parentNode === list ? row : null;
    }
    list.addEventListener("click", function(event) {
      var row = rowOf(event.target);
      if (row) {
        open(row);
      }
    });
    list.addEventListener("keydown", function(event) {
      var row = rowOf(event.target);
      if (!row) {
        return;
      }
      var to = {ArrowDown: row.nextElementSibling, ArrowUp: row.previousElementSibling,
                Home: list.firstElementChild, End: list.lastElementChild}[event.key];
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        open(row);
      } else if (to !== undefined) {
        event.preventDefault();
        if (to) {
          row.tabIndex = -1;
          to.tabIndex = 0;
          to.focus();
        }
      }
    });
    return {
      // After the rows were drawn anew: the Tab stop stays on the row of the
      // same key (and the focus with it), else on the first row.
      redrawn: function(stopKey, hadFocus) {
        var stop = null;
        Array.prototype.forEach.call(list.children, function(row) {
          if (!stop && row.getAttribute("data-key") === stopKey) {
            stop = row;
          }
        });
        stop = stop || list.firstElementChild;
        Array.prototype.forEach.call(list.children, function(row) { row.tabIndex = row === stop ? 0 : -1; });
        if (hadFocus && stop) {
          stop.focus();
        }
      },
      // Before drawing anew: the key of the Tab stop, and whether it has the focus.
      stop: function() {
        var row = list.querySelector('[tabindex="0"]');
        return {key: row && row.getAttribute("data-key"), focused: list.contains(document.activeElement)};
      }
    };
  };

  // Opens `popupContent`'s popup for the keyboard: it takes the focus, Escape
  // closes it and the focus goes back to `row` (found again by its key in `list`).
  hvd.focusPopup = function(popupContent, list, key) {
    if (!popupContent) {
      return;
    }
    popupContent.tabIndex = -1;
    popupContent.focus();
    // On the popup's frame, which stays when its content is drawn anew (and
    // when the popup opens again: once is enough).
    var frame = popupContent.closest(".leaflet-popup");
    if (frame && !frame.hvdClosesOnEscape) {
      frame.hvdClosesOnEscape = true;
      frame.addEventListener("keydown", function(event) {
        if (event.key === "Escape") {
          hvd.map.closePopup();
        }
      });
    }
    hvd.map.once("popupclose", function() {
      var again = list.querySelector('[data-key="' + CSS.escape(String(key)) + '"]');
      if (again) {
        again.focus();
      }
    });
  };
})();
