// What every map page shares: a Leaflet map with no online service (a
// graticule, the place names and an optional tile address), the vehicles
// drawn on one canvas, lines, stored geofences and the drawing tools. Each
// engine's page loads this first and then its own script, which defines the
// functions the client calls on that engine and how its drawings are reported.
//
// The current view is mirrored into document.title as
// "view:<zoom>,<centre x>,<centre y>", the zoom in the engine's own levels,
// so the client can read it at any time.

var WM = {
  iconDir: 'mapres/images/car2/',
  // The label icon; a vehicle given the icon "poi.ico" is drawn with it too.
  poiIcon: 'mapres/images/poi.ico',
  // The engine's zoom levels and the page's own (Leaflet's). By default the
  // same; an engine whose levels count the other way sets both.
  toPageZoom: function (z) { return z; },
  toEngineZoom: function (z) { return z; },
  // Vehicle captions: for every vehicle in view while there are at most
  // captionLimit of them, or from captionZoom on; never piled on each other.
  captionLimit: 300,
  captionZoom: 13,
  maxCaptions: 600,
  // Drawing passes are at least this far apart (ms), so a flood of updates
  // costs one pass per tick.
  drawInterval: 100,
  // Vehicle icons are copied into the canvas's pixels by the page rather
  // than filled one by one (false once their pixels turned out unreadable).
  iconPixels: true,
  focusId: null,
  // How drawings are reported; an engine's page may replace these.
  submitBox: true,
  reportShape: function (kind, pts) { report('maptoclient:' + kind + ';' + shapeItems(kind, pts)); },
  reportRect: function (b) {
    report('totrovamund:x1=' + Math.round(b.getWest() * 100000) + ',y1=' + Math.round(b.getNorth() * 100000) +
           ',x2=' + Math.round(b.getEast() * 100000) + ',y2=' + Math.round(b.getSouth() * 100000));
  },
  reportPoint: function (p) { report('maptoclient:4;' + pointText(p)); }
};

// Until a view is restored or the operator moves the map, the page starts
// over the whole country and then fits itself to the vehicles as they arrive.
var map = L.map('map', {
  zoomControl: true, attributionControl: false, doubleClickZoom: false,
  minZoom: 3, maxZoom: 18
}).setView([35.0, 105.0], 4);

var backLayer = L.layerGroup().addTo(map);     // graticule, city names, tiles
var overlays = L.layerGroup().addTo(map);      // everything clearOverlays removes, but the vehicles
var vehicleMarkers = {};                       // terminal id -> vehicle (replace mode)
var vehicleList = [];                          // the same vehicles as a list, for the drawing passes
var trailVehicles = [];                        // vehicles added without replace
var areaShapes = {};                           // area id -> stored geofence (its own canvas)
var areaCount = 0;
var tileLayer = null;

