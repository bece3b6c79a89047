/* Loaded after a page of the view by browse.py (a copy of the page that ends with this script):
   works the page as a person would and writes what it found, as JSON, into <pre id="check">,
   which browse.py reads from the DOM that chromium dumps. */
(function () {
  "use strict";
  var out = { steps: [], overlaps: [], resources: [] };

  function done() {
    out.overlaps = overlaps();
    // Every address the page holds (scripts, styles, links) and every file it loaded.
    out.resources = performance.getEntriesByType("resource").map(function (r) { return r.name; });
    Array.prototype.forEach.call(document.querySelectorAll("script[src], link[href], a[href], img[src]"), function (e) {
      out.resources.push(e.src || e.href);
    });
    var pre = document.createElement("pre");
    pre.id = "check";
    pre.textContent = JSON.stringify(out);
    document.body.appendChild(pre);
  }

  // Boxes of the visible text (each text node), cut to a parent that hides what overflows;
  // every pair of boxes of different text nodes that overlap by more than a pixel each way.
  function overlaps() {
    var boxes = [];
    var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (var node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!node.nodeValue.trim()) continue;
      var parent = node.parentElement;
      if (!parent || parent.closest("noscript, title, script, style, pre#check, option, select")) continue;
      var range = document.createRange();
      range.selectNodeContents(node);
      // A box per line of the text.
      Array.prototype.forEach.call(range.getClientRects(), function (r) {
        if (r.width < 1 || r.height < 1) return;
        var box = { l: r.left, r: r.right, t: r.top, b: r.bottom, node: node };
        for (var p = parent; p && p !== document.body; p = p.parentElement) {
          var st = getComputedStyle(p);
          if (st.overflowX !== "visible" || st.overflowY !== "visible") {
            var c = p.getBoundingClientRect();
            box = { l: Math.max(box.l, c.left), r: Math.min(box.r, c.right), t: Math.max(box.t, c.top), b: Math.min(box.b, c.bottom), node: node };
          }
        }
        if (box.r - box.l < 1 || box.b - box.t < 1) return;
        box.text = node.nodeValue.trim().slice(0, 40);
        boxes.push(box);
      });
    }
    var found = [];
    for (var i = 0; i < boxes.length && found.length < 20; i++)
      for (var j = i + 1; j < boxes.length; j++) {
        var a = boxes[i], b = boxes[j];
        if (a.node === b.node) continue;
        var w = Math.min(a.r, b.r) - Math.max(a.l, b.l), h = Math.min(a.b, b.b) - Math.max(a.t, b.t);
        if (w > 1 && h > 1) found.push([a.text, b.text]);
      }
    return found;
  }

  function wait(test, then, tries) {
    if (test()) return then(true);
    if (!tries) return then(false);
    setTimeout(function () { wait(test, then, tries - 1); }, 50);
  }

  function fire(node, type) {
    node.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, view: window }));
  }

  function points() {
    return Array.prototype.map.call(document.querySelectorAll("svg.event circle.point"), function (c) {
      var t = c.querySelector("title");
      return [c.getAttribute("data-record"), t ? t.textContent : ""];
    });
  }

  function setSelect(cls, value) {
    var s = document.querySelector(".controls select." + cls);
    if (!s) return false;
    s.value = value;
    s.dispatchEvent(new Event("change", { bubbles: true }));
    return true;
  }

  // The record page: its text only.
  if (!document.getElementById("view")) {
    out.record = !!document.querySelector("table.measures");
    out.charts = document.querySelectorAll("svg.plot").length;
    return done();
  }

  out.points = points();
  out.rows = Array.prototype.map.call(document.querySelectorAll("table.records tbody tr"), function (tr) {
    return tr.getAttribute("data-record");
  });
  // Select the first point: the record's measures table must show its PGA.
  var first = document.querySelector("svg.event circle.point");
  if (!first) return failedRows();
  var name = first.getAttribute("data-record");
  fire(first, "click");
  wait(function () { return document.querySelector("#detail table.measures"); }, function (ok) {
    var cells = document.querySelectorAll('#detail table.measures tr[data-column^="PGA ("] td');
    out.selected = {
      name: name,
      loaded: ok,
      heading: (document.querySelector("#detail h2") || {}).textContent || "",
      pga: Array.prototype.map.call(cells, function (td) {
        return [td.getAttribute("data-component"), td.getAttribute("data-exact"), td.textContent];
      }),
      charts: document.querySelectorAll("#detail svg.plot").length,
    };
    // The period selector changes the chart: PSA at the first period, then at the last.
    var periods = Array.prototype.map.call(document.querySelectorAll(".controls select.period option"), function (o) { return o.value; });
    out.periods = periods.length;
    setSelect("measure", "PSA");
    setSelect("period", periods[0]);
    var a = points();
    setSelect("period", periods[periods.length - 1]);
    var b = points();
    out.psa = { first: a, last: b };
    setSelect("measure", "PGA");
    out.overlaps_event = overlaps();
    failedRows();
  }, 100);

  // Each record that failed or was rejected: selecting its row shows its reason.
  function failedRows() {
    out.failed = Array.prototype.map.call(
      document.querySelectorAll("table.records tr.st-failed, table.records tr.st-rejected"),
      function (tr) {
        var n = tr.getAttribute("data-record");
        fire(document.querySelector('table.records tr[data-record="' + CSS.escape(n) + '"]'), "click");
        return [n, (document.querySelector("#detail .reason") || {}).textContent || ""];
      });
    done();
  }
})();
