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
var trailVehicles = [];                        // vehicles added without replace
var areaLayers = {};                           // area id -> layer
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
  for (var k in vehicleMarkers) {
    var v = vehicleMarkers[k];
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

function drawGraticule() {
  var style = { color: '#c4cad0', weight: 1, interactive: false };
  var major = { color: '#a8b0b8', weight: 1, interactive: false };
  for (var lat = -80; lat <= 80; lat += 1)
    L.polyline([[lat, -180], [lat, 180]], lat % 5 === 0 ? major : style).addTo(backLayer);
  for (var lng = -180; lng <= 180; lng += 1)
    L.polyline([[-85, lng], [85, lng]], lng % 5 === 0 ? major : style).addTo(backLayer);
}
drawGraticule();

// Place names: [[name, x, y, rank], ...]. Rank 1 is named at every zoom,
// the others from MinorNameZoom on, so the country view stays readable.
var MinorNameZoom = 7;
var minorNames = L.layerGroup();
function showMinorNames() {
  var want = map.getZoom() >= MinorNameZoom;
  if (want && !backLayer.hasLayer(minorNames))
    backLayer.addLayer(minorNames);
  else if (!want && backLayer.hasLayer(minorNames))
    backLayer.removeLayer(minorNames);
}
map.on('zoomend', showMinorNames);
function setCities(list) {
  if (!Array.isArray(list))
    return;
  for (var i = 0; i < list.length; i++) {
    var c = list[i];
    if (!Array.isArray(c) || c.length < 3)
      continue;
    var icon = L.divIcon({ className: 'city-name', html: escapeText(c[0]), iconSize: null });
    var m = L.marker([num(c[2]), num(c[1])], { icon: icon, interactive: false, keyboard: false });
    m.addTo(c[3] === 1 ? backLayer : minorNames);
  }
  showMinorNames();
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
  WM.focusId = id == null ? null : String(id);
  vehicleLayer.redraw();
}

// ---- vehicles: one canvas for all ----

var mapStats = { updates: 0, batches: 0, batchMs: 0, draws: 0, drawMs: 0, drawnUpdates: 0, lastDrawn: 0,
                 firstBatchAt: 0, lastDrawEnd: 0, maxDrawMs: 0 };

// Each icon is drawn once into a small canvas of its own when its image has
// loaded; the vehicles are then copied from there, which costs no image
// decoding per vehicle.
var iconImages = {};
function iconImage(file) {
  var entry = iconImages[file];
  if (!entry) {
    entry = iconImages[file] = { canvas: null };
    var img = new Image();
    img.onload = function () {
      var c = document.createElement('canvas');
      c.width = 24;
      c.height = 24;
      c.getContext('2d').drawImage(img, 0, 0, 24, 24);
      entry.canvas = c;
      vehicleLayer.redraw();
    };
    img.src = WM.iconDir + file;
  }
  return entry;
}

var VehicleLayer = L.Layer.extend({
  onAdd: function (m) {
    var pane = m.getPane('vehiclePane') || m.createPane('vehiclePane');
    pane.style.zIndex = 450;
    pane.style.pointerEvents = 'none';
    this._canvas = L.DomUtil.create('canvas', 'vehicle-canvas', pane);
    this._ctx = this._canvas.getContext('2d');
    this._last = 0;
    this._timer = null;
    m.on('moveend zoomend viewreset resize', this._reset, this);
    m.on('zoomstart', this._hide, this);
    this._reset();
  },
  onRemove: function (m) {
    m.off('moveend zoomend viewreset resize', this._reset, this);
    m.off('zoomstart', this._hide, this);
    L.DomUtil.remove(this._canvas);
  },
  _hide: function () { this._canvas.style.visibility = 'hidden'; },
  _reset: function () {
    var size = this._map.getSize();
    this._pad = L.point(Math.round(size.x * 0.25), Math.round(size.y * 0.25));
    this._topLeft = this._map.containerPointToLayerPoint(this._pad.multiplyBy(-1));
    var w = size.x + 2 * this._pad.x, h = size.y + 2 * this._pad.y;
    var r = window.devicePixelRatio || 1;
    this._w = w; this._h = h; this._ratio = r;
    this._canvas.width = Math.round(w * r);
    this._canvas.height = Math.round(h * r);
    this._canvas.style.width = w + 'px';
    this._canvas.style.height = h + 'px';
    L.DomUtil.setPosition(this._canvas, this._topLeft);
    this._canvas.style.visibility = '';
    this._draw();
  },
  // Asks for a drawing pass: at once when the last one is long enough ago,
  // else at the end of the current tick.
  redraw: function () {
    if (!this._map || this._timer)
      return;
    var wait = Math.max(0, WM.drawInterval - (performance.now() - this._last));
    var self = this;
    this._timer = setTimeout(function () { self._timer = null; self._draw(); }, wait);
  },
  _draw: function () {
    if (!this._map)
      return;
    var t0 = performance.now();
    this._last = t0;
    var m = this._map, ctx = this._ctx, r = this._ratio;
    var z = m.getZoom(), origin = m.getPixelOrigin();
    var ox = origin.x + this._topLeft.x, oy = origin.y + this._topLeft.y;
    var w = this._w, h = this._h;
    ctx.setTransform(r, 0, 0, r, 0, 0);
    ctx.clearRect(0, 0, w, h);
    // Captions only for the vehicles in sight.
    var vx0 = this._pad.x, vy0 = this._pad.y, vx1 = w - this._pad.x, vy1 = h - this._pad.y;
    var inView = [], drawn = 0;
    var self = this;
    // A vehicle whose spot (a few pixels square) already holds an icon
    // would be hidden under it: it is left out, so a crowded map costs a
    // pass over the spots rather than an icon per vehicle. The focused
    // vehicle is drawn last, on top.
    var SPOT = 3, cols = Math.ceil((w + 24) / SPOT) + 1;
    var spots = new Uint8Array(cols * (Math.ceil((h + 24) / SPOT) + 1));
    var focus = WM.focusId != null ? vehicleMarkers[WM.focusId] : null;
    function one(v) {
      if (v.z !== z) {
        var p = m.project([v.lat, v.lng], z);
        v.px = p.x; v.py = p.y; v.z = z;
      }
      var x = v.px - ox, y = v.py - oy;
      if (x < -12 || y < -12 || x > w + 12 || y > h + 12)
        return;
      drawn++;
      if (v.plate && x >= vx0 && x <= vx1 && y >= vy0 && y <= vy1)
        inView.push(v);
      var at = ((y + 12) / SPOT | 0) * cols + ((x + 12) / SPOT | 0);
      if (spots[at] || v === focus)
        return;
      spots[at] = 1;
      self._icon(ctx, v.icon, x, y);
    }
    for (var i = 0; i < trailVehicles.length; i++)
      one(trailVehicles[i]);
    for (var k in vehicleMarkers)
      one(vehicleMarkers[k]);
    if (focus && focus.z === z)
      this._icon(ctx, focus.icon, focus.px - ox, focus.py - oy);
    this._captions(ctx, inView, z, ox, oy);
    mapStats.draws++;
    mapStats.lastDrawn = drawn;
    mapStats.drawnUpdates = mapStats.updates;
    var t1 = performance.now();
    mapStats.drawMs += t1 - t0;
    mapStats.maxDrawMs = Math.max(mapStats.maxDrawMs, t1 - t0);
    mapStats.lastDrawEnd = t1;
  },
  _icon: function (ctx, file, x, y) {
    var img = iconImage(file).canvas;
    if (img) {
      if (WM.multiplyIcons) {
        // Bitmaps without transparency: their white ground takes the
        // colour of what lies under it.
        ctx.globalCompositeOperation = 'multiply';
        ctx.drawImage(img, x - 12, y - 12, 24, 24);
        ctx.globalCompositeOperation = 'source-over';
      } else {
        ctx.drawImage(img, x - 12, y - 12, 24, 24);
      }
    } else {
      ctx.fillStyle = '#1a5fd0';
      ctx.fillRect(x - 4, y - 4, 8, 8);
    }
  },
  _captions: function (ctx, inView, z, ox, oy) {
    var focus = WM.focusId != null ? vehicleMarkers[WM.focusId] : null;
    var all = inView.length <= WM.captionLimit || z >= WM.captionZoom;
    if (!all && !focus)
      return;
    ctx.font = '11px sans-serif';
    ctx.textBaseline = 'middle';
    var taken = {};
    var cw = 40, ch = 16;
    function place(v, force) {
      var x = v.px - ox + 14, y = v.py - oy - 8;
      if (v.capW === undefined || v.capText !== v.plate) {
        v.capText = v.plate;
        v.capW = Math.ceil(ctx.measureText(v.plate).width) + 6;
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
      ctx.fillStyle = v === focus ? '#fff6c8' : '#ffffff';
      ctx.strokeStyle = '#9999aa';
      ctx.fillRect(x, y, v.capW, ch);
      ctx.strokeRect(x + 0.5, y + 0.5, v.capW - 1, ch - 1);
      ctx.fillStyle = '#222';
      ctx.fillText(v.plate, x + 3, y + ch / 2);
      return true;
    }
    if (focus && focus.plate && focus.z === z)
      place(focus, true);
    if (!all)
      return;
    var n = 0;
    for (var i = 0; i < inView.length && n < WM.maxCaptions; i++)
      if (inView[i] !== focus && place(inView[i], false))
        n++;
  }
});
var vehicleLayer = new VehicleLayer().addTo(map);

// One pop-up serves every vehicle, opened by a click near its icon.
var vehiclePopup = L.popup({ offset: [0, -12] });
function vehicleNear(containerPoint, radius) {
  var best = null, bestD = radius * radius;
  function test(v) {
    var p = map.latLngToContainerPoint([v.lat, v.lng]);
    var dx = p.x - containerPoint.x, dy = p.y - containerPoint.y, d = dx * dx + dy * dy;
    if (d <= bestD) { bestD = d; best = v; }
  }
  for (var k in vehicleMarkers)
    test(vehicleMarkers[k]);
  for (var i = 0; i < trailVehicles.length; i++)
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

// A vehicle's marker: label is the pop-up's HTML (built by the client from
// escaped texts), plate the caption (plain text). With replace the page
// keeps one marker per id and moves it; otherwise every call adds one.
function putVehicle(id, x, y, label, icon, plate, replace) {
  var key = String(id);
  var v = replace ? vehicleMarkers[key] : null;
  if (!v) {
    v = { id: key, z: -1 };
    if (replace)
      vehicleMarkers[key] = v;
    else
      trailVehicles.push(v);
    scheduleFit();
  }
  v.lat = num(y);
  v.lng = num(x);
  v.z = -1;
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
  vehicleLayer.redraw();
  return true;
}

// Several marker updates at once: a list of argument lists of the engine's
// marker function, applied in order; one bad entry does not stop the rest.
function applyBatch(list, fn, minArgs) {
  if (!Array.isArray(list))
    return 0;
  var t0 = performance.now();
  if (!mapStats.firstBatchAt)
    mapStats.firstBatchAt = t0;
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
  mapStats.batches++;
  mapStats.batchMs += performance.now() - t0;
  return n;
}

// Test and diagnosis helpers: what the page holds.
function markerInfo(id) {
  var v = vehicleMarkers[String(id)];
  if (!v)
    return null;
  return { x: v.lng, y: v.lat, icon: WM.iconDir + v.icon, plate: escapeText(v.plate), label: v.labelText || '' };
}
function vehicleCount() { return Object.keys(vehicleMarkers).length + trailVehicles.length; }
function overlayCount() { return overlays.getLayers().length + vehicleCount(); }

// ---- points of interest ----

function addPoiMarker(x, y, title) {
  var m = L.marker([num(y), num(x)], { icon: L.icon({ iconUrl: 'mapres/images/car2/poi.ico', iconSize: [24, 24],
                                                      iconAnchor: [12, 12] }) });
  if (title)
    m.bindTooltip(escapeText(title), { permanent: true, direction: 'right', offset: [10, 0] });
  m.addTo(overlays);
  return m;
}

// ---- lines ----

function arrowHead(from, to) {
  var a = map.latLngToLayerPoint(from), b = map.latLngToLayerPoint(to);
  var ang = Math.atan2(b.y - a.y, b.x - a.x);
  var len = 10;
  var p1 = L.point(b.x - len * Math.cos(ang - 0.4), b.y - len * Math.sin(ang - 0.4));
  var p2 = L.point(b.x - len * Math.cos(ang + 0.4), b.y - len * Math.sin(ang + 0.4));
  return L.polyline([map.layerPointToLatLng(p1), to, map.layerPointToLatLng(p2)], { color: '#d00', weight: 2 });
}

function addLine(x1, y1, x2, y2) {
  stopAutoFit();
  var a = L.latLng(num(y1), num(x1)), b = L.latLng(num(y2), num(x2));
  L.polyline([a, b], { color: '#d00', weight: 3 }).addTo(overlays);
  arrowHead(a, b).addTo(overlays);
  map.panTo(b);
}

// xs, ys: comma lists, each value followed by a comma; the line ends at the
// first empty value.
function addPLine(xs, ys) {
  stopAutoFit();
  var lx = String(xs).split(','), ly = String(ys).split(',');
  var pts = [];
  for (var i = 0; i < lx.length && i < ly.length; i++) {
    if (lx[i].trim() === '' || ly[i].trim() === '')
      break;
    pts.push([num(ly[i]), num(lx[i])]);
  }
  if (pts.length === 0)
    return;
  L.polyline(pts, { color: '#1a5fd0', weight: 3 }).addTo(overlays);
  map.panTo(pts[0]);
}

function clearOverlays() {
  stopTools();
  map.closePopup(vehiclePopup);
  vehiclePopup.vehicle = null;
  overlays.clearLayers();
  vehicleMarkers = {};
  trailVehicles = [];
  areaLayers = {};
  WM.focusId = null;
  vehicleLayer.redraw();
}

// ---- stored geofences ----

// points: "x,y;x,y;..." (a circle: "radius;x,y;"); type 0 rectangle,
// 1 circle, 2 polygon, 3 route line. One already drawn is brought into
// sight at the zoom the map has.
function addOverlay(id, points, type) {
  var key = String(id);
  var have = areaLayers[key];
  if (have && overlays.hasLayer(have)) {
    stopAutoFit();
    map.panTo(have.getBounds().getCenter());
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
  var style = { color: '#e07000', weight: 2, fillOpacity: 0.15 };
  var layer = null;
  type = Number(type);
  if (type === 0 && pts.length >= 2)
    layer = L.rectangle(L.latLngBounds(pts[0], pts[1]), style);
  else if (type === 1)
    layer = L.circle(pts[0], L.extend({ radius: radius }, style));
  else if (type === 3)
    layer = L.polyline(pts, style);
  else
    layer = L.polygon(pts, style);
  layer.areaId = key;
  layer.addTo(overlays);
  areaLayers[key] = layer;
}

// ---- tools ----

var tool = null;   // { name, cleanup() }

function stopTools() {
  if (tool) {
    var t = tool;
    tool = null;
    t.cleanup();
  }
  map.dragging.enable();
  map.getContainer().style.cursor = '';
}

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
  map.getContainer().style.cursor = 'crosshair';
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
  map.getContainer().style.cursor = 'crosshair';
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
  map.getContainer().style.cursor = 'crosshair';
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
    map.getContainer().style.cursor = '';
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
  map.getContainer().style.cursor = 'crosshair';
  tool = { name: 'shape' + kind, cleanup: function () {
    map.off('click', onClick); map.off('dblclick', onDbl);
    if (shape) overlays.removeLayer(shape);
    handles.forEach(function (h) { overlays.removeLayer(h); });
    if (box && box.parentNode) box.parentNode.removeChild(box);
  } };
}