// Text as HTML (element content or a quoted attribute).
var ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
function escapeText(s) {
  return s == null ? '' : String(s).replace(/[&<>"']/g, function (c) { return ESCAPES[c]; });
}

function num(v) {
  var n = Number(v);
  return isFinite(n) ? n : 0;
}

function report(text) {
  window.location.href = text;
}

function engineZoom() { return WM.toEngineZoom(map.getZoom()); }

function reportView() {
  var c = map.getCenter();
  document.title = 'view:' + engineZoom() + ',' + c.lng.toFixed(6) + ',' + c.lat.toFixed(6);
}
map.on('moveend zoomend', reportView);

var autoFit = true;
var fitTimer = null;
function stopAutoFit() {
  autoFit = false;
  if (fitTimer) { clearTimeout(fitTimer); fitTimer = null; }
}
map.on('dragstart', stopAutoFit);
map.getContainer().addEventListener('wheel', stopAutoFit, { passive: true });
map.getContainer().addEventListener('dblclick', stopAutoFit);
function fitVehicles() {
  fitTimer = null;
  if (!autoFit)
    return;
  var w = 180, e = -180, s = 90, n = -90, any = false;
  for (var i = 0; i < vehicleList.length; i++) {
    var v = vehicleList[i];
    if (v.lng < w) w = v.lng;
    if (v.lng > e) e = v.lng;
    if (v.lat < s) s = v.lat;
    if (v.lat > n) n = v.lat;
    any = true;
  }
  if (any)
    map.fitBounds(L.latLngBounds([s, w], [n, e]).pad(0.1), { maxZoom: 12, animate: false });
}
function scheduleFit() {
  if (autoFit && !fitTimer)
    fitTimer = setTimeout(fitVehicles, 300);
}

// ---- background ----

// The degree lines are two layers (the fifth degrees darker), each of many
// lines: a layer per line made every move of the map update hundreds of
// paths of the page.
function drawGraticule() {
  var minorLines = [], majorLines = [];
  for (var lat = -80; lat <= 80; lat += 1)
    (lat % 5 === 0 ? majorLines : minorLines).push([[lat, -180], [lat, 180]]);
  for (var lng = -180; lng <= 180; lng += 1)
    (lng % 5 === 0 ? majorLines : minorLines).push([[-85, lng], [85, lng]]);
  // On a drawing surface of their own: what changes on the overlays' one
  // (a played track's arrow at every step) does not paint them again.
  var renderer = L.svg({ padding: 0.1 });
  L.polyline(minorLines, { color: '#c4cad0', weight: 1, interactive: false, renderer: renderer }).addTo(backLayer);
  L.polyline(majorLines, { color: '#a8b0b8', weight: 1, interactive: false, renderer: renderer }).addTo(backLayer);
}
drawGraticule();

// Place names: [[name, x, y, rank, level], ...]. Rank 1 is named at every
// zoom, the others from MinorNameZoom on, so the country view stays readable.
// Level is the place's depth (0 the country, 1 a province-level place).
var MinorNameZoom = 7;
var minorNames = L.layerGroup();
var cityMarkers = [];   // largest place first, then in list order
function showMinorNames() {
  var want = map.getZoom() >= MinorNameZoom;
  if (want && !backLayer.hasLayer(minorNames))
    backLayer.addLayer(minorNames);
  else if (!want && backLayer.hasLayer(minorNames))
    backLayer.removeLayer(minorNames);
}
// Names never pile up: after every move or zoom the names in sight are
// placed largest place first, and a name whose box would overlap one
// already placed is hidden until there is room for it.
function declutterNames() {
  // All boxes are read before any name is hidden: a read after a write
  // would lay the page out again for every name.
  var size = map.getSize(), els = [], boxes = [];
  for (var i = 0; i < cityMarkers.length; i++) {
    var el = cityMarkers[i].getElement();
    if (el) {   // a minor name has none while they are not shown
      els.push(el);
      boxes.push(el.getBoundingClientRect());
    }
  }
  var placed = [], shown = [];
  for (var k = 0; k < boxes.length; k++) {
    var r = boxes[k], free = true;
    if (r.right >= 0 && r.bottom >= 0 && r.left <= size.x && r.top <= size.y) {
      for (var j = 0; j < placed.length && free; j++) {
        var q = placed[j];
        free = r.right <= q.left || r.left >= q.right || r.bottom <= q.top || r.top >= q.bottom;
      }
      if (free)
        placed.push(r);
    }
    shown.push(free);
  }
  for (var n = 0; n < els.length; n++) {
    var v = shown[n] ? '' : 'hidden';
    if (els[n].style.visibility !== v)
      els[n].style.visibility = v;
  }
}
map.on('zoomend', showMinorNames);
map.on('moveend zoomend viewreset resize', declutterNames);
function setCities(list) {
  if (!Array.isArray(list))
    return;
  var entries = [];
  for (var i = 0; i < list.length; i++) {
    var c = list[i];
    if (!Array.isArray(c) || c.length < 3)
      continue;
    var icon = L.divIcon({ className: 'city-name', html: escapeText(c[0]), iconSize: null });
    var m = L.marker([num(c[2]), num(c[1])], { icon: icon, interactive: false, keyboard: false });
    m.addTo(c[3] === 1 ? backLayer : minorNames);
    entries.push({ marker: m, level: c.length > 4 ? num(c[4]) : 2, at: i });
  }
  entries.sort(function (a, b) { return a.level - b.level || a.at - b.at; });
  cityMarkers = entries.map(function (e) { return e.marker; });
  showMinorNames();
  declutterNames();
}

// An optional tile service of the user's own ("{z}/{x}/{y}" address).
function setTileUrl(url) {
  if (tileLayer) {
    backLayer.removeLayer(tileLayer);
    tileLayer = null;
  }
  if (typeof url === 'string' && /^https?:\/\//i.test(url))
    tileLayer = L.tileLayer(url, { maxZoom: 18 }).addTo(backLayer);
}

// ---- view (zoom levels in the engine's own scale) ----

function pageZoomOf(level) {
  var z = Math.round(WM.toPageZoom(num(level)));
  return Math.max(map.getMinZoom(), Math.min(map.getMaxZoom(), z));
}
function zoomIn() { stopAutoFit(); map.zoomIn(); }
function zoomOut() { stopAutoFit(); map.zoomOut(); }
function getZoom() { return engineZoom(); }
function setZoom(level) {
  level = Math.trunc(num(level));
  if (level > 0) { stopAutoFit(); map.setZoom(pageZoomOf(level), { animate: false }); }
}
function setCenter(x, y) { stopAutoFit(); map.setView([num(y), num(x)], map.getZoom(), { animate: false }); }
function CenterX() { return map.getCenter().lng; }
function CenterY() { return map.getCenter().lat; }
function setCenterZoom(zoom, cx, cy) {
  cx = num(cx); cy = num(cy);
  var z = Math.round(num(zoom));
  if (cx > 0 && cy > 0) {
    stopAutoFit();
    map.setView([cy, cx], z > 0 ? pageZoomOf(z) : map.getZoom(), { animate: false });
  } else if (z > 0) {
    stopAutoFit();
    map.setZoom(pageZoomOf(z), { animate: false });
  }
}
// Pans just enough to bring a vehicle into sight; it keeps its caption.
function keepInView(id) {
  var v = vehicleMarkers[String(id)];
  if (!v)
    return false;
  stopAutoFit();
  focusVehicle(id);
  var p = L.latLng(v.lat, v.lng);
  if (!map.getBounds().pad(-0.1).contains(p))
    map.panTo(p);
  return true;
}
// The vehicle the operator looks at: its caption is always drawn.
function focusVehicle(id) {
  var key = id == null ? null : String(id);
  if (key === WM.focusId)
    return;
  WM.focusId = key;
  vehicleLayer.redraw();
}

// ---- vehicles: one canvas for all ----

var mapStats = { updates: 0, batches: 0, batchMs: 0, draws: 0, drawMs: 0, drawnUpdates: 0, lastDrawn: 0,
                 firstBatchAt: 0, lastBatchEnd: 0, lastDrawEnd: 0, maxDrawMs: 0 };

// Each icon is drawn once into a small canvas of its own when its image has
// loaded; the vehicles are then filled from there (_icon), which costs no
// image decoding per vehicle.
// The image is held by its entry until it has loaded: an image that nothing
// holds may be collected while it loads, and its icon would never come.
var iconImages = {};
function iconPath(file) {
  return file === 'poi.ico' ? WM.poiIcon : WM.iconDir + file;
}
function iconImage(file) {
  var entry = iconImages[file];
  if (!entry) {
    entry = iconImages[file] = { canvas: null, pattern: null, image: new Image() };
    var img = entry.image;
    img.onload = function () {
      var c = document.createElement('canvas');
      c.width = 24;
      c.height = 24;
      c.getContext('2d').drawImage(img, 0, 0, 24, 24);
      entry.canvas = c;
      entry.image = null;
      vehicleLayer.redraw();
    };
    img.onerror = function () {
      entry.image = null;
      console.error('vehicle icon did not load: ' + img.src);
    };
    img.src = iconPath(file);
  }
  return entry;
}

// An icon's pixels at ratio r, as a fill at whole pixels gives them: a
// square of size x size pixels (packed as ImageData holds them). Undefined
// while the icon has not loaded, false when the page may not read them.
function iconPixels(entry, r) {
  if (!entry.canvas)
    return undefined;
  var n = Math.round(24 * r), held = entry.pixels;
  if (held && held.size === n)
    return held;
  try {
    var c = entry.canvas;
    if (n !== 24) {
      c = document.createElement('canvas');
      c.width = c.height = n;
      c.getContext('2d').drawImage(entry.canvas, 0, 0, n, n);
    }
    var data = c.getContext('2d').getImageData(0, 0, n, n).data;
    entry.pixels = { size: n, px: new Uint32Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength)) };
    return entry.pixels;
  } catch (e) {
    console.error('vehicle icon pixels cannot be read: ' + e);
    return false;
  }
}
// The square an icon shows until it has loaded (#1a5fd0, opaque).
var UNLOADED_ICON = (0xff << 24 | 0xd0 << 16 | 0x5f << 8 | 0x1a) >>> 0;
// Pixel s drawn over pixel d (both as ImageData holds them: not
// premultiplied, red in the low byte), plainly or multiplied.
function blendPixel(s, d, multiply) {
  if (multiply && (s >>> 24) === 255 && (d >>> 24) === 255)
    return (0xff000000 | Math.round((s & 255) * (d & 255) / 255)
            | Math.round((s >>> 8 & 255) * (d >>> 8 & 255) / 255) << 8
            | Math.round((s >>> 16 & 255) * (d >>> 16 & 255) / 255) << 16) >>> 0;
  var sa = (s >>> 24) / 255, da = (d >>> 24) / 255;
  var oa = sa + da * (1 - sa), out = 0;
  for (var shift = 0; shift < 24; shift += 8) {
    var cs = ((s >>> shift) & 255) / 255, cd = ((d >>> shift) & 255) / 255;
    if (multiply)
      cs = (1 - da) * cs + da * cs * cd;
    var c = (sa * cs + da * (1 - sa) * cd) / oa;
    out |= Math.round(c * 255) << shift;
  }
  return (out | Math.round(oa * 255) << 24) >>> 0;
}

// A move or zoom ends with several events of the map (move end, zoom end,
// view reset); a canvas over the map is drawn again once for all of them,
// with a frame, rather than once per event. Refreshing a canvas is what a
// move costs the page, so each frame refreshes one, the top one (the
// vehicles) first: until its turn a canvas moves with the map, only its
// edge shows nothing for a frame or two.
var resetQueue = [], resetQueueFrame = null;
function resetInFrame(layer) {
  if (!layer._map || layer._resetFrame)
    return;
  layer._resetFrame = true;
  resetQueue.push(layer);
  resetQueue.sort(function (a, b) { return b._zIndex - a._zIndex; });
  if (!resetQueueFrame)
    resetQueueFrame = requestAnimationFrame(runResetQueue);
}
function runResetQueue() {
  resetQueueFrame = null;
  // A canvas that still covers the view costs nothing: the next one goes on.
  while (resetQueue.length) {
    var layer = resetQueue.shift();
    layer._resetFrame = null;
    if (layer._map && layer._reset())
      break;
  }
  if (resetQueue.length)
    resetQueueFrame = requestAnimationFrame(runResetQueue);
}
function cancelResetFrame(layer) {
  if (layer._resetFrame) {
    var at = resetQueue.indexOf(layer);
    if (at >= 0)
      resetQueue.splice(at, 1);
    layer._resetFrame = null;
  }
}
// Gives a canvas w x h pixels of the page at ratio r; a canvas of the same
// size is cleared rather than made again.
function sizeCanvas(canvas, w, h, r) {
  var cw = Math.round(w * r), ch = Math.round(h * r);
  if (canvas.width !== cw || canvas.height !== ch) {
    canvas.width = cw;
    canvas.height = ch;
    canvas.style.width = w + 'px';
    canvas.style.height = h + 'px';
  } else {
    var ctx = canvas.getContext('2d');
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, cw, ch);
  }
}

// The transform that draws in page pixels of a layer's canvas on ctx: its
// drawing canvas, or one of its tiles (which knows where it stands).
function baseTransform(ctx, r) {
  ctx.setTransform(r, 0, 0, r, -r * (ctx.tileX || 0), -r * (ctx.tileY || 0));
}

