/* The pages of smfreq's runs in the browser: a record's page (report.html, its data in view.js)
   and the event view of a batch (index.html). Draws plain SVG; loads nothing but the records'
   data scripts from their folders (a page opened from the disk may load a script, never fetch a
   file). Text read from the files is set as text, never as markup. */
var smfreqView = (function () {
  "use strict";
  var SVGNS = "http://www.w3.org/2000/svg";
  var COLOURS = ["#1f5fa8", "#c0392b", "#2e8b3a"];
  var PAIR = { RotD50: "#000000", RotD100: "#7a4fa0", GM: "#b8860b" };
  var MOTION = { acc: "acceleration", vel: "velocity", disp: "displacement" };
  var PEAK = { acc: "PGA", vel: "PGV", disp: "PGD" };
  var records = {};
  var waiting = {};

  // --- small helpers ------------------------------------------------------------------------

  function el(tag, attrs, parent, text) {
    var e = document.createElement(tag);
    for (var k in attrs || {}) if (attrs[k] != null) e.setAttribute(k, attrs[k]);
    if (text != null) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  }

  function svgEl(tag, attrs, parent, text) {
    var e = document.createElementNS(SVGNS, tag);
    for (var k in attrs || {}) if (attrs[k] != null) e.setAttribute(k, attrs[k]);
    if (text != null) e.textContent = text;
    if (parent) parent.appendChild(e);
    return e;
  }

  // A number as a person reads it: so many significant digits (4), no trailing zeros.
  function fmt(v, digits) {
    if (v == null || typeof v !== "number" || !isFinite(v)) return "—";
    var s = v.toPrecision(digits || 4).split("e");
    if (s[0].indexOf(".") >= 0) s[0] = s[0].replace(/0+$/, "").replace(/\.$/, "");
    return s.length > 1 ? s[0] + "e" + s[1].replace("+", "") : s[0];
  }

  // A time on the grid of the samples: as many decimals as the step needs.
  function fmtTime(t, dt) {
    if (t == null || !isFinite(t)) return "—";
    var d = dt > 0 ? Math.min(6, Math.max(0, Math.ceil(-Math.log10(dt) - 1e-9))) : 3;
    return t.toFixed(d);
  }

  function finite(v) {
    return typeof v === "number" && isFinite(v);
  }

  function componentName(data, c) {
    var n = data.components ? data.components[c] : null;
    var col = "comp" + (c + 1);
    return n && n !== col ? n : col;
  }

  // --- charts -------------------------------------------------------------------------------

  function niceTicks(lo, hi, count) {
    var span = hi - lo;
    if (!(span > 0)) return [lo];
    var step = Math.pow(10, Math.floor(Math.log10(span / count)));
    var f = span / count / step;
    step *= f >= 5 ? 10 : f >= 2 ? 5 : f >= 1.4 ? 2 : 1;
    var out = [];
    for (var v = Math.ceil(lo / step) * step; v <= hi + step * 1e-9; v += step)
      out.push(Math.abs(v) < step * 1e-9 ? 0 : v);
    return out;
  }

  function logTicks(lo, hi) {
    var out = [];
    var e0 = Math.floor(Math.log10(lo)),
      e1 = Math.ceil(Math.log10(hi));
    var mult = e1 - e0 <= 2 ? [1, 2, 5] : [1];
    for (var e = e0; e <= e1; e++)
      for (var m = 0; m < mult.length; m++) {
        var v = mult[m] * Math.pow(10, e);
        if (v >= lo * (1 - 1e-9) && v <= hi * (1 + 1e-9)) out.push(v);
      }
    if (e1 - e0 > 8) out = out.filter(function (v, i) { return i % 2 === 0; });
    return out;
  }

  // One chart: o = {width, height, xlog, ylog, xlabel, ylabel, title, series: [{name, colour,
  // x, y, dash, width, points, ids}], vlines: [{x, label, colour}], span: [x0, x1] (shaded),
  // marks: [{x, y, label}], symmetric, group (charts that zoom together), onpick(id)}.
  // Drag a box to zoom, double-click to see everything; the values under the cursor are
  // written above the chart.
  function Chart(parent, o) {
    this.o = o;
    this.W = o.width || 560;
    this.H = o.height || 220;
    this.L = 66;
    this.R = 14;
    this.T = 8;
    this.B = o.xlabel ? 40 : 24;
    this.box = el("div", { class: "chart-box" }, parent);
    var head = el("div", { class: "chart-title" }, this.box, o.title || "");
    // The legend: the curves' names in their colours, beside the title.
    o.series.forEach(function (s, k) {
      if (s.name && !s.points && !s.nolegend)
        el("span", { class: "key", style: "color:" + (s.colour || COLOURS[k % 3]) }, head, s.name);
    });
    this.readout = el("div", { class: "readout" }, this.box, "\u00a0");
    this.svg = svgEl("svg", {
      class: "plot" + (o.cls ? " " + o.cls : ""),
      width: this.W,
      height: this.H,
      viewBox: "0 0 " + this.W + " " + this.H,
    }, this.box);
    this.full = this.extent();
    this.view = null;
    if (o.group) o.group.push(this);
    this.draw();
    this.listen();
  }

  Chart.prototype.extent = function () {
    var o = this.o;
    var xs = [], ys = [];
    function take(arr, log, out) {
      for (var i = 0; i < arr.length; i++) {
        var v = arr[i];
        if (finite(v) && (!log || v > 0)) out.push(v);
      }
    }
    o.series.forEach(function (s) {
      take(s.x, o.xlog, xs);
      take(s.y, o.ylog, ys);
    });
    (o.marks || []).forEach(function (m) {
      if (finite(m.y) && (!o.ylog || m.y > 0)) ys.push(m.y);
    });
    if (o.xrange) xs = xs.concat(o.xrange);
    var x0 = Math.min.apply(null, xs.length ? xs : [o.xlog ? 1 : 0]);
    var x1 = Math.max.apply(null, xs.length ? xs : [o.xlog ? 10 : 1]);
    var y0 = Math.min.apply(null, ys.length ? ys : [o.ylog ? 1 : -1]);
    var y1 = Math.max.apply(null, ys.length ? ys : [o.ylog ? 10 : 1]);
    if (o.symmetric) {
      var top = Math.max(Math.abs(y0), Math.abs(y1)) * 1.08 || 1;
      y0 = -top;
      y1 = top;
    } else if (o.ylog) {
      y0 /= 1.3;
      y1 *= 1.3;
    } else {
      var pad = (y1 - y0) * 0.05 || 1;
      y0 -= pad;
      y1 += pad;
    }
    if (o.xlog && o.series.some(function (s) { return s.points; })) {
      x0 /= 1.3;
      x1 *= 1.3;
    }
    if (o.xlog && x1 <= x0 * 1.0001) {
      x0 /= 2;
      x1 *= 2;
    }
    if (!o.xlog && !(x1 > x0)) {
      x0 -= 1;
      x1 += 1;
    }
    if (o.ylog && y1 <= y0 * 1.0001) {
      y0 /= 2;
      y1 *= 2;
    }
    return { x0: x0, x1: x1, y0: y0, y1: y1 };
  };

  Chart.prototype.sx = function (v) {
    var r = this.view || this.full, o = this.o;
    var a = o.xlog ? Math.log10(v) : v, lo = o.xlog ? Math.log10(r.x0) : r.x0;
    var hi = o.xlog ? Math.log10(r.x1) : r.x1;
    return this.L + ((a - lo) / (hi - lo)) * (this.W - this.L - this.R);
  };

  Chart.prototype.sy = function (v) {
    var r = this.view || this.full, o = this.o;
    var a = o.ylog ? Math.log10(v) : v, lo = o.ylog ? Math.log10(r.y0) : r.y0;
    var hi = o.ylog ? Math.log10(r.y1) : r.y1;
    return this.H - this.B - ((a - lo) / (hi - lo)) * (this.H - this.T - this.B);
  };

  Chart.prototype.inverse = function (px, py) {
    var r = this.view || this.full, o = this.o;
    var fx = (px - this.L) / (this.W - this.L - this.R);
    var fy = (this.H - this.B - py) / (this.H - this.T - this.B);
    function back(f, lo, hi, log) {
      return log ? Math.pow(10, Math.log10(lo) + f * (Math.log10(hi) - Math.log10(lo))) : lo + f * (hi - lo);
    }
    return [back(fx, r.x0, r.x1, o.xlog), back(fy, r.y0, r.y1, o.ylog)];
  };

  Chart.prototype.draw = function () {
    var o = this.o, svg = this.svg, self = this;
    while (svg.firstChild) svg.removeChild(svg.firstChild);
    var r = this.view || this.full;
    var L = this.L, R = this.R, T = this.T, B = this.B, W = this.W, H = this.H;
    var clipId = "clip" + Math.random().toString(36).slice(2);
    var defs = svgEl("defs", {}, svg);
    svgEl("rect", { x: L, y: T, width: W - L - R, height: H - T - B }, svgEl("clipPath", { id: clipId }, defs));
    svgEl("rect", { x: L, y: T, width: W - L - R, height: H - T - B, class: "frame" }, svg);
    var nx = Math.max(2, Math.floor((W - L - R) / 70)), ny = Math.max(4, Math.floor((H - T - B) / 28));
    var xt = o.xlog ? logTicks(r.x0, r.x1) : niceTicks(r.x0, r.x1, nx);
    var yt = o.ylog ? logTicks(r.y0, r.y1) : niceTicks(r.y0, r.y1, ny);
    // A logarithmic axis of less than a decade or so: ticks at round numbers within it.
    if (xt.length < 2) xt = niceTicks(r.x0, r.x1, nx);
    if (yt.length < 2) yt = niceTicks(r.y0, r.y1, ny);
    xt.forEach(function (v) {
      var x = self.sx(v);
      svgEl("line", { x1: x, x2: x, y1: T, y2: H - B, class: "grid" }, svg);
      svgEl("text", { x: x, y: H - B + 13, class: "tick", "text-anchor": "middle" }, svg, fmt(v, 3));
    });
    yt.forEach(function (v) {
      var y = self.sy(v);
      svgEl("line", { x1: L, x2: W - R, y1: y, y2: y, class: "grid" }, svg);
      svgEl("text", { x: L - 4, y: y + 4, class: "tick", "text-anchor": "end" }, svg, fmt(v, 3));
    });
    if (o.xlabel)
      svgEl("text", { x: (L + W - R) / 2, y: H - 6, class: "axis", "text-anchor": "middle" }, svg, o.xlabel);
    if (o.ylabel)
      svgEl("text", {
        class: "axis",
        "text-anchor": "middle",
        transform: "translate(12 " + (T + H - B) / 2 + ") rotate(-90)",
      }, svg, o.ylabel);
    var g = svgEl("g", { "clip-path": "url(#" + clipId + ")" }, svg);
    if (o.span) {
      var a = Math.max(this.sx(o.span[0]), L), b = Math.min(this.sx(o.span[1]), W - R);
      if (b > a) svgEl("rect", { x: a, y: T, width: b - a, height: H - T - B, class: "span" }, g);
    }
    (o.vlines || []).forEach(function (v) {
      if (!finite(v.x) || (o.xlog && v.x <= 0)) return;
      var x = self.sx(v.x);
      svgEl("line", { x1: x, x2: x, y1: T, y2: H - B, class: "vline", stroke: v.colour || "#777" }, g);
      if (v.label) {
        var t = svgEl("title", {}, null, v.label);
        g.lastChild.appendChild(t);
      }
    });
    o.series.forEach(function (s, k) {
      if (s.points) {
        for (var i = 0; i < s.x.length; i++) {
          var x = s.x[i], y = s.y[i];
          if (!finite(x) || !finite(y) || (o.xlog && x <= 0) || (o.ylog && y <= 0)) continue;
          var c = svgEl("circle", {
            cx: self.sx(x).toFixed(1),
            cy: self.sy(y).toFixed(1),
            r: s.ids && s.ids[i] === o.selected ? 6.5 : 4.5,
            fill: s.colours ? s.colours[i] : s.colour,
            class: "point" + (s.ids && s.ids[i] === o.selected ? " selected" : ""),
            "data-record": s.ids ? s.ids[i] : null,
          }, g);
          svgEl("title", {}, c, (s.ids ? s.ids[i] + ": " : "") + fmt(x) + ", " + fmt(y));
          if (o.onpick && s.ids) {
            c.addEventListener("click", (function (id) {
              return function (ev) {
                ev.stopPropagation();
                o.onpick(id);
              };
            })(s.ids[i]));
          }
        }
        return;
      }
      var d = [], pen = false;
      for (var j = 0; j < s.x.length; j++) {
        var xv = s.x[j], yv = s.y[j];
        if (!finite(xv) || !finite(yv) || (o.xlog && xv <= 0) || (o.ylog && yv <= 0)) {
          pen = false;
          continue;
        }
        d.push((pen ? "L" : "M") + self.sx(xv).toFixed(1) + " " + self.sy(yv).toFixed(1));
        pen = true;
      }
      if (d.length)
        svgEl("path", {
          d: d.join(""),
          fill: "none",
          stroke: s.colour || COLOURS[k % 3],
          "stroke-width": s.width || 1,
          "stroke-dasharray": s.dash || null,
          class: "curve",
        }, g);
    });
    (o.marks || []).forEach(function (m) {
      if (!finite(m.x) || !finite(m.y)) return;
      var c = svgEl("circle", { cx: self.sx(m.x), cy: self.sy(m.y), r: 3.5, class: "peak" }, g);
      svgEl("title", {}, c, m.label);
    });
  };

  Chart.prototype.listen = function () {
    var self = this, svg = this.svg, o = this.o;
    var start = null, band = null;
    function pos(ev) {
      var b = svg.getBoundingClientRect();
      return [(ev.clientX - b.left) * (self.W / b.width), (ev.clientY - b.top) * (self.H / b.height)];
    }
    svg.addEventListener("mousedown", function (ev) {
      var p = pos(ev);
      if (p[0] < self.L || p[0] > self.W - self.R) return;
      start = p;
      band = svgEl("rect", { class: "zoom", x: p[0], y: p[1], width: 0, height: 0 }, svg);
      ev.preventDefault();
    });
    svg.addEventListener("mousemove", function (ev) {
      var p = pos(ev);
      if (start && band) {
        band.setAttribute("x", Math.min(start[0], p[0]));
        band.setAttribute("y", Math.min(start[1], p[1]));
        band.setAttribute("width", Math.abs(p[0] - start[0]));
        band.setAttribute("height", Math.abs(p[1] - start[1]));
      }
      self.showValue(p);
    });
    svg.addEventListener("mouseup", function (ev) {
      if (!start) return;
      var p = pos(ev), a = self.inverse(start[0], start[1]), b = self.inverse(p[0], p[1]);
      start = null;
      if (band) band.remove();
      band = null;
      if (Math.abs(p[0] - self.sx(a[0])) < 5) return;
      var v = {
        x0: Math.min(a[0], b[0]),
        x1: Math.max(a[0], b[0]),
        y0: Math.min(a[1], b[1]),
        y1: Math.max(a[1], b[1]),
      };
      // A box flat in height zooms the time (or frequency) only.
      if (Math.abs(p[1] - self.sy(a[1])) < 5) {
        var cur = self.view || self.full;
        v.y0 = cur.y0;
        v.y1 = cur.y1;
      }
      self.zoom(v, true);
    });
    svg.addEventListener("dblclick", function () {
      self.zoom(null, true);
    });
    svg.addEventListener("mouseleave", function () {
      start = null;
      if (band) band.remove();
      band = null;
    });
  };

  // The view of the chart (null: everything); charts of one group follow its x range.
  Chart.prototype.zoom = function (v, spread) {
    this.view = v;
    this.draw();
    var self = this;
    if (spread && this.o.group)
      this.o.group.forEach(function (c) {
        if (c === self) return;
        if (!v) return c.zoom(null, false);
        var f = c.full;
        c.zoom({ x0: v.x0, x1: v.x1, y0: (c.view || f).y0, y1: (c.view || f).y1 }, false);
      });
  };

  // The value of each curve at the cursor's x (the nearest point), as text above the chart.
  Chart.prototype.showValue = function (p) {
    var o = this.o;
    if (p[0] < this.L || p[0] > this.W - this.R) return;
    var xy = this.inverse(p[0], p[1]);
    var parts = [(o.xname || "x") + " " + fmt(xy[0])];
    if (o.series.some(function (s) { return s.points; })) {
      parts.push((o.yname || "y") + " " + fmt(xy[1]));
    } else {
      o.series.forEach(function (s) {
        if (!s.name || s.nolegend) return;
        var best = -1, dist = Infinity;
        for (var i = 0; i < s.x.length; i++) {
          var d = Math.abs(s.x[i] - xy[0]);
          if (d < dist && finite(s.y[i])) {
            dist = d;
            best = i;
          }
        }
        if (best >= 0) parts.push(s.name + " " + fmt(s.y[best]));
      });
    }
    this.readout.textContent = parts.join(" · ") + (o.unit ? " (" + o.unit + ")" : "");
  };

  // --- a record -----------------------------------------------------------------------------

  // The record's data: from its script (the folder's view.js, loaded once) into done(data), or
  // done(null) when it cannot be loaded.
  function load(name, src, done) {
    if (records[name]) return done(records[name]);
    (waiting[name] = waiting[name] || []).push(done);
    if (waiting[name].length > 1) return;
    var s = document.createElement("script");
    s.src = src;
    s.onerror = function () {
      var cbs = waiting[name] || [];
      delete waiting[name];
      cbs.forEach(function (cb) { cb(null); });
    };
    document.head.appendChild(s);
  }

  function smfreqRecord(name, data) {
    records[name] = data;
    var cbs = waiting[name] || [];
    delete waiting[name];
    cbs.forEach(function (cb) { cb(data); });
  }

  function measureOf(data, label, q) {
    var m = data.measures && data.measures.values ? data.measures.values[label] : null;
    return m && finite(m[q]) ? m[q] : null;
  }

  function timeOf(data, label, q) {
    var m = data.measures && data.measures.times ? data.measures.times[label] : null;
    return m && finite(m[q]) ? m[q] : null;
  }

  function drawWaves(parent, data) {
    var w = data.waves;
    if (!w || !w.motions || !w.motions.length) return;
    el("h3", {}, parent, "Waveforms" + (w.k > 1 ? " (least and greatest of every " + w.k + " samples)" : ""));
    var grid = el("div", { class: "waves" }, parent);
    var group = [];
    w.motions.forEach(function (m) {
      var n = m.y[0].length;
      var t = new Array(n);
      // Every stretch of k samples gives two values: its least and greatest, at its middle.
      for (var i = 0; i < n; i++) t[i] = w.k > 1 ? w.t0 + (Math.floor(i / 2) + 0.5) * w.step : w.t0 + i * w.step;
      var top = 0;
      m.y.forEach(function (ys, c) {
        if (data.missing && data.missing[c]) return;
        ys.forEach(function (v) { if (finite(v)) top = Math.max(top, Math.abs(v)); });
      });
      for (var c = 0; c < 3; c++) {
        if (data.missing && data.missing[c]) continue;
        var label = "comp" + (c + 1);
        var q = PEAK[m.key];
        var pv = q ? measureOf(data, label, q) : null, pt = q ? timeOf(data, label, q) : null;
        var marks = [];
        var title = componentName(data, c) + ": " + (MOTION[m.key] || m.key) + " (" + m.unit + ")";
        if (pv != null && pt != null) {
          // The peak's sign: that of the larger value drawn for its stretch of samples.
          var b = Math.floor((pt - w.t0) / w.step + 1e-9), sign = 1;
          if (w.k > 1 && b >= 0 && 2 * b + 1 < n) sign = Math.abs(m.y[c][2 * b]) > Math.abs(m.y[c][2 * b + 1]) ? Math.sign(m.y[c][2 * b]) : Math.sign(m.y[c][2 * b + 1]);
          else if (w.k === 1 && b >= 0 && b < n) sign = m.y[c][b] < 0 ? -1 : 1;
          sign = sign || 1;
          title += " · " + q + " " + fmt(pv) + " at " + fmtTime(pt, data.dt) + " s";
          marks.push({ x: pt, y: sign * pv, label: q + " " + fmt(pv) + " " + m.unit + " at " + fmtTime(pt, data.dt) + " s" });
        }
        new Chart(grid, {
          width: 380,
          height: 150,
          series: [{ name: componentName(data, c), colour: COLOURS[c], x: t, y: m.y[c], nolegend: true }],
          title: title,
          marks: marks,
          xlabel: "time (s)",
          xname: "t",
          yname: m.key,
          unit: m.unit,
          symmetric: true,
          group: group,
          xrange: [w.t0, w.t0 + (w.k > 1 ? n / 2 : n - 1) * w.step],
        });
      }
    });
  }

  function drawSpectra(parent, data) {
    if (!data.fas) return;
    el("h3", {}, parent, "Fourier amplitude spectra");
    var row = el("div", { class: "row" }, parent);
    var series = [];
    for (var c = 0; c < 3; c++) {
      if (data.missing && data.missing[c]) continue;
      series.push({ name: componentName(data, c), colour: COLOURS[c], x: data.fas.f, y: data.fas.a[c], width: 0.8 });
    }
    if (data.fas_smooth) {
      var cols = data.fas_smooth.columns;
      for (var s = 1; s < cols.length && s <= 3; s++) {
        if (data.missing && data.missing[s - 1]) continue;
        series.push({ name: componentName(data, s - 1) + " smoothed", colour: COLOURS[s - 1], x: cols[0], y: cols[s], width: 1.8, dash: "5 2", nolegend: true });
      }
    }
    var vlines = [];
    var corners = ["fL1", "fL2", "fH1", "fH2"];
    (data.bandpass || []).forEach(function (f, k) {
      vlines.push({ x: f, label: corners[k] + " " + fmt(f) + " Hz", colour: "#555" });
    });
    if (data.nyquist) vlines.push({ x: data.nyquist, label: "Nyquist " + fmt(data.nyquist) + " Hz", colour: "#aa0000" });
    new Chart(row, {
      width: 560,
      height: 260,
      xlog: true,
      ylog: true,
      series: series,
      vlines: vlines,
      title: "FAS" + (data.bandpass ? " · corners " + data.bandpass.map(function (f) { return fmt(f); }).join(", ") + " Hz" : "") +
        (data.nyquist ? " · Nyquist " + fmt(data.nyquist) + " Hz" : ""),
      xlabel: "frequency (Hz)",
      ylabel: "amplitude" + (data.fas.unit ? " (" + data.fas.unit + ")" : ""),
      xname: "f",
      unit: data.fas.unit,
    });
    if (data.snr) {
      var h = data.snr.header, sc = data.snr.columns, ss = [];
      for (var j = 1; j < sc.length; j++) ss.push({ name: h[j], colour: COLOURS[(j - 1) % 3], x: sc[0], y: sc[j] });
      new Chart(row, {
        width: 420,
        height: 260,
        xlog: true,
        ylog: true,
        series: ss,
        vlines: vlines,
        title: "Signal-to-noise ratio (snr.csv)",
        xlabel: h[0],
        ylabel: "SNR",
        xname: "f",
      });
    }
  }

  function drawResponse(parent, data) {
    var rsa = data.rsa;
    if (!rsa || !rsa.damping) return;
    var zs = Object.keys(rsa.damping);
    if (!zs.length) return;
    el("h3", {}, parent, "Response spectra (PSA)");
    var row = el("div", { class: "row" }, parent);
    var holder = el("div", {}, row);
    var pick = null;
    if (zs.length > 1) {
      pick = el("select", { class: "damping" }, row);
      zs.forEach(function (z) { el("option", { value: z }, pick, "damping " + z); });
    }
    function draw(z) {
      holder.textContent = "";
      var d = rsa.damping[z], series = [];
      for (var c = 0; c < 3; c++) {
        var key = "comp" + (c + 1);
        if (d.curves[key] && !(data.missing && data.missing[c]))
          series.push({ name: componentName(data, c), colour: COLOURS[c], x: d.T, y: d.curves[key] });
      }
      Object.keys(d.curves).forEach(function (key) {
        if (/^comp/.test(key)) return;
        series.push({ name: key, colour: PAIR[key] || "#555", x: d.T, y: d.curves[key], width: 1.6, dash: key === "RotD50" ? null : "4 2" });
      });
      var bp = data.bandpass;
      new Chart(holder, {
        width: 560,
        height: 260,
        xlog: true,
        ylog: true,
        series: series,
        span: bp && bp[1] > 0 ? [1 / bp[1], 1e9] : null,
        title: "PSA, damping " + z + (bp && bp[1] > 0 ? " · shaded: periods beyond 1/fL2 (not usable)" : ""),
        xlabel: "period (s)",
        ylabel: "PSA" + (rsa.unit ? " (" + rsa.unit + ")" : ""),
        xname: "T",
        unit: rsa.unit,
      });
    }
    draw(zs.indexOf("0.05") >= 0 ? "0.05" : zs[0]);
    if (pick) {
      pick.value = zs.indexOf("0.05") >= 0 ? "0.05" : zs[0];
      pick.addEventListener("change", function () { draw(pick.value); });
    }
  }

  // measures.csv turned: a row per quantity, a column per component (its name); each number
  // to four significant digits, the file's own text in its title.
  function drawMeasures(parent, data) {
    var m = data.measures;
    if (!m || !m.header) return;
    el("h3", {}, parent, "Measures (measures.csv)");
    var table = el("table", { class: "measures" }, parent);
    var tr = el("tr", {}, el("thead", {}, table));
    el("th", {}, tr, m.header[0]);
    m.rows.forEach(function (r) {
      var c = /^comp[1-3]$/.test(r[0]) ? Number(r[0][4]) - 1 : -1;
      var name = c >= 0 ? componentName(data, c) : r[0];
      el("th", { "data-component": r[0] }, tr, name + (c >= 0 && name !== r[0] ? " (" + r[0] + ")" : ""));
    });
    var body = el("tbody", {}, table);
    for (var i = 1; i < m.header.length; i++) {
      var empty = m.rows.every(function (r) { return !r[i]; });
      if (empty) continue;
      var row = el("tr", { "data-column": m.header[i] }, body);
      el("th", {}, row, m.header[i]);
      m.rows.forEach(function (r) {
        var cell = r[i] || "", v = Number(cell);
        el("td", { class: "num", "data-component": r[0], "data-exact": cell, title: cell }, row,
          cell !== "" && isFinite(v) ? fmt(v) : cell || "—");
      });
    }
  }

  function drawFlags(parent, flags) {
    if (!flags || !flags.length) return;
    var ul = el("ul", { class: "flags" }, parent);
    flags.forEach(function (f) {
      var li = el("li", { "data-code": f.code }, ul);
      el("code", {}, li, f.code + (f.component ? " " + f.component : ""));
      if (f.words) li.appendChild(document.createTextNode(" " + f.words));
    });
  }

  // A record: its heading, flags and charts, or the reason it has none.
  function drawRecord(parent, data, entry) {
    parent.textContent = "";
    var name = (data && data.name) || (entry && entry.name) || "";
    var head = el("h2", { class: "record-name" }, parent, name);
    var status = (entry && entry.status) || (data && data.status) || "unknown";
    el("span", { class: "status status-" + status.replace(/[^a-z]/g, "") }, head, status);
    if (data && data.title) el("div", { class: "facts" }, parent, data.title);
    if (data && data.event) el("div", { class: "facts" }, parent, data.event);
    var reason = (entry && entry.error) || (data && data.status !== "done" ? data.error : null);
    if (reason) el("div", { class: "reason" }, parent, reason);
    if (data && data.flags) drawFlags(parent, data.flags);
    else if (entry && entry.quality) el("div", { class: "quality" }, parent, "flags: " + entry.quality);
    if (!data || data.status !== "done") return;
    if (data.dt) el("div", { class: "facts" }, parent, "dt " + fmt(data.dt, 6) + " s · nt " + data.nt + (data.version ? " · " + data.version : ""));
    drawWaves(parent, data);
    drawSpectra(parent, data);
    drawResponse(parent, data);
    drawMeasures(parent, data);
  }

  // report.html: the one record whose data script the page loaded.
  function recordPage() {
    var name = document.body.getAttribute("data-record");
    var data = records[name];
    var box = document.getElementById("record");
    if (!data) {
      box.textContent = "The data of this record (view.js) did not load.";
      return;
    }
    drawRecord(box, data, null);
  }

  // --- the event view -----------------------------------------------------------------------

  // The value of the chosen measure of a record's summary: PGA/PGV/PGD of a component or of
  // the pair, or PSA at a period.
  function valueOf(entry, measure, period, comp) {
    var p = entry.point;
    if (!p) return null;
    if (measure === "PSA") {
      var s = p.psa;
      if (!s || !s.curves || !s.curves[comp]) return null;
      for (var i = 0; i < s.T.length; i++) if (Math.abs(s.T[i] - period) <= 1e-6 * period) return s.curves[comp][i];
      return null;
    }
    var m = p.measures;
    if (!m) return null;
    if (/^comp/.test(comp)) return m[comp] && finite(m[comp][measure]) ? Math.abs(m[comp][measure]) : null;
    var c1 = m.comp1 || {};
    var key = measure + " " + comp;
    return finite(c1[key]) ? c1[key] : null;
  }

  function unitOf(entry, measure) {
    var p = entry.point;
    if (!p) return "";
    if (measure === "PSA") return (p.psa && p.psa.unit) || "";
    return (p.units && p.units[measure]) || "";
  }

  function index(doc) {
    var root = document.getElementById("view");
    var list = doc.records;
    var state = { measure: "PGA", comp: "RotD50", period: null, sort: "distance", dir: 1, selected: null, statuses: {}, flag: "", event: "" };
    var periods = [], comps = {}, statuses = {}, flags = {}, events = {};
    list.forEach(function (e) {
      statuses[e.status] = (statuses[e.status] || 0) + 1;
      (e.flags || []).forEach(function (f) { flags[f] = (flags[f] || 0) + 1; });
      var p = e.point;
      if (p && p.event) events[p.event] = p.event_text || p.event;
      if (p && p.psa && p.psa.T && p.psa.T.length > periods.length) periods = p.psa.T;
      if (p && p.psa) Object.keys(p.psa.curves).forEach(function (k) { comps[k] = 1; });
      if (p && p.measures) Object.keys(p.measures).forEach(function (k) { if (/^comp/.test(k)) comps[k] = 1; });
    });
    Object.keys(statuses).forEach(function (s) { state.statuses[s] = true; });
    state.period = periods.reduce(function (a, t) { return Math.abs(Math.log(t)) < Math.abs(Math.log(a)) ? t : a; }, periods[0] || 1);

    var controls = el("div", { class: "controls" }, root);
    function select(label, cls, options, value, onchange) {
      var lab = el("label", {}, controls, label + " ");
      var s = el("select", { class: cls }, lab);
      options.forEach(function (o) { el("option", { value: o[0] }, s, o[1]); });
      s.value = value;
      s.addEventListener("change", function () { onchange(s.value); redraw(); });
      return s;
    }
    select("Measure", "measure", [["PGA", "PGA"], ["PGV", "PGV"], ["PGD", "PGD"], ["PSA", "PSA"]], state.measure, function (v) { state.measure = v; periodSel.disabled = v !== "PSA"; });
    var periodSel = select("period", "period", periods.map(function (t) { return [String(t), fmt(t, 3) + " s"]; }), String(state.period), function (v) { state.period = Number(v); });
    periodSel.disabled = true;
    var compOptions = ["RotD50", "RotD100", "GM", "comp1", "comp2", "comp3"].filter(function (k) { return comps[k] || /^RotD50$|^GM$/.test(k); });
    select("component", "component", compOptions.map(function (k) { return [k, k]; }), state.comp, function (v) { state.comp = v; });
    if (Object.keys(events).length > 1)
      select("event", "event", [["", "every event"]].concat(Object.keys(events).map(function (k) { return [k, events[k]]; })), "", function (v) { state.event = v; });
    select("flag", "flag", [["", "any flags"], ["-", "no flag"]].concat(Object.keys(flags).sort().map(function (f) { return [f, f + " (" + flags[f] + ")"]; })), "", function (v) { state.flag = v; });
    var boxes = el("span", { class: "statuses" }, controls, "status: ");
    Object.keys(statuses).sort().forEach(function (s) {
      var lab = el("label", {}, boxes);
      var cb = el("input", { type: "checkbox", class: "status-filter", value: s }, lab);
      cb.checked = true;
      lab.appendChild(document.createTextNode(" " + s + " (" + statuses[s] + ") "));
      cb.addEventListener("change", function () { state.statuses[s] = cb.checked; redraw(); });
    });

    var chartBox = el("div", { class: "event-chart" }, root);
    var note = el("p", { class: "note" }, root);
    var tableBox = el("div", { class: "records-box" }, root);
    var detail = el("div", { class: "detail", id: "detail" }, root);

    function shown(e) {
      if (!state.statuses[e.status]) return false;
      if (state.event && !(e.point && e.point.event === state.event)) return false;
      var fl = e.flags || [];
      if (state.flag === "-" && fl.length) return false;
      if (state.flag && state.flag !== "-" && fl.indexOf(state.flag) < 0) return false;
      return true;
    }

    function choose(name) {
      state.selected = name;
      var entry = list.filter(function (e) { return e.name === name; })[0];
      if (history.replaceState) history.replaceState(null, "", "#" + encodeURIComponent(name));
      redraw();
      if (!entry) return;
      detail.textContent = "";
      if (!entry.view) {
        drawRecord(detail, null, entry);
        links(detail, entry);
        return;
      }
      el("p", { class: "loading" }, detail, "loading " + name + " …");
      load(name, encodeURIComponent(name) + "/view.js", function (data) {
        if (state.selected !== name) return;
        drawRecord(detail, data || null, entry);
        if (!data) el("div", { class: "reason" }, detail, "its data (" + name + "/view.js) did not load");
        links(detail, entry);
      });
    }

    function links(parent, e) {
      var files = (e.files || []).slice();
      if (!files.length) return;
      var p = el("p", { class: "links" }, parent, "files: ");
      files.forEach(function (f, k) {
        if (k) p.appendChild(document.createTextNode(" · "));
        el("a", { href: encodeURIComponent(e.name) + "/" + encodeURIComponent(f) }, p, f);
      });
    }

    function redraw() {
      var rows = list.filter(shown);
      var xs = [], ys = [], ids = [], colours = [], unit = "", placed = 0;
      rows.forEach(function (e) {
        e.value = valueOf(e, state.measure, state.period, state.comp);
        var d = e.point && e.point.distance;
        if (finite(d) && finite(e.value) && e.value > 0) {
          xs.push(d);
          ys.push(e.value);
          ids.push(e.name);
          colours.push((e.flags || []).length ? "#d35400" : "#1f5fa8");
          unit = unit || unitOf(e, state.measure);
          placed++;
        }
      });
      chartBox.textContent = "";
      var what = state.measure === "PSA" ? "PSA(" + fmt(state.period, 3) + " s) " + state.comp : state.measure + " " + state.comp;
      new Chart(chartBox, {
        width: 760,
        height: 380,
        xlog: true,
        ylog: true,
        series: [{ x: xs, y: ys, ids: ids, colours: colours, points: true }],
        title: what + " against epicentral distance" + (unit ? " (" + unit + ")" : ""),
        xlabel: "epicentral distance (km)",
        ylabel: what + (unit ? " (" + unit + ")" : ""),
        xname: "distance",
        yname: state.measure,
        cls: "event",
        selected: state.selected,
        onpick: choose,
      });
      note.textContent = placed + " of " + rows.length + " records shown on the chart (those with a distance and the measure); " +
        "orange: with flags. Select a point or a row to see the record.";
      table(rows, unit);
    }

    var columns = [
      ["name", "record"],
      ["station", "station"],
      ["distance", "distance (km)"],
      ["magnitude", "M"],
      ["value", "value"],
      ["status", "status"],
      ["flags", "flags"],
      ["error", "reason"],
    ];

    function key(e, k) {
      if (k === "distance" || k === "magnitude" || k === "station") return e.point ? e.point[k] : null;
      if (k === "flags") return (e.flags || []).join(" ");
      return e[k];
    }

    function table(rows, unit) {
      tableBox.textContent = "";
      var t = el("table", { class: "records" }, tableBox);
      var tr = el("tr", {}, el("thead", {}, t));
      columns.forEach(function (c) {
        var label = c[0] === "value" ? (state.measure === "PSA" ? "PSA(" + fmt(state.period, 3) + " s)" : state.measure) + " " + state.comp + (unit ? " (" + unit + ")" : "") : c[1];
        var th = el("th", { "data-key": c[0], class: state.sort === c[0] ? (state.dir > 0 ? "up" : "down") : null }, tr, label);
        th.addEventListener("click", function () {
          state.dir = state.sort === c[0] ? -state.dir : 1;
          state.sort = c[0];
          redraw();
        });
      });
      rows = rows.slice().sort(function (a, b) {
        var x = key(a, state.sort), y = key(b, state.sort);
        if (x == null || x === "") return y == null || y === "" ? 0 : 1;
        if (y == null || y === "") return -1;
        return (typeof x === "number" && typeof y === "number" ? x - y : String(x).localeCompare(String(y))) * state.dir;
      });
      var body = el("tbody", {}, t);
      rows.forEach(function (e) {
        var r = el("tr", { "data-record": e.name, class: "st-" + e.status.replace(/[^a-z]/g, "") + (e.name === state.selected ? " selected" : "") }, body);
        var p = e.point || {};
        el("td", {}, r, e.name);
        el("td", {}, r, p.station || "");
        el("td", { class: "num" }, r, finite(p.distance) ? p.distance.toFixed(1) : "");
        el("td", { class: "num" }, r, finite(p.magnitude) ? String(p.magnitude) : "");
        el("td", { class: "num" }, r, finite(e.value) ? fmt(e.value) : "");
        el("td", {}, r, e.status);
        el("td", {}, r, (e.flags || []).join(", "));
        el("td", { class: "reason" }, r, e.error || "");
        r.addEventListener("click", function () { choose(e.name); });
      });
    }

    redraw();
    // index.html#NAME opens with that record selected; a selection is kept in the address.
    var wanted = decodeURIComponent(location.hash.slice(1));
    if (wanted && list.some(function (e) { return e.name === wanted; })) choose(wanted);
  }

  return {
    record: smfreqRecord,
    recordPage: recordPage,
    index: index,
    drawRecord: drawRecord,
    fmt: fmt,
  };
})();

// The records' data scripts call these two.
function smfreqRecord(name, data) {
  smfreqView.record(name, data);
}
function smfreqPoint() {}