// A canvas over the map in a pane of its own that takes no clicks, larger
// than the view on each side (by _padShare of it, a quarter unless a layer
// says otherwise) so that a drag shows no empty edge; hidden while the map
// zooms, drawn again (_draw) after every move, zoom and resize, unless it
// holds nothing or (for a layer with _keepWhileCovered) still covers the
// view.
// What a layer adds between passes (a played track's segment, a trail
// point) it draws on small tiles over its canvas (_drawAt), which the next
// pass clears: a change to the canvas itself costs the page a refresh of
// all its pixels, and playback would change two canvases at every step.
var TILE = 128;
var PaneCanvas = L.Layer.extend({
  _padShare: 0.25,
  initialize: function (paneName, zIndex, className) {
    this._paneName = paneName;
    this._zIndex = zIndex;
    this._className = className;
  },
  onAdd: function (m) {
    var pane = m.getPane(this._paneName) || m.createPane(this._paneName);
    pane.style.zIndex = this._zIndex;
    pane.style.pointerEvents = 'none';
    this._surface = L.DomUtil.create('div', this._className, pane);
    this._surface.style.position = 'absolute';
    this._surface.style.left = this._surface.style.top = '0';
    this._canvas = L.DomUtil.create('canvas', '', this._surface);
    this._canvas.style.position = 'absolute';
    this._ctx = this._canvas.getContext('2d');
    this._tiles = {};
    this._used = [];
    this._last = 0;
    this._timer = null;
    this._frame = null;
    this._resetFrame = null;
    m.on('moveend zoomend viewreset resize', this._resetSoon, this);
    m.on('zoomstart', this._hide, this);
    this._reset();
  },
  onRemove: function (m) {
    m.off('moveend zoomend viewreset resize', this._resetSoon, this);
    m.off('zoomstart', this._hide, this);
    cancelResetFrame(this);
    L.DomUtil.remove(this._surface);
    this._tiles = {};
    this._used = [];
  },
  _hide: function () { this._surface.style.visibility = 'hidden'; },
  _isEmpty: function () { return false; },
  // The canvas was moved without a pass: what a layer keeps of where it
  // stood for drawing between passes must follow.
  _moved: function () {},
  _resetSoon: function () { resetInFrame(this); },
  // Places the canvas around the view and draws it; false when it was kept
  // (a layer that allows it and whose canvas still covers the view at the
  // same scale).
  _reset: function () {
    cancelResetFrame(this);
    var m = this._map, size = m.getSize(), z = m.getZoom(), origin = m.getPixelOrigin(), at = this._placedAt;
    if (this._keepWhileCovered && at && at.z === z && at.origin.equals(origin) && at.size.equals(size)) {
      var view = m.containerPointToLayerPoint([0, 0]);
      this._surface.style.visibility = '';
      if (view.x >= this._topLeft.x && view.y >= this._topLeft.y && view.x + size.x <= this._topLeft.x + this._w
          && view.y + size.y <= this._topLeft.y + this._h)
        return false;
    }
    this._placedAt = { z: z, origin: origin, size: size };
    // A canvas that shows nothing and has nothing to show is only moved:
    // clearing it would cost a refresh of all its pixels.
    var blank = this._blank && this._isEmpty() && !this._used.length;
    this._pad = L.point(Math.round(size.x * this._padShare), Math.round(size.y * this._padShare));
    this._topLeft = this._map.containerPointToLayerPoint(this._pad.multiplyBy(-1));
    var w = size.x + 2 * this._pad.x, h = size.y + 2 * this._pad.y;
    var r = window.devicePixelRatio || 1;
    this._w = w; this._h = h; this._ratio = r;
    L.DomUtil.setPosition(this._surface, this._topLeft);
    this._surface.style.visibility = '';
    if (blank && this._canvas.width === Math.round(w * r) && this._canvas.height === Math.round(h * r)) {
      this._moved();
      return false;
    }
    sizeCanvas(this._canvas, w, h, r);
    this._draw();
    this._blank = this._isEmpty();
    return true;
  },
  // Clears the tiles drawn on since the last pass: a pass starts with it.
  _clearTiles: function () {
    for (var k = 0; k < this._used.length; k++) {
      var t = this._used[k];
      t.ctx.setTransform(1, 0, 0, 1, 0, 0);
      t.ctx.clearRect(0, 0, t.width, t.height);
      t.used = false;
    }
    this._used = [];
  },
  // Draws with paint(ctx) on the tiles that the box (page pixels of the
  // canvas) touches, each made when first needed.
  _drawAt: function (x0, y0, x1, y1, paint) {
    if (!this._ctx)
      return;
    var c0 = Math.max(0, Math.floor(x0 / TILE)), c1 = Math.min(Math.ceil(this._w / TILE) - 1, Math.floor(x1 / TILE));
    var r0 = Math.max(0, Math.floor(y0 / TILE)), r1 = Math.min(Math.ceil(this._h / TILE) - 1, Math.floor(y1 / TILE));
    var px = Math.round(TILE * this._ratio);
    for (var row = r0; row <= r1; row++)
      for (var col = c0; col <= c1; col++) {
        var key = col + ':' + row, t = this._tiles[key];
        if (!t || t.width !== px) {
          if (t)
            L.DomUtil.remove(t);
          t = this._tiles[key] = L.DomUtil.create('canvas', '', this._surface);
          t.width = t.height = px;
          t.style.position = 'absolute';
          t.style.width = t.style.height = TILE + 'px';
          t.style.left = col * TILE + 'px';
          t.style.top = row * TILE + 'px';
          t.ctx = t.getContext('2d');
          t.ctx.tileX = col * TILE;
          t.ctx.tileY = row * TILE;
        }
        if (!t.used) {
          t.used = true;
          this._used.push(t);
        }
        paint(t.ctx);
      }
  },
  // The pixels the layer shows over a part of the view (page pixels from
  // the view's top left corner), as getImageData gives them: the canvas
  // with the tiles over it, wherever the canvas stands.
  _shown: function (x, y, w, h) {
    var at = this._map.containerPointToLayerPoint([x, y]).subtract(this._topLeft);
    var r = this._ratio, c = document.createElement('canvas'), sx = Math.round(at.x * r), sy = Math.round(at.y * r);
    c.width = Math.round(w * r);
    c.height = Math.round(h * r);
    var g = c.getContext('2d');
    g.drawImage(this._canvas, -sx, -sy);
    for (var k = 0; k < this._used.length; k++) {
      var t = this._used[k];
      g.drawImage(t, Math.round(t.ctx.tileX * r) - sx, Math.round(t.ctx.tileY * r) - sy);
    }
    return g.getImageData(0, 0, c.width, c.height).data;
  }
});

var VehicleLayer = PaneCanvas.extend({
  // Every move ends with a pass, so a narrow margin will do: each pass
  // refreshes all the canvas's pixels.
  _padShare: 0.1,
  _isEmpty: function () { return vehicleList.length === 0 && trailVehicles.length === 0; },
  _moved: function () { this._pass = null; },
  // Asks for a drawing pass: at once when the last one is long enough ago,
  // else at the end of the current tick.
  redraw: function () {
    if (!this._map || this._timer)
      return;
    var wait = Math.max(0, WM.drawInterval - (performance.now() - this._last));
    var self = this;
    this._timer = setTimeout(function () { self._timer = null; self._draw(); }, wait);
  },
  // Trail vehicles were added: while the canvas stands where the last pass
  // left it, they are drawn on top of it at once (a track played back adds
  // one at each step and must not wait for the next whole pass, nor pay for
  // one); otherwise the pass that is due draws them with the rest.
  addTrail: function () {
    var s = this._pass, m = this._map;
    if (!m || this._timer || this._resetFrame)
      return;
    if (!s || s.z !== m.getZoom() || m._animatingZoom || s.trail > trailVehicles.length) {
      this.redraw();
      return;
    }
    var from = s.inView.length;
    for (var i = s.trail; i < trailVehicles.length; i++)
      if (this._one(s, trailVehicles[i]))
        this._iconAt(trailVehicles[i], s);
    s.trail = trailVehicles.length;
    if (s.inViewCount > WM.captionLimit && s.z < WM.captionZoom && s.allCaptions) {
      // Too many in sight for captions now: the pass takes them away.
      this.redraw();
      return;
    }
    if (s.allCaptions) {
      this._captionFont(this._ctx);
      for (var k = from; k < s.inView.length && s.captions < WM.maxCaptions; k++)
        if (this._claim(s, s.inView[k], false)) {
          this._captionAt(s, s.inView[k]);
          s.captions++;
        }
    }
  },
  // A vehicle's icon or caption drawn between passes.
  _iconAt: function (v, s) {
    var self = this, x = v.px - s.ox, y = v.py - s.oy;
    this._drawAt(x - 12, y - 12, x + 12, y + 12, function (ctx) {
      if (WM.multiplyIcons)
        ctx.globalCompositeOperation = 'multiply';
      self._icon(ctx, v.icon, x, y);
      ctx.globalCompositeOperation = 'source-over';
    });
  },
  _captionAt: function (s, v) {
    var self = this, x = v.px - s.ox + 14, y = v.py - s.oy - 8;
    this._drawAt(x, y, x + v.capW, y + 16, function (ctx) {
      baseTransform(ctx, self._ratio);
      self._captionFont(ctx);
      self._caption(ctx, s, v);
    });
  },
  _draw: function () {
    if (!this._map)
      return;
    if (this._timer) {
      clearTimeout(this._timer);
      this._timer = null;
    }
    var t0 = performance.now();
    this._last = t0;
    var m = this._map, ctx = this._ctx, r = this._ratio;
    var z = m.getZoom(), origin = m.getPixelOrigin();
    var w = this._w, h = this._h;
    // What a pass knows is kept, so that trail vehicles added after it are
    // drawn the same way on top (addTrail).
    // A vehicle whose spot (a few pixels square) already holds an icon
    // would be hidden under it: it is left out, so a crowded map costs a
    // pass over the spots rather than an icon per vehicle. The focused
    // vehicle is drawn last, on top. Captions only for the vehicles in
    // sight; beyond the caption limit at a zoom below the caption zoom only
    // their number matters. Each vehicle keeps its place at zoom 0
    // (worldPoint), so a pass only scales it.
    var SPOT = 3, cols = Math.ceil((w + 24) / SPOT) + 1;
    var s = this._pass = {
      z: z, scale: m.options.crs.scale(z) / 256,
      ox: origin.x + this._topLeft.x, oy: origin.y + this._topLeft.y, w: w, h: h,
      vx0: this._pad.x, vy0: this._pad.y, vx1: w - this._pad.x, vy1: h - this._pad.y,
      spot: SPOT, cols: cols, spots: new Uint8Array(cols * (Math.ceil((h + 24) / SPOT) + 1)),
      focus: WM.focusId != null ? vehicleMarkers[WM.focusId] : null,
      inView: [], inViewCount: 0, keepInView: z >= WM.captionZoom ? Infinity : WM.captionLimit + 1,
      drawn: 0, icons: 0, taken: {}, captions: 0, allCaptions: false, trail: 0
    };
    ctx.setTransform(r, 0, 0, r, 0, 0);
    ctx.clearRect(0, 0, w, h);
    this._clearTiles();
    // The icons of a pass go into the pixels of a sheet, put on the canvas
    // at once; where the icons' pixels cannot be read, each is filled on the
    // canvas itself.
    var sheet = this._sheet(), icon = sheet ? this._sheetIcon : this._icon;
    var target = sheet || ctx;
    // Bitmaps without transparency: their white ground takes the colour of
    // what lies under it (one mode for the whole pass: changing it per icon
    // is slow).
    if (WM.multiplyIcons && !sheet)
      ctx.globalCompositeOperation = 'multiply';
    var i, v;
    for (i = 0; i < trailVehicles.length; i++)
      if (this._one(s, v = trailVehicles[i]))
        icon.call(this, target, v.icon, v.px - s.ox, v.py - s.oy);
    for (i = 0; i < vehicleList.length; i++)
      if (this._one(s, v = vehicleList[i]))
        icon.call(this, target, v.icon, v.px - s.ox, v.py - s.oy);
    s.trail = trailVehicles.length;
    var focus = s.focus;
    if (focus && focus.z === z)
      icon.call(this, target, focus.icon, focus.px - s.ox, focus.py - s.oy);
    ctx.globalCompositeOperation = 'source-over';
    if (sheet && sheet.used)
      ctx.putImageData(sheet.image, 0, 0);
    this._captions(ctx, s);
    mapStats.draws++;
    mapStats.lastDrawn = s.drawn;
    mapStats.lastIcons = s.icons;
    mapStats.drawnUpdates = mapStats.updates;
    var t1 = performance.now();
    mapStats.drawMs += t1 - t0;
    mapStats.maxDrawMs = Math.max(mapStats.maxDrawMs, t1 - t0);
    mapStats.lastDrawEnd = t1;
  },
  // One vehicle of a pass: placed and counted; true when its icon is to be
  // drawn (its spot is free and it is not the focused one).
  _one: function (s, v) {
    v.px = v.wx * s.scale; v.py = v.wy * s.scale; v.z = s.z;
    var x = v.px - s.ox, y = v.py - s.oy;
    if (x < -12 || y < -12 || x > s.w + 12 || y > s.h + 12)
      return false;
    s.drawn++;
    if (v.plate && x >= s.vx0 && x <= s.vx1 && y >= s.vy0 && y <= s.vy1 && s.inViewCount++ < s.keepInView)
      s.inView.push(v);
    var at = ((y + 12) / s.spot | 0) * s.cols + ((x + 12) / s.spot | 0);
    if (s.spots[at] || v === s.focus)
      return false;
    s.spots[at] = 1;
    s.icons++;
    return true;
  },
  // An icon is a fill with its picture as the pattern: copying the picture
  // with drawImage costs the page far more per icon.
  _icon: function (ctx, file, x, y) {
    var entry = iconImage(file);
    if (entry.canvas && !entry.pattern)
      entry.pattern = ctx.createPattern(entry.canvas, 'no-repeat');
    var r = this._ratio;
    if (entry.pattern) {
      // On whole pixels of the canvas: an icon between pixels is filtered
      // when the canvas is painted, which with thousands of icons in sight
      // costs more than twice the rest of painting it.
      ctx.setTransform(r, 0, 0, r, Math.round(r * (x - 12 - (ctx.tileX || 0))), Math.round(r * (y - 12 - (ctx.tileY || 0))));
      ctx.fillStyle = entry.pattern;
      ctx.fillRect(0, 0, 24, 24);
      baseTransform(ctx, r);
    } else {
      baseTransform(ctx, r);
      ctx.fillStyle = '#1a5fd0';
      ctx.fillRect(x - 4, y - 4, 8, 8);
    }
  },
  // The sheet of a pass: the canvas's pixels, cleared; null while icons
  // are filled on the canvas instead. Filling thousands of icons costs the
  // page little at the time, but each one is painted again when the frame
  // that shows the canvas is made, which without a graphics card takes far
  // longer than copying their pixels here once.
  _sheet: function () {
    if (!WM.iconPixels)
      return null;
    var cw = this._canvas.width, ch = this._canvas.height, sheet = this._sheetOf;
    if (!sheet || sheet.width !== cw || sheet.height !== ch) {
      var image = new ImageData(cw, ch);
      sheet = this._sheetOf = { image: image, width: cw, height: ch, used: false,
                                px: new Uint32Array(image.data.buffer) };
    } else if (sheet.used) {
      sheet.px.fill(0);
    }
    sheet.used = false;
    return sheet;
  },
  // An icon centred on (x, y) of the canvas, in whole pixels of the sheet
  // where _icon would fill it; drawn over what lies there (multiplied with
  // it for bitmaps without transparency).
  _sheetIcon: function (sheet, file, x, y) {
    if (!WM.iconPixels)
      return;
    var r = this._ratio, icon = iconPixels(iconImage(file), r);
    if (icon === false) {
      // Pixels that cannot be read: every pass fills icons from now on.
      WM.iconPixels = false;
      this.redraw();
      return;
    }
    var px = sheet.px, cw = sheet.width, ch = sheet.height, n, src;
    var x0, y0;
    if (icon) {
      n = icon.size;
      src = icon.px;
      x0 = Math.round(r * (x - 12));
      y0 = Math.round(r * (y - 12));
    } else {
      // Not loaded yet: a small square, as _icon draws it.
      n = Math.round(8 * r);
      src = null;
      x0 = Math.round(r * (x - 4));
      y0 = Math.round(r * (y - 4));
    }
    var c0 = Math.max(0, -x0), c1 = Math.min(n, cw - x0), r0 = Math.max(0, -y0), r1 = Math.min(n, ch - y0);
    if (c0 >= c1 || r0 >= r1)
      return;
    sheet.used = true;
    var multiply = !!WM.multiplyIcons;
    for (var row = r0; row < r1; row++) {
      var at = (y0 + row) * cw + x0, from = row * n;
      for (var col = c0; col < c1; col++) {
        var sp = src ? src[from + col] : UNLOADED_ICON, sa = sp >>> 24;
        if (sa === 0)
          continue;
        var dp = px[at + col], da = dp >>> 24;
        if (da === 0 || (sa === 255 && !multiply))
          px[at + col] = sp;
        else
          px[at + col] = blendPixel(sp, dp, multiply);
      }
    }
  },
  _captionFont: function (ctx) {
    ctx.font = '11px sans-serif';
    ctx.textBaseline = 'middle';
  },
  _captions: function (ctx, s) {
    var focus = s.focus;
    s.allCaptions = s.inViewCount <= WM.captionLimit || s.z >= WM.captionZoom;
    if (!s.allCaptions && !focus)
      return;
    this._captionFont(ctx);
    if (focus && focus.plate && focus.z === s.z && this._claim(s, focus, true))
      this._caption(ctx, s, focus);
    if (!s.allCaptions)
      return;
    for (var i = 0; i < s.inView.length && s.captions < WM.maxCaptions; i++)
      if (s.inView[i] !== focus && this._claim(s, s.inView[i], false)) {
        this._caption(ctx, s, s.inView[i]);
        s.captions++;
      }
  },
  // Claims the place of a vehicle's caption, right of its icon: false when
  // (without force) a caption of this pass already covers it. The canvas's
  // context has the caption font.
  _claim: function (s, v, force) {
    var cw = 40, ch = 16, taken = s.taken;
    var x = v.px - s.ox + 14, y = v.py - s.oy - 8;
    if (v.capW === undefined || v.capText !== v.plate) {
      v.capText = v.plate;
      v.capW = Math.ceil(this._ctx.measureText(v.plate).width) + 6;
    }
    var c0 = Math.floor(x / cw), c1 = Math.floor((x + v.capW) / cw);
    var r0 = Math.floor(y / ch), r1 = Math.floor((y + ch) / ch);
    var a, b;
    if (!force)
      for (a = r0; a <= r1; a++)
        for (b = c0; b <= c1; b++)
          if (taken[a + ':' + b])
            return false;
    for (a = r0; a <= r1; a++)
      for (b = c0; b <= c1; b++)
        taken[a + ':' + b] = true;
    return true;
  },
  _caption: function (ctx, s, v) {
    var ch = 16, x = v.px - s.ox + 14, y = v.py - s.oy - 8;
    ctx.fillStyle = v === s.focus ? '#fff6c8' : '#ffffff';
    ctx.strokeStyle = '#9999aa';
    ctx.fillRect(x, y, v.capW, ch);
    ctx.strokeRect(x + 0.5, y + 0.5, v.capW - 1, ch - 1);
    ctx.fillStyle = '#222';
    ctx.fillText(v.plate, x + 3, y + ch / 2);
  }
});
var vehicleLayer = new VehicleLayer('vehiclePane', 450, 'vehicle-canvas').addTo(map);

// One pop-up serves every vehicle, opened by a click near its icon.
var vehiclePopup = L.popup({ offset: [0, -12] });
function vehicleNear(containerPoint, radius) {
  var best = null, bestD = radius * radius;
  function test(v) {
    var p = map.latLngToContainerPoint([v.lat, v.lng]);
    var dx = p.x - containerPoint.x, dy = p.y - containerPoint.y, d = dx * dx + dy * dy;
    if (d <= bestD) { bestD = d; best = v; }
  }
  var i;
  for (i = 0; i < vehicleList.length; i++)
    test(vehicleList[i]);
  for (i = 0; i < trailVehicles.length; i++)
    test(trailVehicles[i]);
  return best;
}
function openVehiclePopup(v) {
  if (!v || !v.labelText)
    return false;
  vehiclePopup.vehicle = v;
  vehiclePopup.setLatLng([v.lat, v.lng]).setContent(v.labelText).openOn(map);
  return true;
}
map.on('click', function (e) {
  if (tool)
    return;
  var cp = e.containerPoint || map.latLngToContainerPoint(e.latlng);
  openVehiclePopup(vehicleNear(cp, 14));
});

// A vehicle's place at zoom 0 (wx, wy), worked out once per position: on
// the usual spherical Mercator directly, else through the map's projection.
var MERCATOR_MAX_LAT = L.Projection.SphericalMercator.MAX_LATITUDE;
function worldPoint(v) {
  if (map.options.crs === L.CRS.EPSG3857) {
    var lat = Math.max(-MERCATOR_MAX_LAT, Math.min(MERCATOR_MAX_LAT, v.lat));
    var sin = Math.sin(lat * Math.PI / 180);
    v.wx = 256 * (v.lng / 360 + 0.5);
    v.wy = 256 * (0.5 - Math.log((1 + sin) / (1 - sin)) / (4 * Math.PI));
  } else {
    var p = map.options.crs.latLngToPoint(L.latLng(v.lat, v.lng), 0);
    v.wx = p.x;
    v.wy = p.y;
  }
}

// A vehicle's marker: label is the pop-up's HTML (built by the client from
// escaped texts), plate the caption (plain text). With replace the page
// keeps one marker per id and moves it; otherwise every call adds one.
function putVehicle(id, x, y, label, icon, plate, replace) {
  var key = String(id);
  var v = replace ? vehicleMarkers[key] : null;
  if (!v) {
    v = { id: key, z: -1 };
    if (replace) {
      vehicleMarkers[key] = v;
      vehicleList.push(v);
    } else {
      trailVehicles.push(v);
    }
    scheduleFit();
  }
  v.lat = num(y);
  v.lng = num(x);
  v.z = -1;
  worldPoint(v);
  v.icon = String(icon);
  v.plate = plate ? String(plate) : '';
  v.labelText = label ? String(label) : '';
  if (vehiclePopup.vehicle === v && map.hasLayer(vehiclePopup)) {
    if (v.labelText)
      vehiclePopup.setLatLng([v.lat, v.lng]).setContent(v.labelText);
    else
      map.closePopup(vehiclePopup);
  }
  mapStats.updates++;
  if (replace)
    vehicleLayer.redraw();
  else
    vehicleLayer.addTrail();
  return true;
}

// A vehicle that is no longer there: its marker and its trail go.
function removeVehicle(id) {
  var key = String(id);
  var gone = function (v) { return v.id === key; };
  delete vehicleMarkers[key];
  vehicleList = vehicleList.filter(function (v) { return !gone(v); });
  trailVehicles = trailVehicles.filter(function (v) { return !gone(v); });
  if (vehiclePopup.vehicle && gone(vehiclePopup.vehicle)) {
    map.closePopup(vehiclePopup);
    vehiclePopup.vehicle = null;
  }
  if (WM.focusId === key)
    WM.focusId = null;
  vehicleLayer.redraw();
}

// Several marker updates at once: a list of argument lists of the engine's
// marker function, applied in order; one bad entry does not stop the rest.
function applyBatch(list, fn, minArgs) {
  if (!Array.isArray(list))
    return 0;
  var t0 = performance.now();
  if (!mapStats.firstBatchAt)
    mapStats.firstBatchAt = t0;
  var n = callEach(list, fn, minArgs);
  mapStats.batches++;
  mapStats.lastBatchEnd = performance.now();
  mapStats.batchMs += mapStats.lastBatchEnd - t0;
  return n;
}

// Calls fn with each argument list of the list that has at least minArgs
// entries; a call that fails is skipped. Returns how many succeeded.
function callEach(list, fn, minArgs) {
  if (!Array.isArray(list))
    return 0;
  var n = 0;
  for (var i = 0; i < list.length; i++) {
    var a = list[i];
    if (!Array.isArray(a) || a.length < minArgs)
      continue;
    try {
      fn.apply(null, a);
      n++;
    } catch (e) {
      console.error(String(e));
    }
  }
  return n;
}

// Test and diagnosis helpers: what the page holds.
function markerInfo(id) {
  var v = vehicleMarkers[String(id)];
  if (!v)
    return null;
  return { x: v.lng, y: v.lat, icon: iconPath(v.icon), plate: escapeText(v.plate), label: v.labelText || '' };
}
function vehicleCount() { return vehicleList.length + trailVehicles.length; }
function overlayCount() { return overlays.getLayers().length + vehicleCount() + areaCount; }

// ---- points of interest ----

function addPoiMarker(x, y, title) {
  var m = L.marker([num(y), num(x)], { icon: L.icon({ iconUrl: WM.poiIcon, iconSize: [24, 24],
                                                      iconAnchor: [12, 12] }) });
  if (title)
    m.bindTooltip(escapeText(title), { permanent: true, direction: 'right', offset: [10, 0] });
  m.addTo(overlays);
  return m;
}

// ---- lines: the track of the history window ----
// A track line is a layer of its own with one canvas: its points are kept as
// two number arrays (no object per point), projected by arithmetic and drawn
// as one path, leaving out points less than a pixel from the last one drawn.
// The whole route of a week of positions is one such line; the played line
// is another, to which playback adds a point at each step and draws just the
// new segment, so a step costs the same at the first point and at the
// hundred-thousandth and never redraws the route. The map pans only when the
// vehicle leaves the inner part of the view. Track lines are overlays: they
// go when the overlays are cleared.
var TRACK_CHUNK = 256, TRACK_FRAME_SEGMENTS = 1500;
var TrackLine = PaneCanvas.extend({
  _padShare: 0.1,
  _keepWhileCovered: true,
  _isEmpty: function () { return this._n === 0; },
  initialize: function (color, weight) {
    PaneCanvas.prototype.initialize.call(this, 'trackPane', 420, 'track-canvas');
    this._color = color;
    this._weight = weight;
    this._u = new Float64Array(1024);   // x of each point as a part of the world's width
    this._v = new Float64Array(1024);   // y likewise; NaN between two stretches
    this._n = 0;
    // The box around each run of CHUNK points (with the point before it, so
    // that the segments joining two runs are inside too): a pass leaves out
    // the runs beyond the canvas without looking at their points.
    this._box = new Float64Array(64);   // minU, minV, maxU, maxV per run
    this._boxes = 0;
  },
  _boxAdd: function (c, u, v) {
    if (4 * c + 4 > this._box.length) {
      var b = new Float64Array(this._box.length * 2);
      b.set(this._box);
      this._box = b;
    }
    var b4 = this._box, k = 4 * c;
    if (this._boxes <= c) {
      // Runs between that hold only breaks have no box: NaN, never passed over.
      b4.fill(NaN, 4 * this._boxes, k);
      b4[k] = b4[k + 2] = u;
      b4[k + 1] = b4[k + 3] = v;
      this._boxes = c + 1;
      return;
    }
    if (u < b4[k]) b4[k] = u;
    if (v < b4[k + 1]) b4[k + 1] = v;
    if (u > b4[k + 2]) b4[k + 2] = u;
    if (v > b4[k + 3]) b4[k + 3] = v;
  },
  _grow: function () {
    if (this._n === this._u.length) {
      var u = new Float64Array(this._n * 2), v = new Float64Array(this._n * 2);
      u.set(this._u);
      v.set(this._v);
      this._u = u;
      this._v = v;
    }
  },
  // Adds a point (degrees); a point after a break starts a new stretch.
  add: function (lng, lat) {
    this._grow();
    var s = Math.sin(Math.max(-85.0511287798, Math.min(85.0511287798, lat)) * Math.PI / 180);
    var u0 = 0.5 + lng / 360, v0 = 0.5 - Math.log((1 + s) / (1 - s)) / (4 * Math.PI), i = this._n;
    this._u[i] = u0;
    this._v[i] = v0;
    this._n++;
    var c = (i / TRACK_CHUNK) | 0;
    if (i % TRACK_CHUNK === 0 && i > 0 && !isNaN(this._v[i - 1]))
      this._boxAdd(c, this._u[i - 1], this._v[i - 1]);
    this._boxAdd(c, u0, v0);
    if (this._ctx && this._n > 1 && !isNaN(this._v[this._n - 2])) {
      var k = this._scale, self = this, d = this._weight;
      var xa = this._u[this._n - 2] * k - this._ox, ya = this._v[this._n - 2] * k - this._oy;
      var xb = u0 * k - this._ox, yb = v0 * k - this._oy;
      this._drawAt(Math.min(xa, xb) - d, Math.min(ya, yb) - d, Math.max(xa, xb) + d, Math.max(ya, yb) + d,
                   function (ctx) {
                     self._pen(ctx);
                     ctx.beginPath();
                     ctx.moveTo(xa, ya);
                     ctx.lineTo(xb, yb);
                     ctx.stroke();
                   });
    }
  },
  addBreak: function () {
    if (this._n === 0 || isNaN(this._v[this._n - 1]))
      return;
    this._grow();
    this._u[this._n] = NaN;
    this._v[this._n] = NaN;
    this._n++;
  },
  count: function () { return this._n; },
  // Off the map a line keeps its points but has nothing to draw on.
  onRemove: function (m) {
    PaneCanvas.prototype.onRemove.call(this, m);
    if (this._more) {
      cancelAnimationFrame(this._more);
      this._more = null;
    }
    this._canvas = null;
    this._ctx = null;
  },
  _pen: function (ctx) {
    baseTransform(ctx, this._ratio);
    ctx.strokeStyle = this._color;
    ctx.lineWidth = this._weight;
    ctx.lineJoin = 'round';
    ctx.lineCap = 'round';
  },
  // Where the canvas stands now, for a pass and the segments added until
  // the next.
  _moved: function () {
    var origin = this._map.getPixelOrigin();
    this._scale = this._map.options.crs.scale(this._map.getZoom());
    this._ox = origin.x + this._topLeft.x;
    this._oy = origin.y + this._topLeft.y;
  },
  _draw: function () {
    this._moved();
    if (this._more) {
      cancelAnimationFrame(this._more);
      this._more = null;
    }
    this._clearTiles();
    this._drawFrom(0);
  },
  // Draws the line from point `from` on. A long line in sight is drawn over
  // several frames, TRACK_FRAME_SEGMENTS segments a frame, so that a move of
  // the map over a route that crosses the view many times never holds up a
  // frame for long.
  _drawFrom: function (from) {
    var ctx = this._ctx, u = this._u, v = this._v, k = this._scale, ox = this._ox, oy = this._oy;
    var r = this._ratio, x0 = -10, y0 = -10, x1 = this._canvas.width / r + 10, y1 = this._canvas.height / r + 10;
    this._pen(ctx);
    ctx.beginPath();
    // A segment wholly beyond one edge of the canvas is left out (the pen
    // is lifted), so a route seen close up costs only its part in sight.
    var lx = 0, ly = 0, lside = 0, open = false, box = this._box, segments = 0;
    for (var i = from; i < this._n; i++) {
      if (i % TRACK_CHUNK === 0) {
        if (segments >= TRACK_FRAME_SEGMENTS) {
          var self = this;
          this._more = requestAnimationFrame(function () { self._more = null; if (self._ctx) self._drawFrom(i); });
          break;
        }
        // A run wholly beyond the canvas is passed over; the next one
        // starts at the point before it.
        var c = i / TRACK_CHUNK, b = 4 * c;
        while (c < this._boxes && (box[b] * k - ox > x1 || box[b + 2] * k - ox < x0 || box[b + 1] * k - oy > y1
                                   || box[b + 3] * k - oy < y0)) {
          c++;
          b += 4;
          open = false;
        }
        if (c >= this._boxes)
          break;
        if (c * TRACK_CHUNK !== i) {
          i = c * TRACK_CHUNK - 1;
          if (isNaN(v[i]))
            continue;
        } else if (i > 0 && !open && !isNaN(v[i - 1])) {
          // A frame's part starts where the last one ended.
          i--;
        }
      }
      if (isNaN(v[i])) {
        open = false;
        continue;
      }
      var x = u[i] * k - ox, y = v[i] * k - oy;
      var side = (x < x0 ? 1 : x > x1 ? 2 : 0) | (y < y0 ? 4 : y > y1 ? 8 : 0);
      if (!open || (side & lside)) {
        ctx.moveTo(x, y);
        open = true;
      } else if (Math.abs(x - lx) + Math.abs(y - ly) < 1 && i + 1 < this._n && !isNaN(v[i + 1])) {
        continue;
      } else {
        ctx.lineTo(x, y);
        segments++;
      }
      lx = x;
      ly = y;
      lside = side;
    }
    ctx.stroke();
  }
});

var played = { line: null, last: null, arrow: null, arrowFrom: null, arrowTo: null };
// Steps drawn; with record set, [time of the call, time of the frame that
// showed it] (ms since the epoch) of each step, for the benchmarks.
var trackStats = { steps: 0, pans: 0, stepMs: 0, maxStepMs: 0, routeMs: 0, routePainted: 0, record: false, painted: [] };

function drawRoute(line, first) {
  if (line.count() === 0)
    return null;
  line.addTo(overlays);
  map.panTo(first);
  requestAnimationFrame(function () { trackStats.routePainted = Date.now(); });
  return line;
}

// Brings a point into the inner part of the view; true when the map moved.
// It moves only when the point is outside: then the point is centred, or,
// coming from a point before it, set a quarter of the view behind the centre
// so that the way ahead is in sight and the map moves half as often.
function followPoint(p, from) {
  if (map.getBounds().pad(-0.2).contains(p))
    return false;
  var c = p;
  if (from) {
    var a = map.latLngToContainerPoint(from), b = map.latLngToContainerPoint(p), s = map.getSize();
    var dx = b.x - a.x, dy = b.y - a.y, len = Math.sqrt(dx * dx + dy * dy);
    if (len > 0)
      c = map.containerPointToLatLng([b.x + dx / len * s.x * 0.25, b.y + dy / len * s.y * 0.25]);
  }
  map.setView(c, map.getZoom(), { animate: false });
  trackStats.pans++;
  return true;
}
function followTo(x, y) {
  stopAutoFit();
  return followPoint(L.latLng(num(y), num(x)));
}

function extendPlayed(a, b) {
  var line = played.line;
  if (!line || !overlays.hasLayer(line)) {
    line = played.line = new TrackLine('#d00', 3);
    line.add(a.lng, a.lat);
    line.addTo(overlays);
  } else if (!played.last || !played.last.equals(a)) {
    line.addBreak();
    line.add(a.lng, a.lat);
  }
  line.add(b.lng, b.lat);
  played.last = b;
}

// The head is 10 pixels long at the zoom it is drawn at: its two barbs are
// placed in map coordinates, so every change of zoom draws it again.
function arrowPoints(from, to) {
  var a = map.project(from), b = map.project(to);
  var ang = Math.atan2(b.y - a.y, b.x - a.x);
  var len = 10;
  var p1 = L.point(b.x - len * Math.cos(ang - 0.4), b.y - len * Math.sin(ang - 0.4));
  var p2 = L.point(b.x - len * Math.cos(ang + 0.4), b.y - len * Math.sin(ang + 0.4));
  return [map.unproject(p1), to, map.unproject(p2)];
}

// The arrow head shows the direction of the newest segment.
function pointArrow(a, b) {
  played.arrowFrom = a;
  played.arrowTo = b;
  var pts = arrowPoints(a, b);
  if (played.arrow && overlays.hasLayer(played.arrow))
    played.arrow.setLatLngs(pts);
  else
    played.arrow = L.polyline(pts, { color: '#d00', weight: 2, interactive: false }).addTo(overlays);
}
map.on('zoomend viewreset', function () {
  if (played.arrow && overlays.hasLayer(played.arrow))
    played.arrow.setLatLngs(arrowPoints(played.arrowFrom, played.arrowTo));
});

function noteStep(t0) {
  var t1 = performance.now();
  trackStats.steps++;
  trackStats.stepMs += t1 - t0;
  trackStats.maxStepMs = Math.max(trackStats.maxStepMs, t1 - t0);
  if (trackStats.record) {
    var at = Date.now();
    requestAnimationFrame(function () { trackStats.painted.push([at, Date.now()]); });
  }
}

// One track segment: the played line grows to b, the arrow points along
// the segment and b is kept in sight.
function addLine(x1, y1, x2, y2) {
  var t0 = performance.now();
  stopAutoFit();
  var a = L.latLng(num(y1), num(x1)), b = L.latLng(num(y2), num(x2));
  followPoint(b, a);
  extendPlayed(a, b);
  pointArrow(a, b);
  noteStep(t0);
}

// xs, ys: comma lists, each value followed by a comma; the line ends at the
// first empty value.
function addPLine(xs, ys) {
  stopAutoFit();
  var lx = String(xs).split(','), ly = String(ys).split(',');
  var line = new TrackLine('#1a5fd0', 3), first = null;
  for (var i = 0; i < lx.length && i < ly.length; i++) {
    if (lx[i].trim() === '' || ly[i].trim() === '')
      break;
    line.add(num(lx[i]), num(ly[i]));
    first = first || L.latLng(num(ly[i]), num(lx[i]));
  }
  return drawRoute(line, first);
}

// The whole route as one list of whole numbers of 1e-5 degree: x, y of the
// first point, then of each later point its difference from the one before.
function addRoute(d) {
  var t0 = performance.now();
  stopAutoFit();
  if (!Array.isArray(d) || d.length < 2)
    return null;
  var line = new TrackLine('#1a5fd0', 3), x = 0, y = 0;
  for (var i = 0; i + 1 < d.length; i += 2) {
    x += num(d[i]);
    y += num(d[i + 1]);
    line.add(x / 1e5, y / 1e5);
  }
  var r = drawRoute(line, L.latLng(num(d[1]) / 1e5, num(d[0]) / 1e5));
  trackStats.routeMs = performance.now() - t0;
  return r;
}

function clearOverlays() {
  stopTools();
  map.closePopup(vehiclePopup);
  vehiclePopup.vehicle = null;
  overlays.clearLayers();
  vehicleMarkers = {};
  vehicleList = [];
  trailVehicles = [];
  areaShapes = {};
  areaCount = 0;
  areaLayer.redraw();
  WM.focusId = null;
  vehicleLayer.redraw();
}

// ---- stored geofences: one canvas for all ----

// A company may have thousands of geofences: they are plain records drawn
// by one layer of its own, in one pass per frame, rather than an element of
// the page each. They take no clicks, so the drawing tools and the
// vehicles' pop-ups work through them.
var AREA_STROKE = '#e07000', AREA_FILL = 'rgba(224, 112, 0, 0.15)';

var AreaLayer = PaneCanvas.extend({
  _keepWhileCovered: true,
  _isEmpty: function () { return areaCount === 0; },
  // Asks for a drawing pass with the next frame once the last one is long
  // enough ago: shapes arriving in many parts cost a pass per interval,
  // not one per part.
  redraw: function () {
    if (!this._map || this._frame || this._timer)
      return;
    var self = this;
    var frame = function () {
      self._timer = null;
      self._frame = requestAnimationFrame(function () { self._frame = null; self._draw(); });
    };
    var wait = WM.drawInterval - (performance.now() - this._last);
    if (wait > 0)
      this._timer = setTimeout(frame, wait);
    else
      frame();
  },
  pending: function () { return !!(this._frame || this._timer); },
  _draw: function () {
    if (!this._map)
      return;
    if (this._frame) {
      cancelAnimationFrame(this._frame);
      this._frame = null;
    }
    if (this._timer) {
      clearTimeout(this._timer);
      this._timer = null;
    }
    this._last = performance.now();
    var m = this._map, ctx = this._ctx, r = this._ratio, z = m.getZoom(), origin = m.getPixelOrigin();
    var ox = origin.x + this._topLeft.x, oy = origin.y + this._topLeft.y, w = this._w, h = this._h;
    ctx.setTransform(r, 0, 0, r, 0, 0);
    ctx.clearRect(0, 0, w, h);
    // The closed shapes go into one path, each wound the same way so that
    // overlapping ones fill as their union; route lines into another.
    // A geofence smaller than a few pixels shows as a dot.
    var areasPath = new Path2D(), linesPath = new Path2D(), dotsPath = new Path2D();
    var anyArea = false, anyLine = false, anyDot = false;
    for (var k in areaShapes) {
      var a = areaShapes[k];
      if (a.z !== z)
        projectArea(m, a, z);
      if (a.x1 - ox < -2 || a.y1 - oy < -2 || a.x0 - ox > w + 2 || a.y0 - oy > h + 2)
        continue;
      var p = a.px, i;
      if (a.x1 - a.x0 < 3 && a.y1 - a.y0 < 3) {
        dotsPath.rect(Math.round((a.x0 + a.x1) / 2 - ox) - 1, Math.round((a.y0 + a.y1) / 2 - oy) - 1, 3, 3);
        anyDot = true;
      } else if (a.type === 1) {
        areasPath.moveTo(p[0] - ox + a.pr, p[1] - oy);
        areasPath.arc(p[0] - ox, p[1] - oy, a.pr, 0, 2 * Math.PI);
        areasPath.closePath();
        anyArea = true;
      } else if (a.type === 3) {
        linesPath.moveTo(p[0] - ox, p[1] - oy);
        for (i = 2; i < p.length; i += 2)
          linesPath.lineTo(p[i] - ox, p[i + 1] - oy);
        anyLine = true;
      } else {
        var n = p.length / 2;
        for (i = 0; i < n; i++) {
          var at = (a.reversed ? n - 1 - i : i) * 2;
          if (i === 0)
            areasPath.moveTo(p[at] - ox, p[at + 1] - oy);
          else
            areasPath.lineTo(p[at] - ox, p[at + 1] - oy);
        }
        areasPath.closePath();
        anyArea = true;
      }
    }
    ctx.lineWidth = 2;
    ctx.strokeStyle = AREA_STROKE;
    if (anyArea) {
      ctx.fillStyle = AREA_FILL;
      ctx.fill(areasPath);
      ctx.stroke(areasPath);
    }
    if (anyLine)
      ctx.stroke(linesPath);
    if (anyDot) {
      ctx.fillStyle = AREA_STROKE;
      ctx.fill(dotsPath);
    }
  }
});
// Under the lines and the shapes being drawn.
var areaLayer = new AreaLayer('areaPane', 390, 'area-canvas').addTo(map);

// The geofence's points in the page's pixels at zoom z (a rectangle as its
// four corners, a circle as its centre and radius), their bounds, and which
// way a closed shape winds.
function projectArea(m, a, z) {
  var px = [], i, q;
  if (a.type === 1) {
    // The radius in pixels: half the height of the circle's north-south extent.
    var c = m.project(a.pts[0], z), dLat = a.radius / 111194.93;   // metres per degree of latitude
    var top = m.project([a.pts[0].lat + dLat, a.pts[0].lng], z);
    var bottom = m.project([a.pts[0].lat - dLat, a.pts[0].lng], z);
    a.pr = Math.max(0, (bottom.y - top.y) / 2);
    px = [c.x, c.y];
    a.x0 = c.x - a.pr; a.x1 = c.x + a.pr; a.y0 = c.y - a.pr; a.y1 = c.y + a.pr;
  } else {
    var pts = a.pts;
    if (a.type === 0) {
      var b = L.latLngBounds(pts[0], pts[1]);
      pts = [b.getNorthWest(), b.getNorthEast(), b.getSouthEast(), b.getSouthWest()];
    }
    a.x0 = a.y0 = Infinity; a.x1 = a.y1 = -Infinity;
    for (i = 0; i < pts.length; i++) {
      q = m.project(pts[i], z);
      px.push(q.x, q.y);
      if (q.x < a.x0) a.x0 = q.x;
      if (q.x > a.x1) a.x1 = q.x;
      if (q.y < a.y0) a.y0 = q.y;
      if (q.y > a.y1) a.y1 = q.y;
    }
    var twice = 0;
    for (i = 0; i < px.length; i += 2) {
      var j = (i + 2) % px.length;
      twice += px[i] * px[j + 1] - px[j] * px[i + 1];
    }
    // Circles are drawn clockwise on the screen (positive in these
    // coordinates, y pointing down); the other closed shapes follow.
    a.reversed = twice < 0;
  }
  a.px = px;
  a.z = z;
}

// points: "x,y;x,y;..." (a circle: "radius;x,y;"); type 0 rectangle,
// 1 circle, 2 polygon, 3 route line. One already drawn is brought into
// sight at the zoom the map has.
function addOverlay(id, points, type) {
  var key = String(id);
  var have = areaShapes[key];
  if (have) {
    stopAutoFit();
    map.panTo(areaCentre(have));
    return;
  }
  var items = String(points).split(';');
  var pts = [], radius = 0;
  for (var i = 0; i < items.length; i++) {
    var it = items[i].trim();
    if (it === '')
      continue;
    var xy = it.split(',');
    if (xy.length < 2) {
      radius = num(it);
      continue;
    }
    pts.push(L.latLng(num(xy[1]), num(xy[0])));
  }
  if (pts.length === 0)
    return;
  type = Number(type);
  // A rectangle needs two corners, a route line two points; with fewer the
  // points are drawn as a polygon, as before.
  if (type !== 1 && type !== 3 && !(type === 0 && pts.length >= 2))
    type = 2;
  areaShapes[key] = { id: key, type: type, pts: pts, radius: Math.max(0, radius), z: -1 };
  areaCount++;
  areaLayer.redraw();
}

function areaCentre(a) {
  return a.type === 1 ? a.pts[0] : L.latLngBounds(a.pts).getCenter();
}

// Many stored geofences at once: a list of addOverlay argument lists
// [id, points, type], drawn in order; one bad entry does not stop the rest.
function addOverlays(list) { return callEach(list, addOverlay, 3); }

// The stored geofences go before the list is drawn again.
function clearAreas() {
  areaShapes = {};
  areaCount = 0;
  areaLayer.redraw();
}

// Test and diagnosis helpers: the ids of the stored geofences the page
// holds; what it holds of one (null when none); how many it holds once they
// are painted (-1 while a drawing pass is still due).
function areaIds() { return Object.keys(areaShapes).sort().join(','); }
function areaInfo(id) {
  var a = areaShapes[String(id)];
  if (!a)
    return null;
  var c = areaCentre(a);
  return { type: a.type, radius: a.radius, points: a.pts.length, x: c.lng, y: c.lat };
}
function areasDrawn() { return areaLayer.pending() ? -1 : areaCount; }

// ---- tools ----

var tool = null;   // { name, cleanup() }

// While a tool is in use the map shows it: a cross-hair over the whole map
// and a short line on the map saying what to do; Esc stops the tool.
var toolHint = null;

function showToolHint(text) {
  if (!toolHint) {
    toolHint = L.DomUtil.create('div', 'tool-hint', map.getContainer());
    L.DomEvent.disableClickPropagation(toolHint);
  }
  toolHint.textContent = text ? text + '（Esc 键退出）' : '';
  toolHint.style.display = text ? '' : 'none';
}

// The hint shown, '' when none (tests and diagnosis).
function toolHintText() { return toolHint && toolHint.style.display !== 'none' ? toolHint.textContent : ''; }

function toolCursor(on) {
  var c = map.getContainer();
  if (on)
    L.DomUtil.addClass(c, 'drawing-tool');
  else
    L.DomUtil.removeClass(c, 'drawing-tool');
  c.style.cursor = on ? 'crosshair' : '';
}

function stopTools() {
  if (tool) {
    var t = tool;
    tool = null;
    t.cleanup();
  }
  map.dragging.enable();
  toolCursor(false);
  showToolHint('');
}

document.addEventListener('keydown', function (e) {
  if ((e.key === 'Escape' || e.keyCode === 27) && tool)
    stopTools();
});

function fmt(v) { return Number(v).toFixed(6).replace(/\.?0+$/, ''); }
function pointText(p) { return fmt(p.lng) + ',' + fmt(p.lat); }

// The ruler: click points, double-click to end.
function ceju() {
  stopTools();
  var pts = [], line = L.polyline([], { color: '#c33', weight: 2 }).addTo(overlays);
  function onClick(e) {
    if (pts.length && samePlace(pts[pts.length - 1], e.latlng, 1))
      return;
    pts.push(e.latlng);
    line.setLatLngs(pts);
    var total = 0;
    for (var i = 1; i < pts.length; i++)
      total += pts[i - 1].distanceTo(pts[i]);
    var text = total >= 1000 ? (total / 1000).toFixed(2) + ' 公里' : Math.round(total) + ' 米';
    L.marker(e.latlng, { icon: L.divIcon({ className: 'ruler-label', html: text, iconSize: null }),
                         interactive: false }).addTo(overlays);
  }
  function onDbl() { stopTools(); }
  map.on('click', onClick);
  map.on('dblclick', onDbl);
  toolCursor(true);
  showToolHint('单击要量的各点，双击结束');
  tool = { name: 'ruler', cleanup: function () { map.off('click', onClick); map.off('dblclick', onDbl); } };
}

// The selection rectangle: one drag, reported by WM.reportRect.
function drawrect() {
  stopTools();
  var start = null, rect = null;
  function down(e) {
    start = e.latlng;
    rect = L.rectangle(L.latLngBounds(start, start), { color: '#06c', weight: 1, fillOpacity: 0.1 }).addTo(overlays);
  }
  function move(e) {
    if (start && rect)
      rect.setBounds(L.latLngBounds(start, e.latlng));
  }
  function up(e) {
    if (!start)
      return;
    var b = L.latLngBounds(start, e.latlng);
    if (rect)
      overlays.removeLayer(rect);
    start = null;
    rect = null;
    stopTools();
    WM.reportRect(b);
  }
  map.dragging.disable();
  toolCursor(true);
  showToolHint('按住鼠标拖出矩形');
  map.on('mousedown', down);
  map.on('mousemove', move);
  map.on('mouseup', up);
  tool = { name: 'drawrect', cleanup: function () {
    map.off('mousedown', down); map.off('mousemove', move); map.off('mouseup', up);
    if (rect) overlays.removeLayer(rect);
  } };
}

// The next click on the map is reported as a point.
function pickPoint() {
  stopTools();
  function onClick(e) {
    stopTools();
    WM.reportPoint(e.latlng);
  }
  map.on('click', onClick);
  toolCursor(true);
  showToolHint('单击地图选取位置');
  tool = { name: 'point', cleanup: function () { map.off('click', onClick); } };
}

// Two points are one place when they are this close on the screen (pixels).
function samePlace(a, b, px) {
  return map.latLngToContainerPoint(a).distanceTo(map.latLngToContainerPoint(b)) < px;
}

// The items of a shape's report: a rectangle's two corners (top-left,
// bottom-right), a circle's radius and centre, every point of a polygon or
// route line.
function shapeItems(kind, pts) {
  if (kind === 0) {
    var b = L.latLngBounds(pts[0], pts[1]);
    return pointText(b.getNorthWest()) + ';' + pointText(b.getSouthEast());
  }
  if (kind === 1)
    return Math.round(pts[0].distanceTo(pts[1])) + ';' + pointText(pts[0]);
  return pts.map(pointText).join(';');
}

// Editable shapes: click to place points (rectangle 2, circle centre then a
// point on its edge, polygon at least 3 and route line at least 2 distinct
// points, a double click ends); the points can then be dragged; the box lists
// them and "提交围栏信息" reports the shape (WM.reportShape). Engines without
// the box report the shape as soon as it is finished.
function startShape(kind) {
  stopTools();
  var pts = [], handles = [], shape = null, box = null, done = false;
  var style = { color: '#e07000', weight: 2, fillOpacity: 0.15 };

  function redraw() {
    if (shape) { overlays.removeLayer(shape); shape = null; }
    if (kind === 0 && pts.length >= 2) shape = L.rectangle(L.latLngBounds(pts[0], pts[1]), style);
    else if (kind === 1 && pts.length >= 2) shape = L.circle(pts[0], L.extend({ radius: pts[0].distanceTo(pts[1]) }, style));
    else if (kind === 2 && pts.length >= 2) shape = L.polygon(pts, style);
    else if (kind === 3 && pts.length >= 2) shape = L.polyline(pts, style);
    if (shape) shape.addTo(overlays);
    if (box) box.querySelector('pre').textContent = shapeItems(kind, pts).split(';').join(';\n');
  }
  function addHandle(p) {
    var i = handles.length;
    var h = L.marker(p, { draggable: true, icon: L.divIcon({ className: '', iconSize: [10, 10],
      html: '<div style="width:8px;height:8px;background:#fff;border:1px solid #e07000"></div>' }) }).addTo(overlays);
    h.on('drag', function (e) { pts[i] = e.target.getLatLng(); redraw(); });
    handles.push(h);
  }
  function finish() {
    if (done)
      return;
    var need = kind === 2 ? 3 : 2;
    if (pts.length < need)
      return;
    done = true;
    map.off('click', onClick);
    map.off('dblclick', onDbl);
    toolCursor(false);
    showToolHint('可拖动各点调整，再按“提交围栏信息”');
    if (!WM.submitBox) {
      var list = pts.slice();
      stopTools();
      WM.reportShape(kind, list);
      return;
    }
    box = L.DomUtil.create('div', 'fence-box', map.getContainer());
    L.DomEvent.disableClickPropagation(box);
    var pre = document.createElement('pre');
    box.appendChild(pre);
    var submit = document.createElement('button');
    submit.id = 'fence-submit';
    submit.textContent = '提交围栏信息';
    submit.onclick = function () {
      var list = pts.slice();
      stopTools();
      WM.reportShape(kind, list);
    };
    box.appendChild(submit);
    var cancel = document.createElement('button');
    cancel.textContent = '取消';
    cancel.onclick = function () { stopTools(); };
    box.appendChild(cancel);
    redraw();
  }
  function onClick(e) {
    if (pts.length && samePlace(pts[pts.length - 1], e.latlng, 1))
      return;
    pts.push(e.latlng);
    addHandle(e.latlng);
    redraw();
    if ((kind === 0 || kind === 1) && pts.length === 2)
      finish();
    else if (pts.length === 1 && (kind === 0 || kind === 1))
      showToolHint(kind === 0 ? '再单击矩形的另一个角' : '再单击圆周上的一点');
  }
  // A double click fires click, click, dblclick at one spot: its second
  // click placed no new point.
  function onDbl() {
    while (pts.length >= 2 && samePlace(pts[pts.length - 2], pts[pts.length - 1], 4)) {
      pts.pop();
      overlays.removeLayer(handles.pop());
    }
    redraw();
    finish();
  }
  map.on('click', onClick);
  map.on('dblclick', onDbl);
  toolCursor(true);
  showToolHint(['单击矩形的两个角', '单击圆心，再单击圆周上的一点', '依次单击多边形的各个顶点，双击结束',
                '依次单击线路的各个拐点，双击结束'][kind]);
  tool = { name: 'shape' + kind, cleanup: function () {
    map.off('click', onClick); map.off('dblclick', onDbl);
    if (shape) overlays.removeLayer(shape);
    handles.forEach(function (h) { overlays.removeLayer(h); });
    if (box && box.parentNode) box.parentNode.removeChild(box);
  } };
}

// ---- keyed map labels and the shape tools ----

// For the engines that keep map labels keyed by their name and report
// finished shapes and picked points as "maptoclient:<shape>;<items>" (the
// defaults of WM): their page calls this to define deletelable, addpoi,
// addPointEvent, createRect, createCircle, createPolygon and createLine.
function defineLabelsAndShapeTools() {
  var labelMarkers = {};   // name -> marker
  window.deletelable = function (name) {
    var key = String(name);
    var m = labelMarkers[key];
    if (m) {
      overlays.removeLayer(m);
      delete labelMarkers[key];
    }
  };
  // A map label: the labels keyed oldName (when given) and name go, a
  // marker captioned and keyed name comes.
  window.addpoi = function (name, x, y, oldName) {
    if (oldName)
      deletelable(oldName);
    deletelable(name);
    labelMarkers[String(name)] = addPoiMarker(x, y, name);
  };
  window.addPointEvent = function () { pickPoint(); };
  window.createRect = function () { startShape(0); };
  window.createCircle = function () { startShape(1); };
  window.createPolygon = function () { startShape(2); };
  window.createLine = function () { startShape(3); };
}
